// A TVFS drive shown as a mounted union: how the tools reach its daemon
// (tvfsd). The daemon of drive L listens on the Unix socket tvfs/L.sock
// while it runs; the socket's presence is what tells the tools that the
// drive's links are shown by a union and not by symbolic links.
//
// Requests, one per connection, each answered "ok" or "no":
//   root    the answer carries an open descriptor of the directory the
//           union is mounted over (where the tools keep their directories)
//   reload  the daemon reads the state anew, shows it and answers when
//           the names that changed are visible; followed by directory
//           keys (see ReloadRequest), it reads and shows just those
//   nodes   the answer "ok N": how many nodes the daemon keeps
//   listings  the answer "ok N": how many listings read in part it keeps
//   shows   (see ShowsRequest) answered "yes" or "no"
//   exit    the daemon unmounts the union and answers, then ends
#pragma once

#include <set>
#include <string>

namespace zarvel::tvfs {

// ZARVEL_TVFS_MODE: "links", "fuse", or "auto" (also when unset or unknown).
enum class UnionMode { Auto, Fuse, Links };
UnionMode UnionModeFromEnv();

std::string UnionSocketPath(char letter);

// True while a daemon's socket for the drive exists (a stale one too).
bool UnionSocketPresent(char letter);

// The root of drive `letter` for the tools, O_DIRECTORY, never through a
// symbolic link: the directory beneath the union when one is mounted
// (`viaUnion` set), the plain root otherwise. -1 when it cannot be opened,
// or when the drive's daemon does not answer.
int OpenDriveRootFd(char letter, bool &viaUnion);

// Whether the links of directory `rel` of the drive's union bring an entry
// named `name` (the process code page) as OS/2 compares names: 1 or 0; -1
// when the daemon does not answer.
int UnionBrings(char letter, const std::string &rel, const std::string &name);

// How many nodes the drive's daemon keeps for what the kernel holds; -1
// when it does not answer.
long UnionNodeCount(char letter);

// Asks the drive's daemon to show the state as it is now and waits for its
// answer. True when no union is mounted. With `keys`, only the directories
// of those keys (host paths below the root, "" the root) changed: the
// daemon reads just their journals.
bool TellUnion(char letter, const std::set<std::string> *keys = nullptr);

// Starts tvfsd for the drive and waits until it reports the union mounted
// (true) or fails (false; nothing is left running, and `why`, when given,
// tells why as the daemon saw it).
bool StartUnion(char letter, std::string *why = nullptr);

// Whether the drive's daemon died: its socket is there and nothing
// listens on it.
bool UnionDaemonDead(char letter);

// Starts the daemon of a drive whose daemon died, detaching what is left
// of its union first. Once only: false, starting nothing, when it was
// started so less than a minute ago (the drive then goes back to links);
// false too when it does not start. The time of the last such start is
// the modification time of tvfs/L.revived.
bool RestartUnion(char letter);

// Forgets when the drive's daemon was last started again.
void ForgetRestarts(char letter);

// Ends the drive's union: asks the daemon to unmount; with `force`, or when
// the daemon does not answer, aborts its connection and detaches the mount.
// The connection is aborted through the kernel's FUSE control files where
// they are mounted; elsewhere the drive's daemon (only a process of this
// user that holds the union's device and the directory beneath it) is sent
// SIGKILL, which aborts it as the daemon's descriptors close. Removes the
// socket. True when nothing is mounted over the root any more.
bool StopUnion(char letter, bool force);

// Detaches the union mounted over the drive's root (lazily: whatever still
// uses it lets go in its own time).
void DetachUnion(char letter);

// Whether something is mounted over `path` (from the mount table, without
// touching the path itself, which a stuck daemon would hang).
bool IsMountPoint(const std::string &path);

}  // namespace zarvel::tvfs

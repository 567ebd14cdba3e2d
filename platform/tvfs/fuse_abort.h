// Aborting the connection of a union whose daemon may not answer: through
// the kernel's FUSE control files where they are mounted, else by ending
// the drive's daemon, whose descriptors of the FUSE device then close.
#pragma once

#include <sys/types.h>

#include <string>

namespace zarvel::tvfs {

// Whether `pid` is the daemon of the union mounted over `root` (the path
// as the mount table names it): a process whose user ids are all ours and
// that holds the FUSE device and the directory beneath the union open.
bool IsUnionDaemon(pid_t pid, const std::string &root);

// The daemon of the union over `root`: the process listening on
// `socketPath` when it is that daemon, else a tvfsd found among the
// processes that is; -1 when there is none.
pid_t FindUnionDaemon(const std::string &socketPath, const std::string &root);

// Aborts the connection of the union over `root`, mounted as `device`
// (the device number the mount table gives it): every request waiting on it fails,
// and no new one waits. Where the control files are not mounted, the
// union's daemon is sent SIGKILL (held by a pidfd while it is checked, so
// that no process that takes its number meanwhile gets the signal) and
// waited for a few seconds. False when nothing could be aborted so.
bool AbortUnion(dev_t device, const std::string &socketPath, const std::string &root);

}  // namespace zarvel::tvfs

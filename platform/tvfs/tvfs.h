// TVFS for Linux: the operations behind the commands tvmount, tvumount,
// tvlink and tvulink. Each returns the command's exit code (OS/2 error
// numbers): 0 success, 2 no such link, 3 source not found, 5 refused
// (a path through a link, a TVFS source without -t, a source that holds
// the target), 15 not a TVFS drive (or, for Mount, not a free letter C to
// Z), 85 already a TVFS drive, 123 invalid name, 206 path too long.
// Every operation takes the tools' lock for its whole run.
#pragma once

#include <optional>
#include <string>

namespace zarvel::tvfs {

// "L:" -> 'L' for letters C to Z (either case); 0 otherwise.
char DriveLetterArg(std::string_view word);

// ZARVEL_TVFS_MODE chooses how the drive shows its links: "links" as
// symbolic links; "fuse" as a union mounted by its daemon (tvfsd), 5 when
// that cannot be mounted; "auto" (the default) as a union when it can be
// mounted, else as symbolic links. The state records the choice.
int Mount(char letter);
// Removes every link and every directory the tools made, and ends the
// drive; a union is unmounted first (with `force`, or when its daemon does
// not answer, its connection is aborted and the mount detached). 5 when the state cannot be read (nothing is touched) or when
// something the tools made cannot be removed (a directory holding entries
// of the user's, a link that stays): the drive then stays mounted with a
// state naming what is left.
int Unmount(char letter, bool force = false);

struct LinkRequest {
  std::string target;    // "T:\dir", the process code page
  std::string source;    // "E:\DATA", the process code page
  std::string options;   // option letters: r, w, c, x, t
  unsigned position = 0; // -#N
};
int LinkDirectory(const LinkRequest &request);

// Removes the link of `source` (at `position` when given; else the first
// of that source) from `target`, or every link of `target` when `source`
// is nothing. With `removeDir`, a directory the tools created and that is
// empty afterwards goes too.
int UnlinkDirectory(const std::string &target, const std::optional<std::string> &source,
                    std::optional<unsigned> position, bool removeDir);

}  // namespace zarvel::tvfs

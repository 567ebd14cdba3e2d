// Directories of a TVFS drive as the tools reach them: from the drive's
// root, one component at a time, never through a symbolic link, so that
// nothing the tools do can land in a linked source. The root of a drive
// mounted as a union is the directory beneath it, which its daemon hands
// over.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/unique_fd.h"

namespace zarvel::tvfs {

struct TvfsDir {
  UniqueFd fd;
  UniqueFd parent;   // not open for the root
  std::string name;  // host name inside the parent
  std::string rel;   // host path below the root, '/'-separated; "" the root
};

// Called once, before any directory is made, with the keys of all the
// directories about to be made, outermost first; a result other than
// NO_ERROR stops the walk with that result and nothing is made.
using BeforeCreate = std::function<APIRET(const std::vector<std::string> &rels)>;

// Opens the directory named by `parts` (components of the process code page, matched
// exactly first, then without regard to case) below the root of TVFS drive
// `letter`. With `beforeCreate` given, missing components are made, all
// announced to it first. Results: NO_ERROR, ERROR_PATH_NOT_FOUND (missing),
// ERROR_FILENAME_EXCED_RANGE (a name too long for the host), ERROR_ACCESS_DENIED (a link, a file or a directory that cannot be made), or
// what `beforeCreate` answered.
APIRET OpenTvfsDir(char letter, const std::vector<std::string> &parts,
                   const BeforeCreate &beforeCreate, TvfsDir &out);

// Whether the last root this thread opened lies beneath a mounted union:
// the tools then keep their directories there and make no links.
bool RootServedByUnion();

// Opens the directory under its key (host names, exact).
APIRET OpenTvfsDirByKey(char letter, const std::string &rel, TvfsDir &out);

}  // namespace zarvel::tvfs

// How the union's table reads what it shows: the directory beneath the
// mount, opened one component at a time, and the links' sources, each
// call on a source under its deadline. Names are looked up as OS/2
// compares them (folded); of several names that fold alike a directory
// shows the first in byte order. Paths below the root are '/'-separated,
// "" the root.
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "dos/unique_fd.h"
#include "tvstate.h"

namespace zarvel::tvfs {

// A name that may be one component of a path: not empty, ".", ".." and
// without '/' or NUL.
bool SafeName(const std::string &name);

std::string WithoutTrailingSlash(std::string path);

// A host name as OS/2 compares it; a name OS/2 cannot hold keeps itself
// (marked, so that it never equals a folded one).
std::string FoldKey(const std::string &host);

// Whether an entry of this type is hidden when it comes from a source.
bool HiddenType(mode_t mode);

// Opens directory `rel` beneath the mount one component at a time, never
// through a symbolic link; none when it is not there.
UniqueFd OpenBeneath(int beneathFd, const std::string &rel);

// The names of the directory open at `fd` (closed when read), with the
// types readdir tells (DT_UNKNOWN where it does not).
std::vector<std::pair<std::string, unsigned char>> ReadNames(UniqueFd fd);

// The entry of beneath directory `dir` that has `name` as OS/2 compares
// names; empty when there is none. Of several, the first in byte order,
// the one its listing shows.
std::string BeneathFolded(int beneathFd, const std::string &dir, const std::string &name);

// lstat of a source entry under the metadata deadline of source `root`:
// 0 or an errno.
int SourceLstat(const std::string &root, const std::string &path, struct stat &st);

// An entry of a source directory and its attributes.
struct SourceEntry {
  std::string name;
  struct stat st {};
};

// The entries of source directory `path` with their attributes (an entry
// that cannot be looked at is left out), in one call under the metadata
// deadline of source `root`: 0 or an errno.
int SourceEntries(const std::string &root, const std::string &path, std::vector<SourceEntry> &entries);

// The shown entry of a source directory that has a name as OS/2 compares
// names: of several, the first in byte order, as the listing shows it.
// Its name (empty when there is none), and whether it is a directory.
struct Found {
  std::string name;
  bool directory = false;
};

// Finds `name` in source directory `dir` of the link with source
// directory `root`, under its metadata deadline: 0, or EIO when the source
// does not answer in time.
int FindFolded(const std::string &root, const std::string &dir, const std::string &name, Found &found);

// Whether the source directory of `link` is there: its drive leads to it
// (which may look at the drive's root), it is a directory, and it is on
// the device it was on when linked. Run under a deadline.
bool SourceThere(const Link &link);

}  // namespace zarvel::tvfs

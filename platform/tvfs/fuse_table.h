// What a TVFS drive mounted as a union shows, computed from its state and
// the directory beneath the mount: for every directory of the state with
// links, the names its links bring (by the rules of the links mode, planned
// by the same code). Paths are '/'-separated host paths below the root;
// "" is the root.
//
// A path resolves from the root down: an entry beneath the mount (the
// user's own, or a directory the tools made) wins; else a name the links of
// that directory bring; below a brought directory everything comes from
// that one source, unless links that merge subdirectories (-c) bring it
// from several: then it shows the entries of all of them, the first in
// order winning a name, and so on down. FIFOs, sockets and devices of sources stay hidden, and
// a link whose medium left brings nothing: its drive no longer leads to
// it, its directory cannot be reached, or that directory is on another
// device than when it was linked (an empty mount point).
//
// Every call on a source runs under its deadline, keyed by the source
// directory of its link: a source that does not answer makes the names
// it takes part in answer EIO, never another link's entry in their place.
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tvstate.h"

namespace zarvel::tvfs {

// A directory of a further link merged below the one an origin names.
struct UnionLayer {
  std::string path;
  std::string linkRoot;
  bool writable = false;
  bool operator==(const UnionLayer &) const = default;
};

struct UnionOrigin {
  bool beneath = true;  // below the mount (path: below its root); else a source (path: host path)
  std::string path;
  // Of a source: the source directory of the link that brings it, and
  // whether that link writes through (-w, -rw).
  std::string linkRoot;
  bool writable = false;
  // Of a merged directory: the directories of the same name that later
  // links bring, in order; what `path` holds wins over them.
  std::vector<UnionLayer> more;
  // Of a link's source directory where a new entry goes: the device it
  // was on when linked (0: not known). Nothing is made there on another.
  dev_t device = 0;
  bool operator==(const UnionOrigin &) const = default;
};

struct UnionName {
  std::string name;
  UnionOrigin origin;
  // Of an entry of a source directory listed whole: its attributes as the
  // listing found them (read in the same call on the source).
  bool statted = false;
  struct stat st {};
};

class UnionTable {
 public:
  // `beneathFd`: the directory the union is mounted over. Where a source
  // does not answer in time, a directory whose links are those of
  // `previous` keeps what `previous` shows of it.
  static UnionTable Build(int beneathFd, const DriveState &state, const UnionTable *previous = nullptr);

  // Where `rel` comes from; false when nothing shows there (ENOENT).
  bool Resolve(int beneathFd, const std::string &rel, UnionOrigin &out) const;
  // lstat of what an origin names; false when it is missing or hidden.
  static bool Stat(int beneathFd, const UnionOrigin &origin, struct stat &st);
  // The same as an errno: ENOENT when missing or hidden, EIO when its
  // source does not answer in time.
  static int StatError(int beneathFd, const UnionOrigin &origin, struct stat &st);
  // The entries of directory `rel` (its origin `dir`), sorted by name,
  // without "." and "..". `error` (when given) is set to EIO when a source
  // did not answer in time, and to 0 otherwise.
  std::vector<UnionName> List(int beneathFd, const std::string &rel, const UnionOrigin &dir,
                              int *error = nullptr) const;

  // The directory of the state where a new entry of directory `rel` (its
  // origin `dir`) goes: the source directory of a writable link that holds
  // it, the first in order. False when there is none (EROFS).
  bool CreateTarget(const std::string &rel, const UnionOrigin &dir, UnionOrigin &out) const;

  // Whether a link of directory `rel` has the source directory `root`.
  bool HoldsLink(const std::string &rel, const std::string &root) const;

  // A copy with what directory `rel` shows computed anew from its sources
  // (after a change written through a link).
  UnionTable WithDirectoryAnew(int beneathFd, const std::string &rel) const;

  // The names (parent directory, name) that show something else in `after`
  // than in `before`.
  static std::vector<std::pair<std::string, std::string>> Changes(const UnionTable &before,
                                                                  const UnionTable &after);

 private:
  void BuildDirectory(int beneathFd, const std::string &rel, const UnionTable *previous);

  std::map<std::string, std::map<std::string, UnionOrigin>> brought_;  // dir -> name -> source
  std::map<std::string, std::vector<Link>> links_;  // dir -> its links, in order
  std::set<std::string> dirs_;  // the directories the state knows
};

// Whether a link's source is there: its drive holds a medium and the
// source lies below the drive's root as it is now. A link whose medium
// left brings nothing, even where its old directory is still reachable.
bool SourcePresent(const Link &link);

// Whether an entry of this type is hidden when it comes from a source.
bool HiddenType(mode_t mode);

}  // namespace zarvel::tvfs

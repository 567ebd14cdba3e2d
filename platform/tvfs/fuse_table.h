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
// Every call on a source runs under its deadline, on the workers of the
// device its link's source directory is on: a source that does not answer
// makes the names it takes part in answer EIO, never another link's entry
// in their place.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuse_origin.h"
#include "fuse_shared.h"
#include "tvstate.h"

namespace zarvel::tvfs {

class UnionTable {
 public:
  // `beneathFd`: the directory the union is mounted over. Where a source
  // does not answer in time, a directory whose links are those of
  // `previous` keeps what `previous` shows of it.
  static UnionTable Build(int beneathFd, const DriveState &state, const UnionTable *previous = nullptr);

  // A copy in which directories `rels` show what `state` holds of them now
  // (a directory `state` does not hold is no longer known), computed as
  // Build computes them; every other directory is shared with this table,
  // so that the copy costs what those directories cost.
  UnionTable WithDirectories(int beneathFd, const DriveState &state, const std::set<std::string> &rels) const;
  // The directories to compute anew when directories `changed` changed in
  // the state: those, and the parent of each (a directory made or removed
  // beneath changes what the links of its parent bring, the entries
  // beneath keeping their names).
  static std::set<std::string> Affected(const std::set<std::string> &changed);

  // Where `rel` comes from; false when nothing shows there (ENOENT). A
  // name is looked up as the listing folds it: beneath the mount, among
  // what the links of a directory bring and in a merged directory, a name
  // spelt in another case is the entry the listing shows. `shownRel`, when
  // given, gets `rel` as the listing spells it, the key of the directories
  // of the table.
  bool Resolve(int beneathFd, const std::string &rel, UnionOrigin &out, std::string *shownRel = nullptr) const;
  // Whether the links of directory `rel` bring `name` (as OS/2 compares
  // names) from an entry that is not shown (a FIFO, a device, an entry that
  // cannot be looked at): the name is taken all the same.
  bool NameNotShown(const std::string &rel, const std::string &name) const;
  // Whether the state knows directory `rel` (the tools made it or link
  // into it).
  bool KnowsDirectory(const std::string &rel) const;
  // lstat of what an origin names; false when it is missing or hidden.
  static bool Stat(int beneathFd, const UnionOrigin &origin, struct stat &st);
  // The same as an errno: ENOENT when missing or hidden, EIO when its
  // source does not answer in time, ENAMETOOLONG when its path is longer
  // than the system takes.
  static int StatError(int beneathFd, const UnionOrigin &origin, struct stat &st);
  // The entries of directory `rel` (its origin `dir`), sorted by name,
  // without "." and "..". `error` (when given) is set to EIO when a source
  // did not answer in time, to the error of a source directory that is
  // there but cannot be read (ENAMETOOLONG, EACCES: never shown as
  // empty), and to 0 otherwise.
  static UnionListing List(const std::shared_ptr<const UnionTable> &table, int beneathFd, const std::string &rel,
                           const UnionOrigin &dir, int *error = nullptr);

  // The directory of the state where a new entry of directory `rel` (its
  // origin `dir`) goes: the source directory of a writable link that holds
  // it, the first in order. False when there is none (EROFS).
  bool CreateTarget(const std::string &rel, const UnionOrigin &dir, UnionOrigin &out) const;

  // Whether the links of directory `rel` show an entry named `wanted` (a
  // host name, UTF-8) as OS/2 compares names.
  bool BringsName(const std::string &rel, const std::string &wanted) const;

  // Whether any link of directory `rel` writes through (-w, -rw), whether
  // or not its source is there now.
  bool WritesThroughLinks(const std::string &rel) const;

  // The source directories of the links of directory `rel`.
  std::vector<std::string> LinkSources(const std::string &rel) const;

  // Whether a link of directory `rel` has the source directory `root`.
  bool HoldsLink(const std::string &rel, const std::string &root) const;

  // Whether the source directory of a link lies at or below one of
  // `dirs` (host paths): a mount there changes what the link brings.
  bool SourceBelowAny(const std::set<std::string> &dirs) const;

  // A copy with what directory `rel` shows computed anew from its sources
  // (after a change written through a link).
  UnionTable WithDirectoryAnew(int beneathFd, const std::string &rel) const;

  // The names (parent directory, name) that show something else in `after`
  // than in `before`; with `only`, just those in or of directories `only`
  // (the others being known to be the same).
  static std::vector<std::pair<std::string, std::string>> Changes(const UnionTable &before,
                                                                  const UnionTable &after,
                                                                  const std::set<std::string> *only = nullptr);

  // Whether both show the same: the same directories, links and names.
  bool operator==(const UnionTable &o) const = default;

 private:
  void AddDirectory(int beneathFd, const std::string &rel, const Directory &dir, const UnionTable *previous);
  void BuildDirectory(int beneathFd, const std::string &rel, const UnionTable *previous);
  // Where a source of directory `rel` did not answer: shows what `previous`
  // showed of it when its links are the same; false when they changed.
  bool ShowsAsBefore(const std::string &rel, const std::vector<Link> &links, const UnionTable &previous);

  SharedDirMap<SharedValue<std::map<std::string, UnionOrigin>>> brought_;  // dir -> name -> source
  // dir -> every name its links take, folded -> as shown ("" when not shown)
  SharedDirMap<SharedValue<std::map<std::string, std::string>>> folded_;
  SharedDirMap<SharedValue<std::vector<Link>>> links_;  // dir -> its links, in order
  SharedDirMap<bool> dirs_;  // the directories the state knows
};

}  // namespace zarvel::tvfs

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

#include <sys/stat.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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

class UnionTable;

// An entry of a listing: its name and origin lie in the listing's own
// store or, for what the table brings, in the table the listing holds.
struct UnionName {
  const std::string *name = nullptr;
  const UnionOrigin *origin = nullptr;
  // Of an entry of a source: its attributes as the listing found them
  // (read in the same call on the source).
  bool statted = false;
  struct stat st {};
};

// The entries of a directory, sorted by name, and what they point into.
// What the links bring is not copied: a listing of many such entries
// costs one block, which goes whole when the listing goes.
struct UnionListing {
  UnionListing() = default;
  UnionListing(UnionListing &&) = default;
  UnionListing &operator=(UnionListing &&) = default;
  UnionListing(const UnionListing &) = delete;
  UnionListing &operator=(const UnionListing &) = delete;

  // An entry of the listing's own.
  void Add(std::string name, UnionOrigin origin, bool statted = false, const struct stat &st = {}) {
    own.emplace_back(std::move(name), std::move(origin));
    entries.push_back({.name = &own.back().first, .origin = &own.back().second, .statted = statted, .st = st});
  }

  std::vector<UnionName> entries;
  std::shared_ptr<const UnionTable> table;
  std::deque<std::pair<std::string, UnionOrigin>> own;  // its elements stay where they are
};

// A value that copies of a table share as long as neither changes it:
// copying it copies a pointer. It reads as the value itself.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: reads as T
  const T &get() const { return value_ ? *value_ : Empty(); }
  operator const T &() const { return get(); }  // NOLINT: reads as T
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  template <class K>
  auto find(const K &key) const {
    return get().find(key);
  }
  bool SameAs(const SharedValue &o) const { return value_ == o.value_; }
  bool operator==(const SharedValue &o) const { return SameAs(o) || get() == o.get(); }

 private:
  static const T &Empty() {
    static const T empty;
    return empty;
  }
  std::shared_ptr<const T> value_;
};

// The directories of a table, by key, shared in parts between copies of
// the table: the entries are spread over a fixed number of parts by a
// hash of the key, a copy shares every part, and changing an entry copies
// its part only. So a copy costs the same on a drive of ten directories or
// of ten thousand, and so does changing one directory of it. Reads as a
// map for finding; ForEach visits every entry.
template <class V>
class SharedDirMap {
  using Part = std::map<std::string, V>;

 public:
  // Found or not: only compared with end().
  class const_iterator {
   public:
    const_iterator() = default;
    explicit const_iterator(typename Part::const_iterator it) : it_(it), end_(false) {}
    const std::pair<const std::string, V> &operator*() const { return *it_; }
    const std::pair<const std::string, V> *operator->() const { return &*it_; }
    bool operator==(const const_iterator &o) const { return end_ == o.end_ && (end_ || it_ == o.it_); }

   private:
    typename Part::const_iterator it_ {};
    bool end_ = true;
  };

  const_iterator find(const std::string &key) const {
    const std::shared_ptr<Part> &part = parts_[PartOf(key)];
    if (!part) return end();
    auto it = part->find(key);
    return it == part->end() ? end() : const_iterator(it);
  }
  const_iterator end() const { return {}; }
  size_t count(const std::string &key) const { return find(key) == end() ? 0 : 1; }
  V &operator[](const std::string &key) { return (*Own(PartOf(key)))[key]; }
  void erase(const std::string &key) {
    if (count(key)) Own(PartOf(key))->erase(key);
  }
  template <class F>
  void ForEach(F &&visit) const {
    for (const std::shared_ptr<Part> &part : parts_)
      if (part)
        for (const auto &[key, value] : *part) visit(key, value);
  }
  bool operator==(const SharedDirMap &o) const {
    for (size_t i = 0; i < kParts; ++i) {
      const std::shared_ptr<Part> &a = parts_[i], &b = o.parts_[i];
      if (a == b) continue;
      if ((a ? a->size() : 0) != (b ? b->size() : 0)) return false;
      if (a && b && *a != *b) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kParts = 1024;
  static size_t PartOf(const std::string &key) { return std::hash<std::string>()(key) % kParts; }
  // The part, this map's own to change: copied when another map shares it
  // (only this map can hand its parts to another).
  const std::shared_ptr<Part> &Own(size_t i) {
    std::shared_ptr<Part> &part = parts_[i];
    if (!part) part = std::make_shared<Part>();
    else if (part.use_count() > 1) part = std::make_shared<Part>(*part);
    return part;
  }
  std::array<std::shared_ptr<Part>, kParts> parts_;
};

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
  // spelt in another case is the entry the listing shows.
  bool Resolve(int beneathFd, const std::string &rel, UnionOrigin &out) const;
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

  // Whether the links of directory `rel` bring an entry of the name
  // `cp850` as OS/2 compares names.
  bool BringsName(const std::string &rel, const std::string &cp850) const;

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

  SharedDirMap<SharedValue<std::map<std::string, UnionOrigin>>> brought_;  // dir -> name -> source
  // dir -> every name its links take, folded -> as shown ("" when not shown)
  SharedDirMap<SharedValue<std::map<std::string, std::string>>> folded_;
  SharedDirMap<SharedValue<std::vector<Link>>> links_;  // dir -> its links, in order
  SharedDirMap<bool> dirs_;  // the directories the state knows
};

// Whether a link's source is there: its drive holds a medium and the
// source lies below the drive's root as it is now. A link whose medium
// left brings nothing, even where its old directory is still reachable.
bool SourcePresent(const Link &link);

// Whether an entry of this type is hidden when it comes from a source.
bool HiddenType(mode_t mode);

}  // namespace zarvel::tvfs

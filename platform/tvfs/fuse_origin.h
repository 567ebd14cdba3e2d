// Where what a TVFS union shows comes from: the origin of a name, and the
// listing of a directory as names with their origins.
#pragma once

#include <sys/stat.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace zarvel::tvfs

// What the union's daemon keeps between requests so that it need not ask
// a source again: listings read in parts, and attributes it told the
// kernel. Nodes are the daemon's node numbers.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fuse_table.h"

namespace zarvel::tvfs {

// What the kernel may keep without asking again, in seconds. Every change
// the tools make, and every change written through the union, is
// invalidated when it happens; these bound how long a change made on a
// source behind the union's back may stay unseen. Shorter, and a walk over
// a big tree finds its first entries gone again before it ends.
constexpr double kEntryTimeout = 30.0;
constexpr double kAttrTimeout = 30.0;

struct Listing {
  std::string rel;
  UnionOrigin origin;
  bool listed = false;
  UnionListing names;
};

// Where the kernel opens directories without asking (it keeps what it
// read of a listing until told otherwise), a listing read in several
// parts is kept by node between the parts: made at offset 0, dropped when
// a part past its end was read.
class OpenListings {
 public:
  std::shared_ptr<Listing> Find(uint64_t node) {
    std::lock_guard lock(mutex_);
    auto it = byNode_.find(node);
    return it == byNode_.end() ? nullptr : it->second;
  }
  void Keep(uint64_t node, std::shared_ptr<Listing> listing) {
    std::lock_guard lock(mutex_);
    byNode_[node] = std::move(listing);
  }
  void Done(uint64_t node, const Listing *listing) {
    std::lock_guard lock(mutex_);
    auto it = byNode_.find(node);
    if (it != byNode_.end() && it->second.get() == listing) byNode_.erase(it);
  }
  // The kernel forgot the node: a listing read only in part goes with it.
  void Drop(uint64_t node) {
    std::lock_guard lock(mutex_);
    byNode_.erase(node);
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return byNode_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<Listing>> byNode_;
};

// The attributes of entries of read-only links, as told to the kernel,
// for as long as the kernel itself may keep them. Nothing writes through
// such a link, so they change only behind the union's back, which the
// kernel's own copy does not see either. The kernel asks again for
// attributes it dropped only because it read the entry (its access time),
// and these answer then without a call on the source. An entry holds for
// one table only: a reload drops them all.
class KeptAttributes {
 public:
  using Clock = std::chrono::steady_clock;

  void Keep(uint64_t node, const std::shared_ptr<const UnionTable> &table, const std::string &path,
            const struct stat &st, Clock::duration lasting) {
    std::lock_guard lock(mutex_);
    if (byNode_.size() >= kMost) byNode_.clear();
    byNode_[node] = {table, path, st, Clock::now() + lasting};
  }
  bool Find(uint64_t node, const std::shared_ptr<const UnionTable> &table, const std::string &path,
            struct stat &st) {
    std::lock_guard lock(mutex_);
    auto it = byNode_.find(node);
    if (it == byNode_.end()) return false;
    const Kept &k = it->second;
    // Compared by owner: a table freed and another made at its address
    // are not the same.
    bool sameTable = !k.table.owner_before(table) && !table.owner_before(k.table);
    if (!sameTable || k.path != path || Clock::now() >= k.until) {
      byNode_.erase(it);
      return false;
    }
    st = k.st;
    return true;
  }
  void Drop(uint64_t node) {
    std::lock_guard lock(mutex_);
    byNode_.erase(node);
  }

 private:
  static constexpr size_t kMost = 200000;
  struct Kept {
    std::weak_ptr<const UnionTable> table;
    std::string path;
    struct stat st;
    Clock::time_point until;
  };
  std::mutex mutex_;
  std::unordered_map<uint64_t, Kept> byNode_;
};

}  // namespace zarvel::tvfs

// The parts of the union's daemon shared by the files that serve its
// requests: the daemon's own state (its table, its nodes and what it
// keeps between requests) and the few calls every part makes. Inside the
// daemon only.
#pragma once

#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "dos/unique_fd.h"
#include "fuse_kept.h"
#include "fuse_table.h"

namespace zarvel::tvfs::fused {

// A directory opened: listed when the kernel first reads it, which it does
// not while it holds the listing in its cache.
constexpr off_t kDotEntries = 2;

// The inode number of an entry whose node was never handed out.
constexpr fuse_ino_t kUnknownNode = 0xffffffff;

// The daemon's own threads (those that serve, reload and call sources),
// by id: a request that one of them caused (a source that leads back into
// this union) would wait for itself. A thread counts as one for as long
// as it runs: its id may be another process's once it ended.
class OwnThreads {
 public:
  // Enters the calling thread (once; a thread is one daemon's).
  void EnterThisThread();
  bool Holds(pid_t tid);

 private:
  struct Ids {
    std::mutex mutex;
    std::set<pid_t> tids;
  };
  struct Entered;
  // Shared with every thread entered, which leaves it as it ends: a
  // source's worker may end after the daemon.
  std::shared_ptr<Ids> ids_ = std::make_shared<Ids>();
};

class Daemon {
 public:
  Daemon(char letter, int beneathFd) : letter_(letter), beneathFd_(beneathFd) {}

  char letter_;
  int beneathFd_;
  fuse_session *session_ = nullptr;
  // Whether a debug log is written (on the standard error).
  bool debug_ = false;
  OwnThreads threads_;
  std::atomic<bool> exitRequested_ {false};
  // Whether the kernel opens directories itself (no opendir requests).
  std::atomic<bool> kernelOpensDirs_ {false};
  OpenListings listings_;
  KeptAttributes attributes_;

  std::shared_ptr<const UnionTable> Table() {
    std::lock_guard lock(tableMutex_);
    return table_;
  }
  void SetTable(std::shared_ptr<const UnionTable> t) {
    std::lock_guard lock(tableMutex_);
    table_ = std::move(t);
  }

  // A change written through a link into directory `rel` of the table:
  // what the directory shows is computed anew. A reload that read the
  // sources before it reads them again.
  void DirectoryChanged(const std::string &rel, const UnionOrigin &dir) {
    if (!dir.beneath) return;  // below a linked directory nothing is in the table
    std::lock_guard lock(updateMutex_);
    SetTable(std::make_shared<const UnionTable>(Table()->WithDirectoryAnew(beneathFd_, rel)));
    ++generation_;
  }
  // Swaps in a table built from the sources as they were at `generation`;
  // false when a change was written since (the table is then built again).
  // A table that shows the same as the current one is not swapped in:
  // what was kept for the current one (the attributes told the kernel)
  // stays good. `before` is the table that was current.
  bool SwapIfCurrent(std::shared_ptr<const UnionTable> next, uint64_t generation,
                     std::shared_ptr<const UnionTable> &before) {
    std::lock_guard lock(updateMutex_);
    if (generation != generation_) return false;
    before = Table();
    if (*next != *before) SetTable(std::move(next));
    return true;
  }
  uint64_t Generation() {
    std::lock_guard lock(updateMutex_);
    return generation_;
  }

  // The node of a path handed to the kernel, which counts one lookup more
  // of it: the same number for as long as the path shows the same thing.
  // Numbers are never used twice.
  fuse_ino_t HandOut(const std::string &rel) {
    if (rel.empty()) return FUSE_ROOT_ID;
    std::lock_guard lock(nodeMutex_);
    auto it = byPath_.find(rel);
    if (it != byPath_.end()) {
      ++byIno_[it->second].lookups;
      return it->second;
    }
    fuse_ino_t ino = nextIno_++;
    byPath_[rel] = ino;
    byIno_[ino] = {.path = rel, .lookups = 1};
    return ino;
  }
  // The kernel let go of `count` lookups of a node: at none left the node
  // goes.
  void Forget(fuse_ino_t ino, uint64_t count) {
    if (ino == FUSE_ROOT_ID) return;
    {
      std::lock_guard lock(nodeMutex_);
      auto it = byIno_.find(ino);
      if (it == byIno_.end()) return;
      Node &node = it->second;
      node.lookups -= std::min(node.lookups, count);
      if (node.lookups > 0) return;
      // Renumbered since, the path may have a node of its own now.
      auto path = byPath_.find(node.path);
      if (path != byPath_.end() && path->second == ino) byPath_.erase(path);
      byIno_.erase(it);
    }
    // What was kept of the node goes with it.
    listings_.Drop(ino);
    attributes_.Drop(ino);
    ++freed_;
  }
  // How many nodes went since asked last.
  uint64_t TakeFreed() { return freed_.exchange(0); }
  // The number to show for a path where the kernel takes no lookup (plain
  // listings, "." and ".."): its node's, or none known.
  fuse_ino_t NodeFor(const std::string &rel) {
    fuse_ino_t ino = KnownNode(rel);
    return ino ? ino : kUnknownNode;
  }
  // How many nodes the kernel holds besides the root.
  size_t NodeCount() {
    std::lock_guard lock(nodeMutex_);
    return byIno_.size();
  }
  bool PathOf(fuse_ino_t ino, std::string &rel) {
    if (ino == FUSE_ROOT_ID) {
      rel.clear();
      return true;
    }
    std::lock_guard lock(nodeMutex_);
    auto it = byIno_.find(ino);
    if (it == byIno_.end()) return false;
    rel = it->second.path;
    return true;
  }
  // The known node of a path, 0 when it has none.
  fuse_ino_t KnownNode(const std::string &rel) {
    if (rel.empty()) return FUSE_ROOT_ID;
    std::lock_guard lock(nodeMutex_);
    auto it = byPath_.find(rel);
    return it == byPath_.end() ? 0 : it->second;
  }
  // A reload changed what directory `rel` lists. The kernel keeps a
  // listing for as long as its directory's time stays what it was when
  // the listing was read; a listing read from the table before this
  // reload may still reach the kernel's cache after the reload told it to
  // drop what it kept. From now on the directory's time is this moment at
  // least, later than any it showed before, so that such a listing is let
  // go of the next time the kernel looks.
  void ShownAnew(const std::string &rel) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::lock_guard lock(shownMutex_);
    if (shownAnew_.size() >= kMostShownAnew) shownAnew_.clear();
    shownAnew_[rel] = now;
  }
  // When a reload last changed what `rel` lists; false when none did.
  bool ShownAnewAt(const std::string &rel, timespec &at) {
    std::lock_guard lock(shownMutex_);
    auto it = shownAnew_.find(rel);
    if (it == shownAnew_.end()) return false;
    at = it->second;
    return true;
  }

  // The path and everything below it get new nodes when next looked up:
  // what the kernel still holds of the old ones is never reached by a name,
  // and goes when the kernel forgets it.
  void Renumber(const std::string &rel) {
    std::lock_guard lock(nodeMutex_);
    auto it = byPath_.lower_bound(rel);
    while (it != byPath_.end() &&
           (it->first == rel || (it->first.size() > rel.size() &&
                                 it->first.compare(0, rel.size(), rel) == 0 && it->first[rel.size()] == '/')))
      it = byPath_.erase(it);
  }

 private:
  std::mutex tableMutex_;
  std::shared_ptr<const UnionTable> table_ = std::make_shared<UnionTable>();
  std::mutex updateMutex_;
  uint64_t generation_ = 0;
  static constexpr size_t kMostShownAnew = 100000;
  std::mutex shownMutex_;
  std::unordered_map<std::string, timespec> shownAnew_;
  std::mutex nodeMutex_;
  struct Node {
    std::string path;
    uint64_t lookups = 0;  // held by the kernel: never 0 in the table
  };
  std::map<std::string, fuse_ino_t> byPath_;  // the current node of each path
  std::unordered_map<fuse_ino_t, Node> byIno_;  // every node, renumbered ones too
  fuse_ino_t nextIno_ = FUSE_ROOT_ID + 1;
  std::atomic<uint64_t> freed_ {0};
};

inline Daemon &Of(fuse_req_t req) { return *static_cast<Daemon *>(fuse_req_userdata(req)); }

// The two ends of a pipe by which one of the daemon's threads wakes
// another; none when it cannot be made.
struct Pipe {
  UniqueFd read, write;
};
inline Pipe MakePipe(int flags) {
  int ends[2];
  if (pipe2(ends, flags) != 0) return {};
  return {.read = UniqueFd(ends[0]), .write = UniqueFd(ends[1])};
}

using TablePtr = std::shared_ptr<const UnionTable>;

// Whether a request comes from one of the daemon's own threads (a source
// that leads back into this union): it would wait for itself. Enters the
// thread that serves it as one of them.
bool OwnRequest(fuse_req_t req);

// Resolves a node to its origin and attributes; an errno on failure.
int Find(fuse_req_t req, fuse_ino_t ino, std::string &rel, UnionOrigin &origin, struct stat &st,
         TablePtr *tableOut = nullptr);

// Fills the entry of `rel` as the table shows it (a node handed out);
// false when nothing shows there.
bool FillEntry(Daemon &d, const TablePtr &table, const std::string &rel, fuse_entry_param &e);

// The requests that look at the tree (names, attributes, listings), and
// those that open files and change entries.
void AddTreeOperations(fuse_lowlevel_ops &ops);
void AddFileOperations(fuse_lowlevel_ops &ops);

}  // namespace zarvel::tvfs::fused

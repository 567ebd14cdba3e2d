// tvfsd: a TVFS drive as a union on the libfuse 3 low-level interface,
// writing only through links made writable (-w, -rw). Requests are served
// by several workers. Nodes are the daemon's own, keyed by path; every request
// resolves its path against the current table, which a reload replaces as
// a whole, so that each request sees one table.
#define FUSE_USE_VERSION 312
#include "fuse_daemon.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dos/tvfsdrive.h"
#include "dos/zarvel_home.h"
#include "fuse_control.h"
#include "fuse_deadline.h"
#include "fuse_kept.h"
#include "fuse_table.h"
#include "fuse_wire.h"
#include "tvstate.h"
#include "tvstore.h"

namespace zarvel::tvfs {

namespace {

// What the kernel may keep without asking again. Every change the tools
// make, and every change written through the union, is invalidated when it
// happens; these bound how long a change made on a source behind the
// union's back may stay unseen. Shorter, and a walk over a big tree finds
// its first entries gone again before it ends.
constexpr double kEntryTimeout = 30.0;
constexpr double kAttrTimeout = 30.0;

// A directory opened: listed when the kernel first reads it, which it does
// not while it holds the listing in its cache.
constexpr off_t kDotEntries = 2;

// The inode number of an entry whose node was never handed out.
constexpr fuse_ino_t kUnknownNode = 0xffffffff;

class Daemon {
 public:
  Daemon(char letter, int beneathFd) : letter_(letter), beneathFd_(beneathFd) {}

  char letter_;
  int beneathFd_;
  fuse_session *session_ = nullptr;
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
  bool SwapIfCurrent(std::shared_ptr<const UnionTable> next, uint64_t generation,
                     std::shared_ptr<const UnionTable> &before) {
    std::lock_guard lock(updateMutex_);
    if (generation != generation_) return false;
    before = Table();
    SetTable(std::move(next));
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
    byIno_[ino] = {rel, 1};
    return ino;
  }
  // The kernel let go of `count` lookups of a node: at none left the node
  // goes.
  void Forget(fuse_ino_t ino, uint64_t count) {
    if (ino == FUSE_ROOT_ID) return;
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
  std::mutex nodeMutex_;
  struct Node {
    std::string path;
    uint64_t lookups = 0;  // held by the kernel: never 0 in the table
  };
  std::map<std::string, fuse_ino_t> byPath_;  // the current node of each path
  std::unordered_map<fuse_ino_t, Node> byIno_;  // every node, renumbered ones too
  fuse_ino_t nextIno_ = FUSE_ROOT_ID + 1;
};

Daemon &Of(fuse_req_t req) { return *static_cast<Daemon *>(fuse_req_userdata(req)); }

std::string Join(const std::string &dir, const char *name) {
  return dir.empty() ? std::string(name) : dir + "/" + name;
}

// The daemon's threads: each one that serves or reloads is entered once.
std::mutex gThreadsMutex;
std::set<pid_t> gThreads;

void EnterThisThread() {
  thread_local bool entered = false;
  if (entered) return;
  std::lock_guard lock(gThreadsMutex);
  gThreads.insert(gettid());
  entered = true;
}

// A request that the daemon itself caused (a source that leads back into
// this union) would wait for itself: it comes from one of its threads.
bool OwnRequest(fuse_req_t req) {
  EnterThisThread();
  pid_t pid = fuse_req_ctx(req)->pid;
  std::lock_guard lock(gThreadsMutex);
  return gThreads.count(pid) != 0;
}

// Resolves a node to its origin and attributes; an errno on failure.
int Find(fuse_req_t req, fuse_ino_t ino, std::string &rel, UnionOrigin &origin, struct stat &st,
         std::shared_ptr<const UnionTable> *tableOut = nullptr) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return ELOOP;
  if (!d.PathOf(ino, rel)) return ESTALE;
  std::shared_ptr<const UnionTable> table = d.Table();
  if (!table->Resolve(d.beneathFd_, rel, origin)) return ENOENT;
  if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return err;
  st.st_ino = ino;
  if (tableOut) *tableOut = std::move(table);
  return 0;
}

using TablePtr = std::shared_ptr<const UnionTable>;

// Attributes told to the kernel: kept as long as it may keep them, where
// nothing writes through the union.
void KeepAttributes(Daemon &d, const TablePtr &table, fuse_ino_t ino, const UnionOrigin &origin,
                    const struct stat &st) {
  if (!origin.beneath && !origin.writable)
    d.attributes_.Keep(ino, table, origin.path, st,
                       std::chrono::duration_cast<KeptAttributes::Clock::duration>(
                           std::chrono::duration<double>(kAttrTimeout)));
}

// An entry whose attributes are filled in: its node, and how long the
// kernel may keep it.
void NameEntry(Daemon &d, const TablePtr &table, const std::string &rel, const UnionOrigin &origin,
               fuse_entry_param &e) {
  e.ino = d.HandOut(rel);
  e.attr.st_ino = e.ino;
  e.attr_timeout = kAttrTimeout;
  e.entry_timeout = kEntryTimeout;
  KeepAttributes(d, table, e.ino, origin, e.attr);
}

// 0, or an errno: ENOENT when nothing shows there, EIO when its source
// does not answer in time.
int FillEntryError(Daemon &d, const TablePtr &table, const std::string &rel, fuse_entry_param &e) {
  std::memset(&e, 0, sizeof e);
  UnionOrigin origin;
  if (!table->Resolve(d.beneathFd_, rel, origin)) return ENOENT;
  if (int err = UnionTable::StatError(d.beneathFd_, origin, e.attr)) return err;
  NameEntry(d, table, rel, origin, e);
  return 0;
}

bool FillEntry(Daemon &d, const TablePtr &table, const std::string &rel, fuse_entry_param &e) {
  return FillEntryError(d, table, rel, e) == 0;
}

// lstat of an entry of a listing, done ahead: 0 or an errno (ENOENT when
// missing or hidden, EIO when its source did not answer in time).
struct EntryStat {
  int error = ENOENT;
  struct stat st {};
};

// The entries [first, end) of a listing, in one call on each source that
// brings some of them instead of one call per entry.
std::vector<EntryStat> StatEntries(Daemon &d, const std::vector<UnionName> &names, size_t first, size_t end) {
  std::vector<EntryStat> out(end - first);
  std::map<std::string, std::vector<size_t>> bySource;
  for (size_t i = first; i < end; ++i) {
    const UnionOrigin &o = names[i].origin;
    if (names[i].statted) {
      out[i - first] = {0, names[i].st};
      continue;
    }
    if (!o.beneath) {
      bySource[o.linkRoot].push_back(i - first);
      continue;
    }
    EntryStat &s = out[i - first];
    s.error = UnionTable::StatError(d.beneathFd_, o, s.st);
  }
  for (const auto &[root, which] : bySource) {
    auto paths = std::make_shared<std::vector<std::string>>();
    for (size_t k : which) paths->push_back(names[first + k].origin.path);
    auto got = std::make_shared<std::vector<EntryStat>>(which.size());
    int err = OnSource(root, SourceCall::Metadata, [paths, got] {
      for (size_t k = 0; k < paths->size(); ++k) {
        EntryStat &s = (*got)[k];
        s.error = lstat((*paths)[k].c_str(), &s.st) == 0 && !HiddenType(s.st.st_mode) ? 0 : ENOENT;
      }
      return 0;
    });
    for (size_t k = 0; k < which.size(); ++k) out[which[k]] = err ? EntryStat{err, {}} : (*got)[k];
  }
  return out;
}

// As FillEntry, for an entry of a listing whose origin was looked at ahead:
// what it names now must still be what the listing had.
bool FillEntryAs(Daemon &d, const TablePtr &table, const std::string &rel, const UnionOrigin &listed,
                 const EntryStat &known, fuse_entry_param &e) {
  std::memset(&e, 0, sizeof e);
  UnionOrigin origin;
  if (!table->Resolve(d.beneathFd_, rel, origin)) return false;
  if (origin != listed) return FillEntry(d, table, rel, e);
  if (known.error) return false;
  e.attr = known.st;
  NameEntry(d, table, rel, origin, e);
  return true;
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  std::string dir;
  if (!d.PathOf(parent, dir)) return (void)fuse_reply_err(req, ESTALE);
  fuse_entry_param e;
  if (int err = FillEntryError(d, d.Table(), Join(dir, name), e)) return (void)fuse_reply_err(req, err);
  if (fuse_reply_entry(req, &e) != 0) d.Forget(e.ino, 1);  // the kernel did not take it
}

void OpForget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  Of(req).Forget(ino, nlookup);
  fuse_reply_none(req);
}

void OpForgetMulti(fuse_req_t req, size_t count, fuse_forget_data *forgets) {
  Daemon &d = Of(req);
  for (size_t i = 0; i < count; ++i) d.Forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  std::string rel;
  if (!d.PathOf(ino, rel)) return (void)fuse_reply_err(req, ESTALE);
  TablePtr table = d.Table();
  UnionOrigin origin;
  if (!table->Resolve(d.beneathFd_, rel, origin)) return (void)fuse_reply_err(req, ENOENT);
  struct stat st {};
  if (!d.attributes_.Find(ino, table, origin.path, st)) {
    if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return (void)fuse_reply_err(req, err);
    st.st_ino = ino;
    KeepAttributes(d, table, ino, origin, st);
  }
  fuse_reply_attr(req, &st, kAttrTimeout);
}

void OpReadlink(fuse_req_t req, fuse_ino_t ino) {
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
  if (!S_ISLNK(st.st_mode)) return (void)fuse_reply_err(req, EINVAL);
  char target[PATH_MAX + 1];
  Daemon &d = Of(req);
  if (origin.beneath) {
    ssize_t n = readlinkat(d.beneathFd_, origin.path.c_str(), target, PATH_MAX);
    if (n < 0) return (void)fuse_reply_err(req, errno);
    target[n] = '\0';
    return (void)fuse_reply_readlink(req, target);
  }
  auto out = std::make_shared<std::string>();
  std::string path = origin.path;
  int err = OnSource(origin.linkRoot, SourceCall::Metadata, [path, out] {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), PATH_MAX);
    if (n < 0) return errno;
    out->assign(buf.data(), static_cast<size_t>(n));
    return 0;
  });
  if (err) return (void)fuse_reply_err(req, err);
  fuse_reply_readlink(req, out->c_str());
}

void OpOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
  // The kernel opens directories itself from now on, and keeps what it read
  // of each listing until a reload or a change through the union drops it.
  if (Of(req).kernelOpensDirs_) return (void)fuse_reply_err(req, ENOSYS);
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  std::shared_ptr<const UnionTable> table;
  if (int err = Find(req, ino, rel, origin, st, &table)) return (void)fuse_reply_err(req, err);
  if (!S_ISDIR(st.st_mode)) return (void)fuse_reply_err(req, ENOTDIR);
  auto *listing = new Listing{rel, origin};
  fi->fh = reinterpret_cast<uint64_t>(listing);
  // The listing stays valid until a reload invalidates the directory.
  fi->cache_readdir = 1;
  fi->keep_cache = 1;
  if (fuse_reply_open(req, fi) != 0) delete listing;
}

// The listing a read of directory `ino` continues: the one its opendir
// made (listed anew at offset 0), or, where the kernel opens directories
// itself, the one kept by node, made anew at offset 0. A kept listing is
// whole before it is kept, and never changes: readers that list one
// directory at once may share it. An errno on failure.
int ListingOf(fuse_req_t req, fuse_ino_t ino, off_t off, fuse_file_info *fi, std::shared_ptr<Listing> &out) {
  Daemon &d = Of(req);
  int err = 0;
  if (fi->fh) {
    out = std::shared_ptr<Listing>(reinterpret_cast<Listing *>(fi->fh), [](Listing *) {});
    if (!out->listed || off == 0) {
      out->names = d.Table()->List(d.beneathFd_, out->rel, out->origin, &err);
      out->listed = err == 0;
    }
    return err;
  }
  if (off != 0 && (out = d.listings_.Find(ino))) return 0;
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if ((err = Find(req, ino, rel, origin, st))) return err;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  auto made = std::make_shared<Listing>(Listing{rel, origin});
  made->names = d.Table()->List(d.beneathFd_, rel, origin, &err);
  if (err) return err;
  made->listed = true;
  d.listings_.Keep(ino, made);
  out = std::move(made);
  return 0;
}

void ReadDirectory(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi, bool plus) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  std::shared_ptr<const Listing> held;
  {
    std::shared_ptr<Listing> got;
    if (int err = ListingOf(req, ino, off, fi, got)) return (void)fuse_reply_err(req, err);
    held = std::move(got);
  }
  const Listing *listing = held.get();
  std::vector<char> buf(size);
  size_t used = 0;
  std::shared_ptr<const UnionTable> table = plus ? d.Table() : nullptr;
  // Offsets 0 and 1 are "." and "..", as in every directory; the kernel
  // takes no lookup count for them, in either kind of listing.
  for (off_t k = off; k < kDotEntries; ++k) {
    const std::string &rel = listing->rel;
    size_t slash = rel.rfind('/');
    std::string parent = k == 0 ? rel : slash == std::string::npos ? std::string() : rel.substr(0, slash);
    struct stat st {};
    st.st_ino = d.NodeFor(parent);
    st.st_mode = S_IFDIR;
    const char *name = k == 0 ? "." : "..";
    size_t add;
    if (plus) {
      fuse_entry_param e{};
      e.attr = st;
      add = fuse_add_direntry_plus(req, buf.data() + used, size - used, name, &e, k + 1);
    } else {
      add = fuse_add_direntry(req, buf.data() + used, size - used, name, &st, k + 1);
    }
    if (add > size - used) return (void)fuse_reply_buf(req, buf.data(), used);
    used += add;
  }
  bool complete = true;
  size_t first = off > kDotEntries ? static_cast<size_t>(off - kDotEntries) : 0;
  // The entries that fit in this reply are looked at in one call per source.
  size_t fit = first, room = size - used;
  for (; fit < listing->names.size(); ++fit) {
    const char *name = listing->names[fit].name.c_str();
    size_t need = plus ? fuse_add_direntry_plus(req, nullptr, 0, name, nullptr, 0)
                       : fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    if (need > room) break;
    room -= need;
  }
  std::vector<EntryStat> stats = StatEntries(d, listing->names, first, fit);
  for (size_t i = first; i < listing->names.size(); ++i) {
    const UnionName &n = listing->names[i];
    std::string rel = Join(listing->rel, n.name.c_str());
    const off_t next = static_cast<off_t>(i + 1) + kDotEntries;
    const EntryStat *known = i < fit ? &stats[i - first] : nullptr;
    size_t add;
    if (plus) {
      fuse_entry_param e;
      // Gone since the listing was made: left out.
      if (known ? !FillEntryAs(d, table, rel, n.origin, *known, e) : !FillEntry(d, table, rel, e)) continue;
      add = fuse_add_direntry_plus(req, buf.data() + used, size - used, n.name.c_str(), &e, next);
      if (add > size - used) d.Forget(e.ino, 1);  // not handed out after all
    } else {
      struct stat st {};
      st.st_ino = d.NodeFor(rel);
      struct stat real {};
      if (known ? known->error == 0 : UnionTable::Stat(d.beneathFd_, n.origin, real))
        st.st_mode = (known ? known->st.st_mode : real.st_mode) & S_IFMT;
      add = fuse_add_direntry(req, buf.data() + used, size - used, n.name.c_str(), &st, next);
    }
    if (add > size - used) {
      complete = false;
      break;
    }
    used += add;
  }
  // The kernel reads on until a reply holds nothing: that one ends it.
  if (complete && first >= listing->names.size() && !fi->fh) d.listings_.Done(ino, listing);
  fuse_reply_buf(req, buf.data(), used);
}

void OpReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi) {
  ReadDirectory(req, ino, size, off, fi, false);
}

void OpReaddirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi) {
  ReadDirectory(req, ino, size, off, fi, true);
}

void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
  delete reinterpret_cast<Listing *>(fi->fh);
  fuse_reply_err(req, 0);
}

// Only what a writable link brings is written: anything else answers EROFS.
int WritesThrough(const UnionOrigin &o) { return !o.beneath && o.writable ? 0 : EROFS; }

// A file an application opened: its descriptor, and the source directory
// of the link it comes from (empty for an entry beneath the mount). A
// file of a read-only link whose entry was just looked at is opened on
// the source only when it is first read: while the kernel holds its data,
// reading it again asks nothing of the source.
struct OpenFile {
  int fd = -1;
  std::string root;
  std::string path;  // to open later; empty once opened
  int flags = 0;
  std::mutex opening;
};

int OpenSource(const UnionOrigin &origin, int flags, int &fd);

// The file's descriptor, opened now where it was left for later. A file
// that cannot be opened any more (its medium left) fails to read as any
// file of a medium that went: EIO.
int OpenedFile(OpenFile &file) {
  std::lock_guard lock(file.opening);
  if (file.path.empty()) return file.fd >= 0 ? 0 : EBADF;
  if (OpenSource({false, file.path, file.root, false, {}}, file.flags, file.fd) != 0) return EIO;
  file.path.clear();
  return 0;
}

OpenFile &FileOf(fuse_file_info *fi) { return *reinterpret_cast<OpenFile *>(fi->fh); }

// Closes a descriptor of source `root` without waiting on it: closing
// may wait for the source (a file system that writes back on close).
void CloseOnSource(const std::string &root, int fd) {
  if (fd < 0) return;
  if (root.empty()) {
    close(fd);
    return;
  }
  // Whoever claims the descriptor first closes it: the call, or (when it
  // did not start in time) a thread of its own that may wait as it likes.
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  OnSource(root, SourceCall::Data, [fd, claimed] {
    if (!claimed->exchange(true)) close(fd);
    return 0;
  });
  if (!claimed->exchange(true)) std::thread([fd] { close(fd); }).detach();
}

// Runs `call` on a descriptor of the file's own under the deadline of its
// source (the file's may be closed and its number reused while a late call
// still runs). A write given up past its deadline may still land later:
// the application was told EIO, and the source fails at once for a while.
int OnFile(OpenFile &file, SourceCall kind, const std::function<int(int)> &call) {
  if (file.root.empty()) return call(file.fd);
  if (int err = OpenedFile(file)) return err;
  int dup = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return errno;
  // Closed with the last copy of the call, whether it ran or not.
  std::shared_ptr<int> own(new int(dup), [](int *fd) {
    close(*fd);
    delete fd;
  });
  int err = OnSource(file.root, kind, [own, call] { return call(*own); });
  own.reset();
  return err;
}

// Opens a descriptor on source `root` under the metadata deadline: `open`
// answers a descriptor, or -1 with errno set. A descriptor opened past the
// deadline is closed by the call itself.
int OpenOnSource(const std::string &root, const std::function<int()> &open, int &fd) {
  struct Opened {
    std::mutex mutex;
    bool abandoned = false;
    int fd = -1;
  };
  auto opened = std::make_shared<Opened>();
  int err = OnSource(root, SourceCall::Metadata, [open, opened] {
    int got = open();
    int e = got < 0 ? errno : 0;
    std::lock_guard lock(opened->mutex);
    if (opened->abandoned) {
      if (got >= 0) close(got);
    } else {
      opened->fd = got;
    }
    return e;
  });
  {
    std::lock_guard lock(opened->mutex);
    opened->abandoned = true;
    fd = opened->fd;
  }
  if (err && fd >= 0) {
    CloseOnSource(root, fd);
    fd = -1;
  }
  return err;
}

// Runs `call` (0 or an errno) on the source of `origin` under the metadata
// deadline. Like every call given up past its deadline, it may still take
// effect later.
int OnSourceOf(const UnionOrigin &origin, const std::function<int()> &call) {
  return OnSource(origin.linkRoot, SourceCall::Metadata, call);
}

// Opens directory `path` of a source to make an entry in it, checking that
// it is on the device its link was made on (0: not known): an empty mount
// point left behind by a medium takes nothing. -1 with errno set.
int OpenTarget(const std::string &path, dev_t device) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || (device && st.st_dev != device)) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

// Opens a source entry under the deadline, in one call: never through a
// symbolic link, never what the union hides. 0 and the descriptor, or an
// errno and -1.
int OpenSource(const UnionOrigin &origin, int flags, int &fd) {
  std::string path = origin.path;
  return OpenOnSource(origin.linkRoot, [path, flags] {
    // A device is never opened (that alone may act on it); what is
    // opened is checked again, in case it was replaced in between.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || HiddenType(st.st_mode)) {
      errno = ENOENT;
      return -1;
    }
    int got = open(path.c_str(), flags | O_NONBLOCK);
    if (got < 0) return -1;
    if (fstat(got, &st) != 0 || HiddenType(st.st_mode)) {
      close(got);
      errno = ENOENT;
      return -1;
    }
    if (!(flags & O_NONBLOCK)) fcntl(got, F_SETFL, fcntl(got, F_GETFL) & ~O_NONBLOCK);
    return got;
  }, fd);
}

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
  bool writes = (fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC);
  Daemon &d = Of(req);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  std::string rel;
  UnionOrigin origin;
  if (!d.PathOf(ino, rel)) return (void)fuse_reply_err(req, ESTALE);
  TablePtr table = d.Table();
  if (!table->Resolve(d.beneathFd_, rel, origin)) return (void)fuse_reply_err(req, ENOENT);
  if (writes && WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  int flags = (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  auto *file = new OpenFile;
  if (origin.beneath) {
    struct stat st {};
    if (fstatat(d.beneathFd_, origin.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      delete file;
      return (void)fuse_reply_err(req, ENOENT);
    }
    file->fd = openat(d.beneathFd_, origin.path.c_str(), flags);
    if (file->fd < 0) {
      int err = errno;
      delete file;
      return (void)fuse_reply_err(req, err);
    }
  } else if (struct stat st {}; !writes && d.attributes_.Find(ino, table, origin.path, st)) {
    file->root = origin.linkRoot;
    file->path = origin.path;
    file->flags = flags;
  } else {
    file->root = origin.linkRoot;
    if (int err = OpenSource(origin, flags, file->fd)) {
      delete file;
      return (void)fuse_reply_err(req, err);
    }
  }
  fi->fh = reinterpret_cast<uint64_t>(file);
  // Nothing writes through a read-only link: what the kernel read of it
  // stays good.
  fi->keep_cache = !origin.beneath && !origin.writable ? 1 : 0;
  if (fuse_reply_open(req, fi) != 0) {
    CloseOnSource(file->root, file->fd);
    delete file;
  }
}

void OpWrite(fuse_req_t req, fuse_ino_t, const char *buf, size_t size, off_t off, fuse_file_info *fi) {
  // The request's buffer goes with the request: the call writes a copy.
  auto data = std::make_shared<std::vector<char>>(buf, buf + size);
  auto written = std::make_shared<ssize_t>(0);
  int err = OnFile(FileOf(fi), SourceCall::Data, [data, written, off](int fd) {
    ssize_t n = pwrite(fd, data->data(), data->size(), off);
    *written = n;
    return n < 0 ? errno : 0;
  });
  if (err) return (void)fuse_reply_err(req, err);
  fuse_reply_write(req, static_cast<size_t>(*written));
}

void OpFsync(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info *fi) {
  fuse_reply_err(req, OnFile(FileOf(fi), SourceCall::Data, [datasync](int fd) {
                   return (datasync ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : errno;
                 }));
}

void OpRead(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi) {
  OpenFile &file = FileOf(fi);
  if (!file.root.empty()) {
    // From a source: read under the data deadline, whether or not the
    // union still shows the file.
    auto data = std::make_shared<std::vector<char>>(size);
    auto got = std::make_shared<ssize_t>(0);
    int err = OnFile(file, SourceCall::Data, [data, got, off](int fd) {
      ssize_t n = pread(fd, data->data(), data->size(), off);
      *got = n;
      return n < 0 ? errno : 0;
    });
    if (err) return (void)fuse_reply_err(req, err);
    return (void)fuse_reply_buf(req, data->data(), static_cast<size_t>(*got));
  }
  fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  buf.buf[0].fd = file.fd;
  buf.buf[0].pos = off;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

void OpRelease(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
  OpenFile *file = &FileOf(fi);
  CloseOnSource(file->root, file->fd);
  delete file;
  fuse_reply_err(req, 0);
}

void OpStatfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs sv {};
  if (fstatvfs(Of(req).beneathFd_, &sv) != 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_statfs(req, &sv);
}

void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int toSet, fuse_file_info *fi) {
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
  if (WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  // Everything in one call on the source, through a descriptor of its own
  // where the file is open.
  std::shared_ptr<int> own;
  if (fi && (toSet & FUSE_SET_ATTR_SIZE)) {
    int dup = fcntl(FileOf(fi).fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return (void)fuse_reply_err(req, errno);
    own.reset(new int(dup), [](int *fd) {
      close(*fd);
      delete fd;
    });
  }
  std::string path = origin.path;
  struct stat want = *attr;
  auto after = std::make_shared<struct stat>();
  SourceCall kind = (toSet & FUSE_SET_ATTR_SIZE) ? SourceCall::Data : SourceCall::Metadata;
  int err = OnSource(origin.linkRoot, kind, [path, want, toSet, own, after] {
    const char *p = path.c_str();
    int rc = 0;
    if (toSet & FUSE_SET_ATTR_MODE) rc = chmod(p, want.st_mode & 07777);
    if (rc == 0 && (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)))
      rc = lchown(p, (toSet & FUSE_SET_ATTR_UID) ? want.st_uid : static_cast<uid_t>(-1),
                  (toSet & FUSE_SET_ATTR_GID) ? want.st_gid : static_cast<gid_t>(-1));
    if (rc == 0 && (toSet & FUSE_SET_ATTR_SIZE)) rc = own ? ftruncate(*own, want.st_size) : truncate(p, want.st_size);
    if (rc == 0 && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
      timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
      if (toSet & FUSE_SET_ATTR_ATIME_NOW) times[0].tv_nsec = UTIME_NOW;
      else if (toSet & FUSE_SET_ATTR_ATIME) times[0] = want.st_atim;
      if (toSet & FUSE_SET_ATTR_MTIME_NOW) times[1].tv_nsec = UTIME_NOW;
      else if (toSet & FUSE_SET_ATTR_MTIME) times[1] = want.st_mtim;
      rc = utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW);
    }
    if (rc == 0) rc = lstat(p, after.get());
    return rc == 0 ? 0 : errno;
  });
  own.reset();
  if (err) return (void)fuse_reply_err(req, err);
  st = *after;
  st.st_ino = ino;
  fuse_reply_attr(req, &st, kAttrTimeout);
}

// The directory `parent` and where a new entry of it goes.
int NewEntryPlace(fuse_req_t req, fuse_ino_t parent, std::string &dirRel, UnionOrigin &dir,
                  UnionOrigin &target) {
  struct stat st {};
  std::shared_ptr<const UnionTable> table;
  if (int err = Find(req, parent, dirRel, dir, st, &table)) return err;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return table->CreateTarget(dirRel, dir, target) ? 0 : EROFS;
}

// After an entry was made through a link: the union shows it, or (when an
// entry of an earlier link takes its name as OS/2 compares names) it goes
// again and the answer is EEXIST.
void AnswerNewEntry(fuse_req_t req, const std::string &dirRel, const UnionOrigin &dir,
                    const UnionOrigin &target, const char *name, bool isDir, fuse_file_info *fi) {
  Daemon &d = Of(req);
  d.DirectoryChanged(dirRel, dir);
  std::string rel = Join(dirRel, name);
  d.Renumber(rel);
  fuse_entry_param e;
  if (!FillEntry(d, d.Table(), rel, e)) {
    if (fi) {
      CloseOnSource(FileOf(fi).root, FileOf(fi).fd);
      delete &FileOf(fi);
    }
    std::string host = target.path + "/" + name;
    int err = OnSourceOf(target, [host, isDir] { return (isDir ? rmdir(host.c_str()) : unlink(host.c_str())) == 0 ? 0 : errno; });
    d.DirectoryChanged(dirRel, dir);
    return (void)fuse_reply_err(req, err == EIO ? EIO : EEXIST);
  }
  if (fi) {
    if (fuse_reply_create(req, &e, fi) != 0) {
      CloseOnSource(FileOf(fi).root, FileOf(fi).fd);
      delete &FileOf(fi);
      d.Forget(e.ino, 1);
    }
  } else if (fuse_reply_entry(req, &e) != 0) {
    d.Forget(e.ino, 1);
  }
}

void OpCreate(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode, fuse_file_info *fi) {
  std::string dirRel;
  UnionOrigin dir, target;
  if (int err = NewEntryPlace(req, parent, dirRel, dir, target)) return (void)fuse_reply_err(req, err);
  int flags = (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND | O_EXCL)) | O_CREAT | O_CLOEXEC |
              O_NOFOLLOW | O_NOCTTY;
  std::string path = target.path, entry = name;
  dev_t device = target.device;
  auto *file = new OpenFile;
  file->root = target.linkRoot;
  int err = OpenOnSource(target.linkRoot, [path, device, entry, flags, mode] {
    int at = OpenTarget(path, device);
    if (at < 0) return -1;
    int fd = openat(at, entry.c_str(), flags, mode);
    int e = errno;
    close(at);
    errno = e;
    return fd;
  }, file->fd);
  if (err) {
    delete file;
    return (void)fuse_reply_err(req, err);
  }
  fi->fh = reinterpret_cast<uint64_t>(file);
  AnswerNewEntry(req, dirRel, dir, target, name, false, fi);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode) {
  std::string dirRel;
  UnionOrigin dir, target;
  if (int err = NewEntryPlace(req, parent, dirRel, dir, target)) return (void)fuse_reply_err(req, err);
  std::string path = target.path, entry = name;
  dev_t device = target.device;
  int err = OnSourceOf(target, [path, device, entry, mode] {
    int at = OpenTarget(path, device);
    if (at < 0) return errno;
    int rc = mkdirat(at, entry.c_str(), mode) == 0 ? 0 : errno;
    close(at);
    return rc;
  });
  if (err) return (void)fuse_reply_err(req, err);
  AnswerNewEntry(req, dirRel, dir, target, name, true, nullptr);
}

// Removes the entry that wins the name; an entry of a later link with the
// same name shows then.
void Remove(fuse_req_t req, fuse_ino_t parent, const char *name, bool isDir) {
  Daemon &d = Of(req);
  std::string dirRel;
  UnionOrigin dir;
  struct stat st {};
  if (int err = Find(req, parent, dirRel, dir, st)) return (void)fuse_reply_err(req, err);
  std::string rel = Join(dirRel, name);
  UnionOrigin origin;
  if (!d.Table()->Resolve(d.beneathFd_, rel, origin)) return (void)fuse_reply_err(req, ENOENT);
  if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return (void)fuse_reply_err(req, err);
  if (WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  std::string path = origin.path;
  if (int err = OnSourceOf(origin, [path, isDir] {
        return (isDir ? rmdir(path.c_str()) : unlink(path.c_str())) == 0 ? 0 : errno;
      }))
    return (void)fuse_reply_err(req, err);
  d.Renumber(rel);
  d.DirectoryChanged(dirRel, dir);
  fuse_reply_err(req, 0);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char *name) { Remove(req, parent, name, false); }
void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char *name) { Remove(req, parent, name, true); }

// A rename stays inside the source of one writable link; across links it
// answers EXDEV.
void OpRename(fuse_req_t req, fuse_ino_t parent, const char *name, fuse_ino_t newParent,
              const char *newName, unsigned flags) {
  Daemon &d = Of(req);
  std::string fromDirRel, toDirRel;
  UnionOrigin fromDir, toDir, from;
  struct stat st {};
  std::shared_ptr<const UnionTable> table;
  if (int err = Find(req, parent, fromDirRel, fromDir, st, &table)) return (void)fuse_reply_err(req, err);
  if (int err = Find(req, newParent, toDirRel, toDir, st)) return (void)fuse_reply_err(req, err);
  std::string fromRel = Join(fromDirRel, name), toRel = Join(toDirRel, newName);
  if (!table->Resolve(d.beneathFd_, fromRel, from)) return (void)fuse_reply_err(req, ENOENT);
  if (int err = UnionTable::StatError(d.beneathFd_, from, st)) return (void)fuse_reply_err(req, err);
  if (WritesThrough(from)) return (void)fuse_reply_err(req, EROFS);
  UnionOrigin target;
  if (!toDir.beneath) {
    // Into a source directory, or a merged one: into the same link's part.
    UnionOrigin first;
    if (!table->CreateTarget(toDirRel, toDir, first)) return (void)fuse_reply_err(req, EROFS);
    bool same = toDir.writable && toDir.linkRoot == from.linkRoot;
    if (same) target = {false, toDir.path, toDir.linkRoot, true, {}};
    for (const UnionLayer &l : toDir.more)
      if (!same && l.writable && l.linkRoot == from.linkRoot) {
        target = {false, l.path, l.linkRoot, true, {}};
        same = true;
      }
    if (!same) return (void)fuse_reply_err(req, EXDEV);
  } else {
    // Into a directory of the table: only where the same link is linked.
    UnionOrigin first;
    if (!table->CreateTarget(toDirRel, toDir, first)) return (void)fuse_reply_err(req, EROFS);
    if (!table->HoldsLink(toDirRel, from.linkRoot)) return (void)fuse_reply_err(req, EXDEV);
    target = {false, from.linkRoot, from.linkRoot, true, {}};
  }
  // Both names lie in the source of one link: the kernel moves nothing to
  // another device (EXDEV), so an empty mount point takes nothing here.
  std::string fromPath = from.path, to = target.path + "/" + newName;
  if (int err = OnSourceOf(from, [fromPath, to, flags] {
        return renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
      }))
    return (void)fuse_reply_err(req, err);
  d.Renumber(fromRel);
  d.Renumber(toRel);
  d.DirectoryChanged(fromDirRel, fromDir);
  if (toDirRel != fromDirRel) d.DirectoryChanged(toDirRel, toDir);
  fuse_reply_err(req, 0);
}

// Everything else that would change the union.
void RefuseEntry(fuse_req_t req) { fuse_reply_err(req, EROFS); }
void OpMknod(fuse_req_t req, fuse_ino_t, const char *, mode_t, dev_t) { RefuseEntry(req); }
void OpSymlink(fuse_req_t req, const char *, fuse_ino_t, const char *) { RefuseEntry(req); }
void OpLink(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char *) { RefuseEntry(req); }
void OpSetxattr(fuse_req_t req, fuse_ino_t, const char *, const char *, size_t, int) {
  RefuseEntry(req);
}
void OpRemovexattr(fuse_req_t req, fuse_ino_t, const char *) { RefuseEntry(req); }

void OpInit(void *userdata, fuse_conn_info *conn) {
  if (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) {
    conn->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
    static_cast<Daemon *>(userdata)->kernelOpensDirs_ = true;
  }
  if (conn->capable & FUSE_CAP_CACHE_SYMLINKS) conn->want |= FUSE_CAP_CACHE_SYMLINKS;
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops {};
  ops.init = OpInit;
  ops.lookup = OpLookup;
  ops.forget = OpForget;
  ops.forget_multi = OpForgetMulti;
  ops.getattr = OpGetattr;
  ops.setattr = OpSetattr;
  ops.readlink = OpReadlink;
  ops.mknod = OpMknod;
  ops.mkdir = OpMkdir;
  ops.unlink = OpUnlink;
  ops.rmdir = OpRmdir;
  ops.symlink = OpSymlink;
  ops.rename = OpRename;
  ops.link = OpLink;
  ops.open = OpOpen;
  ops.read = OpRead;
  ops.write = OpWrite;
  ops.fsync = OpFsync;
  ops.release = OpRelease;
  ops.opendir = OpOpendir;
  ops.readdir = OpReaddir;
  ops.readdirplus = OpReaddirplus;
  ops.releasedir = OpReleasedir;
  ops.statfs = OpStatfs;
  ops.setxattr = OpSetxattr;
  ops.removexattr = OpRemovexattr;
  ops.create = OpCreate;
  return ops;
}

// Reads the state, swaps in its table and invalidates exactly the names
// that show something else now. With `told`, only directories `told`
// changed: just their journals are read and just they are computed anew,
// the table sharing the others. False when the state cannot be read (a
// journal damaged too): the union then stays as it was.
bool Reload(Daemon &d, const std::set<std::string> *told = nullptr) {
  DriveState state;
  std::set<std::string> rels;
  if (told) {
    rels = UnionTable::Affected(*told);
    DriveStore store;
    if (!store.Open(d.letter_)) return false;
    for (const std::string &rel : rels)
      if (!store.LoadDir(rel)) return false;
    state = std::move(store.state);
  } else if (!LoadDriveState(d.letter_, state)) {
    return false;
  }
  std::shared_ptr<const UnionTable> before, next;
  do {
    uint64_t generation = d.Generation();
    std::shared_ptr<const UnionTable> now = d.Table();
    next = std::make_shared<const UnionTable>(told ? now->WithDirectories(d.beneathFd_, state, rels)
                                                   : UnionTable::Build(d.beneathFd_, state, now.get()));
    if (d.SwapIfCurrent(next, generation, before)) break;
  } while (true);
  std::vector<std::pair<std::string, std::string>> changes =
      UnionTable::Changes(*before, *next, told ? &rels : nullptr);
  std::string lastParent = "\x01";
  for (const auto &[parent, name] : changes) {
    std::string rel = parent.empty() ? name : parent + "/" + name;
    d.Renumber(rel);
    fuse_ino_t pino = d.KnownNode(parent);
    if (!pino) continue;  // never looked up: the kernel holds nothing of it
    fuse_lowlevel_notify_inval_entry(d.session_, pino, name.c_str(), name.size());
    if (parent != lastParent) {
      // The cached listing of the directory goes too.
      fuse_lowlevel_notify_inval_inode(d.session_, pino, 0, 0);
      lastParent = parent;
    }
  }
  return true;
}

// Watches the drive's state files: its drive file and its journals. A
// change the tools make is told over the socket; this is the backstop for
// one that is not.
class StateWatch {
 public:
  explicit StateWatch(char letter)
      : stateName_(dos::TvfsStateFile(letter).filename().string()),
        dirsName_(JournalDir(dos::TvfsStateFile(letter)).filename().string()),
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) return;
    top_ = inotify_add_watch(fd_, dos::TvfsDir().c_str(), kEvents | IN_ONLYDIR);
    WatchJournals(letter);
  }
  ~StateWatch() {
    if (fd_ >= 0) close(fd_);
  }
  int Fd() const { return fd_; }

  // Reads what is pending into what changed: the names of the journals
  // written, or `all` when the drive file or the journal directory itself
  // changed, or when events were lost.
  void Collect(char letter, bool &all, std::set<std::string> &journals) {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char *at = buf; at < buf + n;) {
        auto *e = reinterpret_cast<inotify_event *>(at);
        std::string name = e->len ? e->name : "";
        if (e->mask & IN_Q_OVERFLOW) {
          all = true;
        } else if (e->wd == journals_ && e->wd >= 0) {
          if (IsJournalName(name)) journals.insert(name);
          else if (name.empty()) all = true;  // the directory itself
        } else if (e->wd == top_ && (name == stateName_ || name == dirsName_)) {
          all = true;
          if (name == dirsName_) WatchJournals(letter);
        }
        at += sizeof(inotify_event) + e->len;
      }
    }
  }

 private:
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY;
  void WatchJournals(char letter) {
    journals_ = inotify_add_watch(fd_, JournalDir(dos::TvfsStateFile(letter)).c_str(), kEvents | IN_ONLYDIR);
  }
  std::string stateName_, dirsName_;
  int fd_;
  int top_ = -1, journals_ = -1;
};

// How long a change seen only in the state files waits for the tools'
// message, which shows it anyway.
constexpr int kBackstopMs = 300;

// Serves the tools' requests until `stop` is readable. Ends the session
// when told to exit. A medium that leaves (a simulated slot changes, the
// mount table changes) shows at once: the union is shown anew. So does a
// change of the drive's state that no message tells, a moment later.
void Serve(Daemon &d, int listenFd, int stopFd) {
  EnterThisThread();
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0)
    inotify_add_watch(watch, (dos::ZarvelHome() / "slots").c_str(),
                      IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
  int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  StateWatch stateWatch(d.letter_);
  // What changed in the state files that no message told yet.
  bool pendingAll = false;
  std::set<std::string> pendingJournals;
  bool statePending = false;
  for (;;) {
    pollfd p[5] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {watch, POLLIN, 0}, {mounts, POLLPRI, 0},
                   {stateWatch.Fd(), POLLIN, 0}};
    int ready = poll(p, 5, statePending ? kBackstopMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (p[4].revents & POLLIN) {
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      statePending = pendingAll || !pendingJournals.empty();
    }
    bool again = false;
    if (ready == 0 && statePending) {
      statePending = false;
      again = true;
    }
    if (p[2].revents & POLLIN) {
      char events[4096];
      while (read(watch, events, sizeof events) > 0) {}
      again = true;
    }
    if (p[3].revents & (POLLPRI | POLLERR)) {
      // Read to the end, so that the next change is reported again.
      char buf[4096];
      lseek(mounts, 0, SEEK_SET);
      while (read(mounts, buf, sizeof buf) > 0) {}
      again = true;
    }
    if (again) {
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      pendingAll = false;
      pendingJournals.clear();
      statePending = false;
      Reload(d);
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    std::set<std::string> told;
    if (PeerUid(fd) != static_cast<long>(getuid()) && PeerUid(fd) != 0) {
      close(fd);
      continue;
    }
    if (!ReceiveText(fd, request, 5000)) {
      close(fd);
      continue;
    }
    if (request == "root") {
      int root = openat(d.beneathFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      SendText(fd, root >= 0 ? "ok" : "no", root);
      if (root >= 0) close(root);
    } else if (bool all = false; ParseReloadRequest(request, all, told)) {
      // Whatever the state files showed so far of what this reload reads,
      // it reads; the rest waits for the backstop.
      stateWatch.Collect(d.letter_, pendingAll, pendingJournals);
      bool ok = Reload(d, all ? nullptr : &told);
      if (ok && all) {
        pendingAll = false;
        pendingJournals.clear();
      } else if (ok) {
        for (const std::string &rel : UnionTable::Affected(told)) pendingJournals.erase(JournalName(rel));
      }
      statePending = pendingAll || !pendingJournals.empty();
      SendText(fd, ok ? "ok" : "no");
    } else if (std::string rel, name; ParseShowsRequest(request, rel, name)) {
      SendText(fd, d.Table()->BringsName(rel, name) ? "yes" : "no");
    } else if (request == "nodes") {
      SendText(fd, "ok " + std::to_string(d.NodeCount()));
    } else if (request == "exit") {
      // The socket goes before the answer, so that a daemon started next
      // for the drive keeps its own.
      unlink(UnionSocketPath(d.letter_).c_str());
      d.exitRequested_ = true;
      fuse_session_exit(d.session_);
      // The loop ends when the kernel lets go of the detached union.
      DetachUnion(d.letter_);
      SendText(fd, "ok");
      close(fd);
      break;
    } else {
      SendText(fd, "no");
    }
    close(fd);
  }
  if (watch >= 0) close(watch);
  if (mounts >= 0) close(mounts);
}

void Ready(int readyFd, bool ok) {
  if (readyFd < 0) return;
  if (ok) (void)!write(readyFd, "1", 1);
  close(readyFd);
}

}  // namespace

int RunUnionDaemon(char letter, int readyFd) {
  std::string root = dos::TvfsRoot(letter).string();
  // Opened before the mount: the user's own entries and the directories
  // the tools make stay reachable beneath the union.
  int beneathFd = root.empty() ? -1 : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (beneathFd < 0) {
    Ready(readyFd, false);
    return 1;
  }
  Daemon d(letter, beneathFd);
  // The threads that call sources are the daemon's own too.
  SetSourceWorkerStart(EnterThisThread);
  DriveState state;
  if (LoadDriveState(letter, state))
    d.SetTable(std::make_shared<const UnionTable>(UnionTable::Build(beneathFd, state)));

  std::string fsname = "fsname=tvfs-" + std::string(1, letter);
  std::string options = "auto_unmount,default_permissions,nosuid,nodev,subtype=zarvel," + fsname;
  const char *argv[] = {"tvfsd", "-o", options.c_str(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
  fuse_lowlevel_ops ops = Operations();
  d.session_ = fuse_session_new(&args, &ops, sizeof ops, &d);
  fuse_opt_free_args(&args);  // what parsing the options added
  int listenFd = d.session_ ? ListenUnix(UnionSocketPath(letter)) : -1;
  if (listenFd < 0 || fuse_session_mount(d.session_, root.c_str()) != 0) {
    if (listenFd >= 0) {
      close(listenFd);
      unlink(UnionSocketPath(letter).c_str());
    }
    if (d.session_) fuse_session_destroy(d.session_);
    close(beneathFd);
    Ready(readyFd, false);
    return 1;
  }
  fuse_set_signal_handlers(d.session_);

  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) stop[0] = stop[1] = -1;
  std::thread control([&] { Serve(d, listenFd, stop[0]); });
  Ready(readyFd, true);

  // Several workers: requests of different readers are served side by
  // side, and one that the daemon's own work causes is answered (ELOOP) by
  // another worker while the first waits for it.
  fuse_loop_config *loop = fuse_loop_cfg_create();
  // No more workers than may stay idle: a worker never ends, so the
  // thread ids entered above stay the daemon's.
  fuse_loop_cfg_set_max_threads(loop, 16);
  fuse_loop_cfg_set_idle_threads(loop, 16);
  fuse_session_loop_mt(d.session_, loop);
  fuse_loop_cfg_destroy(loop);

  if (stop[1] >= 0) (void)!write(stop[1], "x", 1);
  control.join();
  close(listenFd);
  // Unless an exit request removed it already, the socket is this daemon's.
  if (!d.exitRequested_) unlink(UnionSocketPath(letter).c_str());
  fuse_remove_signal_handlers(d.session_);
  fuse_session_unmount(d.session_);
  fuse_session_destroy(d.session_);
  if (stop[0] >= 0) close(stop[0]);
  if (stop[1] >= 0) close(stop[1]);
  close(beneathFd);
  return 0;
}

}  // namespace zarvel::tvfs

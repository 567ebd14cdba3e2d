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
#include "fuse_table.h"
#include "fuse_wire.h"
#include "tvstate.h"
#include "tvstore.h"

namespace zarvel::tvfs {

namespace {

// What the kernel may keep without asking again. Every change the tools
// make is invalidated when it happens; these bound how long a change made
// behind the tools' back (on a source) may stay unseen.
constexpr double kEntryTimeout = 10.0;
constexpr double kAttrTimeout = 10.0;

// A directory opened: listed when the kernel first reads it, which it does
// not while it holds the listing in its cache.
constexpr off_t kDotEntries = 2;

// The inode number of an entry whose node was never handed out.
constexpr fuse_ino_t kUnknownNode = 0xffffffff;

struct Listing {
  std::string rel;
  UnionOrigin origin;
  bool listed = false;
  std::vector<UnionName> names;
};

class Daemon {
 public:
  Daemon(char letter, int beneathFd) : letter_(letter), beneathFd_(beneathFd) {}

  char letter_;
  int beneathFd_;
  fuse_session *session_ = nullptr;
  std::atomic<bool> exitRequested_ {false};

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

// 0, or an errno: ENOENT when nothing shows there, EIO when its source
// does not answer in time.
int FillEntryError(Daemon &d, const UnionTable &table, const std::string &rel, fuse_entry_param &e) {
  std::memset(&e, 0, sizeof e);
  UnionOrigin origin;
  if (!table.Resolve(d.beneathFd_, rel, origin)) return ENOENT;
  if (int err = UnionTable::StatError(d.beneathFd_, origin, e.attr)) return err;
  e.ino = d.HandOut(rel);
  e.attr.st_ino = e.ino;
  e.attr_timeout = kAttrTimeout;
  e.entry_timeout = kEntryTimeout;
  return 0;
}

bool FillEntry(Daemon &d, const UnionTable &table, const std::string &rel, fuse_entry_param &e) {
  return FillEntryError(d, table, rel, e) == 0;
}

void OpLookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
  Daemon &d = Of(req);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  std::string dir;
  if (!d.PathOf(parent, dir)) return (void)fuse_reply_err(req, ESTALE);
  fuse_entry_param e;
  if (int err = FillEntryError(d, *d.Table(), Join(dir, name), e)) return (void)fuse_reply_err(req, err);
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
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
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

void ReadDirectory(fuse_req_t req, size_t size, off_t off, fuse_file_info *fi, bool plus) {
  Daemon &d = Of(req);
  auto *listing = reinterpret_cast<Listing *>(fi->fh);
  if (OwnRequest(req)) return (void)fuse_reply_err(req, ELOOP);
  if (!listing->listed || off == 0) {
    int err = 0;
    listing->names = d.Table()->List(d.beneathFd_, listing->rel, listing->origin, &err);
    if (err) return (void)fuse_reply_err(req, err);
    listing->listed = true;
  }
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
  size_t first = off > kDotEntries ? static_cast<size_t>(off - kDotEntries) : 0;
  for (size_t i = first; i < listing->names.size(); ++i) {
    const UnionName &n = listing->names[i];
    std::string rel = Join(listing->rel, n.name.c_str());
    const off_t next = static_cast<off_t>(i + 1) + kDotEntries;
    size_t add;
    if (plus) {
      fuse_entry_param e;
      if (!FillEntry(d, *table, rel, e)) continue;  // gone since the listing was made
      add = fuse_add_direntry_plus(req, buf.data() + used, size - used, n.name.c_str(), &e, next);
      if (add > size - used) d.Forget(e.ino, 1);  // not handed out after all
    } else {
      struct stat st {};
      st.st_ino = d.NodeFor(rel);
      struct stat real {};
      if (UnionTable::Stat(d.beneathFd_, n.origin, real)) st.st_mode = real.st_mode & S_IFMT;
      add = fuse_add_direntry(req, buf.data() + used, size - used, n.name.c_str(), &st, next);
    }
    if (add > size - used) break;
    used += add;
  }
  fuse_reply_buf(req, buf.data(), used);
}

void OpReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi) {
  ReadDirectory(req, size, off, fi, false);
}

void OpReaddirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info *fi) {
  ReadDirectory(req, size, off, fi, true);
}

void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
  delete reinterpret_cast<Listing *>(fi->fh);
  fuse_reply_err(req, 0);
}

// Only what a writable link brings is written: anything else answers EROFS.
int WritesThrough(const UnionOrigin &o) { return !o.beneath && o.writable ? 0 : EROFS; }

void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
  bool writes = (fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC);
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
  if (writes && WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  Daemon &d = Of(req);
  int flags = (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND)) | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  int fd = -1;
  if (origin.beneath) {
    fd = openat(d.beneathFd_, origin.path.c_str(), flags);
    if (fd < 0) return (void)fuse_reply_err(req, errno);
  } else {
    // A descriptor opened after the deadline is closed by the call itself.
    struct Opened {
      std::mutex mutex;
      bool abandoned = false;
      int fd = -1;
    };
    auto opened = std::make_shared<Opened>();
    std::string path = origin.path;
    int err = OnSource(origin.linkRoot, SourceCall::Metadata, [path, flags, opened] {
      int got = open(path.c_str(), flags);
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
    if (err) {
      if (fd >= 0) close(fd);
      return (void)fuse_reply_err(req, err);
    }
  }
  fi->fh = static_cast<uint64_t>(fd);
  // Nothing writes through a read-only link: what the kernel read of it
  // stays good.
  fi->keep_cache = !origin.beneath && !origin.writable ? 1 : 0;
  if (fuse_reply_open(req, fi) != 0) close(fd);
}

void OpWrite(fuse_req_t req, fuse_ino_t, const char *buf, size_t size, off_t off, fuse_file_info *fi) {
  ssize_t n = pwrite(static_cast<int>(fi->fh), buf, size, off);
  if (n < 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_write(req, static_cast<size_t>(n));
}

void OpFsync(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info *fi) {
  int fd = static_cast<int>(fi->fh);
  fuse_reply_err(req, (datasync ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : errno);
}

void OpRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi) {
  std::string rel;
  Daemon &d = Of(req);
  UnionOrigin origin;
  if (d.PathOf(ino, rel) && d.Table()->Resolve(d.beneathFd_, rel, origin) && !origin.beneath) {
    // From a source: read under the data deadline, through a descriptor of
    // the call's own (the file's may be closed and its number reused while
    // a late read still runs).
    int dup = fcntl(static_cast<int>(fi->fh), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return (void)fuse_reply_err(req, errno);
    // Closed with the last copy of the call, whether it ran or not.
    std::shared_ptr<int> own(new int(dup), [](int *fd) {
      close(*fd);
      delete fd;
    });
    auto data = std::make_shared<std::vector<char>>(size);
    auto got = std::make_shared<ssize_t>(0);
    int err = OnSource(origin.linkRoot, SourceCall::Data, [own, data, got, off] {
      ssize_t n = pread(*own, data->data(), data->size(), off);
      *got = n;
      return n < 0 ? errno : 0;
    });
    own.reset();
    if (err) return (void)fuse_reply_err(req, err);
    return (void)fuse_reply_buf(req, data->data(), static_cast<size_t>(*got));
  }
  fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  buf.buf[0].fd = static_cast<int>(fi->fh);
  buf.buf[0].pos = off;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

void OpRelease(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
  close(static_cast<int>(fi->fh));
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
  const char *path = origin.path.c_str();
  int rc = 0;
  if (toSet & FUSE_SET_ATTR_MODE) rc = chmod(path, attr->st_mode & 07777);
  if (rc == 0 && (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)))
    rc = lchown(path, (toSet & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1),
                (toSet & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1));
  if (rc == 0 && (toSet & FUSE_SET_ATTR_SIZE))
    rc = fi ? ftruncate(static_cast<int>(fi->fh), attr->st_size) : truncate(path, attr->st_size);
  if (rc == 0 && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (toSet & FUSE_SET_ATTR_ATIME_NOW) times[0].tv_nsec = UTIME_NOW;
    else if (toSet & FUSE_SET_ATTR_ATIME) times[0] = attr->st_atim;
    if (toSet & FUSE_SET_ATTR_MTIME_NOW) times[1].tv_nsec = UTIME_NOW;
    else if (toSet & FUSE_SET_ATTR_MTIME) times[1] = attr->st_mtim;
    rc = utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
  }
  if (rc != 0) return (void)fuse_reply_err(req, errno);
  if (lstat(path, &st) != 0) return (void)fuse_reply_err(req, errno);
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
                    const std::string &host, const char *name, bool isDir, fuse_file_info *fi) {
  Daemon &d = Of(req);
  d.DirectoryChanged(dirRel, dir);
  std::string rel = Join(dirRel, name);
  d.Renumber(rel);
  fuse_entry_param e;
  if (!FillEntry(d, *d.Table(), rel, e)) {
    if (fi) close(static_cast<int>(fi->fh));
    isDir ? rmdir(host.c_str()) : unlink(host.c_str());
    d.DirectoryChanged(dirRel, dir);
    return (void)fuse_reply_err(req, EEXIST);
  }
  if (fi) {
    if (fuse_reply_create(req, &e, fi) != 0) {
      close(static_cast<int>(fi->fh));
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
  std::string host = target.path + "/" + name;
  int flags = (fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND | O_EXCL)) | O_CREAT | O_CLOEXEC |
              O_NOFOLLOW | O_NOCTTY;
  int fd = open(host.c_str(), flags, mode);
  if (fd < 0) return (void)fuse_reply_err(req, errno);
  fi->fh = static_cast<uint64_t>(fd);
  AnswerNewEntry(req, dirRel, dir, host, name, false, fi);
}

void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode) {
  std::string dirRel;
  UnionOrigin dir, target;
  if (int err = NewEntryPlace(req, parent, dirRel, dir, target)) return (void)fuse_reply_err(req, err);
  std::string host = target.path + "/" + name;
  if (mkdir(host.c_str(), mode) != 0) return (void)fuse_reply_err(req, errno);
  AnswerNewEntry(req, dirRel, dir, host, name, true, nullptr);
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
  if (!d.Table()->Resolve(d.beneathFd_, rel, origin) || !UnionTable::Stat(d.beneathFd_, origin, st))
    return (void)fuse_reply_err(req, ENOENT);
  if (WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  if ((isDir ? rmdir(origin.path.c_str()) : unlink(origin.path.c_str())) != 0)
    return (void)fuse_reply_err(req, errno);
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
  if (!table->Resolve(d.beneathFd_, fromRel, from) || !UnionTable::Stat(d.beneathFd_, from, st))
    return (void)fuse_reply_err(req, ENOENT);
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
  std::string to = target.path + "/" + newName;
  if (renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
    return (void)fuse_reply_err(req, errno);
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

void OpInit(void *, fuse_conn_info *conn) {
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
      SendText(fd, d.Table()->Brings(rel, name) ? "yes" : "no");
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

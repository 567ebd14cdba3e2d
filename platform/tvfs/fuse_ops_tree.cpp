// The union's daemon: the requests that look at the tree, names,
// attributes and listings.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "fuse_daemon_parts.h"
#include "fuse_deadline.h"
#include "fuse_source_read.h"

namespace zarvel::tvfs::fused {

namespace {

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

bool Later(const timespec &a, const timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A directory beneath the mount that links fill changes when a source of
// them does, or when a reload changed what it lists: its times are the
// latest of its own, its sources' and the reload's, so that the kernel
// lets go of the listing it keeps once one of them changed (it compares a
// directory's time with the listing's when it asks for its attributes
// again). A source that does not answer adds nothing.
void WithSourceTimes(Daemon &d, const TablePtr &table, const std::string &rel, const UnionOrigin &origin,
                     struct stat &st) {
  if (!origin.beneath || !S_ISDIR(st.st_mode)) return;
  if (timespec at {}; d.ShownAnewAt(rel, at)) {
    if (Later(at, st.st_mtim)) st.st_mtim = at;
    if (Later(at, st.st_ctim)) st.st_ctim = at;
  }
  for (const std::string &root : table->LinkSources(rel)) {
    auto got = std::make_shared<struct stat>();
    if (OnSource(root, SourceCall::Metadata, [root, got] { return stat(root.c_str(), got.get()) == 0 ? 0 : errno; }))
      continue;
    if (Later(got->st_mtim, st.st_mtim)) st.st_mtim = got->st_mtim;
    if (Later(got->st_ctim, st.st_ctim)) st.st_ctim = got->st_ctim;
  }
}

// 0, or an errno: ENOENT when nothing shows there, EIO when its source
// does not answer in time.
int FillEntryError(Daemon &d, const TablePtr &table, const std::string &rel, fuse_entry_param &e) {
  std::memset(&e, 0, sizeof e);
  UnionOrigin origin;
  std::string shown;
  if (!table->Resolve(d.beneathFd_, rel, origin, &shown)) return ENOENT;
  if (int err = UnionTable::StatError(d.beneathFd_, origin, e.attr)) return err;
  WithSourceTimes(d, table, shown, origin, e.attr);
  NameEntry(d, table, rel, origin, e);
  return 0;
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
    const UnionOrigin &o = *names[i].origin;
    if (names[i].statted) {
      out[i - first] = {.error = 0, .st = names[i].st};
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
    for (size_t k : which) paths->push_back(names[first + k].origin->path);
    auto got = std::make_shared<std::vector<EntryStat>>(which.size());
    int err = OnSource(root, SourceCall::Metadata, [paths, got] {
      for (size_t k = 0; k < paths->size(); ++k) {
        EntryStat &s = (*got)[k];
        s.error = lstat((*paths)[k].c_str(), &s.st) == 0 && !HiddenType(s.st.st_mode) ? 0 : ENOENT;
        SourceProgress();
      }
      return 0;
    });
    for (size_t k = 0; k < which.size(); ++k) out[which[k]] = err ? EntryStat{.error = err} : (*got)[k];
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
  if (!table->Resolve(d.beneathFd_, rel, origin, &rel)) return (void)fuse_reply_err(req, ENOENT);
  struct stat st {};
  if (!d.attributes_.Find(ino, table, origin.path, st)) {
    if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return (void)fuse_reply_err(req, err);
    WithSourceTimes(d, table, rel, origin, st);
    st.st_ino = ino;
    KeepAttributes(d, table, ino, origin, st);
  }
  fuse_reply_attr(req, &st, kAttrTimeout);
}

// Whether a relative target of a symbolic link `rel` of a source leads to
// the same entry through the union as on its source: it only goes down
// (no ".."), from a directory that comes whole from that source. Anywhere
// else (a directory several links fill, or one step above) another link's
// entry may show where the source has its own.
bool StaysInPlainSource(Daemon &d, const std::string &rel, const std::string &target) {
  for (size_t at = 0; at <= target.size();) {
    size_t end = target.find('/', at);
    if (end == std::string::npos) end = target.size();
    if (target.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  size_t slash = rel.rfind('/');
  UnionOrigin parent;
  return slash != std::string::npos && d.Table()->Resolve(d.beneathFd_, rel.substr(0, slash), parent) &&
         !parent.beneath && parent.more.empty();
}

// A symbolic link of a source leads where it leads there: a relative target
// that could lead elsewhere through the union is given from the source's
// directory, as an absolute path.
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
  if (!out->empty() && (*out)[0] != '/' && !StaysInPlainSource(d, rel, *out))
    *out = origin.path.substr(0, origin.path.rfind('/') + 1) + *out;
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
  auto *listing = new Listing{.rel = rel, .origin = origin};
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
      out->names = UnionTable::List(d.Table(), d.beneathFd_, out->rel, out->origin, &err);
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
  auto made = std::make_shared<Listing>(Listing{.rel = rel, .origin = origin});
  made->names = UnionTable::List(d.Table(), d.beneathFd_, rel, origin, &err);
  if (err) return err;
  made->listed = true;
  d.listings_.Keep(ino, made);
  out = std::move(made);
  return 0;
}

// Adds "." and ".." from offset `off` on to the reply: offsets 0 and 1,
// as in every directory; the kernel takes no lookup count for them, in
// either kind of listing. False when one does not fit.
bool AddDotEntries(fuse_req_t req, Daemon &d, const std::string &rel, off_t off, bool plus, std::vector<char> &buf,
                   size_t &used) {
  const size_t size = buf.size();
  for (off_t k = off; k < kDotEntries; ++k) {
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
    if (add > size - used) return false;
    used += add;
  }
  return true;
}

// Where the entries of a listing from `first` on stop fitting in `room`
// bytes of a reply.
size_t FittingEnd(fuse_req_t req, const std::vector<UnionName> &names, size_t first, size_t room, bool plus) {
  size_t fit = first;
  for (; fit < names.size(); ++fit) {
    const char *name = names[fit].name->c_str();
    size_t need = plus ? fuse_add_direntry_plus(req, nullptr, 0, name, nullptr, 0)
                       : fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    if (need > room) break;
    room -= need;
  }
  return fit;
}

// Adds entry `n` of directory `dirRel`'s listing to the reply at `used`
// with offset `next`, from `known` when its attributes were looked at
// ahead. The room it takes, which is past the room left when it does not
// fit; 0 when it is left out (gone since the listing was made).
size_t AddEntry(fuse_req_t req, Daemon &d, const TablePtr &table, const std::string &dirRel, const UnionName &n,
                const EntryStat *known, off_t next, bool plus, std::vector<char> &buf, size_t used) {
  std::string rel = Join(dirRel, n.name->c_str());
  const size_t room = buf.size() - used;
  if (plus) {
    fuse_entry_param e;
    if (known ? !FillEntryAs(d, table, rel, *n.origin, *known, e) : !FillEntry(d, table, rel, e)) return 0;
    size_t add = fuse_add_direntry_plus(req, buf.data() + used, room, n.name->c_str(), &e, next);
    if (add > room) d.Forget(e.ino, 1);  // not handed out after all
    return add;
  }
  struct stat st {};
  st.st_ino = d.NodeFor(rel);
  struct stat real {};
  if (known ? known->error == 0 : UnionTable::Stat(d.beneathFd_, *n.origin, real))
    st.st_mode = (known ? known->st.st_mode : real.st_mode) & S_IFMT;
  return fuse_add_direntry(req, buf.data() + used, room, n.name->c_str(), &st, next);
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
  if (!AddDotEntries(req, d, listing->rel, off, plus, buf, used)) return (void)fuse_reply_buf(req, buf.data(), used);
  bool complete = true;
  size_t first = off > kDotEntries ? static_cast<size_t>(off - kDotEntries) : 0;
  // The entries that fit in this reply are looked at in one call per source.
  const std::vector<UnionName> &names = listing->names.entries;
  size_t fit = FittingEnd(req, names, first, size - used, plus);
  std::vector<EntryStat> stats = StatEntries(d, names, first, fit);
  // An entry whose source does not answer may or may not be there: the
  // listing is not known, which is not the same as empty.
  for (const EntryStat &s : stats)
    if (s.error == EIO) return (void)fuse_reply_err(req, EIO);
  for (size_t i = first; i < names.size(); ++i) {
    const off_t next = static_cast<off_t>(i + 1) + kDotEntries;
    const EntryStat *known = i < fit ? &stats[i - first] : nullptr;
    size_t add = AddEntry(req, d, table, listing->rel, names[i], known, next, plus, buf, used);
    if (add == 0) continue;
    if (add > size - used) {
      complete = false;
      break;
    }
    used += add;
  }
  // The kernel reads on until a reply holds nothing: that one ends it.
  if (complete && first >= names.size() && !fi->fh) d.listings_.Done(ino, listing);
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

void OpStatfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs sv {};
  if (fstatvfs(Of(req).beneathFd_, &sv) != 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_statfs(req, &sv);
}

// Extended attributes are read through, as a symbolic link to the entry
// shows them: `read` (0 or an errno) fills `out` from the host path given,
// never following a symbolic link. A reply of `size` 0 asks only how many
// bytes the answer takes.
void AnswerAttribute(fuse_req_t req, fuse_ino_t ino, size_t size,
                     const std::function<int(const std::string &path, std::vector<char> &out)> &read) {
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
  auto out = std::make_shared<std::vector<char>>();
  int err;
  if (origin.beneath) {
    err = read("/proc/self/fd/" + std::to_string(Of(req).beneathFd_) + (origin.path.empty() ? "" : "/" + origin.path),
               *out);
  } else {
    std::string path = origin.path;
    auto call = read;
    err = OnSource(origin.linkRoot, SourceCall::Metadata, [path, out, call] { return call(path, *out); });
  }
  if (err) return (void)fuse_reply_err(req, err);
  if (size == 0) return (void)fuse_reply_xattr(req, out->size());
  if (out->size() > size) return (void)fuse_reply_err(req, ERANGE);
  fuse_reply_buf(req, out->data(), out->size());
}

// Reads an attribute list or value: `get` answers its size for a buffer
// of none, then fills one of that size (again when it grew in between).
int ReadAttribute(std::vector<char> &out, const std::function<ssize_t(char *, size_t)> &get) {
  for (int tries = 0; tries < 3; ++tries) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) return errno;
    out.resize(static_cast<size_t>(n));
    if (n == 0) return 0;
    ssize_t got = get(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

void OpGetxattr(fuse_req_t req, fuse_ino_t ino, const char *name, size_t size) {
  std::string attr = name;
  // Asked by the kernel itself before every write (whether the write drops
  // a file's capabilities): nothing writes a capability through the union,
  // and a write must not wait for a second call on its source.
  if (attr == "security.capability") return (void)fuse_reply_err(req, ENODATA);
  AnswerAttribute(req, ino, size, [attr](const std::string &path, std::vector<char> &out) {
    return ReadAttribute(out, [&](char *buf, size_t len) { return lgetxattr(path.c_str(), attr.c_str(), buf, len); });
  });
}

void OpListxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  AnswerAttribute(req, ino, size, [](const std::string &path, std::vector<char> &out) {
    return ReadAttribute(out, [&](char *buf, size_t len) { return llistxattr(path.c_str(), buf, len); });
  });
}

}  // namespace

bool FillEntry(Daemon &d, const TablePtr &table, const std::string &rel, fuse_entry_param &e) {
  return FillEntryError(d, table, rel, e) == 0;
}

void AddTreeOperations(fuse_lowlevel_ops &ops) {
  ops.getxattr = OpGetxattr;
  ops.listxattr = OpListxattr;
  ops.lookup = OpLookup;
  ops.forget = OpForget;
  ops.forget_multi = OpForgetMulti;
  ops.getattr = OpGetattr;
  ops.readlink = OpReadlink;
  ops.opendir = OpOpendir;
  ops.readdir = OpReaddir;
  ops.readdirplus = OpReaddirplus;
  ops.releasedir = OpReleasedir;
  ops.statfs = OpStatfs;
}

}  // namespace zarvel::tvfs::fused

// The union's daemon: the requests that open files and change entries,
// through writable links only.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "dos/unique_fd.h"
#include "fuse_daemon_parts.h"
#include "fuse_deadline.h"
#include "fuse_source_read.h"

namespace zarvel::tvfs::fused {

namespace {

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
  if (OpenSource({.beneath = false, .path = file.path, .linkRoot = file.root}, file.flags, file.fd) != 0) return EIO;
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

// A file that goes, its descriptor closed as CloseOnSource closes it.
void DropFile(OpenFile *file) {
  CloseOnSource(file->root, file->fd);
  delete file;
}

// Runs `call` on a descriptor of the file's own under the deadline of its
// source (the file's may be closed and its number reused while a late call
// still runs). A write given up past its deadline may still land later:
// the application was told EIO, and the source fails at once for a while.
int OnFile(OpenFile &file, SourceCall kind, const std::function<int(int)> &call) {
  if (file.root.empty()) return call(file.fd);
  if (int err = OpenedFile(file)) return err;
  UniqueFd dup(fcntl(file.fd, F_DUPFD_CLOEXEC, 0));
  if (!dup) return errno;
  // Closed with the last copy of the call, whether it ran or not.
  auto own = std::make_shared<UniqueFd>(std::move(dup));
  int err = OnSource(file.root, kind, [own, call] { return call(own->get()); });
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
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return -1;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || (device && st.st_dev != device)) {
    fd.reset();
    errno = ENOENT;
    return -1;
  }
  return fd.release();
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
    UniqueFd got(open(path.c_str(), flags | O_NONBLOCK));
    if (!got) return -1;
    if (fstat(got.get(), &st) != 0 || HiddenType(st.st_mode)) {
      got.reset();
      errno = ENOENT;
      return -1;
    }
    if (!(flags & O_NONBLOCK)) fcntl(got.get(), F_SETFL, fcntl(got.get(), F_GETFL) & ~O_NONBLOCK);
    return got.release();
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
    DropFile(file);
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
  DropFile(&FileOf(fi));
  fuse_reply_err(req, 0);
}

void OpSetattr(fuse_req_t req, fuse_ino_t ino, struct stat *attr, int toSet, fuse_file_info *fi) {
  std::string rel;
  UnionOrigin origin;
  struct stat st {};
  if (int err = Find(req, ino, rel, origin, st)) return (void)fuse_reply_err(req, err);
  if (WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
  // Everything in one call on the source, through a descriptor of its own
  // where the file is open.
  std::shared_ptr<UniqueFd> own;
  if (fi && (toSet & FUSE_SET_ATTR_SIZE)) {
    UniqueFd dup(fcntl(FileOf(fi).fd, F_DUPFD_CLOEXEC, 0));
    if (!dup) return (void)fuse_reply_err(req, errno);
    own = std::make_shared<UniqueFd>(std::move(dup));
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
    if (rc == 0 && (toSet & FUSE_SET_ATTR_SIZE))
      rc = own ? ftruncate(own->get(), want.st_size) : truncate(p, want.st_size);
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

// The directory `parent` and where a new entry of it goes: the first
// writable link that holds it. With `beneathAllowed`, a directory of the
// drive itself without writable links takes it beneath the mount (a
// directory of the user's own), as a directory of a links-mode drive does;
// one whose writable links' sources are gone takes nothing.
int NewEntryPlace(fuse_req_t req, fuse_ino_t parent, std::string &dirRel, UnionOrigin &dir,
                  UnionOrigin &target, TablePtr &table, bool beneathAllowed = false) {
  struct stat st {};
  if (int err = Find(req, parent, dirRel, dir, st, &table)) return err;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (table->CreateTarget(dirRel, dir, target)) return 0;
  if (!beneathAllowed || !dir.beneath || table->WritesThroughLinks(dirRel)) return EROFS;
  target = {.beneath = true, .path = dir.path};
  return 0;
}

// Whether name `name` of directory `dirRel` is free for a new entry: 0;
// EEXIST when the union shows an entry there (`shown` is then its origin);
// EROFS when an entry that is not shown takes the name; EIO when a source
// that may hold it does not answer.
int NameFree(Daemon &d, const TablePtr &table, const std::string &dirRel, const char *name,
             UnionOrigin &shown) {
  struct stat st {};
  if (table->Resolve(d.beneathFd_, Join(dirRel, name), shown)) {
    int err = UnionTable::StatError(d.beneathFd_, shown, st);
    if (err != ENOENT) return err ? err : EEXIST;
  }
  return table->NameNotShown(dirRel, name) ? EROFS : 0;
}

// Removes what a call made at `name` of directory `target` again, when it
// is still the entry `made` there: 0 or an errno.
int RemoveMade(Daemon &d, const UnionOrigin &target, const char *name, const struct stat &made) {
  bool isDir = S_ISDIR(made.st_mode);
  dev_t dev = made.st_dev;
  ino_t ino = made.st_ino;
  if (target.beneath) {
    std::string entry = Join(target.path, name);
    struct stat now {};
    if (fstatat(d.beneathFd_, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != dev || now.st_ino != ino)
      return 0;
    return unlinkat(d.beneathFd_, entry.c_str(), isDir ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
  }
  std::string host = target.path + "/" + name;
  return OnSourceOf(target, [host, isDir, dev, ino] {
    struct stat now {};
    if (lstat(host.c_str(), &now) != 0 || now.st_dev != dev || now.st_ino != ino) return 0;
    return (isDir ? rmdir(host.c_str()) : unlink(host.c_str())) == 0 ? 0 : errno;
  });
}

// After an entry was made through a link: the union shows it, or (when an
// entry of an earlier link takes its name as OS/2 compares names) what
// this call made goes again and the answer is EEXIST. `made` identifies
// the entry made: nothing else is removed in its place.
void AnswerNewEntry(fuse_req_t req, const std::string &dirRel, const UnionOrigin &dir,
                    const UnionOrigin &target, const char *name, const struct stat &made, fuse_file_info *fi) {
  Daemon &d = Of(req);
  d.DirectoryChanged(dirRel, dir);
  std::string rel = Join(dirRel, name);
  d.Renumber(rel);
  fuse_entry_param e;
  if (!FillEntry(d, d.Table(), rel, e)) {
    if (fi) DropFile(&FileOf(fi));
    int err = RemoveMade(d, target, name, made);
    d.DirectoryChanged(dirRel, dir);
    return (void)fuse_reply_err(req, err == EIO ? EIO : EEXIST);
  }
  if (fi) {
    if (fuse_reply_create(req, &e, fi) != 0) {
      DropFile(&FileOf(fi));
      d.Forget(e.ino, 1);
    }
  } else if (fuse_reply_entry(req, &e) != 0) {
    d.Forget(e.ino, 1);
  }
}

// Opens the entry the union shows at a name that a create found taken
// (the kernel took the name to be free: a change behind its back): as an
// open of it would, through a writable link only.
void CreateOpensShown(fuse_req_t req, const std::string &rel, const UnionOrigin &shown, int flags,
                      fuse_file_info *fi) {
  Daemon &d = Of(req);
  if (flags & O_EXCL) return (void)fuse_reply_err(req, EEXIST);
  if (WritesThrough(shown)) return (void)fuse_reply_err(req, EROFS);
  auto *file = new OpenFile;
  file->root = shown.linkRoot;
  if (int err = OpenSource(shown, flags & ~(O_CREAT | O_EXCL), file->fd)) {
    delete file;
    return (void)fuse_reply_err(req, err);
  }
  fi->fh = reinterpret_cast<uint64_t>(file);
  fuse_entry_param e;
  if (!FillEntry(d, d.Table(), rel, e)) {
    DropFile(file);
    return (void)fuse_reply_err(req, ENOENT);
  }
  if (fuse_reply_create(req, &e, fi) != 0) {
    DropFile(file);
    d.Forget(e.ino, 1);
  }
}

// A new file is made only where nothing was: never onto an entry the
// union does not show, which a create must not truncate or remove.
void OpCreate(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode, fuse_file_info *fi) {
  Daemon &d = Of(req);
  std::string dirRel;
  UnionOrigin dir, target, shown;
  TablePtr table;
  if (int err = NewEntryPlace(req, parent, dirRel, dir, target, table)) return (void)fuse_reply_err(req, err);
  int asked = fi->flags & (O_ACCMODE | O_TRUNC | O_APPEND | O_EXCL);
  int err = NameFree(d, table, dirRel, name, shown);
  if (err == EEXIST)
    return CreateOpensShown(req, Join(dirRel, name), shown, asked | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, fi);
  if (err) return (void)fuse_reply_err(req, err);
  int flags = (asked & (O_ACCMODE | O_APPEND)) | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  std::string path = target.path, entry = name;
  dev_t device = target.device;
  auto *file = new OpenFile;
  file->root = target.linkRoot;
  err = OpenOnSource(target.linkRoot, [path, device, entry, flags, mode] {
    UniqueFd at(OpenTarget(path, device));
    if (!at) return -1;
    int fd = openat(at.get(), entry.c_str(), flags, mode);
    int e = errno;
    at.reset();
    errno = e;
    return fd;
  }, file->fd);
  struct stat made {};
  if (!err && fstat(file->fd, &made) != 0) err = errno;
  if (err) {
    DropFile(file);
    return (void)fuse_reply_err(req, err);
  }
  fi->fh = reinterpret_cast<uint64_t>(file);
  AnswerNewEntry(req, dirRel, dir, target, name, made, fi);
}

// Makes directory `entry` in the directory open at `at` and reads what it
// made: 0 or an errno.
int MakeDirectoryAt(int at, const std::string &entry, mode_t mode, struct stat &made) {
  return mkdirat(at, entry.c_str(), mode) == 0 && fstatat(at, entry.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0
             ? 0
             : errno;
}

// A directory goes to the first writable link that holds its parent; in a
// directory of the drive that none holds, it is the user's own, beneath.
void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t mode) {
  Daemon &d = Of(req);
  std::string dirRel;
  UnionOrigin dir, target, shown;
  TablePtr table;
  if (int err = NewEntryPlace(req, parent, dirRel, dir, target, table, true)) return (void)fuse_reply_err(req, err);
  if (int err = NameFree(d, table, dirRel, name, shown)) return (void)fuse_reply_err(req, err);
  std::string path = target.path, entry = name;
  auto made = std::make_shared<struct stat>();
  int err;
  if (target.beneath) {
    UniqueFd at(
        openat(d.beneathFd_, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    err = at ? MakeDirectoryAt(at.get(), entry, mode, *made) : errno;
  } else {
    dev_t device = target.device;
    err = OnSourceOf(target, [path, device, entry, mode, made] {
      UniqueFd at(OpenTarget(path, device));
      return at ? MakeDirectoryAt(at.get(), entry, mode, *made) : errno;
    });
  }
  if (err) return (void)fuse_reply_err(req, err);
  AnswerNewEntry(req, dirRel, dir, target, name, *made, nullptr);
}

// Removes the entry that wins the name; an entry of a later link with the
// same name shows then. A directory that shows any entry is not empty,
// whichever link brings it. Beneath the mount only the user's own
// directories go, never one the tools know.
void Remove(fuse_req_t req, fuse_ino_t parent, const char *name, bool isDir) {
  Daemon &d = Of(req);
  std::string dirRel;
  UnionOrigin dir;
  struct stat st {};
  if (int err = Find(req, parent, dirRel, dir, st)) return (void)fuse_reply_err(req, err);
  std::string rel = Join(dirRel, name);
  TablePtr table = d.Table();
  UnionOrigin origin;
  if (!table->Resolve(d.beneathFd_, rel, origin)) return (void)fuse_reply_err(req, ENOENT);
  if (int err = UnionTable::StatError(d.beneathFd_, origin, st)) return (void)fuse_reply_err(req, err);
  if (isDir && !S_ISDIR(st.st_mode)) return (void)fuse_reply_err(req, ENOTDIR);
  if (isDir && origin.beneath) {
    if (table->KnowsDirectory(origin.path) ||
        !UnionTable::List(table, d.beneathFd_, origin.path, origin).entries.empty())
      return (void)fuse_reply_err(req, table->KnowsDirectory(origin.path) ? EROFS : ENOTEMPTY);
    if (unlinkat(d.beneathFd_, origin.path.c_str(), AT_REMOVEDIR) != 0) return (void)fuse_reply_err(req, errno);
  } else {
    if (WritesThrough(origin)) return (void)fuse_reply_err(req, EROFS);
    if (isDir && !origin.more.empty()) {
      int err = 0;
      bool empty = UnionTable::List(table, d.beneathFd_, rel, origin, &err).entries.empty();
      if (err) return (void)fuse_reply_err(req, err);
      if (!empty) return (void)fuse_reply_err(req, ENOTEMPTY);
    }
    std::string path = origin.path;
    if (int err = OnSourceOf(origin, [path, isDir] {
          return (isDir ? rmdir(path.c_str()) : unlink(path.c_str())) == 0 ? 0 : errno;
        }))
      return (void)fuse_reply_err(req, err);
  }
  d.Renumber(rel);
  d.DirectoryChanged(dirRel, dir);
  fuse_reply_err(req, 0);
}

void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char *name) { Remove(req, parent, name, false); }
void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char *name) { Remove(req, parent, name, true); }

// Where a rename of `from` into directory `toDirRel` (its origin `toDir`)
// goes: the directory of the same link's source. 0; EROFS where nothing
// new goes; EXDEV where that link does not hold the directory.
int RenameTarget(const TablePtr &table, const std::string &toDirRel, const UnionOrigin &toDir,
                 const UnionOrigin &from, UnionOrigin &target) {
  UnionOrigin first;
  if (!table->CreateTarget(toDirRel, toDir, first)) return EROFS;
  if (toDir.beneath) {
    // Into a directory of the table: only where the same link is linked.
    if (!table->HoldsLink(toDirRel, from.linkRoot)) return EXDEV;
    target = {.beneath = false, .path = from.linkRoot, .linkRoot = from.linkRoot, .writable = true};
    return 0;
  }
  // Into a source directory, or a merged one: into the same link's part.
  bool same = toDir.writable && toDir.linkRoot == from.linkRoot;
  if (same) target = {.beneath = false, .path = toDir.path, .linkRoot = toDir.linkRoot, .writable = true};
  for (const UnionLayer &l : toDir.more)
    if (!same && l.writable && l.linkRoot == from.linkRoot) {
      target = {.beneath = false, .path = l.path, .linkRoot = l.linkRoot, .writable = true};
      same = true;
    }
  return same ? 0 : EXDEV;
}

// Renames `from` to host path `to` on its source: 0 or an errno.
int RenameOnSource(const UnionOrigin &from, const std::string &to, unsigned flags) {
  std::string fromPath = from.path;
  return OnSourceOf(from, [fromPath, to, flags] {
    if (renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return 0;
    // A file system that cannot promise it: looked at first instead.
    if (errno != EINVAL || !(flags & RENAME_NOREPLACE)) return errno;
    struct stat there {};
    if (lstat(to.c_str(), &there) == 0) return EEXIST;
    return renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, to.c_str(), flags & ~RENAME_NOREPLACE) == 0 ? 0 : errno;
  });
}

// A rename stays inside the source of one writable link; across links it
// answers EXDEV. It replaces only an entry the union shows at the new name
// from that same link: a name shown from anything else answers EROFS (from
// another writable link EXDEV), and an entry of the source that the union
// does not show there is never replaced.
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
  if (int err = RenameTarget(table, toDirRel, toDir, from, target)) return (void)fuse_reply_err(req, err);
  // Both names lie in the source of one link: the kernel moves nothing to
  // another device (EXDEV), so an empty mount point takes nothing here.
  std::string to = target.path + "/" + newName;
  UnionOrigin shown;
  int taken = NameFree(d, table, toDirRel, newName, shown);
  if (taken == EEXIST) {
    if (shown.beneath || !shown.writable) return (void)fuse_reply_err(req, EROFS);
    if (shown.linkRoot != from.linkRoot) return (void)fuse_reply_err(req, EXDEV);
    to = shown.path;
  } else if (taken) {
    return (void)fuse_reply_err(req, taken);
  } else if (flags & RENAME_EXCHANGE) {
    return (void)fuse_reply_err(req, ENOENT);
  } else {
    flags |= RENAME_NOREPLACE;
  }
  if (int err = RenameOnSource(from, to, flags)) return (void)fuse_reply_err(req, err);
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

}  // namespace

void AddFileOperations(fuse_lowlevel_ops &ops) {
  ops.setattr = OpSetattr;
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
  ops.setxattr = OpSetxattr;
  ops.removexattr = OpRemovexattr;
  ops.create = OpCreate;
}

}  // namespace zarvel::tvfs::fused

// How the union's table reads the directory beneath the mount and the
// links' sources.
#include "fuse_source_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "dos/os2_names.h"
#include "dos/drives.h"
#include "fuse_deadline.h"

namespace zarvel::tvfs {

namespace {

// The entries of source directory `path` with their attributes, read
// relative to the open directory (an entry that cannot be looked at is
// left out). Run under a deadline.
int EntriesOf(const std::string &path, std::vector<SourceEntry> &out) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  UniqueFd statFd(dup(fd.get()));
  for (auto &[name, type] : ReadNames(std::move(fd))) {
    struct stat st {};
    if (statFd && fstatat(statFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      out.push_back({.name = std::move(name), .st = st});
    SourceProgress();
  }
  return 0;
}

// lstat of a source entry that is shown: false when missing or hidden.
bool ShownEntry(const std::string &path, struct stat &st) {
  return lstat(path.c_str(), &st) == 0 && !HiddenType(st.st_mode);
}

// The names of a directory by the name OS/2 compares them as: folded name
// -> every name of the directory that folds to it, in byte order.
using FoldedNames = std::map<std::string, std::vector<std::string>>;

bool SameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What was read of a directory, kept by its device and inode for as long
// as its times say it has not changed: a lookup then reads no listing.
struct KeptNames {
  timespec mtime {}, ctime {};
  std::shared_ptr<const FoldedNames> names;
};
std::mutex gKeptNamesMutex;
std::map<std::pair<dev_t, ino_t>, KeptNames> gKeptNames;
constexpr size_t kMostKeptNames = 1024;
// A directory changed less than this long ago may change again within
// the same tick of its times (FAT keeps them to 2 s): it is read anew.
constexpr time_t kSettledSeconds = 5;

// The names of the directory open at `fd` (which stays open), folded.
std::shared_ptr<const FoldedNames> FoldedNamesOf(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return std::make_shared<const FoldedNames>();
  const std::pair<dev_t, ino_t> key {st.st_dev, st.st_ino};
  {
    std::lock_guard lock(gKeptNamesMutex);
    auto it = gKeptNames.find(key);
    if (it != gKeptNames.end() && SameTime(it->second.mtime, st.st_mtim) && SameTime(it->second.ctime, st.st_ctim))
      return it->second.names;
  }
  auto names = std::make_shared<FoldedNames>();
  for (auto &[n, type] : ReadNames(UniqueFd(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))))
    (*names)[FoldKey(n)].push_back(std::move(n));
  for (auto &[folded, spellings] : *names) std::sort(spellings.begin(), spellings.end());
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  if (st.st_ino != 0 && now.tv_sec - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) >= kSettledSeconds) {
    std::lock_guard lock(gKeptNamesMutex);
    if (gKeptNames.size() >= kMostKeptNames) gKeptNames.clear();
    gKeptNames[key] = {.mtime = st.st_mtim, .ctime = st.st_ctim, .names = names};
  }
  return names;
}

// The names of the directory open at `fd` that fold as `name` does, in
// byte order. A directory that cannot be opened (one the caller may only
// search, `fd` below 0) gives the name as it is spelt.
std::vector<std::string> SpellingsOf(int fd, const std::string &name) {
  if (fd < 0) return {name};
  std::shared_ptr<const FoldedNames> names = FoldedNamesOf(fd);
  auto it = names->find(FoldKey(name));
  return it == names->end() ? std::vector<std::string> {} : it->second;
}

// Whether a link's source is there: its drive holds a medium and the
// source lies below the drive's root as it is now. A link whose medium
// left brings nothing, even where its old directory is still reachable.
bool SourcePresent(const Link &link) {
  if (link.source.size() < 2 || link.source[1] != ':') return false;
  dos::DriveView drive;
  if (dos::DriveRoot(link.source[0], drive) != NO_ERROR || !drive.present) return false;
  std::string root = WithoutTrailingSlash(drive.root.string());
  std::string host = WithoutTrailingSlash(link.sourceHost);
  return root == "/" || host == root || (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                                         host[root.size()] == '/');
}

}  // namespace

bool SafeName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string FoldKey(const std::string &host) {
  std::optional<std::string> key = dos::HostNameKey(host);
  return key ? *key : "\x01" + host;
}

bool HiddenType(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

UniqueFd OpenBeneath(int beneathFd, const std::string &rel) {
  UniqueFd fd(openat(beneathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string &part : KeyParts(rel)) {
    if (!fd) break;
    fd.reset(SafeName(part) ? openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW) : -1);
  }
  return fd;
}

std::vector<std::pair<std::string, unsigned char>> ReadNames(UniqueFd fd) {
  std::vector<std::pair<std::string, unsigned char>> out;
  if (!fd) return out;
  DIR *d = fdopendir(fd.get());
  if (!d) return out;
  fd.release();  // the stream's now, closed with it
  while (dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") out.emplace_back(std::string(n), e->d_type);
    SourceProgress();
  }
  closedir(d);
  return out;
}

std::string BeneathFolded(int beneathFd, const std::string &dir, const std::string &name) {
  UniqueFd fd = OpenBeneath(beneathFd, dir);
  std::vector<std::string> spellings = SpellingsOf(fd.get(), name);
  struct stat st {};
  for (const std::string &n : spellings)
    if (fd ? fstatat(fd.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
           : fstatat(beneathFd, Join(dir, n).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return n;
  return {};
}

int SourceLstat(const std::string &root, const std::string &path, struct stat &st) {
  auto out = std::make_shared<struct stat>();
  int err = OnSource(root, SourceCall::Metadata,
                     [path, out] { return lstat(path.c_str(), out.get()) == 0 ? 0 : errno; });
  if (err == 0) st = *out;
  return err;
}

int SourceEntries(const std::string &root, const std::string &path, std::vector<SourceEntry> &entries) {
  auto out = std::make_shared<std::vector<SourceEntry>>();
  int err = OnSource(root, SourceCall::Metadata, [path, out] { return EntriesOf(path, *out); });
  if (err == 0) entries = std::move(*out);
  return err;
}

int FindFolded(const std::string &root, const std::string &dir, const std::string &name, Found &found) {
  auto out = std::make_shared<Found>();
  int err = OnSource(root, SourceCall::Metadata, [dir, name, out] {
    std::vector<std::string> spellings =
        SpellingsOf(UniqueFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).get(), name);
    struct stat st {};
    for (const std::string &n : spellings)
      if (ShownEntry(dir + "/" + n, st)) {
        *out = {.name = n, .directory = S_ISDIR(st.st_mode)};
        return 0;
      }
    return 0;
  });
  found = err == 0 ? std::move(*out) : Found {};
  return err == EIO ? EIO : 0;
}

bool SourceThere(const Link &link) {
  struct stat st {};
  return SourcePresent(link) && stat(link.sourceHost.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (!link.device || st.st_dev == link.device);
}

}  // namespace zarvel::tvfs

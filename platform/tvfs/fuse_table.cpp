// The table of a TVFS drive mounted as a union.
#include "fuse_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>

#include "dos/cp850.h"
#include "dos/drives.h"
#include "fuse_deadline.h"
#include "tvunion.h"

namespace zarvel::tvfs {

namespace {


std::string Join(const std::string &dir, const std::string &name) {
  return dir.empty() ? name : dir + "/" + name;
}

bool SafeName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Opens directory `rel` beneath the mount one component at a time, never
// through a symbolic link; -1 when it is not there.
int OpenBeneath(int beneathFd, const std::string &rel) {
  int fd = openat(beneathFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string &part : KeyParts(rel)) {
    if (fd < 0) break;
    int next = SafeName(part) ? openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW) : -1;
    close(fd);
    fd = next;
  }
  return fd;
}

// The names of the directory open at `fd` (which is closed), with the
// types readdir tells (DT_UNKNOWN where it does not).
std::vector<std::pair<std::string, unsigned char>> ReadNames(int fd) {
  std::vector<std::pair<std::string, unsigned char>> out;
  if (fd < 0) return out;
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return out;
  }
  while (dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") out.emplace_back(std::string(n), e->d_type);
    SourceProgress();
  }
  closedir(d);
  return out;
}

// The key a source is known by for its deadlines: the source directory
// of its link.
const std::string &SourceKey(const UnionOrigin &o) { return o.linkRoot.empty() ? o.path : o.linkRoot; }

// lstat of a source entry under the metadata deadline: 0 or an errno.
int SourceLstat(const std::string &root, const std::string &path, struct stat &st) {
  auto out = std::make_shared<struct stat>();
  int err = OnSource(root, SourceCall::Metadata, [path, out] { return lstat(path.c_str(), out.get()) == 0 ? 0 : errno; });
  if (err == 0) st = *out;
  return err;
}

// An entry of a source directory and its attributes.
struct SourceEntry {
  std::string name;
  struct stat st {};
};

// The entries of source directory `path` with their attributes, read
// relative to the open directory (an entry that cannot be looked at is
// left out). Run under a deadline.
int EntriesOf(const std::string &path, std::vector<SourceEntry> &out) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int statFd = dup(fd);
  for (auto &[name, type] : ReadNames(fd)) {
    struct stat st {};
    if (statFd >= 0 && fstatat(statFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      out.push_back({std::move(name), st});
    SourceProgress();
  }
  if (statFd >= 0) close(statFd);
  return 0;
}

// The same under the metadata deadline of source `root`.
int SourceEntries(const std::string &root, const std::string &path, std::vector<SourceEntry> &entries) {
  auto out = std::make_shared<std::vector<SourceEntry>>();
  int err = OnSource(root, SourceCall::Metadata, [path, out] { return EntriesOf(path, *out); });
  if (err == 0) entries = std::move(*out);
  return err;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A host name as OS/2 compares it; a name OS/2 cannot hold keeps itself
// (marked, so that it never equals a folded one).
std::string FoldKey(const std::string &host) {
  std::optional<std::string> os2 = dos::HostNameToOs2(host);
  return os2 ? dos::Cp850FoldCase(*os2) : "\x01" + host;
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
  for (auto &[n, type] : ReadNames(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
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

// The shown entry of a source directory that has a name as OS/2 compares
// names: of several, the first in byte order, as the listing shows it.
// Its name (empty when there is none), and whether it is a directory.
struct Found {
  std::string name;
  bool directory = false;
};

// Finds `name` in source directory `dir` of the link with source
// directory `root`, under its metadata deadline: 0, or EIO when the source
// does not answer in time.
int FindFolded(const std::string &root, const std::string &dir, const std::string &name, Found &found) {
  auto out = std::make_shared<Found>();
  int err = OnSource(root, SourceCall::Metadata, [dir, name, out] {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> spellings = SpellingsOf(fd, name);
    if (fd >= 0) close(fd);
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

// The directories an origin of a source shows together: its own first.
std::vector<UnionLayer> Layers(const UnionOrigin &dir) {
  std::vector<UnionLayer> layers {{.path = dir.path, .linkRoot = dir.linkRoot, .writable = dir.writable}};
  layers.insert(layers.end(), dir.more.begin(), dir.more.end());
  return layers;
}

// Entry `path` of a layer, as its link brings it.
UnionOrigin OfLayer(const UnionLayer &layer, const std::string &path) {
  return {.beneath = false, .path = path, .linkRoot = layer.linkRoot, .writable = layer.writable};
}

// The directory `name` of a later layer that merges with one of an
// earlier: added to `more` when it is there. A layer whose source does not
// answer is added as it would be named: what it may hold is unknown, so
// the calls that reach it answer EIO (its source fails at once), and no
// later layer's entry shows in place of one of its own.
void MergeLater(const UnionLayer &layer, const std::string &name, std::vector<UnionLayer> &more) {
  Found found;
  if (FindFolded(layer.linkRoot, layer.path, name, found) == EIO)
    more.push_back({.path = layer.path + "/" + name, .linkRoot = layer.linkRoot, .writable = layer.writable});
  else if (!found.name.empty() && found.directory)
    more.push_back({.path = layer.path + "/" + found.name, .linkRoot = layer.linkRoot, .writable = layer.writable});
}

// The origin of the directory `layers[first]` holds under `path`, merged
// with the directories of the same name the later layers hold.
UnionOrigin MergedFrom(const std::vector<UnionLayer> &layers, size_t first, const std::string &path,
                       const std::string &name) {
  UnionOrigin o = OfLayer(layers[first], path);
  for (size_t j = first + 1; j < layers.size(); ++j) MergeLater(layers[j], name, o.more);
  return o;
}

// One step down from directory `dir` of a source to its entry `name`. In
// a merged directory the first layer that holds the name (as OS/2 compares
// names, as its listing does) wins it, however it is spelt there; where
// that layer holds several names that differ in case only, the first in
// byte order, the one its listing shows, whatever the spelling asked for
// (an exact spelling of another of them too). A layer
// that does not answer before the winner is found wins the name: its calls
// answer EIO. Below a directory of one link names are the source's own,
// as a symbolic link to it shows them.
UnionOrigin Below(const UnionOrigin &dir, const std::string &name) {
  UnionOrigin missing {
      .beneath = false, .path = dir.path + "/" + name, .linkRoot = dir.linkRoot, .writable = dir.writable};
  if (dir.more.empty()) return missing;
  std::vector<UnionLayer> layers = Layers(dir);
  for (size_t i = 0; i < layers.size(); ++i) {
    Found found;
    if (FindFolded(layers[i].linkRoot, layers[i].path, name, found) == EIO)
      return OfLayer(layers[i], layers[i].path + "/" + name);
    if (found.name.empty()) continue;
    std::string path = layers[i].path + "/" + found.name;
    if (found.directory) return MergedFrom(layers, i, path, found.name);
    return OfLayer(layers[i], path);
  }
  return missing;
}

// The entry of beneath directory `dir` that has `name` as OS/2 compares
// names; empty when there is none. Of several, the first in byte order,
// the one its listing shows.
std::string BeneathFolded(int beneathFd, const std::string &dir, const std::string &name) {
  int fd = OpenBeneath(beneathFd, dir);
  std::vector<std::string> spellings = SpellingsOf(fd, name);
  std::string found;
  struct stat st {};
  for (const std::string &n : spellings)
    if (fd >= 0 ? fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                : fstatat(beneathFd, Join(dir, n).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found = n;
      break;
    }
  if (fd >= 0) close(fd);
  return found;
}

// Whether the source directory of `link` is there: its drive leads to it
// (which may look at the drive's root), it is a directory, and it is on
// the device it was on when linked. Run under a deadline.
bool SourceThere(const Link &link) {
  struct stat st {};
  return SourcePresent(link) && stat(link.sourceHost.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (!link.device || st.st_dev == link.device);
}

// What one link brings into a directory of the table, on its own: host
// name -> (source path, type; 0 where it could not be looked at).
using Brings = std::map<std::string, std::pair<std::string, mode_t>>;

// Scans the source of `link` for directory `dirFd` (below 0: none beneath)
// under the metadata deadline of its source directory `root`. 0; ENOENT
// when the source is gone (not there, not a directory, or on another
// device than when it was linked); EIO when it does not answer in time.
int LinkBrings(const std::string &root, int dirFd, const Link &link, Brings &brings) {
  int dup = dirFd >= 0 ? fcntl(dirFd, F_DUPFD_CLOEXEC, 0) : -1;
  // Closed with the last copy of the call, whether it ran or not.
  std::shared_ptr<int> own(new int(dup), [](int *fd) {
    if (*fd >= 0) close(*fd);
    delete fd;
  });
  auto out = std::make_shared<Brings>();
  int err = OnSource(root, SourceCall::Metadata, [own, link, out] {
    if (!SourceThere(link)) return ENOENT;
    Directory one;
    one.links = {link};
    for (auto &[name, source] : UnionEntries(*own, one)) {
      struct stat e {};
      mode_t type = lstat(source.c_str(), &e) == 0 ? e.st_mode : 0;
      (*out)[name] = {std::move(source), type};
      SourceProgress();
    }
    return 0;
  });
  if (err == 0) brings = std::move(*out);
  return err == EIO ? EIO : err ? ENOENT : 0;
}

}  // namespace

bool SourcePresent(const Link &link) {
  if (link.source.size() < 2 || link.source[1] != ':') return false;
  dos::DriveView drive;
  if (dos::DriveRoot(link.source[0], drive) != NO_ERROR || !drive.present) return false;
  std::string root = WithoutTrailingSlash(drive.root.string());
  std::string host = WithoutTrailingSlash(link.sourceHost);
  return root == "/" || host == root || (host.size() > root.size() && host.compare(0, root.size(), root) == 0 &&
                                         host[root.size()] == '/');
}

bool HiddenType(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

UnionTable UnionTable::Build(int beneathFd, const DriveState &state, const UnionTable *previous) {
  UnionTable t;
  for (const auto &[rel, dir] : state.dirs) t.AddDirectory(beneathFd, rel, dir, previous);
  return t;
}

UnionTable UnionTable::WithDirectories(int beneathFd, const DriveState &state,
                                       const std::set<std::string> &rels) const {
  UnionTable t = *this;
  for (const std::string &rel : rels) {
    t.dirs_.erase(rel);
    t.links_.erase(rel);
    t.brought_.erase(rel);
    t.folded_.erase(rel);
    auto dir = state.dirs.find(rel);
    if (dir != state.dirs.end()) t.AddDirectory(beneathFd, rel, dir->second, this);
  }
  return t;
}

std::set<std::string> UnionTable::Affected(const std::set<std::string> &changed) {
  std::set<std::string> rels;
  for (const std::string &rel : changed) {
    rels.insert(rel);
    if (rel.empty()) continue;
    size_t slash = rel.rfind('/');
    rels.insert(slash == std::string::npos ? std::string() : rel.substr(0, slash));
  }
  return rels;
}

// A directory of the state, not known to the table before.
void UnionTable::AddDirectory(int beneathFd, const std::string &rel, const Directory &dir,
                              const UnionTable *previous) {
  dirs_[rel] = true;
  if (dir.links.empty()) return;
  std::vector<Link> links = dir.links;
  std::stable_sort(links.begin(), links.end(), [](const Link &a, const Link &b) {
    return a.position != b.position ? a.position < b.position : a.seq < b.seq;
  });
  links_[rel] = std::move(links);
  BuildDirectory(beneathFd, rel, previous);
}

void UnionTable::BuildDirectory(int beneathFd, const std::string &rel, const UnionTable *previous) {
  brought_.erase(rel);
  folded_.erase(rel);
  auto links = links_.find(rel);
  if (links == links_.end()) return;
  const std::vector<Link> &all = links->second;
  // What each link brings on its own, each source scanned under its own
  // deadline: a source that does not answer holds up nothing.
  std::vector<Brings> brings(all.size());
  std::vector<int> status(all.size(), ENOENT);
  bool stuck = false;
  int fd = OpenBeneath(beneathFd, rel);
  for (size_t i = 0; i < all.size(); ++i) {
    status[i] = LinkBrings(WithoutTrailingSlash(all[i].sourceHost), fd, all[i], brings[i]);
    stuck = stuck || status[i] == EIO;
  }
  if (fd >= 0) close(fd);
  // A source that does not answer in time holds up nothing: the directory
  // shows what it showed (its calls answer EIO then), or, when its links
  // changed, what the others bring.
  if (stuck && previous) {
    auto was = previous->links_.find(rel);
    auto same = [](const Link &a, const Link &b) {
      return a.seq == b.seq && a.position == b.position && a.options == b.options && a.sourceHost == b.sourceHost;
    };
    if (was != previous->links_.end() &&
        std::equal(was->second.begin(), was->second.end(), all.begin(), all.end(), same)) {
      auto shown = previous->brought_.find(rel);
      if (shown != previous->brought_.end()) brought_[rel] = shown->second;
      auto folded = previous->folded_.find(rel);
      if (folded != previous->folded_.end()) folded_[rel] = folded->second;
      return;
    }
  }
  // The first link to bring a name (as OS/2 compares names) wins it.
  // An entry that is not shown (a FIFO, a device, one that could not be
  // looked at) takes its name all the same, as it does in links mode.
  std::map<std::string, std::string> taken;  // folded name -> shown name, or "" when not shown
  std::map<std::string, UnionOrigin> shown;
  for (size_t i = 0; i < all.size(); ++i) {
    std::string root = WithoutTrailingSlash(all[i].sourceHost);
    bool writable = all[i].options.find('w') != std::string::npos;
    for (const auto &[name, entry] : brings[i]) {
      const auto &[source, type] = entry;
      bool visible = type != 0 && !HiddenType(type);
      if (!taken.emplace(FoldKey(name), visible ? name : std::string()).second || !visible) continue;
      UnionOrigin o {.beneath = false, .path = source, .linkRoot = root, .writable = writable};
      // A directory of a link that merges takes in the directories of
      // that name the later merging links bring.
      if (all[i].MergesDirectories() && S_ISDIR(type))
        for (size_t j = i + 1; j < all.size(); ++j)
          if (all[j].MergesDirectories() && status[j] != ENOENT)
            MergeLater({.path = WithoutTrailingSlash(all[j].sourceHost),
                        .linkRoot = WithoutTrailingSlash(all[j].sourceHost),
                        .writable = all[j].options.find('w') != std::string::npos},
                       name, o.more);
      shown[name] = std::move(o);
    }
  }
  if (!shown.empty()) brought_[rel] = std::move(shown);
  if (!taken.empty()) folded_[rel] = std::move(taken);
}

bool UnionTable::BringsName(const std::string &rel, const std::string &cp850) const {
  auto brought = brought_.find(rel);
  if (brought == brought_.end()) return false;
  for (const auto &[name, origin] : brought->second) {
    std::optional<std::string> os2 = dos::HostNameToOs2(name);
    if (os2 && dos::Cp850EqualNoCase(*os2, cp850)) return true;
  }
  return false;
}

std::vector<std::string> UnionTable::LinkSources(const std::string &rel) const {
  std::vector<std::string> out;
  auto links = links_.find(rel);
  if (links != links_.end())
    for (const Link &l : links->second) out.push_back(WithoutTrailingSlash(l.sourceHost));
  return out;
}

bool UnionTable::HoldsLink(const std::string &rel, const std::string &root) const {
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second) {
    if (WithoutTrailingSlash(l.sourceHost) == root && l.options.find('w') != std::string::npos) return true;
  }
  return false;
}

bool UnionTable::WritesThroughLinks(const std::string &rel) const {
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second)
    if (l.options.find('w') != std::string::npos) return true;
  return false;
}

bool UnionTable::SourceBelowAny(const std::set<std::string> &dirs) const {
  bool below = false;
  links_.ForEach([&](const std::string &, const auto &links) {
    for (const Link &l : links) {
      if (below) return;
      std::string root = WithoutTrailingSlash(l.sourceHost);
      for (const std::string &d : dirs) {
        std::string dir = WithoutTrailingSlash(d);
        if (dir == "/" || root == dir ||
            (root.size() > dir.size() && root.compare(0, dir.size(), dir) == 0 && root[dir.size()] == '/'))
          below = true;
      }
    }
  });
  return below;
}

UnionTable UnionTable::WithDirectoryAnew(int beneathFd, const std::string &rel) const {
  UnionTable t = *this;
  t.BuildDirectory(beneathFd, rel, this);
  return t;
}

bool UnionTable::CreateTarget(const std::string &rel, const UnionOrigin &dir, UnionOrigin &out) const {
  if (!dir.beneath) {
    for (const UnionLayer &l : Layers(dir))
      if (l.writable) {
        out = {.beneath = false, .path = l.path, .linkRoot = l.linkRoot, .writable = true};
        return true;
      }
    return false;
  }
  auto links = links_.find(rel);
  if (links == links_.end()) return false;
  for (const Link &l : links->second) {
    if (l.options.find('w') == std::string::npos) continue;
    std::string root = WithoutTrailingSlash(l.sourceHost);
    int err = OnSource(root, SourceCall::Metadata, [l] { return SourceThere(l) ? 0 : ENOENT; });
    // A source that does not answer still takes the new entry: its calls
    // answer EIO, and the entry goes to no later link in its place. One
    // that is gone (an empty mount point left behind) takes nothing.
    if (err != 0 && err != EIO) continue;
    out = {.beneath = false, .path = root, .linkRoot = root, .writable = true, .device = static_cast<dev_t>(l.device)};
    return true;
  }
  return false;
}

bool UnionTable::Stat(int beneathFd, const UnionOrigin &origin, struct stat &st) {
  return StatError(beneathFd, origin, st) == 0;
}

int UnionTable::StatError(int beneathFd, const UnionOrigin &origin, struct stat &st) {
  if (origin.beneath) {
    if (origin.path.empty()) return fstat(beneathFd, &st) == 0 ? 0 : ENOENT;
    return fstatat(beneathFd, origin.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : ENOENT;
  }
  int err = SourceLstat(SourceKey(origin), origin.path, st);
  if (err == EIO || err == ENAMETOOLONG) return err;
  return err == 0 && !HiddenType(st.st_mode) ? 0 : ENOENT;
}

bool UnionTable::Resolve(int beneathFd, const std::string &rel, UnionOrigin &out) const {
  UnionOrigin at {.beneath = true, .path = ""};
  for (const std::string &part : KeyParts(rel)) {
    if (!SafeName(part)) return false;
    if (!at.beneath) {
      at = Below(at, part);
      continue;
    }
    // The user's entry of that name, else the links' (never the same
    // name as OS/2 compares names: an entry beneath takes its name from
    // the links). In any spelling, the exact one too, a name is the entry
    // the listing shows of it: of entries beneath whose names differ in
    // case only, the first in byte order.
    std::string mine = BeneathFolded(beneathFd, at.path, part);
    if (!mine.empty()) {
      at.path = Join(at.path, mine);
      continue;
    }
    auto dir = brought_.find(at.path);
    auto folded = folded_.find(at.path);
    if (folded == folded_.end() || dir == brought_.end()) return false;
    auto shownAs = folded->second.find(FoldKey(part));
    if (shownAs == folded->second.end() || shownAs->second.empty()) return false;
    auto name = dir->second.find(shownAs->second);
    if (name == dir->second.end()) return false;
    at = name->second;
  }
  out = at;
  return true;
}

bool UnionTable::NameNotShown(const std::string &rel, const std::string &name) const {
  auto folded = folded_.find(rel);
  if (folded == folded_.end()) return false;
  auto it = folded->second.find(FoldKey(name));
  return it != folded->second.end() && it->second.empty();
}

bool UnionTable::KnowsDirectory(const std::string &rel) const { return dirs_.count(rel) != 0; }

UnionListing UnionTable::List(const std::shared_ptr<const UnionTable> &table, int beneathFd, const std::string &rel,
                              const UnionOrigin &dir, int *error) {
  UnionListing out;
  if (error) *error = 0;
  if (!dir.beneath && !dir.more.empty()) {
    // A merged directory: the first layer to hold a name (as OS/2 compares
    // names) wins it, with the first entry of that name in byte order it
    // holds, as a lookup finds it. A layer that does not answer in time
    // fails the listing: what it would win is unknown.
    std::vector<UnionLayer> layers = Layers(dir);
    std::set<std::string> taken;
    for (size_t i = 0; i < layers.size(); ++i) {
      std::vector<SourceEntry> entries;
      int err = SourceEntries(layers[i].linkRoot, layers[i].path, entries);
      if (err && err != ENOENT && error) *error = err;
      // Of a layer's names that differ in case only, the first in byte
      // order, as a lookup finds it.
      std::sort(entries.begin(), entries.end(),
                [](const SourceEntry &a, const SourceEntry &b) { return a.name < b.name; });
      std::set<std::string> won;
      for (const SourceEntry &e : entries) {
        std::string path = layers[i].path + "/" + e.name;
        std::string key = FoldKey(e.name);
        if (HiddenType(e.st.st_mode) || taken.count(key) || won.count(key)) continue;
        won.insert(key);
        if (S_ISDIR(e.st.st_mode))
          out.Add(e.name, MergedFrom(layers, i, path, e.name), true, e.st);
        else
          out.Add(e.name, OfLayer(layers[i], path), true, e.st);
      }
      taken.insert(won.begin(), won.end());
    }
  } else if (!dir.beneath) {
    // Names and attributes in one call on the source.
    std::vector<SourceEntry> entries;
    int err = SourceEntries(SourceKey(dir), dir.path, entries);
    if (err && err != ENOENT && error) *error = err;
    for (SourceEntry &e : entries)
      if (!HiddenType(e.st.st_mode))
        out.Add(e.name,
                {.beneath = false, .path = dir.path + "/" + e.name, .linkRoot = dir.linkRoot, .writable = dir.writable},
                true, e.st);
  } else {
    // Of entries beneath whose names differ in case only, the first in
    // byte order; a name they take is not the links'.
    std::map<std::string, std::string> present;  // folded -> shown
    for (auto &[name, type] : ReadNames(OpenBeneath(beneathFd, dir.path))) {
      auto [it, added] = present.emplace(FoldKey(name), name);
      if (!added && name < it->second) it->second = name;
    }
    for (const auto &[key, name] : present) out.Add(name, {.beneath = true, .path = Join(dir.path, name)});
    auto brought = table->brought_.find(rel);
    if (brought != table->brought_.end()) {
      out.table = table;
      const std::map<std::string, UnionOrigin> &names = brought->second;
      out.entries.reserve(out.entries.size() + names.size());
      for (const auto &[name, origin] : names)
        if (present.empty() || !present.count(FoldKey(name))) out.entries.push_back({.name = &name, .origin = &origin});
    }
  }
  std::sort(out.entries.begin(), out.entries.end(),
            [](const UnionName &a, const UnionName &b) { return *a.name < *b.name; });
  return out;
}

std::vector<std::pair<std::string, std::string>> UnionTable::Changes(const UnionTable &before,
                                                                     const UnionTable &after,
                                                                     const std::set<std::string> *only) {
  std::set<std::pair<std::string, std::string>> changed;
  auto split = [](const std::string &rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::make_pair(std::string(), rel)
                                      : std::make_pair(rel.substr(0, slash), rel.substr(slash + 1));
  };
  std::set<std::string> rels;
  if (only) {
    rels = *only;
  } else {
    auto add = [&rels](const std::string &rel, const auto &) { rels.insert(rel); };
    before.dirs_.ForEach(add);
    after.dirs_.ForEach(add);
    before.brought_.ForEach(add);
    after.brought_.ForEach(add);
  }
  using Names = SharedValue<std::map<std::string, UnionOrigin>>;
  static const Names kNone;
  auto names = [](const UnionTable &t, const std::string &rel) -> const Names & {
    auto it = t.brought_.find(rel);
    return it == t.brought_.end() ? kNone : it->second;
  };
  for (const std::string &rel : rels) {
    // A new directory of the state, or one no longer known, is a change of
    // its parent.
    if (!rel.empty() && before.dirs_.count(rel) != after.dirs_.count(rel)) changed.insert(split(rel));
    const Names &was = names(before, rel);
    const Names &now = names(after, rel);
    if (was.SameAs(now)) continue;  // shared: nothing of it was computed anew
    for (const auto &[name, source] : was) {
      auto it = now.find(name);
      if (it == now.end() || it->second != source) changed.insert({rel, name});
    }
    for (const auto &[name, source] : now)
      if (!was.get().count(name)) changed.insert({rel, name});
  }
  return {changed.begin(), changed.end()};
}

}  // namespace zarvel::tvfs

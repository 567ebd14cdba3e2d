// Planning and carrying out the union of one TVFS directory.
#include "tvunion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "dos/os2_names.h"
#include "dos/tvfsdrive.h"
#include "tvdir.h"

namespace zarvel::tvfs {

namespace {

struct Entry {
  std::string name;
  bool maybeLink;  // a symbolic link, or of a type readdir did not tell
  bool operator<(const Entry &o) const { return name < o.name; }
};

std::vector<Entry> ListEntries(int dirFd) {
  std::vector<Entry> names;
  if (dirFd < 0) return names;
  UniqueFd fd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return names;
  DIR *d = fdopendir(fd.get());
  if (!d) return names;
  fd.release();  // the stream's now: closedir closes it
  while (dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..")
      names.push_back({std::string(n), e->d_type == DT_LNK || e->d_type == DT_UNKNOWN});
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Real(const std::string &path) {
  char *r = realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string out = r;
  std::free(r);
  return out;
}

// A symbolic link of a source that leads to the TVFS directory or to one
// that holds it: linked, it would put the TVFS tree inside itself.
bool LeadsAroundTvfs(const std::string &entry, std::optional<std::string> &tvfsCache) {
  if (!tvfsCache) tvfsCache = Real(dos::TvfsDir().string());
  const std::string &tvfs = *tvfsCache;
  std::string real = Real(entry);
  if (real.empty() || tvfs.empty()) return false;
  if (real == "/") return true;
  return tvfs == real || (tvfs.size() > real.size() && tvfs.compare(0, real.size(), real) == 0 &&
                          tvfs[real.size()] == '/');
}

// One call: readlinkat fails on anything but a symbolic link.
bool IsLinkTo(int dirFd, const MadeLink &m) {
  if (dirFd < 0) return false;
  std::string target(m.target.size() + 1, '\0');
  ssize_t n = readlinkat(dirFd, m.name.c_str(), target.data(), target.size());
  return n == static_cast<ssize_t>(m.target.size()) && target.compare(0, m.target.size(), m.target) == 0;
}

// What the links of `dir` bring into the directory open at `dirFd`, first
// come first served: host name -> source path. Every entry of the
// directory but the made links in `ours` takes its name.
std::map<std::string, std::string> Brought(int dirFd, const Directory &dir,
                                           const std::map<std::string, const MadeLink *> &ours) {
  std::set<std::string> taken, hostTaken;
  for (const Entry &e : ListEntries(dirFd)) {
    const std::string &name = e.name;
    if (ours.count(name)) continue;
    hostTaken.insert(name);
    if (std::optional<std::string> k = dos::HostNameKey(name)) taken.insert(*k);
  }

  std::vector<const Link *> order;
  for (const Link &l : dir.links) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [](const Link *a, const Link *b) {
    return a->position != b->position ? a->position < b->position : a->seq < b->seq;
  });
  std::map<std::string, std::string> wanted;  // host name -> target
  std::optional<std::string> tvfs;  // resolved when a source's link first needs it
  for (const Link *l : order) {
    UniqueFd src(open(l->sourceHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!src) continue;  // the medium is gone: the link brings nothing
    std::string dirPath = l->sourceHost;
    if (dirPath.empty() || dirPath.back() != '/') dirPath += '/';
    for (const Entry &e : ListEntries(src.get())) {
      const std::string &name = e.name;
      std::optional<std::string> k = dos::HostNameKey(name);
      if (!k || taken.count(*k) || hostTaken.count(name)) continue;
      if (e.maybeLink && LeadsAroundTvfs(dirPath + name, tvfs)) continue;
      struct stat st {};
      if (l->FilesOnly() && fstatat(src.get(), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
        continue;
      taken.insert(*k);
      wanted[name] = dirPath + name;
    }
  }
  return wanted;
}

}  // namespace

std::map<std::string, std::string> UnionEntries(int dirFd, const Directory &dir) {
  return Brought(dirFd, dir, {});
}

UnionPlan PlanUnion(int dirFd, const Directory &dir) {
  UnionPlan plan;

  // What is there now: made links that are still ours, and everything else.
  std::map<std::string, const MadeLink *> ours;
  for (const MadeLink &m : dir.madeLinks)
    if (!ours.count(m.name) && IsLinkTo(dirFd, m)) ours[m.name] = &m;
  // Where a mounted union shows what the links bring, no link is made.
  std::map<std::string, std::string> wanted;
  if (!RootServedByUnion()) wanted = Brought(dirFd, dir, ours);

  for (const auto &[name, m] : ours) {
    auto it = wanted.find(name);
    if (it != wanted.end() && it->second == m->target) {
      plan.keep.push_back(*m);
      wanted.erase(it);
    } else {
      plan.remove.push_back(*m);
    }
  }
  for (const auto &[name, target] : wanted) plan.create.push_back({name, target});
  return plan;
}

void RecordIntent(Directory &dir, const UnionPlan &plan) {
  dir.madeLinks = plan.keep;
  dir.madeLinks.insert(dir.madeLinks.end(), plan.remove.begin(), plan.remove.end());
  dir.madeLinks.insert(dir.madeLinks.end(), plan.create.begin(), plan.create.end());
}

void ApplyPlan(int dirFd, Directory &dir, const UnionPlan &plan) {
  std::vector<MadeLink> now = plan.keep;
  WithWriteAccess(dirFd, [&] {
    for (const MadeLink &m : plan.remove)
      if (IsLinkTo(dirFd, m) && unlinkat(dirFd, m.name.c_str(), 0) != 0) now.push_back(m);
    for (const MadeLink &m : plan.create)
      if (symlinkat(m.target.c_str(), dirFd, m.name.c_str()) == 0) now.push_back(m);
    return true;
  });
  dir.madeLinks = std::move(now);
  KeepWritesOff(dirFd, dir);
}

namespace {

// Whether the directory is to refuse new entries: it holds a link writing
// through, and the drive's links are symbolic links.
bool RefusesNewEntries(const Directory &dir) {
  return std::any_of(dir.links.begin(), dir.links.end(),
                     [](const Link &l) { return l.options.find('w') != std::string::npos; }) &&
         !RootServedByUnion();
}

// The permissions of the directory open at `dirFd`; false when it is none.
bool DirectoryMode(int dirFd, mode_t &mode) {
  struct stat st {};
  if (dirFd < 0 || fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  mode = st.st_mode & 07777;
  return true;
}

}  // namespace

bool NoteWritesOff(int dirFd, Directory &dir) {
  mode_t mode = 0;
  if (dir.modeBefore || !DirectoryMode(dirFd, mode) || !(mode & 0222) || !RefusesNewEntries(dir)) return false;
  dir.modeBefore = mode;
  return true;
}

void KeepWritesOff(int dirFd, Directory &dir) {
  mode_t mode = 0;
  if (!DirectoryMode(dirFd, mode)) return;
  if (RefusesNewEntries(dir)) {
    NoteWritesOff(dirFd, dir);
    if (mode & 0222) fchmod(dirFd, mode & ~static_cast<mode_t>(0222));
    return;
  }
  if (dir.modeBefore) {
    if (dir.modeBefore == mode || fchmod(dirFd, dir.modeBefore) == 0) dir.modeBefore = 0;
  } else if (dir.made && !(mode & 0222)) {
    fchmod(dirFd, mode | S_IWUSR);
  }
}

bool WithWriteAccess(int dirFd, const std::function<bool()> &change) {
  struct stat st {};
  bool opened = dirFd >= 0 && fstat(dirFd, &st) == 0 && !(st.st_mode & S_IWUSR) &&
                fchmod(dirFd, (st.st_mode & 07777) | S_IWUSR) == 0;
  bool ok = change();
  int err = errno;
  if (opened) fchmod(dirFd, st.st_mode & 07777);
  errno = err;
  return ok;
}

}  // namespace zarvel::tvfs

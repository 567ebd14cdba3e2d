// Planning and carrying out the union of one TVFS directory.
#include "tvunion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "dos/cp850.h"

namespace zarvel::tvfs {

namespace {

std::vector<std::string> ListNames(int dirFd) {
  std::vector<std::string> names;
  int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return names;
  }
  while (dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsLinkTo(int dirFd, const MadeLink &m) {
  struct stat st {};
  if (fstatat(dirFd, m.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return false;
  std::string target(m.target.size() + 1, '\0');
  ssize_t n = readlinkat(dirFd, m.name.c_str(), target.data(), target.size());
  return n == static_cast<ssize_t>(m.target.size()) && target.compare(0, m.target.size(), m.target) == 0;
}

// The OS/2 key of a host name; nothing for a name that cannot enter OS/2.
std::optional<std::string> Key(const std::string &host) {
  std::optional<std::string> os2 = dos::HostNameToOs2(host);
  if (!os2) return std::nullopt;
  return dos::Cp850FoldCase(*os2);
}

}  // namespace

UnionPlan PlanUnion(int dirFd, const Directory &dir) {
  UnionPlan plan;

  // What is there now: made links that are still ours, and everything else.
  std::map<std::string, const MadeLink *> ours;
  for (const MadeLink &m : dir.madeLinks)
    if (!ours.count(m.name) && IsLinkTo(dirFd, m)) ours[m.name] = &m;
  std::set<std::string> taken, hostTaken;
  for (const std::string &name : ListNames(dirFd)) {
    if (ours.count(name)) continue;
    hostTaken.insert(name);
    if (std::optional<std::string> k = Key(name)) taken.insert(*k);
  }

  // What the links bring, first come first served.
  std::vector<const Link *> order;
  for (const Link &l : dir.links) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [](const Link *a, const Link *b) {
    return a->position != b->position ? a->position < b->position : a->seq < b->seq;
  });
  std::map<std::string, std::string> wanted;  // host name -> target
  for (const Link *l : order) {
    int src = open(l->sourceHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (src < 0) continue;  // the medium is gone: the link brings nothing
    for (const std::string &name : ListNames(src)) {
      std::optional<std::string> k = Key(name);
      if (!k || taken.count(*k) || hostTaken.count(name)) continue;
      struct stat st {};
      if (l->FilesOnly() && fstatat(src, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
        continue;
      taken.insert(*k);
      std::string target = l->sourceHost;
      if (target.empty() || target.back() != '/') target += '/';
      wanted[name] = target + name;
    }
    close(src);
  }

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
  for (const MadeLink &m : plan.remove)
    if (IsLinkTo(dirFd, m) && unlinkat(dirFd, m.name.c_str(), 0) != 0) now.push_back(m);
  for (const MadeLink &m : plan.create)
    if (symlinkat(m.target.c_str(), dirFd, m.name.c_str()) == 0) now.push_back(m);
  dir.madeLinks = std::move(now);
}

}  // namespace zarvel::tvfs

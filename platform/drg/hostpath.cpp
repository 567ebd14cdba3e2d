// Placing a host path on a drive of the map.
#include "hostpath.h"

#include <iterator>

namespace zarvel::drg {

namespace {

// The components of p below root, when root holds p.
bool Below(const std::filesystem::path &root, const std::filesystem::path &p,
           std::vector<std::string> &rest) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  rest.clear();
  for (; q != p.end(); ++q) rest.push_back(q->string());
  return true;
}

}  // namespace

HostPlace PlaceHostPath(const std::vector<MappedRoot> &roots, const std::filesystem::path &path,
                        dev_t pathFs) {
  HostPlace place;
  const MappedRoot *best = nullptr;
  std::vector<std::string> rest;
  bool held = false;
  for (const MappedRoot &root : roots) {
    if (!Below(root.root, path, rest)) continue;
    held = true;
    if (root.fs != pathFs) continue;
    if (!best || std::distance(root.root.begin(), root.root.end()) >
                     std::distance(best->root.begin(), best->root.end())) {
      best = &root;
      place.rest = rest;
    }
  }
  if (best)
    place.letter = best->letter;
  else
    place.otherFileSystem = held;
  return place;
}

}  // namespace zarvel::drg

// Host paths dropped by a file manager become drag items: the parent as a
// drive path ("E:\DATA\") and the last component, on the drive of the map
// whose host root is the longest that holds the path. Paths outside every
// mapped drive, with a name OS/2 cannot hold, or longer than 259 characters
// as drive paths, become no item.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dos/cp850.h"
#include "dos/drives.h"
#include "drg_internal.h"

namespace zarvel::drg {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxPath = 259;

struct Root {
  char letter;
  fs::path path;
};

fs::path Normal(const fs::path &p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

std::vector<Root> MappedRoots() {
  std::vector<Root> roots;
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    dos::DriveView view = dos::ViewDrive(letter);
    if (view.kind == dos::DriveKind::Mapped && view.present && view.root.is_absolute())
      roots.push_back({letter, Normal(view.root)});
  }
  return roots;
}

// The components of p below root, when root holds p.
bool Below(const fs::path &root, const fs::path &p, std::vector<std::string> &rest) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  rest.clear();
  for (; q != p.end(); ++q) rest.push_back(q->string());
  return true;
}

struct HostItem {
  std::string container, source;
  USHORT fsControl = 0;
};

bool ItemOf(const std::vector<Root> &roots, const std::string &utf8, HostItem &item) {
  fs::path p = Normal(fs::path(utf8));
  if (!p.is_absolute()) return false;
  const Root *best = nullptr;
  std::vector<std::string> rest, bestRest;
  for (auto &root : roots)
    if (Below(root.path, p, rest) && (!best || std::distance(root.path.begin(), root.path.end()) >
                                                   std::distance(best->path.begin(), best->path.end()))) {
      best = &root;
      bestRest = rest;
    }
  if (!best) return false;
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return false;
  if (bestRest.empty()) {  // the root itself: the drive object
    item = {"", DriveObjectTitle(best->letter), 0};
    return true;
  }
  std::string path = std::string(1, best->letter) + ":\\";
  item.container.clear();
  for (size_t i = 0; i < bestRest.size(); i++) {
    auto name = dos::HostNameToOs2(bestRest[i]);
    if (!name) return false;
    if (i + 1 == bestRest.size()) {
      item.container = path;
      item.source = *name;
    }
    path += *name;
    if (i + 1 < bestRest.size()) path += '\\';
    if (path.size() > kMaxPath) return false;
  }
  item.fsControl = fs::is_directory(st) ? DC_CONTAINER : 0;
  return true;
}

}  // namespace

std::string DriveObjectTitle(char letter) { return std::string("Drive ") + letter; }

PDRAGINFO DraginfoFromHostPaths(const std::vector<std::string> &paths) {
  std::vector<Root> roots = MappedRoots();
  std::vector<HostItem> items;
  items.reserve(paths.size());
  for (auto &p : paths) {
    HostItem item;
    if (ItemOf(roots, p, item)) items.push_back(std::move(item));
  }
  if (items.empty() || items.size() > 0xFFFF) return nullptr;
  PDRAGINFO pdinfo = DrgAllocDraginfo(static_cast<ULONG>(items.size()));
  if (!pdinfo) return nullptr;
  for (size_t i = 0; i < items.size(); i++) {
    DRAGITEM item;
    FillItem(item, NULLHANDLE, static_cast<ULONG>(i), DRT_UNKNOWN, "<DRM_OS2FILE,DRF_UNKNOWN>", items[i].container,
             items[i].source, items[i].fsControl, DO_COPYABLE | DO_MOVEABLE);
    DrgSetDragitem(pdinfo, &item, sizeof item, static_cast<ULONG>(i));
  }
  return pdinfo;
}

}  // namespace zarvel::drg

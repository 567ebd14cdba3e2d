// Host paths dropped by a file manager become drag items: the parent as a
// drive path ("E:\DATA\") and the last component, on the drive of the map
// whose file system holds the path (hostpath.h). Paths outside every
// mapped drive, with a name OS/2 cannot hold, or longer than 259 bytes as
// drive paths, become no item; of those, a path on a file system no drive
// stands for and (in code page 850) a name with characters 850 lacks are
// told to the user, who could not see why otherwise.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dos/codepage.h"
#include "dos/os2_names.h"
#include "dos/drives.h"
#include "dos/mounts.h"
#include "drg_internal.h"
#include "hostpath.h"

namespace zarvel::drg {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxPath = 259;

fs::path Normal(const fs::path &p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

// The file system that holds a path: the device of its mount, which bind
// mounts of one file system share; by the path's own device when the mount
// table cannot tell.
dev_t FileSystemOf(const fs::path &p) {
  if (std::optional<dos::MountInfo> m = dos::MountHolding(p)) return m->dev;
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

std::vector<MappedRoot> MappedRoots() {
  std::vector<MappedRoot> roots;
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    dos::DriveView view = dos::ViewDrive(letter);
    if (view.kind == dos::DriveKind::Mapped && view.present && view.root.is_absolute())
      roots.push_back({letter, Normal(view.root), FileSystemOf(view.root)});
  }
  return roots;
}

// UTF-8 in the process code page for a message, a character it lacks as '?'.
std::string Shown(std::string_view utf8) { return dos::Utf8ToTextShown(utf8, '?'); }

struct HostItem {
  std::string container, source;
  USHORT fsControl = 0;
};

// The item of a dropped path; false when it makes none, with `why` set
// when the user is to be told.
bool ItemOf(const std::vector<MappedRoot> &roots, const std::string &utf8, HostItem &item,
            std::string &why) {
  why.clear();
  fs::path p = Normal(fs::path(utf8));
  if (!p.is_absolute()) return false;
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return false;
  HostPlace place = PlaceHostPath(roots, p, FileSystemOf(p));
  if (place.otherFileSystem) {
    std::optional<dos::MountInfo> m = dos::MountHolding(p);
    why = Shown(p.string()) + " lies on a file system of its own (mounted at " +
          Shown(m ? m->mountPoint.string() : std::string("?")) +
          ") that no drive of the drive map stands for. Its link could not follow that "
          "medium; map a drive for it to link it.";
    return false;
  }
  if (place.letter == 0) {
    why = Shown(p.string()) + " lies below no drive of the drive map; map a drive for it to link it.";
    return false;
  }
  if (place.rest.empty()) {  // the root itself: the drive object
    item = {"", DriveObjectTitle(place.letter), 0};
    return true;
  }
  std::string path = std::string(1, place.letter) + ":\\";
  item.container.clear();
  for (size_t i = 0; i < place.rest.size(); i++) {
    auto name = dos::HostNameToOs2(place.rest[i]);
    if (!name) {
      // In 1208 every UTF-8 name converts, and a drop brings UTF-8: a name
      // refused there is no OS/2 name ("a?b"), left out without a word.
      if (!dos::ProcessIsUtf8() && !dos::Utf8ToText(place.rest[i]))
        why = Shown(p.string()) + ": the name \"" + Shown(place.rest[i]) +
              "\" holds characters that code page 850 cannot hold, so no drive path can name it.";
      return false;
    }
    if (i + 1 == place.rest.size()) {
      item.container = path;
      item.source = *name;
    }
    path += *name;
    if (i + 1 < place.rest.size()) path += '\\';
    if (path.size() > kMaxPath) {
      why = Shown(p.string()) + ": its drive path would be longer than 259 " +
            (dos::ProcessIsUtf8() ? "bytes." : "characters.");
      return false;
    }
  }
  item.fsControl = fs::is_directory(st) ? DC_CONTAINER : 0;
  return true;
}

}  // namespace

std::string DriveObjectTitle(char letter) { return std::string("Drive ") + letter; }

PDRAGINFO DraginfoFromHostPaths(const std::vector<std::string> &paths,
                                std::vector<std::string> *refused) {
  std::vector<MappedRoot> roots = MappedRoots();
  std::vector<HostItem> items;
  items.reserve(paths.size());
  for (auto &p : paths) {
    HostItem item;
    std::string why;
    if (ItemOf(roots, p, item, why))
      items.push_back(std::move(item));
    else if (!why.empty() && refused)
      refused->push_back(std::move(why));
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

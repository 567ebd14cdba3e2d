// A file system's identity from the links udev makes in /dev/disk, and
// udev's escapes in names.
#include <dirent.h>
#include <sys/stat.h>

#include "homefiles.h"
#include "volume_id.h"

namespace zarvel::dos {

namespace {

// The decoded name of a link in `dir` whose target is block device `dev`;
// of several, the first by name, so that the answer never depends on the
// order the directory lists them in.
std::string NameOfLinkTo(const std::filesystem::path &dir, dev_t dev) {
  DIR *d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev)
      continue;
    if (found.empty() || name < found) found = name;
  }
  closedir(d);
  return DecodeUdevEscapes(found);
}

}  // namespace

std::string DecodeUdevEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi << 4 | lo);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<VolumeId> VolumeIdFromDiskLinks(dev_t dev, const std::filesystem::path &diskDir) {
  VolumeId id;
  id.uuid = NameOfLinkTo(diskDir / "by-uuid", dev);
  id.label = NameOfLinkTo(diskDir / "by-label", dev);
  if (id.uuid.empty() && id.label.empty()) return std::nullopt;
  return id;
}

}  // namespace zarvel::dos

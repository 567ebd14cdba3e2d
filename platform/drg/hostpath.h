// Which drive a host path belongs to: the drive whose file system holds
// it. Kept apart from the drop itself so that every combination of paths,
// mounts and maps can be checked without those mounts.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zarvel::drg {

struct MappedRoot {
  char letter = 0;
  std::filesystem::path root;  // lexically normal, absolute
  dev_t fs = 0;                // the file system that holds the root
};

struct HostPlace {
  char letter = 0;                // 0: on no drive
  std::vector<std::string> rest;  // the components below the drive's root
  // Below a drive's root, but on another file system than the root's (a
  // stick mounted inside the root that no drive of the map stands for).
  bool otherFileSystem = false;
};

// Of the drives whose root holds `path` (lexically normal, absolute) and
// lies on the file system `pathFs` that holds the path, the one with the
// longest root.
HostPlace PlaceHostPath(const std::vector<MappedRoot> &roots, const std::filesystem::path &path,
                        dev_t pathFs);

}  // namespace zarvel::drg

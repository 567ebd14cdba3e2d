// The lines of the kernel's mount table (/proc/self/mountinfo) as they
// are, for every part of the platform that reads it. mounts.h keeps the
// table and answers questions about it; this only reads and parses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarvel::dos {

// One line of the table, its fields unescaped.
struct MountEntry {
  uint64_t id = 0;                  // the kernel's mount id
  uint64_t parent = 0;              // the id of the mount it lies on
  dev_t dev = 0;                    // device number of the file system
  std::string root;                 // the directory of the file system shown there
  std::filesystem::path mountPoint;
  std::string fsType;               // e.g. "vfat", "ext4", "fuse.tvfsd"
  std::string source;               // e.g. "/dev/sr0"
};

// The table's lines in the order of `text`; a line that is not whole is
// left out. Later lines at one mount point are mounted over earlier ones.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The whole text of the open table `fd`, read from its start; false when
// it cannot be read from there (the text is empty then).
bool ReadMountInfoText(int fd, std::string &text);

// The table as it is now, read whole. Looks at no mount point (one whose
// file system does not answer would hang it): it reads /proc only.
std::vector<MountEntry> ReadMountInfo();

// A field of the table with "\ooo" (octal; blanks, tabs, newlines and
// backslashes are written so) turned back into the byte.
std::string UnescapeMountField(std::string_view field);

}  // namespace zarvel::dos

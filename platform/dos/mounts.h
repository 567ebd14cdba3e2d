// The host's mount table (/proc/self/mountinfo), read again only when the
// kernel reports a change. The volume facts of a mount are in
// volume_facts.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvel::dos {

struct MountInfo {
  uint64_t id = 0;                  // the kernel's mount id
  dev_t dev = 0;                    // device number of the file system
  std::filesystem::path mountPoint;
  std::string fsType;               // host type, e.g. "vfat", "ext4"
  std::string source;               // e.g. "/dev/sr0"
  // When it came: the mount id the kernel never reuses (kernels from 6.8
  // on), else the order in which this process first saw the mount. Only
  // MountsUnder fills it in; 0 elsewhere.
  uint64_t arrival = 0;
  uint64_t uniqueId = 0;  // the never reused id; 0 when not known
};

// The mount whose mount point is exactly `dir` (the topmost one).
std::optional<MountInfo> MountAt(const std::filesystem::path &dir);
// The mount that holds `path` (the file system a fixed drive lives on).
std::optional<MountInfo> MountHolding(const std::filesystem::path &path);
// The file systems mounted below the directory `dir` (mount points inside
// it, at any depth, never `dir` itself), each as it is seen at its mount
// point (the topmost mount there), in the order they came (`arrival`; the
// kernel reuses plain mount ids, so a low id does not mean an early mount).
std::vector<MountInfo> MountsUnder(const std::filesystem::path &dir);
// The topmost mount of the block device `device` (a device node).
std::optional<MountInfo> MountOfDevice(const std::filesystem::path &device);

// Every mount of the table as it is now, in its order.
std::vector<MountInfo> MountTable();

// Grows every time the table is read again: what is known about a mount
// under one generation holds as long as the generation stays the same.
uint64_t MountTableGeneration();

}  // namespace zarvel::dos

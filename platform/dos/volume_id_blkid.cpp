// A file system's identity read from its device with libblkid.
#include <blkid/blkid.h>

#include <cstdlib>

#include "volume_id.h"

namespace zarvel::dos {

std::string BlockDeviceNode(dev_t dev) {
  char *name = blkid_devno_to_devname(dev);
  if (!name) return {};
  std::string node = name;
  std::free(name);
  return node;
}

std::optional<VolumeId> VolumeIdFromDevice(const std::string &node) {
  blkid_probe pr = blkid_new_probe_from_filename(node.c_str());
  if (!pr) return std::nullopt;
  blkid_probe_enable_superblocks(pr, 1);
  blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  int rc = blkid_do_safeprobe(pr);
  std::optional<VolumeId> id;
  if (rc >= 0) {
    // 1: the device was read and holds no file system libblkid knows.
    id.emplace();
    if (rc == 0) {
      auto value = [&](const char *name) {
        const char *v = nullptr;
        return blkid_probe_lookup_value(pr, name, &v, nullptr) == 0 && v ? std::string(v) : std::string();
      };
      id->uuid = value("UUID");
      id->label = value("LABEL");
      id->type = value("TYPE");
    }
  }
  blkid_free_probe(pr);
  return id;
}

}  // namespace zarvel::dos

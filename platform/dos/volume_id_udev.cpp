// A file system's identity from the udev database, readable by every user.
#include <libudev.h>

#include "volume_id.h"

namespace zarvel::dos {

namespace {

// udev keeps two forms of each value: ID_FS_LABEL with blanks and other
// characters it thinks unsafe turned into '_', and ID_FS_LABEL_ENC with
// them escaped. The escaped form decoded is libblkid's text exactly.
std::string Property(udev_device *d, const char *name) {
  std::string encoded = std::string(name) + "_ENC";
  if (const char *v = udev_device_get_property_value(d, encoded.c_str()); v && *v)
    return DecodeUdevEscapes(v);
  const char *v = udev_device_get_property_value(d, name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::optional<VolumeId> VolumeIdFromUdev(dev_t dev) {
  udev *u = udev_new();
  if (!u) return std::nullopt;
  std::optional<VolumeId> id;
  if (udev_device *d = udev_device_new_from_devnum(u, 'b', dev)) {
    VolumeId v;
    v.uuid = Property(d, "ID_FS_UUID");
    v.label = Property(d, "ID_FS_LABEL");
    const char *type = udev_device_get_property_value(d, "ID_FS_TYPE");
    v.type = type ? type : "";
    // A device udev has not probed (or whose entry is gone) has none of
    // these; its answer is then no answer.
    if (!v.uuid.empty() || !v.type.empty()) id = std::move(v);
    udev_device_unref(d);
  }
  udev_unref(u);
  return id;
}

}  // namespace zarvel::dos

// The volume facts of a mount: which device it is, who can tell its
// identity, and the cache of the answers.
#include "volume_facts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <mutex>

#include "volume_id.h"

namespace zarvel::dos {

namespace {

struct Device {
  dev_t dev = 0;     // 0: the mount stands on no block device
  std::string node;  // empty when no node in /dev was found
};

bool IsBlockDevice(const std::string &path, struct stat &st) {
  return path.rfind("/dev/", 0) == 0 && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The block device under a mount. A device number of major 0 belongs to no
// device (tmpfs, overlay, FUSE without one, or a file system such as btrfs
// that numbers its mounts itself): then the source says which device it
// is, if it names one.
Device DeviceOf(const MountInfo &m) {
  Device d;
  struct stat st {};
  if (major(m.dev) == 0) {
    if (IsBlockDevice(m.source, st)) d = {st.st_rdev, m.source};
    return d;
  }
  d.dev = m.dev;
  if (IsBlockDevice(m.source, st) && st.st_rdev == m.dev)
    d.node = m.source;
  else
    d.node = BlockDeviceNode(m.dev);
  return d;
}

VolumeFacts Probe(const MountInfo &m) {
  Device d = DeviceOf(m);
  std::optional<VolumeId> id;
  if (d.dev != 0) {
    if (!d.node.empty()) id = VolumeIdFromDevice(d.node);
    if (!id) id = VolumeIdFromUdev(d.dev);
    if (!id) id = VolumeIdFromDiskLinks(d.dev);
  }
  VolumeFacts f;
  std::string type = m.fsType;
  if (id) {
    if (!id->uuid.empty()) f.serial = SerialFromUuid(id->uuid);
    f.label = id->label;
    // A FUSE mount names no type of its own; the superblock does.
    if (type.rfind("fuse", 0) == 0 && !id->type.empty()) type = id->type;
  }
  f.fsName = Os2FsName(type);
  return f;
}

struct Cached {
  uint64_t generation;
  dev_t dev;
  VolumeFacts facts;
};

std::mutex g_mutex;
std::map<uint64_t, Cached> g_cache;  // by mount id

}  // namespace

VolumeFacts FactsOfMount(const MountInfo &mount) {
  std::lock_guard lock(g_mutex);
  uint64_t generation = MountTableGeneration();
  auto it = g_cache.find(mount.id);
  if (it != g_cache.end() && it->second.generation == generation && it->second.dev == mount.dev)
    return it->second.facts;
  // Answers of an older table may belong to mounts that are gone.
  std::erase_if(g_cache, [&](const auto &e) { return e.second.generation != generation; });
  VolumeFacts f = Probe(mount);
  g_cache[mount.id] = {generation, mount.dev, f};
  return f;
}

std::string Os2FsName(std::string_view hostType) {
  if (hostType == "vfat" || hostType == "msdos") return "FAT";
  if (hostType == "iso9660" || hostType == "udf") return "CDFS";
  std::string out(hostType);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out.empty() ? "UNKNOWN" : out;
}

}  // namespace zarvel::dos

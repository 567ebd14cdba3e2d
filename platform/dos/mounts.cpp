// The mount table, refreshed when poll() on /proc/self/mountinfo reports a
// change.
#include "mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "mountinfo.h"

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U  // kernels from 6.8 on
#endif

namespace zarvel::dos {

namespace {

struct MountRow {
  MountInfo info;
  std::string root;   // the directory of the file system shown there
  uint64_t seen = 0;  // 1 for the first mount this process saw, and so on
};

// What tells one mount from another while both are in the table; the id
// alone does not, as the kernel hands a freed id to the next mount.
using RowKey = std::tuple<uint64_t, dev_t, std::string, std::string>;

RowKey KeyOf(const MountRow &r) {
  return {r.info.id, r.info.dev, r.info.mountPoint.string(), r.root};
}

MountRow RowOf(MountEntry &&e) {
  MountRow row;
  row.info.id = e.id;
  row.info.dev = e.dev;
  row.info.mountPoint = std::move(e.mountPoint);
  row.info.fsType = std::move(e.fsType);
  row.info.source = std::move(e.source);
  row.root = std::move(e.root);
  return row;
}

// One watcher for the process: the open mountinfo file, the parsed table
// and the number of times it was read.
class MountWatch {
 public:
  std::shared_ptr<const std::vector<MountRow>> Table() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    return table_;
  }

  uint64_t Generation() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    return generation_;
  }

 private:
  void RefreshLocked() {
    if (fd_ < 0) {
      fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      ReadLocked();
      return;
    }
    pollfd p{fd_, POLLPRI, 0};
    // The timeout of 0 only asks whether a change is pending, so no caller sits waiting while it
    // holds the mutex.
    int r = poll(&p, 1, 0);
    if (r < 0 || (p.revents & POLLNVAL)) {
      pollWorks_ = false;
      ReadLocked();
    } else if (r > 0 && (p.revents & (POLLPRI | POLLERR))) {
      ReadLocked();
    } else if (!pollWorks_) {
      ReadLocked();
    }
  }

  // Without poll() every look reads the table again, and so is a new
  // generation: nothing kept for a generation outlives a single look.
  void ReadLocked() {
    ++generation_;
    std::string text;
    if (fd_ < 0 || !ReadMountInfoText(fd_, text)) pollWorks_ = false;
    std::vector<MountRow> rows;
    for (MountEntry &e : ParseMountInfo(text)) rows.push_back(RowOf(std::move(e)));
    // A mount keeps the number it got when it was first seen; a new one
    // (also one under a reused id) gets the next.
    std::map<RowKey, uint64_t> seen;
    for (MountRow &r : rows) {
      RowKey key = KeyOf(r);
      auto it = seen_.find(key);
      r.seen = it != seen_.end() ? it->second : ++lastSeen_;
      seen[key] = r.seen;
    }
    seen_ = std::move(seen);
    table_ = std::make_shared<const std::vector<MountRow>>(std::move(rows));
  }

  std::mutex mutex_;
  int fd_ = -1;
  bool pollWorks_ = true;
  std::shared_ptr<const std::vector<MountRow>> table_ =
      std::make_shared<const std::vector<MountRow>>();
  uint64_t generation_ = 0;
  std::map<RowKey, uint64_t> seen_;
  uint64_t lastSeen_ = 0;
};

MountWatch &Watch() {
  static MountWatch *watch = new MountWatch;  // lives until the process ends
  return *watch;
}

std::optional<uint64_t> MountIdOf(const std::filesystem::path &path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0) return std::nullopt;
  // statx() can succeed without filling in the mount id, on kernels that do not know it. Only the
  // mask tells; without this check a 0 would pass for an id.
  if (!(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
  return sx.stx_mnt_id;
}

// The never reused id of the mount seen at the row's mount point, when
// that mount is the row's and the kernel has such ids. Remembered per row:
// a row's mount point is looked at once.
std::optional<uint64_t> UniqueIdOf(const MountRow &r) {
  static std::mutex mutex;
  static std::map<RowKey, std::optional<uint64_t>> known;
  RowKey key = KeyOf(r);
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(key); it != known.end()) return it->second;
  }
  std::optional<uint64_t> unique;
  const int flags = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  struct statx sx {};
  if (statx(AT_FDCWD, r.info.mountPoint.c_str(), flags, STATX_MNT_ID, &sx) == 0 &&
      (sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id == r.info.id) {
    sx = {};
    if (statx(AT_FDCWD, r.info.mountPoint.c_str(), flags, STATX_MNT_ID_UNIQUE, &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID_UNIQUE))
      unique = sx.stx_mnt_id;
  }
  std::lock_guard lock(mutex);
  // Rows long gone are forgotten now and then; a row looked at again
  // gets the same answer from the kernel.
  if (known.size() > 4096) known.clear();
  known[key] = unique;
  return unique;
}

std::optional<MountInfo> FindById(uint64_t id) {
  auto table = Watch().Table();
  for (const MountRow &r : *table)
    if (r.info.id == id) return r.info;
  return std::nullopt;
}

std::filesystem::path RealPath(const std::filesystem::path &p) {
  char *real = realpath(p.c_str(), nullptr);
  if (!real) return {};
  std::filesystem::path out = real;
  std::free(real);
  return out;
}

}  // namespace

std::vector<MountInfo> MountTable() {
  std::vector<MountInfo> out;
  for (const MountRow &r : *Watch().Table()) out.push_back(r.info);
  return out;
}

std::optional<MountInfo> MountAt(const std::filesystem::path &dir) {
  std::filesystem::path real = RealPath(dir);
  if (real.empty()) return std::nullopt;
  if (std::optional<uint64_t> id = MountIdOf(real)) {
    std::optional<MountInfo> m = FindById(*id);
    // The id names the mount that holds the directory. The directory is a mount point only when
    // that mount begins right here; a plain directory inside it gets nothing.
    if (m && m->mountPoint == real) return m;
    return std::nullopt;
  }
  std::optional<MountInfo> found;
  auto table = Watch().Table();
  for (const MountRow &r : *table)
    if (r.info.mountPoint == real) found = r.info;
  return found;
}

std::optional<MountInfo> MountHolding(const std::filesystem::path &path) {
  std::filesystem::path real = RealPath(path);
  if (real.empty()) return std::nullopt;
  if (std::optional<uint64_t> id = MountIdOf(real)) return FindById(*id);
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return std::nullopt;
  std::optional<MountInfo> best;
  auto table = Watch().Table();
  for (const MountRow &r : *table) {
    if (r.info.dev != st.st_dev) continue;
    // For /mnt/a/b, a mount at /mnt/a gives "b" and is kept, while one at /mnt/c gives "../a/b"
    // and is dropped. The longest mount point wins, and of equal ones the later row.
    auto rel = real.lexically_relative(r.info.mountPoint);
    if (rel.empty() || *rel.begin() == "..") continue;
    if (!best || r.info.mountPoint.string().size() >= best->mountPoint.string().size())
      best = r.info;
  }
  return best;
}

std::vector<MountInfo> MountsUnder(const std::filesystem::path &dir) {
  std::vector<MountInfo> out;
  std::filesystem::path real = RealPath(dir);
  if (real.empty()) return out;
  auto table = Watch().Table();
  // The topmost row at each mount point below the directory.
  std::map<std::filesystem::path, const MountRow *> seenAt;
  for (const MountRow &r : *table) {
    auto rel = r.info.mountPoint.lexically_relative(real);
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    seenAt[r.info.mountPoint] = &r;
  }
  for (auto &[point, row] : seenAt) {
    MountInfo m = row->info;
    m.uniqueId = UniqueIdOf(*row).value_or(0);
    m.arrival = m.uniqueId != 0 ? m.uniqueId : row->seen;
    out.push_back(std::move(m));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MountInfo &a, const MountInfo &b) { return a.arrival < b.arrival; });
  return out;
}

std::optional<MountInfo> MountOfDevice(const std::filesystem::path &device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  std::optional<MountInfo> found;
  auto table = Watch().Table();
  for (const MountRow &r : *table) {
    // st_rdev is the device the node stands for; st_dev would be the file system the node itself
    // lies on.
    if (r.info.dev != st.st_rdev) continue;
    // A row with the root "/" shows the whole file system and is preferred to one that shows only
    // a subdirectory, as a bind mount can.
    if (!found || r.root == "/") found = r.info;
    if (r.root == "/") break;
  }
  return found;
}

uint64_t MountTableGeneration() { return Watch().Generation(); }

}  // namespace zarvel::dos

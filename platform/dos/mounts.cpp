// The mount table, refreshed when poll() on /proc/self/mountinfo reports a
// change.
#include "mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvel::dos {

namespace {

// Answers which mount lies at, above or below a path, or belongs to a block device, from a parsed
// copy of the kernel's mount table. The lookups ask Watch() for the table; under its mutex it
// polls the open mountinfo file and parses the text again after a change. A refresh puts a new
// table in place and leaves the old one unaltered. MountAt and MountHolding go by the mount id
// from statx() where the kernel gives one, and otherwise compare resolved paths with the mount
// points.
struct MountRow {
  MountInfo info;
  std::string root;  // the directory of the file system shown there
};

// "\040" and friends stand for blanks, tabs, newlines and backslashes.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Three octal digits must follow: "\040" gives 0, then 4, then 4 * 8 + 0 = 32, a blank. A
    // backslash without them is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        if (s[i + k] < '0' || s[i + k] > '7') {
          ok = false;
          break;
        }
        v = v * 8 + (s[i + k] - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<MountRow> ParseMountInfo(std::string_view text) {
  std::vector<MountRow> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
      size_t j = line.find(' ', i);
      if (j == std::string_view::npos) j = line.size();
      f.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    // Six fixed fields come first, then any number of optional ones up to a lone "-". In "36 25
    // 8:1 / /data rw - ext4 /dev/sda1 rw" dash stays 6, so the type is field 7 and the source
    // field 8; one optional field moves both up by one.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 7 || dash + 2 >= f.size()) continue;

    MountRow row;
    row.info.id = std::strtoull(std::string(f[0]).c_str(), nullptr, 10);
    unsigned maj = 0, min = 0;
    if (std::sscanf(std::string(f[2]).c_str(), "%u:%u", &maj, &min) != 2) continue;
    row.info.dev = makedev(maj, min);
    row.root = Unescape(f[3]);
    row.info.mountPoint = Unescape(f[4]);
    row.info.fsType = Unescape(f[dash + 1]);
    row.info.source = Unescape(f[dash + 2]);
    rows.push_back(std::move(row));
  }
  return rows;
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
    // The file stays open between reads and the last read left the offset at the end, so each one
    // has to go back to 0.
    if (fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0) {
      char buf[16384];
      ssize_t n;
      while ((n = read(fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    } else {
      pollWorks_ = false;
    }
    table_ = std::make_shared<const std::vector<MountRow>>(ParseMountInfo(text));
  }

  std::mutex mutex_;
  int fd_ = -1;
  bool pollWorks_ = true;
  std::shared_ptr<const std::vector<MountRow>> table_ =
      std::make_shared<const std::vector<MountRow>>();
  uint64_t generation_ = 0;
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

std::optional<MountInfo> MountUnder(const std::filesystem::path &dir) {
  std::filesystem::path real = RealPath(dir);
  if (real.empty()) return std::nullopt;
  std::optional<MountInfo> first;
  auto table = Watch().Table();
  for (const MountRow &r : *table) {
    auto rel = r.info.mountPoint.lexically_relative(real);
    // A result of "." is the directory itself, and a leading ".." lies outside it.
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    if (!first || r.info.id < first->id) first = r.info;
  }
  if (!first) return std::nullopt;
  // A later mount on the same point hides the first one: take what is seen.
  std::optional<MountInfo> seen;
  for (const MountRow &r : *table)
    if (r.info.mountPoint == first->mountPoint) seen = r.info;
  return seen;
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

#include "mount_settle.h"

#include <sys/sysmacros.h>

#include <array>
#include <mutex>
#include <string>

namespace zarvel::dos {

namespace {

using Clock = std::chrono::steady_clock;

struct DriveMounts {
  std::string shown;     // the mount the drive showed last
  std::string settling;  // another mount waiting to show, since `since`
  Clock::time_point since;
};

struct Settle {
  std::mutex mutex;
  bool watched = false;
  std::array<DriveMounts, 26> drives;
};

Settle &State() {
  static auto *state = new Settle;  // used until the process ends
  return *state;
}

// A mount as every look tells it apart: its id with its device and place.
std::string KeyOf(const MountInfo &m) {
  return std::to_string(m.id) + " " + std::to_string(major(m.dev)) + ":" + std::to_string(minor(m.dev)) + " " +
         m.mountPoint.string();
}

}  // namespace

void SetMountSettleWatched(bool watched) {
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  s.watched = watched;
  if (!watched)
    for (DriveMounts &d : s.drives) d.settling.clear();
}

bool MountSettled(char letter, const MountInfo *mount) {
  if (letter < 'A' || letter > 'Z') return true;
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  DriveMounts &d = s.drives[static_cast<size_t>(letter - 'A')];
  if (!mount) {
    d.settling.clear();
    return true;
  }
  std::string key = KeyOf(*mount);
  if (!s.watched || d.shown.empty() || d.shown == key) {
    d.shown = key;
    d.settling.clear();
    return true;
  }
  Clock::time_point now = Clock::now();
  if (d.settling != key) {
    d.settling = key;
    d.since = now;
  }
  if (now - d.since < kMountSettle) return false;
  d.shown = key;
  d.settling.clear();
  return true;
}

std::optional<Clock::time_point> NextMountSettles() {
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  std::optional<Clock::time_point> next;
  for (const DriveMounts &d : s.drives)
    if (!d.settling.empty() && (!next || d.since + kMountSettle < *next)) next = d.since + kMountSettle;
  return next;
}

}  // namespace zarvel::dos

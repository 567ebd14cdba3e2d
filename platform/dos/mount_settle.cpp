/*
 * Remembers for each drive letter the mount it showed last and another one waiting to replace it,
 * all behind one mutex. MountSettled starts, restarts and ends the waits as callers ask about a
 * drive. No timer runs here, so a caller has to ask again at the time NextMountSettles gives.
 */
#include "mount_settle.h"

#include <array>
#include <mutex>

namespace zarvel::dos {

namespace {

using Clock = std::chrono::steady_clock;

struct DriveMounts {
  std::optional<MountInfo> shown;     // the mount the drive showed last
  std::optional<MountInfo> settling;  // another mount waiting to show, since `since`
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

// Whether two looks saw the same mount: its id with its device and place.
bool SameMount(const std::optional<MountInfo> &a, const MountInfo &b) {
  return a && a->id == b.id && a->dev == b.dev && a->mountPoint == b.mountPoint;
}

}  // namespace

void SetMountSettleWatched(bool watched) {
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  s.watched = watched;
  if (!watched)
    for (DriveMounts &d : s.drives) d.settling.reset();
}

bool MountSettled(char letter, const MountInfo *mount) {
  if (letter < 'A' || letter > 'Z') return true;
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  DriveMounts &d = s.drives[static_cast<size_t>(letter - 'A')];
  // `shown` is kept while the drive is empty, so a different mount that follows still has to wait,
  // and the same one returns at once.
  if (!mount) {
    d.settling.reset();
    return true;
  }
  if (SameMount(d.shown, *mount)) {
    d.settling.reset();
    return true;
  }
  if (!s.watched || !d.shown) {
    d.shown = *mount;
    d.settling.reset();
    return true;
  }
  Clock::time_point now = Clock::now();
  // Another mount arriving during a wait starts it over: B seen at 0 ms and C at 1500 ms lets C
  // show from 3500 ms.
  if (!SameMount(d.settling, *mount)) {
    d.settling = *mount;
    d.since = now;
  }
  if (now - d.since < kMountSettle) return false;
  d.shown = *mount;
  d.settling.reset();
  return true;
}

// The result may already lie in the past, as a wait that has run out stays listed until
// MountSettled is asked about that drive.
std::optional<Clock::time_point> NextMountSettles() {
  Settle &s = State();
  std::lock_guard lock(s.mutex);
  std::optional<Clock::time_point> next;
  for (const DriveMounts &d : s.drives)
    if (d.settling && (!next || d.since + kMountSettle < *next)) next = d.since + kMountSettle;
  return next;
}

}  // namespace zarvel::dos

// A drive whose medium is mounted anew in another place shows no medium for
// a moment first.
#pragma once

#include <chrono>
#include <optional>

#include "mounts.h"

namespace zarvel::dos {

// How long a drive shows no medium once another mount holds it.
inline constexpr std::chrono::milliseconds kMountSettle {2000};

// Whether the drive `letter` may show `mount` (nullptr: it holds none) now.
// A drive that showed one mount and is now held by another (the same stick
// pulled and plugged back at another path, or two sticks swapped between
// two looks) shows none until kMountSettle passed: whoever tells media
// apart by their serial numbers then sees the medium go and come, and
// finds it at its new place. The first mount a process sees on a drive
// shows at once.
bool MountSettled(char letter, const MountInfo *mount);

// Only a process whose media watch runs lets a drive wait: its watch looks
// again when the wait is over, and tells of the change. Elsewhere (the
// TVFS commands, the union daemon) a drive shows its mount at once.
void SetMountSettleWatched(bool watched);

// When the next drive that waits to show its mount may show it; none when
// no drive waits.
std::optional<std::chrono::steady_clock::time_point> NextMountSettles();

}  // namespace zarvel::dos

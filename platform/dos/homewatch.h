// A change counter for the parts of ZARVEL_HOME that decide what a drive
// holds: the drive map, the slots and media of simulated drives and the
// state of TVFS drives. Lets the volume probes answer from a cache until
// something there changes.
#pragma once

#include <cstdint>

namespace zarvel::dos {

// The current generation: it rises whenever a file of ZARVEL_HOME, slots/,
// media/ or tvfs/ is created, changed, moved or removed, and when
// ZARVEL_HOME itself changes. The kernel queues such an event before the
// changing call returns, so a change is always seen by the next call here.
// 0 when no watch can be kept: then nothing may be cached.
uint64_t HomeGeneration();

}  // namespace zarvel::dos

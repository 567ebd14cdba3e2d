// The media watch: one thread per process that notices at once when what a
// mapped drive shows changes (a medium inserted, ejected or exchanged, a
// file system mounted or unmounted at a drive's path, the drive map
// rewritten) and then makes the running repeating timers fire early and
// tells the listeners. It runs while a DosStartTimer timer runs or a
// listener is registered, so programs that start neither (the TVFS
// commands) never start it.
#pragma once

#include <cstdint>
#include <functional>

namespace zarvel::dos {

// Starts or stops the watch's thread as it is wanted now. Called by the
// timers whenever a repeating timer starts or stops.
void MediaWatchUpdate();

// Bit d stands for drive letter 'A' + d.
using DriveMask = uint32_t;
using MediaListener = std::function<void(DriveMask changed)>;

// A listener is called on the watch's thread, once per settled burst of
// changes, with the drives whose state changed; it must return quickly and
// must not add or remove listeners or stop timers (hand the work over to
// another thread instead). Returns the listener's id, never 0.
int AddMediaListener(MediaListener listener);
// After the return the listener is not running and is never called again.
void RemoveMediaListener(int id);

}  // namespace zarvel::dos

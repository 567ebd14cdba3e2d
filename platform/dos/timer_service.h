// What the rest of the platform may ask of the running timers: whether a
// repeating one runs, and to have the repeating ones fire at once.
#pragma once

namespace zarvel::dos {

// True while at least one DosStartTimer timer runs.
bool AnyRepeatingTimer();
// Posts the semaphore of every running DosStartTimer timer now, as if each
// had fired early; their schedules stay as they are. One-shot timers are
// left alone. Like the regular posts it happens under the timers' lock, so
// no post follows the return of DosStopTimer.
void PostRepeatingTimersNow();

}  // namespace zarvel::dos

// The time-out rule shared by the semaphore waits: SEM_INDEFINITE_WAIT waits
// for ever, any other value is a number of milliseconds, 0 only looks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "dos.h"

namespace zarvel::dos {

// True when ready() holds, false when the time-out passed first.
template <class Ready>
bool WaitWithTimeout(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, ULONG timeout,
                     Ready ready) {
  if (timeout == SEM_INDEFINITE_WAIT) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout), ready);
}

}  // namespace zarvel::dos

// DosSleep: suspends the calling thread; 0 gives up the rest of its time slice.
#include <chrono>
#include <thread>

#include "dos.h"

APIRET DosSleep(ULONG msec) {
  if (msec == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(msec));
  return NO_ERROR;
}

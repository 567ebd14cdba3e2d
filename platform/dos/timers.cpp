// Timers that post an event semaphore: once (DosAsyncTimer) or every
// interval until stopped (DosStartTimer). One service thread, started with
// the first timer, serves them all. While a repeating timer runs, the media
// watch runs too and makes the repeating timers fire early on a change.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dos.h"
#include "handle_table.h"
#include "mediawatch.h"
#include "timer_service.h"

namespace zarvel::dos {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  HEV hev;
  Clock::duration interval;
  Clock::time_point due;
  bool repeat;
};

class TimerService {
 public:
  APIRET Start(ULONG msec, HSEM hsem, bool repeat, PHTIMER phtimer) {
    if (phtimer == nullptr) return ERROR_INVALID_PARAMETER;
    // Checks the handle; the post count is not touched.
    ULONG postCount;
    if (DosQueryEventSem(hsem, &postCount) != NO_ERROR) return ERROR_INVALID_HANDLE;
    {
      // A zero interval would post without pause.
      const Clock::duration interval = std::chrono::milliseconds(std::max<ULONG>(msec, 1));
      std::lock_guard lock(mutex_);
      StartLocked(interval, hsem, repeat, phtimer);
    }
    // Outside the lock: the watch's thread posts through it.
    if (repeat) MediaWatchUpdate();
    return NO_ERROR;
  }

  // Posts happen under the service's lock, so none can follow the return.
  APIRET Stop(HTIMER htimer) {
    bool repeat = false;
    {
      std::lock_guard lock(mutex_);
      auto it = timers_.find(htimer);
      if (it == timers_.end()) return ERROR_TS_NOHANDLE;
      repeat = it->second.repeat;
      timers_.erase(it);
    }
    if (repeat) MediaWatchUpdate();
    return NO_ERROR;
  }

  bool AnyRepeating() {
    std::lock_guard lock(mutex_);
    return std::any_of(timers_.begin(), timers_.end(), [](const auto &t) { return t.second.repeat; });
  }

  void PostRepeatingNow() {
    std::lock_guard lock(mutex_);
    for (const auto &[htimer, timer] : timers_)
      if (timer.repeat) DosPostEventSem(timer.hev);
  }

 private:
  static constexpr ULONG kTag = static_cast<ULONG>(HandleKind::Timer) << 28;
  static constexpr ULONG kSerialMask = (1UL << 28) - 1;

  void StartLocked(Clock::duration interval, HSEM hsem, bool repeat, PHTIMER phtimer) {
    do next_ = (next_ + 1) & kSerialMask;
    while (next_ == 0 || timers_.count(kTag | next_) != 0);
    const HTIMER htimer = kTag | next_;
    timers_.emplace(htimer, Timer{hsem, interval, Clock::now() + interval, repeat});
    if (!running_) {
      std::thread(&TimerService::Run, this).detach();
      running_ = true;
    }
    *phtimer = htimer;
    wake_.notify_one();
  }

  [[noreturn]] void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (timers_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto earliest = std::min_element(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) {
        return a.second.due < b.second.due;
      });
      // A copy: the timer may be stopped, and its entry freed, during the wait.
      const Clock::time_point due = earliest->second.due;
      if (wake_.wait_until(lock, due) == std::cv_status::no_timeout) continue;
      PostDue(Clock::now());
    }
  }

  void PostDue(Clock::time_point now) {
    for (auto it = timers_.begin(); it != timers_.end();) {
      Timer &timer = it->second;
      if (timer.due > now) {
        ++it;
        continue;
      }
      // A semaphore closed under a running timer just is not posted.
      DosPostEventSem(timer.hev);
      if (!timer.repeat) {
        it = timers_.erase(it);
        continue;
      }
      // Keep the rhythm; after a stall, start afresh instead of catching up.
      timer.due += timer.interval;
      if (timer.due <= now) timer.due = now + timer.interval;
      ++it;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<HTIMER, Timer> timers_;
  ULONG next_ = 0;
  bool running_ = false;
};

// Never destroyed: its thread runs until the process ends.
TimerService &Service() {
  static auto *service = new TimerService;
  return *service;
}

}  // namespace

bool AnyRepeatingTimer() { return Service().AnyRepeating(); }
void PostRepeatingTimersNow() { Service().PostRepeatingNow(); }

}  // namespace zarvel::dos

APIRET DosStartTimer(ULONG msec, HSEM hsem, PHTIMER phtimer) {
  return zarvel::dos::Service().Start(msec, hsem, true, phtimer);
}

APIRET DosAsyncTimer(ULONG msec, HSEM hsem, PHTIMER phtimer) {
  return zarvel::dos::Service().Start(msec, hsem, false, phtimer);
}

APIRET DosStopTimer(HTIMER htimer) { return zarvel::dos::Service().Stop(htimer); }

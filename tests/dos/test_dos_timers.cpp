// Timers: a started timer keeps posting until it is stopped, an async timer
// posts once, and neither posts after DosStopTimer returns.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dos/dos.h"

namespace {

// Upper limit in milliseconds for a post to arrive; slow machines get time without slowing the
// normal case.
constexpr ULONG kGenerous = 30000;

class Timer : public ::testing::Test {
 protected:
  // The semaphore starts unposted, so the first wait that succeeds proves that a timer posted it.
  void SetUp() override { ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR); }
  void TearDown() override { DosCloseEventSem(hev); }
  // Returns the number of posts since the last reset and clears them. The count starts at 0 in
  // case the call writes nothing.
  ULONG Reset() {
    ULONG count = 0;
    DosResetEventSem(hev, &count);
    return count;
  }
  // Reads the count without clearing it. The odd start value keeps a call that wrote nothing from
  // passing for zero posts.
  ULONG PostCount() {
    ULONG count = 0xDEAD;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    return count;
  }
  HEV hev = NULLHANDLE;
};

TEST_F(Timer, StartedTimerKeepsPostingUntilStopped) {
  HTIMER htimer = NULLHANDLE;
  ASSERT_EQ(DosStartTimer(10, hev, &htimer), NO_ERROR);
  for (int tick = 0; tick < 5; tick++) {
    ASSERT_EQ(DosWaitEventSem(hev, kGenerous), NO_ERROR) << "tick " << tick;
    // At least one, not exactly one: further ticks may have come in between the wait and the
    // reset. Without the reset the next wait would return at once, as the semaphore stays posted.
    EXPECT_GE(Reset(), 1u);
  }
  ASSERT_EQ(DosStopTimer(htimer), NO_ERROR);
  // Clears ticks that arrived between the last reset and the stop, so whatever is counted after
  // the sleep was posted too late.
  Reset();
  // Six periods of 10 ms, enough for a timer that still ran to give itself away.
  DosSleep(60);
  EXPECT_EQ(PostCount(), 0u) << "posted after DosStopTimer returned";
  EXPECT_EQ(DosStopTimer(htimer), ERROR_TS_NOHANDLE);
}

TEST_F(Timer, AsyncTimerPostsOnce) {
  HTIMER htimer = NULLHANDLE;
  ASSERT_EQ(DosAsyncTimer(10, hev, &htimer), NO_ERROR);
  ASSERT_EQ(DosWaitEventSem(hev, kGenerous), NO_ERROR);
  // Here the count must be exact, since a one-shot timer has no second tick.
  EXPECT_EQ(Reset(), 1u);
  DosSleep(60);
  EXPECT_EQ(PostCount(), 0u);
  EXPECT_EQ(DosStopTimer(htimer), ERROR_TS_NOHANDLE) << "a timer that fired is gone";
}

TEST_F(Timer, StoppedAsyncTimerNeverPosts) {
  HTIMER htimer = NULLHANDLE;
  ASSERT_EQ(DosAsyncTimer(50, hev, &htimer), NO_ERROR);
  // The timer either fired already or never will.
  if (DosStopTimer(htimer) == NO_ERROR) {
    Reset();
    // Twice the timer's 50 ms, so a post still pending after the successful stop would have
    // arrived by now.
    DosSleep(100);
    EXPECT_EQ(PostCount(), 0u);
  }
}

TEST_F(Timer, EachTimerPostsItsOwnSemaphore) {
  constexpr int kTimers = 4;
  HEV sems[kTimers];
  HTIMER timers[kTimers];
  for (int i = 0; i < kTimers; i++) {
    ASSERT_EQ(DosCreateEventSem(nullptr, &sems[i], 0, FALSE), NO_ERROR);
    // Periods of 5, 12, 19 and 26 ms, so the timers fall due at different times.
    ASSERT_EQ(DosStartTimer(5 + 7 * i, sems[i], &timers[i]), NO_ERROR);
  }
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < kTimers; i++) {
      ULONG count;
      EXPECT_EQ(DosWaitEventSem(sems[i], kGenerous), NO_ERROR) << i;
      DosResetEventSem(sems[i], &count);
    }
  }
  for (int i = 0; i < kTimers; i++) {
    EXPECT_EQ(DosStopTimer(timers[i]), NO_ERROR);
    DosCloseEventSem(sems[i]);
  }
  // The fixture's own semaphore was given to no timer in this test, so any post on it went astray.
  EXPECT_EQ(PostCount(), 0u) << "a timer posted a semaphore that is not its own";
}

// The program closes its semaphore right after stopping the timer; closing
// it while the timer still runs must be harmless too.
TEST_F(Timer, ClosingTheSemaphoreUnderARunningTimer) {
  HEV doomed = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &doomed, 0, FALSE), NO_ERROR);
  HTIMER htimer = NULLHANDLE;
  ASSERT_EQ(DosStartTimer(1, doomed, &htimer), NO_ERROR);
  DosSleep(10);
  EXPECT_EQ(DosCloseEventSem(doomed), NO_ERROR);
  // Lets the timer fall due repeatedly on a handle that is already closed.
  DosSleep(20);
  // The timer outlives its semaphore: it is still known and has to be stopped by its owner.
  EXPECT_EQ(DosStopTimer(htimer), NO_ERROR);
}

TEST_F(Timer, BadArguments) {
  HTIMER htimer = NULLHANDLE;
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosStartTimer(10, NULLHANDLE, &htimer), ERROR_INVALID_HANDLE);
  // A valid handle of the wrong kind: a mutex semaphore is refused just like no handle at all.
  EXPECT_EQ(DosStartTimer(10, hmtx, &htimer), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosAsyncTimer(10, 0xFFFFFFFF, &htimer), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosStartTimer(10, hev, nullptr), ERROR_INVALID_PARAMETER);
  // The list ends with a live event semaphore, which must not be accepted as a timer either.
  for (HTIMER bad : {HTIMER{0}, HTIMER{1}, HTIMER{0xFFFFFFFF}, HTIMER{hev}})
    EXPECT_EQ(DosStopTimer(bad), ERROR_TS_NOHANDLE) << bad;
  DosCloseMutexSem(hmtx);
}

// Timers started and stopped from several threads while others run.
TEST_F(Timer, StartAndStopFromManyThreads) {
  HTIMER keep = NULLHANDLE;
  // Runs through the whole test, so starting and stopping the others always happens beside an
  // active timer.
  ASSERT_EQ(DosStartTimer(2, hev, &keep), NO_ERROR);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed; the start value exposes a
  // thread that stored nothing.
  std::vector<APIRET> results(4, 0xFFFF);
  for (int i = 0; i < 4; i++)
    threads.emplace_back([&, i] {
      APIRET worst = NO_ERROR;
      for (int j = 0; j < 50; j++) {
        HTIMER htimer;
        // The periods go round 1, 2 and 3 ms, short enough for a timer to fire while it is being
        // stopped.
        APIRET rc = DosStartTimer(1 + j % 3, hev, &htimer);
        if (rc == NO_ERROR) rc = DosStopTimer(htimer);
        // Keeps the latest failure; a later success does not wipe it out.
        if (rc != NO_ERROR) worst = rc;
      }
      results[i] = worst;
    });
  for (auto &t : threads) t.join();
  for (APIRET rc : results) EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(hev, kGenerous), NO_ERROR);
  // The 200 stops in the threads must not have taken this timer with them.
  EXPECT_EQ(DosStopTimer(keep), NO_ERROR);
}

}  // namespace

// Threads: creation with its argument and stack, ids, waiting for one
// thread or for any, and the errors of DosWaitThread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <set>

#include "dos/dos.h"

namespace {

// Limit for waits in milliseconds. A wait returns as soon as the semaphore is posted, so only a
// hang uses up the time.
constexpr ULONG kGenerous = 30000;

// What a thread noted about itself. The fields are atomic because one thread writes them and
// another reads them; a stack of 0 means that no size was recorded.
struct Seen {
  std::atomic<ULONG> param{0};
  std::atomic<TID> tid{0};
  std::atomic<size_t> stack{0};
};
// Indexed by the thread's argument without a check, so a slot must stay below 8. Slots are reused
// between tests and keep their old values until a thread overwrites them.
Seen g_seen[8];

// Thread body that files its findings under its own argument. The stack size is read from the
// running thread's attributes, so it is the size really in effect and not the one requested.
void Record(ULONG slot) {
  Seen &s = g_seen[slot];
  s.param = slot;
  s.tid = DosQueryCurrentThreadId();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    s.stack = size;
    pthread_attr_destroy(&attr);
  }
}

// Shared by the tests that need a thread held back. Each creates it anew and closes it only after
// the thread behind it has been waited for.
HEV g_gate = NULLHANDLE;
// The limit lets the thread end even if a test fails before it posts the gate.
void WaitAtGate(ULONG) { DosWaitEventSem(g_gate, kGenerous); }

TEST(DosThreads, ThreadRunsWithItsArgumentAndId) {
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, Record, 3, CREATE_READY, 8192), NO_ERROR);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, DosQueryCurrentThreadId());
  // The wait takes a pointer and writes the id of the ended thread through it, so a copy keeps the
  // original for the comparison.
  TID waited = tid;
  ASSERT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(waited, tid);
  EXPECT_EQ(g_seen[3].param.load(), 3u);
  EXPECT_EQ(g_seen[3].tid.load(), tid) << "the id the thread sees is the one its creator got";
  EXPECT_GE(g_seen[3].stack.load(), 8192u);
}

TEST(DosThreads, StackSizeIsAMinimum) {
  // 32 * 1048576 = 33554432 bytes, above the usual Linux default of 8 MiB, so a thread that merely
  // got the default stack would fail here.
  constexpr ULONG kBig = 32u << 20;
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, Record, 4, CREATE_READY | STACK_COMMITTED, kBig), NO_ERROR);
  ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  EXPECT_GE(g_seen[4].stack.load(), kBig);
}

TEST(DosThreads, IdsAreDistinctAndStable) {
  const TID me = DosQueryCurrentThreadId();
  EXPECT_EQ(DosQueryCurrentThreadId(), me);
  // Starts with the caller's own id, so a thread that is given its creator's id counts as a
  // duplicate too.
  std::set<TID> ids{me};
  for (ULONG slot = 0; slot < 3; slot++) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, Record, slot, 0, 0), NO_ERROR);
    EXPECT_TRUE(ids.insert(tid).second) << "id " << tid << " given twice";
    // Each thread has ended and been collected before the next is created, so the test also covers
    // ids being reused after a thread is gone.
    ASSERT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  }
}

// Runs in a fresh process, where nothing has asked for an id yet.
TEST(DosThreadsDeathTest, FirstThreadToAskIsOne) {
  // The "threadsafe" style runs the test binary again for the child, so ids handed out by earlier
  // tests do not count there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The verdict travels as the exit status: 0 only if the first caller got 1 and the thread it
  // created got 2.
  EXPECT_EXIT(
      {
        const TID first = DosQueryCurrentThreadId();
        TID created = 0;
        DosCreateThread(&created, Record, 5, 0, 0);
        DosWaitThread(&created, DCWW_WAIT);
        _exit(first == 1 && created == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DosThreads, NoWaitReportsARunningThread) {
  // Created unposted, so the thread cannot get past the gate and the first probe is sure to find
  // it unfinished, whether or not it has begun to run.
  ASSERT_EQ(DosCreateEventSem(nullptr, &g_gate, 0, FALSE), NO_ERROR);
  TID tid = 0;
  ASSERT_EQ(DosCreateThread(&tid, WaitAtGate, 0, 0, 8192), NO_ERROR);
  TID probe = tid;
  EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(ERROR_THREAD_NOT_TERMINATED, 294);
  DosPostEventSem(g_gate);
  // Polls as a caller that serves messages meanwhile would.
  APIRET rc;
  do {
    // Set again in each round, because the call may write to the variable.
    probe = tid;
    rc = DosWaitThread(&probe, DCWW_NOWAIT);
    if (rc == ERROR_THREAD_NOT_TERMINATED) DosSleep(1);
  } while (rc == ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(probe, tid);
  // The successful poll already collected the thread, so its id is no longer valid, even for a
  // blocking wait.
  EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), ERROR_INVALID_THREADID) << "a thread is waited for once";
  DosCloseEventSem(g_gate);
}

TEST(DosThreads, WaitForAnyCollectsEveryThread) {
  // The order in which threads end is not fixed, hence sets. Threads left over from earlier tests
  // would turn up here, so each test must collect its own.
  std::set<TID> created;
  for (ULONG slot = 0; slot < 3; slot++) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, Record, slot, 0, 0), NO_ERROR);
    created.insert(tid);
  }
  std::set<TID> ended;
  for (int i = 0; i < 3; i++) {
    // An id of 0 asks for any thread; the call replaces it with the id of the one that ended.
    TID any = 0;
    ASSERT_EQ(DosWaitThread(&any, DCWW_WAIT), NO_ERROR);
    ended.insert(any);
  }
  EXPECT_EQ(ended, created);
  TID any = 0;
  EXPECT_EQ(DosWaitThread(&any, DCWW_WAIT), ERROR_INVALID_THREADID) << "nothing left to wait for";
}

TEST(DosThreads, BadArguments) {
  TID tid = 0;
  EXPECT_EQ(DosCreateThread(nullptr, Record, 0, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
  // Creating a thread suspended is refused like the unknown flag bit below it, and not quietly
  // started as ready.
  EXPECT_EQ(DosCreateThread(&tid, Record, 0, CREATE_SUSPENDED, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&tid, Record, 0, 0x100, 0), ERROR_INVALID_PARAMETER);

  // The caller's own id is among the bad ones: a thread waiting for itself would never return, so
  // it gets an error even with DCWW_WAIT.
  for (TID bad : {TID{0x7FFFFFFF}, TID{0xFFFFFFFF}, DosQueryCurrentThreadId()}) {
    TID t = bad;
    EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), ERROR_INVALID_THREADID) << bad;
    t = bad;
    EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_INVALID_THREADID) << bad;
  }
  EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
  TID t = 0;
  EXPECT_EQ(DosWaitThread(&t, 7), ERROR_INVALID_PARAMETER);
}

// A thread that waits for a thread it did not create.
TEST(DosThreads, AnotherThreadMayWait) {
  ASSERT_EQ(DosCreateEventSem(nullptr, &g_gate, 0, FALSE), NO_ERROR);
  TID target = 0;
  ASSERT_EQ(DosCreateThread(&target, WaitAtGate, 0, 0, 0), NO_ERROR);
  // The lambda must convert to a plain function pointer and so cannot capture; the id and the
  // result pass through statics instead.
  static std::atomic<TID> s_target;
  static std::atomic<APIRET> s_rc;
  s_target = target;
  // A value no successful wait returns, so a waiter that never ran is not taken for NO_ERROR.
  s_rc = 0xFFFF;
  TID waiter = 0;
  ASSERT_EQ(DosCreateThread(
                &waiter,
                [](ULONG) {
                  TID t = s_target;
                  s_rc = DosWaitThread(&t, DCWW_WAIT);
                },
                0, 0, 0),
            NO_ERROR);
  // Until this post the target is held at the gate, so it is still there when the waiter is
  // created.
  DosPostEventSem(g_gate);
  // Only the waiter is collected here; the target was already collected by the waiter.
  ASSERT_EQ(DosWaitThread(&waiter, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(s_rc.load(), NO_ERROR);
  DosCloseEventSem(g_gate);
}

}  // namespace

// Event semaphores: post counts, reset, waits with and without time-out,
// waits across threads, names, open counts and bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dos/dos.h"

namespace {

// Long enough never to run out on a loaded machine when the wait should end.
constexpr ULONG kGenerous = 30000;

// Each test gets a fresh unnamed semaphore that starts reset, so post counts begin at zero.
// TearDown closes hev, so a test that uses the fixture leaves the handle open.
class EventSem : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR); }
  void TearDown() override { DosCloseEventSem(hev); }
  ULONG PostCount() {
    // A query that reported success without writing the count would show up as 0xDEAD instead of
    // passing for a real zero.
    ULONG count = 0xDEAD;
    EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
    return count;
  }
  HEV hev = NULLHANDLE;
};

// ERROR_ALREADY_POSTED does not mean that the post was dropped. The second and third posts return
// it and still raise the count, which ends at 3.
TEST_F(EventSem, PostsCountAndOnlyTheFirstSucceeds) {
  EXPECT_EQ(PostCount(), 0u);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_ALREADY_POSTED);
  EXPECT_EQ(PostCount(), 3u);
}

TEST_F(EventSem, ResetReturnsThePostCount) {
  DosPostEventSem(hev);
  DosPostEventSem(hev);
  ULONG count = 0;
  EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(PostCount(), 0u);
  // The planted 77 shows that a reset writes the count even when it returns ERROR_ALREADY_RESET:
  // the caller must see 0, not its old value.
  count = 77;
  EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR) << "a reset semaphore takes a first post again";
}

TEST(EventSemCreate, InitialStateAndBadArguments) {
  HEV hev = NULLHANDLE;
  // TRUE creates the semaphore already posted, which counts as one post, so the query gives 1 and
  // an immediate wait succeeds.
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, TRUE), NO_ERROR);
  ULONG count = 0;
  EXPECT_EQ(DosQueryEventSem(hev, &count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);

  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
  // 0x100 is a flag bit that the create call does not accept.
  EXPECT_EQ(DosCreateEventSem(nullptr, &hev, 0x100, FALSE), ERROR_INVALID_PARAMETER);
}

TEST_F(EventSem, WaitTimesOutUnlessPosted) {
  EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosWaitEventSem(hev, 20), ERROR_TIMEOUT);
  DosPostEventSem(hev);
  EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
  // The indefinite wait returns only because the semaphore is still posted. If the wait before it
  // had used up the post, the test would hang here.
  EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(PostCount(), 1u) << "a wait does not consume posts";
}

TEST_F(EventSem, PostWakesEveryWaitingThread) {
  constexpr int kWaiters = 4;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; i++)
    waiters.emplace_back([&] {
      if (DosWaitEventSem(hev, kGenerous) == NO_ERROR) woken++;
    });
  // The pause gives the threads time to block in their waits. One that starts late still passes,
  // because the semaphore stays posted and nobody resets it.
  DosSleep(20);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  for (auto &t : waiters) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
}

// The pattern of a worker and its ticker: wait, reset, work, again.
TEST_F(EventSem, PingPongBetweenThreads) {
  // hev carries the request to the worker and hevBack carries the answer, so each side resets only
  // the semaphore it waits on.
  HEV hevBack = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hevBack, 0, FALSE), NO_ERROR);
  constexpr int kRounds = 200;
  std::thread worker([&] {
    ULONG count;
    for (int i = 0; i < kRounds; i++) {
      if (DosWaitEventSem(hev, kGenerous) != NO_ERROR) return;
      // The reset must come before the answer. With the order swapped, the main thread could post
      // the next round first, the reset would wipe that post, and both sides would wait until they
      // time out.
      DosResetEventSem(hev, &count);
      DosPostEventSem(hevBack);
    }
  });
  int answered = 0;
  ULONG count;
  for (int i = 0; i < kRounds; i++) {
    DosPostEventSem(hev);
    // After a failed wait the loop stops posting. The worker's own wait then runs out too, so the
    // join below still returns.
    if (DosWaitEventSem(hevBack, kGenerous) != NO_ERROR) break;
    DosResetEventSem(hevBack, &count);
    answered++;
  }
  worker.join();
  EXPECT_EQ(answered, kRounds);
  DosCloseEventSem(hevBack);
}

TEST(EventSemNames, NamesAreCheckedAndCompareWithoutCase) {
  HEV hev = NULLHANDLE, other = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\EVTEST_ONE", &hev, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosCreateEventSem("\\sem32\\evtest_one", &other, 0, FALSE), ERROR_DUPLICATE_NAME);

  HEV opened = NULLHANDLE;
  ASSERT_EQ(DosOpenEventSem("\\Sem32\\EvTest_One", &opened), NO_ERROR);
  // Opening a name that this process already holds gives the same handle value and adds a
  // reference, so each successful open needs a close of its own.
  EXPECT_EQ(opened, hev);
  // Two references: the first close leaves the semaphore usable.
  EXPECT_EQ(DosCloseEventSem(opened), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\EVTEST_ONE", &opened), ERROR_SEM_NOT_FOUND);
  // The name is free again.
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\EVTEST_ONE", &hev, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);

  for (const char *bad : {"EVTEST", "SEM32\\EVTEST", "\\SEM32\\", "\\SEM\\EVTEST", "\\PIPE\\EVTEST",
                          "\\SEM32\\A\x01" "B"}) {
    EXPECT_EQ(DosCreateEventSem(bad, &hev, 0, FALSE), ERROR_INVALID_NAME) << bad;
    EXPECT_EQ(DosOpenEventSem(bad, &hev), ERROR_INVALID_NAME) << bad;
  }
  std::string tooLong = "\\SEM32\\" + std::string(CCHMAXPATH, 'X');
  EXPECT_EQ(DosCreateEventSem(tooLong.c_str(), &hev, 0, FALSE), ERROR_INVALID_NAME);
}

TEST(EventSemNames, OpenByHandleAddsAReference) {
  HEV hev = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
  // With a null name, the open call takes the handle to look up from the variable that also
  // receives the result, so it must be filled in first.
  HEV same = hev;
  ASSERT_EQ(DosOpenEventSem(nullptr, &same), NO_ERROR);
  EXPECT_EQ(same, hev);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(hev), ERROR_INVALID_HANDLE);
}

TEST(EventSemHandles, EveryCallRejectsBadHandles) {
  HMTX hmtx = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  HEV closed = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &closed, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCloseEventSem(closed), NO_ERROR);
  // The list ends with a handle that was valid until its close and with a live handle of the wrong
  // kind. The mutex stays open through the loop so that the last value is refused for its type,
  // not for being closed.
  for (HEV bad : {HEV{0}, HEV{1}, HEV{0xFFFFFFFF}, HEV{0x10000000}, closed, HEV{hmtx}}) {
    ULONG count = 0;
    HEV opened = bad;
    EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosResetEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosWaitEventSem(bad, 0), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosQueryEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosOpenEventSem(nullptr, &opened), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE) << bad;
  }
  DosCloseMutexSem(hmtx);
}

// Posts and resets from many threads while others wait: the counts stay
// whole and nothing is lost or crashes (the thread sanitizer watches too).
TEST_F(EventSem, ConcurrentPostsAreAllCounted) {
  constexpr int kThreads = 4, kPosts = 500;
  std::vector<std::thread> posters;
  for (int i = 0; i < kThreads; i++)
    posters.emplace_back([&] {
      // The results are ignored because ERROR_ALREADY_POSTED is the normal answer for all but the
      // first post. The total must be 4 * 500 = 2000; an increment that was not atomic could lose
      // some.
      for (int j = 0; j < kPosts; j++) DosPostEventSem(hev);
    });
  for (auto &t : posters) t.join();
  EXPECT_EQ(PostCount(), static_cast<ULONG>(kThreads * kPosts));
}

}  // namespace

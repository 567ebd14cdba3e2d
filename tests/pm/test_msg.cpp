// Messages: sending within and across threads, posting order, WM_QUIT, the
// peek filter, sent messages served while a thread waits for a semaphore,
// and sends to windows whose thread or queue is gone.
#include <atomic>
#include <chrono>
#include <future>

#include "pm/pm_internal.h"
#include "pm_fixture.h"

namespace pmtest {
namespace {

constexpr ULONG kPing = WM_USER + 1;
constexpr ULONG kPong = WM_USER + 2;
constexpr int kLongWaitMs = 30000;

using PmMsg = PmTest;

HWND ObjectWindow(ULONG id) {
  return WinCreateWindow(HWND_OBJECT, "Recorder", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, id, nullptr, nullptr);
}

void AnswerPingTwice() {
  std::lock_guard lock(TheRecord().mutex);
  TheRecord().react = [](HWND, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
    if (msg == kPing) return MRFROMLONG(LONGFROMMP(mp1) * 2);
    return std::nullopt;
  };
}

TEST_F(PmMsg, SendOnOwnThreadCallsTheProcedureAtOnce) {
  HWND hwnd = ObjectWindow(1);
  AnswerPingTwice();
  ClearRecord();
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(21), MPFROMLONG(5))), 42u);
  EXPECT_EQ(Recorded(), (std::vector<Msg>{{hwnd, kPing, 21, 5}}));
}

TEST_F(PmMsg, PostedMessagesArriveInOrderAndWmQuitEndsTheLoop) {
  HWND a = ObjectWindow(1);
  HWND b = ObjectWindow(2);
  ClearRecord();
  ASSERT_TRUE(WinPostMsg(a, kPing, MPFROMLONG(1), nullptr));
  ASSERT_TRUE(WinPostMsg(b, kPing, MPFROMLONG(2), nullptr));
  ASSERT_TRUE(WinPostMsg(a, kPong, MPFROMLONG(3), MPFROMLONG(4)));
  ASSERT_TRUE(WinPostMsg(a, WM_QUIT, nullptr, nullptr));
  ASSERT_TRUE(WinPostMsg(b, kPing, MPFROMLONG(5), nullptr));  // after WM_QUIT: stays queued

  QMSG qmsg{};
  while (WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab_, &qmsg);
  EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_EQ(qmsg.hwnd, a);
  EXPECT_EQ(Recorded(), (std::vector<Msg>{{a, kPing, 1, 0}, {b, kPing, 2, 0}, {a, kPong, 3, 4}}));
  EXPECT_TRUE(WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(qmsg.msg, kPing);
  EXPECT_EQ(LONGFROMMP(qmsg.mp1), 5u);
}

TEST_F(PmMsg, DefaultProcedureAnswersWmCloseWithWmQuit) {
  HWND hwnd = ObjectWindow(1);
  WinSendMsg(hwnd, WM_CLOSE, nullptr, nullptr);
  QMSG qmsg{};
  ASSERT_TRUE(WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_FALSE(WinGetMsg(hab_, &qmsg, NULLHANDLE, 0, 0));
}

TEST_F(PmMsg, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
  HWND a = ObjectWindow(1);
  HWND b = ObjectWindow(2);
  WinPostMsg(a, WM_USER + 10, nullptr, nullptr);
  WinPostMsg(b, WM_USER + 20, nullptr, nullptr);
  WinPostMsg(a, WM_USER + 30, nullptr, nullptr);

  struct Case {
    HWND filter;
    ULONG first, last;
    ULONG fl;
    bool found;
    ULONG msg;
  } cases[] = {
      {b, 0, 0, PM_NOREMOVE, true, WM_USER + 20},
      {NULLHANDLE, WM_USER + 25, WM_USER + 35, PM_NOREMOVE, true, WM_USER + 30},
      {NULLHANDLE, WM_USER + 40, WM_USER + 50, PM_REMOVE, false, 0},
      {a, WM_USER + 15, WM_USER + 25, PM_REMOVE, false, 0},
      {a, 0, 0, PM_REMOVE, true, WM_USER + 10},
      {a, 0, 0, PM_REMOVE, true, WM_USER + 30},
      {a, 0, 0, PM_REMOVE, false, 0},
      {NULLHANDLE, 0, 0, PM_REMOVE, true, WM_USER + 20},
  };
  for (const Case &c : cases) {
    QMSG qmsg{};
    BOOL found = WinPeekMsg(hab_, &qmsg, c.filter, c.first, c.last, c.fl);
    EXPECT_EQ(found != FALSE, c.found) << "filter " << c.first << ".." << c.last;
    if (found) {
      EXPECT_EQ(qmsg.msg, c.msg);
    }
  }
}

TEST_F(PmMsg, BadHandlesFailQuietly) {
  HWND hwnd = ObjectWindow(1);
  ASSERT_TRUE(WinDestroyWindow(hwnd));
  for (HWND bad : {hwnd, HWND{0}, HWND{0x12345}, HWND{0xFFFFFFFF}, HWND_TOP}) {
    EXPECT_EQ(WinSendMsg(bad, kPing, nullptr, nullptr), nullptr);
    EXPECT_FALSE(WinPostMsg(bad, kPing, nullptr, nullptr) && bad != NULLHANDLE);
    QMSG qmsg{bad, kPing, nullptr, nullptr, 0, {0, 0}, 0};
    EXPECT_EQ(WinDispatchMsg(hab_, &qmsg), nullptr);
    EXPECT_FALSE(WinDestroyWindow(bad));
  }
  QMSG qmsg;
  while (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
  }
}

// A worker thread with its own queue sends to a window of the Qt thread,
// which serves it inside WinGetMsg and answers.
TEST_F(PmMsg, SendFromAnotherThreadIsServedByTheOwnerAndAnswered) {
  HWND client;
  HWND frame = MakeFrame(&client);
  AnswerPingTwice();
  ClearRecord();
  ULONG answer = 0;
  std::thread worker([&] {
    ThreadPm pm;
    answer = LONGFROMMR(WinSendMsg(client, kPing, MPFROMLONG(50), nullptr));
    WinPostMsg(client, WM_QUIT, nullptr, nullptr);
  });
  EXPECT_TRUE(RunUntilQuit());
  worker.join();
  EXPECT_EQ(answer, 100u);
  EXPECT_EQ(RecordedFor(client), (std::vector<Msg>{{client, kPing, 50, 0}}));
  {
    std::lock_guard lock(TheRecord().mutex);
    ASSERT_EQ(TheRecord().threads.size(), 1u);
    EXPECT_EQ(TheRecord().threads[0], std::this_thread::get_id());
  }
  WinDestroyWindow(frame);
}

// While the Qt thread waits for its answer from a worker's window, the
// worker's procedure sends back to the Qt thread: the waiting sender serves it.
TEST_F(PmMsg, SendBackToAWaitingSenderIsServed) {
  HWND mine = ObjectWindow(1);
  std::promise<HWND> theirs;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    ThreadPm pm;
    HWND hwnd = ObjectWindow(2);
    theirs.set_value(hwnd);
    QMSG qmsg;
    while (!stop && WinGetMsg(pm.hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(pm.hab, &qmsg);
  });
  HWND hwndWorker = theirs.get_future().get();
  {
    std::lock_guard lock(TheRecord().mutex);
    TheRecord().react = [mine](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) -> std::optional<MRESULT> {
      if (msg == kPing && hwnd != mine)  // on the worker: ask the Qt thread
        return MRFROMLONG(LONGFROMMR(WinSendMsg(mine, kPong, mp1, nullptr)) + 1);
      if (msg == kPong) return MRFROMLONG(LONGFROMMP(mp1) * 10);
      return std::nullopt;
    };
  }
  ClearRecord();
  EXPECT_EQ(LONGFROMMR(WinSendMsg(hwndWorker, kPing, MPFROMLONG(4), nullptr)), 41u);
  EXPECT_EQ(Recorded(), (std::vector<Msg>{{hwndWorker, kPing, 4, 0}, {mine, kPong, 4, 0}}));
  stop = true;
  WinPostMsg(hwndWorker, WM_QUIT, nullptr, nullptr);
  worker.join();
}

// Many threads send at once: every message is served exactly once and each
// sender gets its own answer.
TEST_F(PmMsg, ConcurrentSendersEachGetTheirOwnAnswerOnce) {
  HWND hwnd = ObjectWindow(1);
  AnswerPingTwice();
  ClearRecord();
  constexpr int kThreads = 4, kSends = 150;
  std::atomic<int> wrong{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; t++)
    senders.emplace_back([&, t] {
      ThreadPm pm;
      for (int i = 0; i < kSends; i++) {
        ULONG v = static_cast<ULONG>(t * 1000 + i);
        if (LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(v), nullptr)) != 2 * v) wrong++;
      }
      if (++finished == kThreads) WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    });
  EXPECT_TRUE(RunUntilQuit(60000));
  for (auto &s : senders) s.join();
  EXPECT_EQ(wrong, 0);
  auto record = RecordedFor(hwnd);
  EXPECT_EQ(record.size(), static_cast<size_t>(kThreads * kSends));
  std::vector<int> seen(kThreads * 1000, 0);
  for (const Msg &m : record) seen[m.mp1]++;
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kSends; i++) EXPECT_EQ(seen[t * 1000 + i], 1);
}

// A thread waiting for a semaphore serves what other threads send it. The
// drive-test pattern first: a worker holds the mutex and sends to a window
// of the Qt thread, which meanwhile waits for that mutex.
TEST_F(PmMsg, SendIsServedWhileTheOwnerWaitsForASemaphore) {
  HMTX hmtx = NULLHANDLE;
  HEV hev = NULLHANDLE;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
  struct Case {
    const char *what;
    std::function<void()> beforeSend, afterSend;
    std::function<APIRET(ULONG)> wait;
    std::function<void()> after;
  } cases[] = {
      {"WinRequestMutexSem", [&] { DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT); },
       [&] { DosReleaseMutexSem(hmtx); }, [&](ULONG ms) { return WinRequestMutexSem(hmtx, ms); },
       [&] { EXPECT_EQ(DosReleaseMutexSem(hmtx), NO_ERROR); }},
      {"WinWaitEventSem", [] {}, [&] { DosPostEventSem(hev); },
       [&](ULONG ms) { return WinWaitEventSem(hev, ms); },
       [&] {
         EXPECT_EQ(WinWaitEventSem(hev, 0), NO_ERROR) << "still posted";
         ULONG count;
         DosResetEventSem(hev, &count);
         EXPECT_EQ(WinWaitEventSem(hev, 20), static_cast<APIRET>(ERROR_TIMEOUT));
       }},
  };
  HWND hwnd = ObjectWindow(1);
  AnswerPingTwice();
  LONG value = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecord();
    std::promise<void> ready;
    ULONG answer = 0;
    std::thread worker([&] {
      ThreadPm pm;
      c.beforeSend();
      ready.set_value();
      answer = LONGFROMMR(WinSendMsg(hwnd, kPing, MPFROMLONG(value), nullptr));
      c.afterSend();
    });
    ready.get_future().wait();
    EXPECT_EQ(c.wait(kLongWaitMs), NO_ERROR);
    worker.join();
    EXPECT_EQ(answer, static_cast<ULONG>(2 * value));
    EXPECT_EQ(Recorded(), (std::vector<Msg>{{hwnd, kPing, static_cast<uintptr_t>(value), 0}}));
    c.after();
    value++;
  }
  DosCloseMutexSem(hmtx);
  DosCloseEventSem(hev);
}

// A window whose thread ended: with its queue destroyed, or the thread ended
// without destroying it. Either way a send fails at once instead of hanging.
TEST_F(PmMsg, SendToTheWindowOfAnEndedThreadFails) {
  for (bool destroyQueue : {true, false}) {
    HWND hwnd = NULLHANDLE;
    std::thread worker([&] {
      HAB hab = WinInitialize(0);
      HMQ hmq = WinCreateMsgQueue(hab, 0);
      hwnd = ObjectWindow(7);
      if (destroyQueue) WinDestroyMsgQueue(hmq);
      WinTerminate(hab);
    });
    worker.join();
    ASSERT_NE(hwnd, NULLHANDLE);
    ClearRecord();
    AnswerPingTwice();
    EXPECT_EQ(WinSendMsg(hwnd, kPing, MPFROMLONG(1), nullptr), nullptr) << "queue destroyed " << destroyQueue;
    EXPECT_FALSE(WinPostMsg(hwnd, kPing, nullptr, nullptr));
    EXPECT_TRUE(Recorded().empty());
  }
}

// A thread that never reads its queue destroys it while another thread's
// send to its window is waiting in it: the sender is answered with 0 and
// the message is never delivered. (A send that comes after the queue is
// gone is the case of the test above.)
TEST_F(PmMsg, SendsPendingWhenTheQueueIsDestroyedAreAnsweredWithZero) {
  std::promise<HWND> created;
  std::atomic<bool> pendingAtDestroy{false};
  std::thread owner([&] {
    ThreadPm pm;
    created.set_value(ObjectWindow(9));
    auto q = zarvel::pm::CurrentQueue();
    for (int i = 0; i < kLongWaitMs && !pendingAtDestroy; i++) {
      {
        std::lock_guard lock(q->mutex);
        pendingAtDestroy = !q->sent.empty();
      }
      if (!pendingAtDestroy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WinDestroyMsgQueue(pm.hmq);
    pm.hmq = NULLHANDLE;
  });
  HWND hwnd = created.get_future().get();
  AnswerPingTwice();
  ClearRecord();
  auto result = std::async(std::launch::async, [&] {
    ThreadPm pm;
    return WinSendMsg(hwnd, kPing, MPFROMLONG(5), nullptr);
  });
  ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kLongWaitMs)), std::future_status::ready);
  EXPECT_EQ(result.get(), nullptr);
  owner.join();
  EXPECT_TRUE(pendingAtDestroy) << "the send was waiting in the queue when it was destroyed";
  for (const Msg &m : Recorded()) EXPECT_NE(m.msg, kPing);
}

}  // namespace
}  // namespace pmtest

// The drive-test thread: ticks that outlast the interval, repaints sent to
// pages of the main thread while it waits for hmtx, and the close while a
// tick runs a slow tool.
#include <algorithm>
#include <functional>

#include "fixture.h"
#include "pages.h"

namespace {

const ULONG CD1 = 0x1234ABCD;

class MonitorThread : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  void SetUp() override {
    TestPmInit();
    world.MakeMedium("CD1", "1234ABCD");
    world.Insert('E', "CD1");
    ASSERT_EQ(world.Tool("tvmount T:"), 0);
    InitDriveTables();
    DosCreateEventSem(nullptr, &hsem, 0, FALSE);
    DosCreateEventSem(nullptr, &hsemScreen, 0, FALSE);
    htimer = htScreen = NULLHANDLE;
    g_repaints = 0;
    world.TakeLog();
  }
  void StartThreads() {
    bStatus = TRUE;
    bStatusScreen = TRUE;
    ASSERT_EQ(DosCreateThread(&tid, DriveTestThread, 0, 0, 8192), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&tidScreen, UpdateScreen, 0, 0, 8192), NO_ERROR);
  }
  // Serves sent messages until done() holds; false after a minute.
  static bool ServeUntil(const std::function<bool()> &done) {
    HEV idle;
    DosCreateEventSem(nullptr, &idle, 0, FALSE);
    for (int i = 0; i < 6000 && !done(); i++) WinWaitEventSem(idle, 10);
    DosCloseEventSem(idle);
    return done();
  }
  // Waits, serving sent messages, until the tools have run n times.
  size_t WaitForRuns(size_t n, std::vector<std::string> &seen) {
    HEV idle;
    DosCreateEventSem(nullptr, &idle, 0, FALSE);
    for (int i = 0; i < 3000 && seen.size() < n; i++) {
      WinWaitEventSem(idle, 10);
      for (auto &line : world.TakeLog()) seen.push_back(line);
    }
    DosCloseEventSem(idle);
    return seen.size();
  }
};

// Each tick repaints the page at its end (the failing link was tried), so
// the repaint count tells when a tick is over.
TEST_F(MonitorThread, ATickThatOutlastsTheIntervalIsFollowedByExactlyOneMore) {
  world.FailTool("tvlink", 5);
  world.SlowTool("tvlink", 2);
  AddTestPage('T');
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1);
  StartThreads();
  std::vector<std::string> runs;
  // The first tick runs at once: it unlinks what an earlier run may have
  // left in \cd, then starts the slow link.
  ASSERT_EQ(WaitForRuns(2, runs), 2u) << "the first tick runs at once";
  for (int i = 0; i < 3; i++) DosPostEventSem(hsem); // three intervals pass during the tick
  ASSERT_EQ(WaitForRuns(3, runs), 3u);
  world.SlowTool("tvlink", 0);
  ASSERT_TRUE(ServeUntil([] { return g_repaints == 2; })) << "the second tick ended";
  // Between ticks the thread waits for hsem; holding hmtx keeps a third
  // tick from starting while this looks.
  ASSERT_EQ(WinRequestMutexSem(hmtx, 60000), NO_ERROR);
  ULONG ulPosts = 99;
  EXPECT_EQ(DosQueryEventSem(hsem, &ulPosts), NO_ERROR);
  EXPECT_EQ(ulPosts, 0u) << "piled-up posts give one tick, not several: none is pending";
  for (auto &line : world.TakeLog()) runs.push_back(line);
  EXPECT_EQ(runs.size(), 3u);
  DosPostEventSem(hsem);
  DosReleaseMutexSem(hmtx);
  ASSERT_EQ(WaitForRuns(4, runs), 4u) << "a later post gives the next tick";
  EXPECT_TRUE(ServeUntil([] { return g_repaints == 3; }));
  StopThreads();
  free(r);
}

// A worker thread that could not be started has tid 0. The close must not
// take that as "any thread" and wait for, and reap, some other thread.
TEST_F(MonitorThread, CloseAfterAFailedThreadStartWaitsForNoOtherThread) {
  static HEV s_release;
  ASSERT_EQ(DosCreateEventSem(nullptr, &s_release, 0, FALSE), NO_ERROR);
  TID other = 0;
  ASSERT_EQ(DosCreateThread(&other, [](ULONG) { DosWaitEventSem(s_release, 30000); }, 0, 0, 8192),
            NO_ERROR);
  bStatus = bStatusScreen = TRUE;
  tid = tidScreen = 0; // both starts failed
  StopThreads();
  TID probe = other;
  EXPECT_EQ(DosWaitThread(&probe, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED)
      << "the other thread was neither waited for nor reaped";
  DosPostEventSem(s_release);
  probe = other;
  EXPECT_EQ(DosWaitThread(&probe, DCWW_WAIT), NO_ERROR);
  DosCloseEventSem(s_release);
}

TEST_F(MonitorThread, RepaintReachesAMainThreadWaitingForTheMutex) {
  world.FailTool("tvlink", 5);
  world.SlowTool("tvlink", 1);
  AddTestPage('T');
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1);
  StartThreads();
  std::vector<std::string> runs;
  ASSERT_EQ(WaitForRuns(2, runs), 2u) << "the first tick's unlink, then its slow link";
  // The tick holds hmtx through its tool run and then sends the repaint to
  // this thread, which meanwhile waits for hmtx.
  ASSERT_EQ(WinRequestMutexSem(hmtx, 60000), NO_ERROR) << "no deadlock";
  EXPECT_GE(g_repaints, 1);
  EXPECT_EQ(g_repaintThread, DosQueryCurrentThreadId()) << "served on the page's own thread";
  DosReleaseMutexSem(hmtx);
  world.SlowTool("tvlink", 0);
  StopThreads();
  free(r);
}

// Two media taken out at once, one post of hsem: a tick works off one
// changed drive, and the other gets its tick right after, not at the next
// interval (meanwhile its medium could come back elsewhere unseen).
TEST_F(MonitorThread, DrivesThatChangedTogetherAreEachWorkedOffAtOnce) {
  world.MakeMedium("CD2", "0000BEEF");
  world.Insert('F', "CD2");
  InitDriveTables();
  AddTestPage('T');
  PCNRITEM e = NewLink('T', "\\e", "E:\\DATA", CD1);
  PCNRITEM f = NewLink('T', "\\f", "F:\\DATA", 0x0000BEEF);
  StartThreads();
  std::vector<std::string> runs;
  ASSERT_EQ(WaitForRuns(4, runs), 4u) << "the first tick unlinks both, then links both";
  // The records are the thread's while it ticks: looked at under hmtx.
  ASSERT_TRUE(ServeUntil([&] {
    if (WinRequestMutexSem(hmtx, 60000) != NO_ERROR) return false;
    bool made = e->bCreated && f->bCreated;
    DosReleaseMutexSem(hmtx);
    return made;
  }));
  runs.clear();
  world.Eject('E');
  world.Eject('F');
  DosPostEventSem(hsem);
  ASSERT_EQ(WaitForRuns(2, runs), 2u) << "both drives are worked off after one post";
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"tvulink [-d] [T:\\e] [*]", "tvulink [-d] [T:\\f] [*]"}));
  StopThreads();
  free(e);
  free(f);
}

TEST_F(MonitorThread, CloseWaitsForTheRunningToolOnlyAndStartsNoOther) {
  world.FailTool("tvlink", 5);
  world.SlowTool("tvlink", 2);
  AddTestPage('T');
  PCNRITEM first = NewLink('T', "\\one", "E:\\DATA", CD1);
  PCNRITEM second = NewLink('T', "\\two", "E:\\DATA", CD1);
  StartThreads();
  std::vector<std::string> runs;
  ASSERT_EQ(WaitForRuns(3, runs), 3u);
  StopThreads();
  for (auto &line : world.TakeLog()) runs.push_back(line);
  EXPECT_EQ(runs, (std::vector<std::string>{"tvulink [-d] [T:\\one] [*]", "tvulink [-d] [T:\\two] [*]",
                                            "tvlink [T:\\one] [E:\\DATA]"}));
  EXPECT_EQ(first->ret, 5u) << "the running tool was waited for";
  EXPECT_EQ(second->ret, 0u);
  EXPECT_EQ(DosRequestMutexSem(hmtx, 0), NO_ERROR) << "the thread left hmtx released";
  DosReleaseMutexSem(hmtx);
  free(first);
  free(second);
}

}  // namespace

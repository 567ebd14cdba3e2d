// The monitor's ticks against simulated drives and the real TVFS tools:
// the records' fields and the TVFS tree itself.
#include "fixture.h"
#include "pages.h"

namespace {

const ULONG CD1 = 0x1234ABCD, CD2 = 0x2222, CD3 = 0x3333;

class Monitor : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  void SetUp() override {
    world.MakeMedium("CD1", "1234ABCD");
    world.MakeMedium("CD2", "2222");
    world.MakeMedium("CD3", "3333");
    ASSERT_EQ(world.Tool("tvmount T:"), 0);
    AddTestPage('T');
    g_repaints = 0;
  }
  void Start() {
    InitDriveTables();
    world.TakeLog();
  }
  bool Linked(const char *dir, const char *name) {
    return fs::is_symlink(world.TvfsRoot('T') / dir / name);
  }
  static void ExpectMade(PCNRITEM r) {
    EXPECT_STREQ(r->szActive, "*") << r->szLinkDir;
    EXPECT_EQ(r->bCreated, ULONG(TRUE)) << r->szLinkDir;
    EXPECT_EQ(r->ret, 0u) << r->szLinkDir;
  }
  static void ExpectNotMade(PCNRITEM r, ULONG ret) {
    EXPECT_STREQ(r->szActive, " ") << r->szLinkDir;
    EXPECT_EQ(r->bCreated, ULONG(FALSE)) << r->szLinkDir;
    EXPECT_EQ(r->ret, ret) << r->szLinkDir;
  }
};

TEST_F(Monitor, FirstTickMakesPresentLinksThenQuiet) {
  world.Insert('E', "CD1");
  Start();
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1, "-r ");
  MonitorTick(FALSE);
  ExpectMade(r);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvlink [-r] [T:\\cd] [E:\\DATA]"});
  EXPECT_TRUE(Linked("cd", "CD1.txt"));
  EXPECT_EQ(g_repaints, 1);

  MonitorTick(TRUE);
  EXPECT_TRUE(world.TakeLog().empty()) << "every link made, no change: no tool";
  EXPECT_EQ(g_repaints, 1) << "and no repaint";
  free(r);
}

TEST_F(Monitor, FailingLinkIsRetriedAbsentMediumNeverTried) {
  world.Insert('E', "CD1");
  Start();
  world.FailTool("tvlink", 5);
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1);
  PCNRITEM absent = NewLink('T', "\\cd", "F:\\DATA", CD3);
  MonitorTick(FALSE);
  for (int tick = 1; tick <= 3; tick++) {
    if (tick > 1) MonitorTick(TRUE);
    ExpectNotMade(r, 5);
    EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvlink [T:\\cd] [E:\\DATA]"}) << tick;
    EXPECT_EQ(g_repaints, tick);
  }
  ExpectNotMade(absent, 0);
  free(r);
  free(absent);
}

TEST_F(Monitor, RemovingAMediumUnlinksItsDirectoriesAndRelinksWhatIsPresent) {
  world.Insert('E', "CD1");
  world.Insert('F', "CD3");
  Start();
  PCNRITEM fromE = NewLink('T', "\\cd", "E:\\DATA", CD1);  // \cd's link drive is E:
  PCNRITEM fromF = NewLink('T', "\\cd", "F:\\DATA", CD3);
  PCNRITEM otherDir = NewLink('T', "\\fdir", "F:\\DATA", CD3); // \fdir's link drive is F:
  PCNRITEM otherDirFromE = NewLink('T', "\\fdir", "E:\\DATA", CD1);
  MonitorTick(FALSE);
  for (PCNRITEM r : {fromE, fromF, otherDir, otherDirFromE}) ExpectMade(r);
  EXPECT_TRUE(Linked("cd", "CD1.txt"));
  EXPECT_TRUE(Linked("cd", "CD3.txt"));
  world.TakeLog();
  int repaints = g_repaints;

  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(),
            (std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]", "tvlink [T:\\cd] [F:\\DATA]"}));
  ExpectNotMade(fromE, 0);
  ExpectMade(fromF);
  ExpectMade(otherDir);
  ExpectMade(otherDirFromE);
  EXPECT_FALSE(Linked("cd", "CD1.txt"));
  EXPECT_TRUE(Linked("cd", "CD3.txt"));
  EXPECT_TRUE(Linked("fdir", "CD1.txt")) << "a directory of another link drive is not touched";
  EXPECT_EQ(g_repaints, repaints + 1);
  for (PCNRITEM r : {fromE, fromF, otherDir, otherDirFromE}) free(r);
}

TEST_F(Monitor, OnlyTheSameMediumInTheSameDriveComesBack) {
  world.Insert('E', "CD1");
  Start();
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1);
  MonitorTick(FALSE);
  ExpectMade(r);
  world.TakeLog();

  world.Eject('E');
  MonitorTick(TRUE);
  ExpectNotMade(r, 0);

  world.Insert('E', "CD2"); // another medium
  MonitorTick(TRUE);
  EXPECT_STREQ(r->szActive, " ");
  world.Eject('E');
  MonitorTick(TRUE);
  world.Insert('F', "CD1"); // the same medium in another drive
  MonitorTick(TRUE);
  EXPECT_STREQ(r->szActive, " ");
  EXPECT_FALSE(Linked("cd", "CD1.txt"));
  for (const std::string &line : world.TakeLog()) EXPECT_EQ(line.rfind("tvlink", 0), std::string::npos) << line;

  world.Insert('E', "CD1");
  MonitorTick(TRUE);
  ExpectMade(r);
  EXPECT_TRUE(Linked("cd", "CD1.txt"));
  free(r);
}

TEST_F(Monitor, TwoChangedDrivesTakeTwoTicksLowerLetterFirst) {
  world.Insert('E', "CD1");
  world.Insert('F', "CD3");
  Start();
  PCNRITEM e = NewLink('T', "\\e", "E:\\DATA", CD1);
  PCNRITEM f = NewLink('T', "\\f", "F:\\DATA", CD3);
  MonitorTick(FALSE);
  world.TakeLog();
  world.Eject('F');
  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\e] [*]"});
  ExpectNotMade(e, 0);
  ExpectMade(f);
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\f] [*]"});
  ExpectNotMade(f, 0);
  MonitorTick(TRUE);
  EXPECT_TRUE(world.TakeLog().empty());
  free(e);
  free(f);
}

}  // namespace

// The monitor's ticks against simulated drives and the real TVFS tools:
// the records' fields and the TVFS tree itself.
#include <map>
#include <random>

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
  // What an earlier run may have left in \cd goes first.
  EXPECT_EQ(world.TakeLog(),
            (std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]", "tvlink [-r] [T:\\cd] [E:\\DATA]"}));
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
    std::vector<std::string> runs{"tvlink [T:\\cd] [E:\\DATA]"};
    // \cd, with links from two drives, is unlinked once at the first tick.
    if (tick == 1) runs.insert(runs.begin(), "tvulink [-d] [T:\\cd] [*]");
    if (tick > 1) MonitorTick(TRUE);
    ExpectNotMade(r, 5);
    EXPECT_EQ(world.TakeLog(), runs) << tick;
    EXPECT_EQ(g_repaints, tick);
  }
  ExpectNotMade(absent, 0);
  free(r);
  free(absent);
}

// Links from E: and F: share \cd; \fdir was registered first from F: and
// then also holds a link from E:. Whichever drive loses its medium, every
// directory holding a link from it is unlinked, and the links whose media
// are still present come back in the same tick.
TEST_F(Monitor, RemovingAMediumUnlinksEveryDirectoryWithALinkFromIt) {
  struct Case {
    char eject;
    std::vector<std::string> tools;
  } cases[] = {
      {'E',
       {"tvulink [-d] [T:\\cd] [*]", "tvulink [-d] [T:\\fdir] [*]", "tvlink [T:\\cd] [F:\\DATA]",
        "tvlink [T:\\fdir] [F:\\DATA]"}},
      {'F',
       {"tvulink [-d] [T:\\cd] [*]", "tvulink [-d] [T:\\fdir] [*]", "tvlink [T:\\cd] [E:\\DATA]",
        "tvlink [T:\\fdir] [E:\\DATA]"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.eject);
    world.Insert('E', "CD1");
    world.Insert('F', "CD3");
    Start();
    PCNRITEM fromE = NewLink('T', "\\cd", "E:\\DATA", CD1);  // \cd's first link is from E:
    PCNRITEM fromF = NewLink('T', "\\cd", "F:\\DATA", CD3);
    PCNRITEM fdirFromF = NewLink('T', "\\fdir", "F:\\DATA", CD3);  // \fdir's first link is from F:
    PCNRITEM fdirFromE = NewLink('T', "\\fdir", "E:\\DATA", CD1);
    MonitorTick(FALSE);
    for (PCNRITEM r : {fromE, fromF, fdirFromF, fdirFromE}) ExpectMade(r);
    world.TakeLog();
    int repaints = g_repaints;

    world.Eject(c.eject);
    MonitorTick(TRUE);
    EXPECT_EQ(world.TakeLog(), c.tools);
    const bool eGone = c.eject == 'E';
    for (const char *dir : {"cd", "fdir"}) {
      SCOPED_TRACE(dir);
      EXPECT_EQ(Linked(dir, "CD1.txt"), !eGone);
      EXPECT_EQ(Linked(dir, "CD3.txt"), eGone);
    }
    for (PCNRITEM r : {fromE, fdirFromE}) eGone ? ExpectNotMade(r, 0) : ExpectMade(r);
    for (PCNRITEM r : {fromF, fdirFromF}) eGone ? ExpectMade(r) : ExpectNotMade(r, 0);
    EXPECT_EQ(g_repaints, repaints + 1);

    world.Insert(c.eject, eGone ? "CD1" : "CD3");
    MonitorTick(TRUE);
    for (PCNRITEM r : {fromE, fromF, fdirFromF, fdirFromE}) ExpectMade(r);
    for (const char *dir : {"cd", "fdir"})
      EXPECT_TRUE(Linked(dir, "CD1.txt") && Linked(dir, "CD3.txt")) << dir;

    for (PCNRITEM r : {fromE, fromF, fdirFromF, fdirFromE}) {
      ReleaseLinkEntries(r);
      free(r);
    }
    EXPECT_EQ(world.Tool("tvulink -d 'T:\\cd' '*'"), 0);
    EXPECT_EQ(world.Tool("tvulink -d 'T:\\fdir' '*'"), 0);
    ArrayKill(pTVFSDirs);
    pTVFSDirs = ArrayStart(sizeof(TVFS_ITEM));
  }
}

// The directory entry outlives its last link and keeps the drive of its
// first registration; a later link from another drive is still unlinked
// when that drive's medium goes, and a drive with no link left unlinks
// nothing.
TEST_F(Monitor, LinkDriveOfAnEntryOutlivingItsLinksDecidesNothing) {
  world.Insert('E', "CD1");
  world.Insert('F', "CD3");
  Start();
  PCNRITEM fromE = NewLink('T', "\\cd", "E:\\DATA", CD1);
  ReleaseLinkEntries(fromE);  // discarded: the entry stays with E: as its link drive
  PCNRITEM fromF = NewLink('T', "\\cd", "F:\\DATA", CD3);
  MonitorTick(FALSE);
  ExpectMade(fromF);
  world.TakeLog();

  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_TRUE(world.TakeLog().empty()) << "no link of \\cd comes from E:";
  ExpectMade(fromF);

  world.Eject('F');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]"});
  ExpectNotMade(fromF, 0);
  EXPECT_FALSE(Linked("cd", "CD3.txt"));
  free(fromE);
  free(fromF);
}

// T: and U: both have \cd, T:'s linked from E:, U:'s from F:. An eject of
// E: unlinks only T:\cd: a directory is told apart by its drive too.
TEST_F(Monitor, AnEjectTouchesOnlyTheDriveWhoseLinksCameFromTheMedium) {
  ASSERT_EQ(world.Tool("tvmount U:"), 0);
  AddTestPage('U');
  world.Insert('E', "CD1");
  world.Insert('F', "CD3");
  Start();
  PCNRITEM onT = NewLink('T', "\\cd", "E:\\DATA", CD1);
  PCNRITEM onU = NewLink('U', "\\cd", "F:\\DATA", CD3);
  MonitorTick(FALSE);
  ExpectMade(onT);
  ExpectMade(onU);
  world.TakeLog();

  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]"});
  ExpectNotMade(onT, 0);
  ExpectMade(onU);
  EXPECT_TRUE(fs::is_symlink(world.TvfsRoot('U') / "cd" / "CD3.txt"));
  for (PCNRITEM r : {onT, onU}) {
    ReleaseLinkEntries(r);
    free(r);
  }
  EXPECT_EQ(world.Tool("tvulink -d 'U:\\cd' '*'"), 0);
  EXPECT_EQ(world.Tool("tvumount U:"), 0);
}

// A directory with two registry entries of one name (as a rename of an
// entry could leave) is unlinked once on an eject, not once per entry.
TEST_F(Monitor, ADirectoryWithTwoEntriesIsUnlinkedOnce) {
  world.Insert('E', "CD1");
  Start();
  PCNRITEM r = NewLink('T', "\\cd", "E:\\DATA", CD1);
  ASSERT_EQ(pTVFSDirs->ArrCount, 1u);
  TVFS_ITEM twin = *reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, 0));
  ArrayAdd(pTVFSDirs, &twin);
  MonitorTick(FALSE);
  ExpectMade(r);
  world.TakeLog();
  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\cd] [*]"});
  ExpectNotMade(r, 0);
  ReleaseLinkEntries(r);
  free(r);
  ArrayKill(pTVFSDirs);
  pTVFSDirs = ArrayStart(sizeof(TVFS_ITEM));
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

// A medium that comes while a tick runs (here: during its unlink run) is
// not linked on a reading the change test never saw. Linked then, and
// ejected before the next tick, its link would stay made: that tick reads
// the drive as empty, as recorded, and sees no change.
TEST_F(Monitor, AMediumInsertedDuringATickWaitsForTheNextTick) {
  world.Insert('E', "CD1");
  Start();
  PCNRITEM e = NewLink('T', "\\e", "E:\\DATA", CD1);
  PCNRITEM f = NewLink('T', "\\f", "F:\\DATA", CD3);
  MonitorTick(FALSE);
  ExpectMade(e);
  ExpectNotMade(f, 0);
  world.TakeLog();

  // The unlink run puts CD3 into F: before it runs.
  fs::rename(world.wrappers / "tvulink", world.wrappers / "tvulink-logged");
  std::ofstream(world.wrappers / "tvulink")
      << "#!/bin/sh\nprintf 'CD3\\n' > '" << (world.home / "slots" / "F").string() << "'\n"
      << "exec '" << (world.wrappers / "tvulink-logged").string() << "' \"$@\"\n";
  fs::permissions(world.wrappers / "tvulink", fs::perms::owner_all);
  world.Eject('E');
  MonitorTick(TRUE);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\e] [*]"});
  ExpectNotMade(f, 0);
  EXPECT_FALSE(Linked("f", "CD3.txt"));

  // Gone again before the next tick: nothing was made, nothing is left.
  fs::rename(world.wrappers / "tvulink-logged", world.wrappers / "tvulink");
  world.Eject('F');
  MonitorTick(TRUE);
  ExpectNotMade(f, 0);
  EXPECT_FALSE(Linked("f", "CD3.txt"));

  // Inserted between ticks, it is a change like any other.
  world.Insert('F', "CD3");
  MonitorTick(TRUE);
  ExpectMade(f);
  EXPECT_TRUE(Linked("f", "CD3.txt"));
  for (PCNRITEM r : {e, f}) {
    ReleaseLinkEntries(r);
    free(r);
  }
}

// The unlink pass against the plain walk over the tables: random registries
// of a few dozen links on T: and U:, from E: and F:, whose directories are
// written in several spellings of a few names; made or not, made in the
// directory they are registered under or in another; a record registered
// twice; a directory with a second entry. Every unlink answers 7, so the
// walk knows each answer: the tool runs, in their order, and every record
// come out as the walk says.
TEST_F(Monitor, UnlinkPassAgreesWithAPlainWalk) {
  world.FailTool("tvulink", 7);
  const char *dirs[] = {"\\cd", "\\CD", "cd", "\\x\\..\\cd", "\\dvd", "\\DVD\\", "\\dvd\\sub", "\\Dvd\\Sub\\."};
  std::mt19937 rng(4711);
  struct Expect {
    BOOL bCreated;
    ULONG ret;
  };
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    std::vector<PCNRITEM> records;
    int n = 5 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) {
      ULONG drive = rng() % 3 ? 'T' : 'U';
      PCNRITEM r = NewLink(drive, dirs[rng() % 8], rng() % 2 ? "E:\\DATA" : "F:\\DATA", CD1);
      r->ret = 1000 + static_cast<ULONG>(i);
      if (rng() % 3) MarkMade(r, rng() % 3 ? r->szTVFSDir : dirs[rng() % 8], "");
      if (rng() % 10 == 0) RegisterLink(drive, r);  // a second entry of the record
      records.push_back(r);
    }
    if (rng() % 4 == 0) {
      TVFS_ITEM twin = *reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, rng() % pTVFSDirs->ArrCount));
      ArrayAdd(pTVFSDirs, &twin);
    }
    ULONG drive = rng() % 2 ? 4 : 5;

    // The walk, on copies of the records' states.
    std::map<PCNRITEM, Expect> state;
    std::map<PCNRITEM, std::string> made;
    for (PCNRITEM r : records) {
      state[r] = {r->bCreated, r->ret};
      made[r] = r->szMadeDir;
    }
    auto link = [](ULONG j) { return reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, j)); };
    auto unmark = [&](ULONG ulDrive, const std::string &dir) {
      for (ULONG j = 0; j < pLinkDirs->ArrCount; j++) {
        LINK_ITEM *l = link(j);
        if (l->ulDrive != ulDrive) continue;
        Expect &x = state[l->pcnr];
        if (x.bCreated) {
          if (SameTVFSDir(made[l->pcnr].c_str(), dir.c_str())) x = {FALSE, 7};
        } else if (SameTVFSDir(l->szTVFSDir, dir.c_str())) {
          x.ret = 7;
        }
      }
    };
    std::vector<std::string> runs;
    for (ULONG i = 0; i < pTVFSDirs->ArrCount; i++) {
      TVFS_ITEM *t = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i));
      bool seen = false, from = false;
      for (ULONG k = 0; k < i; k++) {
        TVFS_ITEM *u = reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, k));
        seen |= u->ulDrive == t->ulDrive && SameTVFSDir(u->szTVFSDir, t->szTVFSDir);
      }
      for (ULONG j = 0; j < pLinkDirs->ArrCount; j++) {
        LINK_ITEM *l = link(j);
        bool in = l->ulDrive == t->ulDrive &&
                  (SameTVFSDir(l->szTVFSDir, t->szTVFSDir) ||
                   (state[l->pcnr].bCreated && SameTVFSDir(made[l->pcnr].c_str(), t->szTVFSDir)));
        from |= in && DriveIndex(l->szLinkDir[0]) == drive;
      }
      if (seen || !from) continue;
      runs.push_back("tvulink [-d] [" + std::string(1, char(t->ulDrive)) + ":" + t->szTVFSDir + "] [*]");
      unmark(t->ulDrive, t->szTVFSDir);
    }
    for (ULONG j = 0; j < pLinkDirs->ArrCount; j++) {
      LINK_ITEM *l = link(j);
      if (!state[l->pcnr].bCreated || DriveIndex(l->szLinkDir[0]) != drive) continue;
      std::string dir = made[l->pcnr];
      runs.push_back("tvulink [-d] [" + std::string(1, char(l->ulDrive)) + ":" + dir + "] [*]");
      unmark(l->ulDrive, dir);
    }

    world.TakeLog();
    UMountDirs(drive);
    EXPECT_EQ(world.TakeLog(), runs);
    for (PCNRITEM r : records) {
      EXPECT_EQ(r->bCreated, state[r].bCreated) << r->szTVFSDir << " " << r->szLinkDir;
      EXPECT_EQ(r->ret, state[r].ret) << r->szTVFSDir << " " << r->szLinkDir;
    }
    for (PCNRITEM r : records) {
      ReleaseLinkEntries(r);
      free(r);
    }
    ArrayKill(pTVFSDirs);
    pTVFSDirs = ArrayStart(sizeof(TVFS_ITEM));
  }
}

}  // namespace

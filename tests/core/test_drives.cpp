// The program's drive probes on simulated drives and TVFS drives: serial
// numbers, media changes, file systems, removability and the start-up fill
// of the drive tables.
#include "fixture.h"

namespace {

// Drive numbers count from A: = 0, so 4 is E:, 5 is F: and 19 is T:. Letters left out of the drive
// map, such as H: and U:, have no drive unless a test mounts one. The media made here lie ready
// but sit in no drive until Insert.
class DriveProbes : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  void SetUp() override {
    world.WriteDriveMap("C: removable sim\nD: fixed " + (world.home / "c").string() +
                        "\nE: removable sim\nF: removable sim\n");
    world.MakeMedium("CD1", "1234ABCD");
    world.MakeMedium("CD2", "0000BEEF");
    world.MakeMedium("ZERO", "00000000");
  }
  static std::string Fs(ULONG drive) { return reinterpret_cast<const char *>(tvfsDrive[drive].fs); }
};

TEST_F(DriveProbes, SerialNumbersOfSimulatedMedia) {
  EXPECT_EQ(GetSerialNumber(4), 0u) << "no medium";
  world.Insert('E', "CD1");
  EXPECT_EQ(GetSerialNumber(4), 0x1234ABCDu);
  world.Insert('E', "ZERO");
  EXPECT_EQ(GetSerialNumber(4), 0u) << "serial 0 looks like an empty drive";
  EXPECT_EQ(GetSerialNumber(25), 0u) << "no such drive";
  EXPECT_EQ(GetSerialNumber(200), 0u);
}

TEST_F(DriveProbes, EveryChangeOfMediumIsAChangeLowestLetterFirst) {
  InitDriveTables();
  EXPECT_EQ(MediaChanged(), -1);
  // The steps build on each other: "remove" records serial 0 for E:, so the serial-0 medium that
  // follows compares equal and gives no report.
  struct Step { const char *what; std::function<void()> act; std::vector<LONG> reports; } steps[] = {
      {"insert", [&] { world.Insert('E', "CD1"); }, {4, -1}},
      {"exchange", [&] { world.Insert('E', "CD2"); }, {4, -1}},
      {"remove", [&] { world.Eject('E'); }, {4, -1}},
      {"serial-0 medium", [&] { world.Insert('E', "ZERO"); }, {-1}},
      {"C: and E: both", [&] { world.Insert('C', "CD1"); world.Insert('E', "CD2"); }, {2, 4, -1}},
  };
  for (const Step &s : steps) {
    s.act();
    std::vector<LONG> got;
    // One call more than there are changes: the closing -1 shows that a reported change is also
    // recorded and does not come up again.
    for (size_t i = 0; i < s.reports.size(); i++) got.push_back(MediaChanged());
    EXPECT_EQ(got, s.reports) << s.what;
  }
  EXPECT_EQ(drv2pg[2].serno, 0x1234ABCDu);
  EXPECT_EQ(drv2pg[4].serno, 0xBEEFu);
}

TEST_F(DriveProbes, OnlyTheExactNameTVFSIsTVFS) {
  // The stored field takes 9 characters, so the 12 of "TVFSPLUSMORE" end at "TVFSPLUSM", while
  // fsdname keeps the whole name.
  struct Case { std::string fs; BOOL tvfs; std::string stored; } cases[] = {
      {"tvfs", FALSE, "tvfs"},
      {"TVFSPLUSMORE", FALSE, "TVFSPLUSM"}, // cut to the field, compared whole
      {"HPFS", FALSE, "HPFS"},
  };
  for (const Case &c : cases) {
    world.MakeMedium("M", "1");
    // Rewrites the medium's description to choose its file system; the temporary stream closes
    // with the statement, so the file is complete before Insert.
    std::ofstream(world.home / "media" / "M.vol") << "serial=1\nfs=" << c.fs << "\n";
    world.Insert('F', "M");
    EXPECT_EQ(GetFileSystem(5), c.tvfs) << c.fs;
    EXPECT_EQ(std::string(fsdname), c.fs);
    EXPECT_EQ(Fs(5), c.stored);
  }
  ASSERT_EQ(world.Tool("tvmount T:"), 0);
  EXPECT_EQ(GetFileSystem(19), ULONG(TRUE));
  EXPECT_EQ(Fs(19), "TVFS");
  // A mark to tell "left alone" from "cleared": the failed probe empties fsdname but not this
  // field.
  strcpy(reinterpret_cast<char *>(tvfsDrive[20].fs), "OLD");
  EXPECT_EQ(GetFileSystem(20), ULONG(FALSE)) << "U: has no drive";
  EXPECT_STREQ(fsdname, "");
  EXPECT_EQ(Fs(20), "OLD") << "a failed probe leaves fs alone";
}

TEST_F(DriveProbes, StartUpFillsTheTablesForCToZ) {
  world.Insert('E', "CD1");
  ASSERT_EQ(world.Tool("tvmount T:"), 0);
  // Junk in every entry shows which ones the start-up writes. H: must end up empty although a
  // failed GetFileSystem keeps the old name, so the start-up has to clear the field itself.
  for (ULONG i = 0; i < DRIVES; i++) strcpy(reinterpret_cast<char *>(tvfsDrive[i].fs), "JUNK");
  tvfsDrive[7].td.bmounted = TRUE; // H: stored as mounted, mounting failed
  InitDriveTables();
  EXPECT_EQ(tvfsDrive[19].td.bmounted, ULONG(TRUE)) << "T: is TVFS: marked mounted";
  EXPECT_EQ(Fs(19), "TVFS");
  EXPECT_EQ(tvfsDrive[7].td.bmounted, ULONG(TRUE)) << "the stored mark stays";
  EXPECT_EQ(Fs(7), "") << "a failed probe leaves fs empty";
  EXPECT_EQ(Fs(4), "CDFS");
  EXPECT_EQ(drv2pg[4].serno, 0x1234ABCDu);
  for (ULONG i = 2; i < DRIVES; i++) {
    EXPECT_EQ(drv2pg[i].nr, -1);
    EXPECT_EQ(tvfsDrive[i].drive, i);
  }
  EXPECT_EQ(Fs(0), "JUNK") << "A: and B: are not touched";
  EXPECT_EQ(Fs(1), "JUNK");
  world.Tool("tvumount T:");
}

TEST_F(DriveProbes, RemovableByTheKindColumn) {
  // E: holds no medium here, so the answer comes from the drive map and not from what is inserted.
  EXPECT_TRUE(IsRemovable(4));
  EXPECT_FALSE(IsRemovable(3)) << "fixed";
  EXPECT_FALSE(IsRemovable(12)) << "no drive";
}

}  // namespace

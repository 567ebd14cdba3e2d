// The Setup page's list follows media and the drive map while the program
// runs: a medium's file system shows when it comes, a letter added to the
// map shows its drive (and cannot be mounted as TVFS), a letter taken out
// of the map is free again.
#include <cstdio>
#include <fstream>

#include "program.h"

namespace {

class SetupFollows : public ::testing::Test {
 protected:
  World world;
  Program program{world};

  std::string LineText(char drive) { return PmtItemText(Program::SetupItem(202), Program::Line(drive)); }
  static std::string Line(char drive, const char *fs) {
    char line[64];
    snprintf(line, sizeof line, "%c: - %-8.8s \xFA %-7s \xFA %3d", drive, fs, "", 0);
    return line;
  }
  // Waits (serving messages) until the line of `drive` reads as expected.
  bool ShowsSoon(char drive, const char *fs) {
    return PmtWaitUntil([&] { return LineText(drive) == Line(drive, fs); }, 15000);
  }
};

TEST_F(SetupFollows, MediaAndMapChanges) {
  world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim fs=FAT\n");
  fs::create_directories(world.home / "media" / "HPDISK");
  std::ofstream(world.home / "media" / "HPDISK.vol") << "serial=00C0FFEE\nfs=HPFS\n";
  program.Start();
  program.ShowSetup();
  EXPECT_EQ(LineText('E'), Line('E', "FAT")) << "no medium: the line's fs=";

  world.Insert('E', "HPDISK");
  EXPECT_TRUE(ShowsSoon('E', "HPFS")) << LineText('E');

  EXPECT_EQ(LineText('G'), Line('G', ""));
  world.WriteDriveMap("C: fixed " + (world.home / "c").string() +
                      "\nE: removable sim fs=FAT\nG: removable sim\n");
  EXPECT_TRUE(ShowsSoon('G', "CDFS")) << LineText('G');
  program.Select('G');
  EXPECT_FALSE(Program::Enabled(203)) << "a drive of the map is no letter to mount TVFS on";

  world.WriteDriveMap("C: fixed " + (world.home / "c").string() + "\nE: removable sim fs=FAT\n");
  EXPECT_TRUE(ShowsSoon('G', "")) << LineText('G');
  program.Select('G');
  EXPECT_TRUE(Program::Enabled(203)) << "free again";
}

}  // namespace

// The drive map: lines, options, damaged lines, and reading it again when
// the file changes.
#include <gtest/gtest.h>

#include <sstream>

#include "dos/drivemap.h"
#include "home_fixture.h"

using namespace zarvel::dos;

TEST(DriveMapParse, EveryKindOfLine) {
  std::ostringstream errors;
  DriveMap map = ParseDriveMap(
      "# a comment\n"
      "C:  fixed      /\n"
      "d:  fixed      /home/someone/   # lower-case letter, trailing slash\n"
      "E:  removable  sim  fs=cdfs\n"
      "F:  removable  dev:/dev/sr0\n"
      "G:  removable  \"/media/some one/STICK\" fs=FAT\n"
      "\n",
      "drives", errors);
  EXPECT_EQ(errors.str(), "");
  ASSERT_TRUE(map.Find('C'));
  EXPECT_EQ(map.Find('C')->path, "/");
  EXPECT_FALSE(map.Find('C')->removable);
  ASSERT_TRUE(map.Find('D'));
  EXPECT_EQ(map.Find('d')->path, "/home/someone");
  ASSERT_TRUE(map.Find('E'));
  EXPECT_EQ(map.Find('E')->source, DriveSource::Simulated);
  EXPECT_TRUE(map.Find('E')->removable);
  EXPECT_EQ(map.Find('E')->fsOption, "CDFS");
  ASSERT_TRUE(map.Find('F'));
  EXPECT_EQ(map.Find('F')->source, DriveSource::Device);
  EXPECT_EQ(map.Find('F')->path, "/dev/sr0");
  ASSERT_TRUE(map.Find('G'));
  EXPECT_EQ(map.Find('G')->path, "/media/some one/STICK");
  EXPECT_EQ(map.Find('G')->fsOption, "FAT");
  EXPECT_FALSE(map.Find('H'));
  EXPECT_FALSE(map.Find('1'));
}

TEST(DriveMapParse, BadLinesAreReportedWithTheirNumberAndSkipped) {
  struct Case {
    std::string line;
    std::string says;
  } cases[] = {
      {"1:  fixed /", "unknown drive letter"},
      {"EE: fixed /", "unknown drive letter"},
      {"E   fixed /", "unknown drive letter"},
      {"E:  floppy /", "unknown kind"},
      {"E:", "missing kind"},
      {"E:  fixed", "missing path"},
      {"E:  fixed relative/path", "bad path"},
      {"E:  fixed dev:", "bad path"},
      {"E:  fixed \"/unclosed", "unclosed quote"},
      {std::string("E:  fixed /home/a\0/etc", 22), "NUL byte"},
      {std::string("E:  removable sim \0", 20), "NUL byte"},
  };
  for (const Case &c : cases) {
    std::ostringstream errors;
    DriveMap map = ParseDriveMap("C: fixed /\n" + c.line + "\nD: removable sim\n", "/x/drives", errors);
    EXPECT_NE(errors.str().find("/x/drives:2: "), std::string::npos) << c.line << errors.str();
    EXPECT_NE(errors.str().find(c.says), std::string::npos) << c.line << errors.str();
    EXPECT_EQ(errors.str().find(":1:"), std::string::npos) << c.line;
    EXPECT_EQ(errors.str().find(":3:"), std::string::npos) << c.line;
    EXPECT_TRUE(map.Find('C')) << c.line;
    EXPECT_TRUE(map.Find('D')) << c.line;
    EXPECT_FALSE(map.Find('E')) << c.line;
  }
}

TEST(DriveMapParse, SecondLineOfALetterIsSkipped) {
  std::ostringstream errors;
  DriveMap map = ParseDriveMap("E: fixed /a\nE: fixed /b\n", "drives", errors);
  EXPECT_NE(errors.str().find("drives:2: "), std::string::npos);
  ASSERT_TRUE(map.Find('E'));
  EXPECT_EQ(map.Find('E')->path, "/a");
}

TEST(DriveMapParse, UnknownOptionKeepsTheLine) {
  std::ostringstream errors;
  DriveMap map = ParseDriveMap("E: removable sim speed=fast\n", "drives", errors);
  EXPECT_NE(errors.str().find("drives:1: unknown option"), std::string::npos);
  EXPECT_TRUE(map.Find('E'));
}

class DriveMapFile : public TempHome {};

TEST_F(DriveMapFile, ReadAgainWhenTheFileChanges) {
  EXPECT_FALSE(CurrentDriveMap()->Find('E'));  // no file: no drives
  WriteMap("E: removable sim\n");
  auto first = CurrentDriveMap();
  ASSERT_TRUE(first->Find('E'));
  EXPECT_EQ(CurrentDriveMap(), first);  // unchanged file: the same map
  WriteMap("F: fixed /\n");
  EXPECT_FALSE(CurrentDriveMap()->Find('E'));
  EXPECT_TRUE(CurrentDriveMap()->Find('F'));
  std::filesystem::remove(home / "drives");
  EXPECT_FALSE(CurrentDriveMap()->Find('F'));
}

TEST_F(DriveMapFile, DamagedFileStillGivesItsGoodLines) {
  testing::internal::CaptureStderr();
  WriteMap("C: fixed /\n\x01\x02garbage\nE: removable sim\nF: bogus\n");
  auto map = CurrentDriveMap();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(map->Find('C'));
  EXPECT_TRUE(map->Find('E'));
  EXPECT_FALSE(map->Find('F'));
  EXPECT_NE(err.find((home / "drives").string() + ":2:"), std::string::npos) << err;
  EXPECT_NE(err.find((home / "drives").string() + ":4:"), std::string::npos) << err;
}

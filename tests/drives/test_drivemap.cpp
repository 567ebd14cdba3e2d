// The drive map: lines, options, damaged lines, and reading it again when
// the file changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "dos/drivemap.h"
#include "dos/drivemap_default.h"
#include "home_fixture.h"

using namespace zarvel::dos;

// One text holds every form of line, so the empty error stream checked first covers all of them
// together. The stored form differs from the written one: the letter is looked up in either case
// ("d:" is found as 'D' and 'd'), a trailing slash goes (/home/someone/ becomes /home/someone),
// fs=cdfs is kept as CDFS, and dev: or under: moves out of the path into the source. Quotes may
// enclose the path alone or the whole source with its prefix.
TEST(DriveMapParse, EveryKindOfLine) {
  std::ostringstream errors;
  DriveMap map = ParseDriveMap(
      "# a comment\n"
      "C:  fixed      /\n"
      "d:  fixed      /home/someone/   # lower-case letter, trailing slash\n"
      "E:  removable  sim  fs=cdfs\n"
      "F:  removable  dev:/dev/sr0\n"
      "G:  removable  \"/media/some one/STICK\" fs=FAT\n"
      "H:  removable  under:/media/someone/  fs=fat\n"
      "I:  removable  \"under:/run/media/some one\"\n"
      "\n",
      "drives", errors);
  EXPECT_EQ(errors.str(), "");
  // Find gives something that tests false when the letter has no drive. The ASSERT lines end the
  // test at that point, so the arrows after them never go through an empty result.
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
  ASSERT_TRUE(map.Find('H'));
  EXPECT_EQ(map.Find('H')->source, DriveSource::Under);
  EXPECT_TRUE(map.Find('H')->removable);
  EXPECT_EQ(map.Find('H')->path, "/media/someone");
  EXPECT_EQ(map.Find('H')->fsOption, "FAT");
  ASSERT_TRUE(map.Find('I'));
  EXPECT_EQ(map.Find('I')->source, DriveSource::Under);
  EXPECT_EQ(map.Find('I')->path, "/run/media/some one");
  EXPECT_FALSE(map.Find('J'));
  // A character that is no letter must be answered like an unmapped letter.
  EXPECT_FALSE(map.Find('1'));
}

TEST(DriveMapParse, BadLinesAreReportedWithTheirNumberAndSkipped) {
  struct Case {
    // A std::string, because two cases contain a NUL byte and give their length. Built from a
    // plain literal, the first of them would end at the NUL and become "E:  fixed /home/a", a good
    // line; with length 22 it keeps the /etc behind the NUL.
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
      {"E:  removable under:", "bad path"},
      {"E:  removable under:media", "bad path"},
      {"E:  fixed under:/media", "removable drive"},
      {"E:  fixed \"/unclosed", "unclosed quote"},
      {std::string("E:  fixed /home/a\0/etc", 22), "NUL byte"},
      {std::string("E:  removable sim \0", 20), "NUL byte"},
  };
  for (const Case &c : cases) {
    std::ostringstream errors;
    // The text is passed in directly, and the name "/x/drives" serves here as the prefix of the
    // messages.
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

// An unknown option is milder than the faults above: it is reported with its line number, but the
// drive is still made.
TEST(DriveMapParse, UnknownOptionKeepsTheLine) {
  std::ostringstream errors;
  DriveMap map = ParseDriveMap("E: removable sim speed=fast\n", "drives", errors);
  EXPECT_NE(errors.str().find("drives:1: unknown option"), std::string::npos);
  EXPECT_TRUE(map.Find('E'));
}

class DriveMapFile : public TempHome {};

TEST_F(DriveMapFile, ReadAgainWhenTheFileChanges) {
  // The empty file has to be there before the first reading, since a home without a map would be
  // given a default one that has drives.
  WriteMap("");
  EXPECT_FALSE(CurrentDriveMap()->Find('E'));  // an empty file: no drives
  WriteMap("E: removable sim\n");
  auto first = CurrentDriveMap();
  ASSERT_TRUE(first->Find('E'));
  // What is compared is the returned handle, not the drives in it, so parsing an unchanged file
  // into a new map would fail here.
  EXPECT_EQ(CurrentDriveMap(), first);  // unchanged file: the same map
  WriteMap("F: fixed /\n");
  EXPECT_FALSE(CurrentDriveMap()->Find('E'));
  EXPECT_TRUE(CurrentDriveMap()->Find('F'));
  // The map of this home has already been read when the file goes. That sets this case apart from
  // a first reading, where a missing file is replaced by the default map.
  std::filesystem::remove(home / "drives");
  EXPECT_FALSE(CurrentDriveMap()->Find('F'));  // removed while in use: no drives
  EXPECT_FALSE(std::filesystem::exists(home / "drives")) << "a removed map is not written again";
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

namespace {

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, so a test that needs the file to exist has to check that separately.
std::string ReadAll(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The drives of a map as "L kind source" lines, the way the parser read them.
std::vector<std::string> DrivesOf(const DriveMap &map) {
  std::vector<std::string> out;
  // Slots without a drive are skipped. The fs= option is not part of the output, so a comparison
  // of these lines does not notice a difference in it.
  for (const auto &d : map.drives) {
    if (!d) continue;
    // A plain path gets no prefix. An Under drive E: at /media/ann becomes "E removable
    // under:/media/ann".
    std::string source = d->source == DriveSource::Simulated ? "sim"
                         : d->source == DriveSource::Device  ? "dev:" + d->path.string()
                         : d->source == DriveSource::Under   ? "under:" + d->path.string()
                                                             : d->path.string();
    out.push_back(std::string(1, d->letter) + (d->removable ? " removable " : " fixed ") + source);
  }
  return out;
}

}  // namespace

// The first map from the facts of a machine, read back by the parser: the
// letters in order, every path as given, and nothing the parser refuses.
TEST(DefaultDriveMap, LinesForTheFactsOfAMachine) {
  using V = std::vector<std::string>;
  // With C: and D: taken, 22 letters are left from E: to Z:, so 25 optical drives are more than
  // fit.
  std::vector<std::filesystem::path> many;
  for (int i = 0; i < 25; ++i) many.push_back("/dev/sr" + std::to_string(i));
  struct Case {
    const char *what;
    // In order: home directory, user, optical devices, whether /media exists, whether /media/USER
    // exists, whether /run/media/USER exists, number of sample drives. The sticks go to
    // /media/USER if it exists, else to /run/media/USER if that exists; with neither, the
    // existence of /media decides between the two.
    MachineFacts facts;
    // An empty list means that the drives are not compared, as in the last case, which checks the
    // comment and, after the loop, Z:.
    V drives;
    const char *comment;  // a comment line the text must hold; null: none checked
  } cases[] = {
      {"sticks under /media/USER", {"/home/ann", "ann", {}, true, true, false, 0},
       {"C fixed /", "D fixed /home/ann", "E removable under:/media/ann", "F removable under:/media/ann", "G removable under:/media/ann"}, nullptr},
      {"two optical drives, sticks under /run/media/USER",
       {"/home/ann", "ann", {"/dev/sr0", "/dev/sr1"}, true, false, true, 0},
       {"C fixed /", "D fixed /home/ann", "E removable dev:/dev/sr0", "F removable dev:/dev/sr1",
        "G removable under:/run/media/ann", "H removable under:/run/media/ann", "I removable under:/run/media/ann"}, nullptr},
      {"both exist: /media/USER", {"/home/ann", "ann", {}, true, true, true, 0},
       {"C fixed /", "D fixed /home/ann", "E removable under:/media/ann", "F removable under:/media/ann", "G removable under:/media/ann"}, nullptr},
      {"neither, /media exists", {"/home/ann", "ann", {}, true, false, false, 0},
       {"C fixed /", "D fixed /home/ann", "E removable under:/media/ann", "F removable under:/media/ann", "G removable under:/media/ann"}, nullptr},
      {"neither, no /media", {"/home/ann", "ann", {}, false, false, false, 0},
       {"C fixed /", "D fixed /home/ann", "E removable under:/run/media/ann", "F removable under:/run/media/ann", "G removable under:/run/media/ann"}, nullptr},
      {"sample drives first", {"/root", "root", {"/dev/sr0"}, true, false, false, 2},
       {"C fixed /", "D fixed /root", "E removable sim", "F removable sim",
        "G removable dev:/dev/sr0", "H removable under:/media/root", "I removable under:/media/root", "J removable under:/media/root"}, nullptr},
      {"a home with blanks", {"/home/a b/c d", "ab", {}, false, false, false, 0},
       {"C fixed /", "D fixed /home/a b/c d", "E removable under:/run/media/ab", "F removable under:/run/media/ab", "G removable under:/run/media/ab"}, nullptr},
      {"a home the map cannot hold", {"/home/a \"b\"", "ab", {}, true, true, false, 0},
       {"C fixed /", "E removable under:/media/ab", "F removable under:/media/ab", "G removable under:/media/ab"}, "# D: left out"},
      {"no home, no user", {"", "", {"/dev/sr0"}, true, false, false, 0},
       {"C fixed /", "E removable dev:/dev/sr0"}, nullptr},
      {"more drives than letters", {"/home/ann", "ann", many, true, true, false, 0},
       {}, "# no letter left for the removable disks under /media/ann"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = DefaultDriveMapText(c.facts);
    std::ostringstream errors;
    DriveMap map = ParseDriveMap(text, "drives", errors);
    // No complaint means that the generator quoted what needs quoting, such as the home with
    // blanks, and left out what the map cannot express.
    EXPECT_EQ(errors.str(), "");
    if (!c.drives.empty()) {
      EXPECT_EQ(DrivesOf(map), c.drives);
    }
    if (c.comment) {
      EXPECT_NE(text.find(c.comment), std::string::npos) << text;
    }
    // The case without a user has no under: drive, so there the word can come only from the
    // explaining comment.
    EXPECT_NE(text.find("under:"), std::string::npos) << "the comment explains every source";
  }
  // C: to Z: taken in order when drives outnumber the letters.
  DriveMap full = ParseDriveMap(DefaultDriveMapText(cases[9].facts), "drives", std::cerr);
  // E: is /dev/sr0, so Z:, 21 letters on, is /dev/sr21; sr22 to sr24 and the sticks get no letter.
  // The index 9 above is the position of that case in the table and must follow if rows are added
  // before it.
  ASSERT_TRUE(full.Find('Z'));
  EXPECT_EQ(full.Find('Z')->path, "/dev/sr21");
}

// A home without a map gets the map of this machine on the first reading,
// and the program can reach C: at once; a map that exists, even an empty or
// a damaged one, is never written over.
TEST_F(DriveMapFile, FirstReadingWritesTheMapOfThisMachine) {
  std::filesystem::path sub = home / "first";
  testhome::ScopedEnv first("ZARVEL_HOME", sub.c_str());  // not even the directory exists yet
  testing::internal::CaptureStderr();
  auto map = CurrentDriveMap();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::filesystem::exists(sub / "drives"));
  // The facts are gathered a second time for this comparison, so it relies on the machine not
  // changing between the two calls.
  EXPECT_EQ(ReadAll(sub / "drives"), DefaultDriveMapText(GatherMachineFacts()));
  EXPECT_NE(err.find((sub / "drives").string()), std::string::npos) << "says where the map is";
  ASSERT_TRUE(map->Find('C'));
  EXPECT_EQ(map->Find('C')->path, "/");
  EXPECT_FALSE(map->Find('C')->removable);

  // An empty map and a damaged one of 9 bytes. The size goes into the directory name, giving kept0
  // and kept9, so each starts with a home not read before.
  for (const std::string &kept : {std::string(), std::string("\x01garbage\n")}) {
    std::filesystem::path other = home / ("kept" + std::to_string(kept.size()));
    std::filesystem::create_directories(other);
    std::ofstream(other / "drives", std::ios::binary) << kept;
    testhome::ScopedEnv keptHome("ZARVEL_HOME", other.c_str());
    testing::internal::CaptureStderr();
    // Every default map has C:, so its absence shows that the file's own content was used.
    EXPECT_FALSE(CurrentDriveMap()->Find('C'));
    // Ends the capture, which must happen before the next round starts another; the text itself is
    // not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadAll(other / "drives"), kept);
  }
}

// Writers racing for the same name: one map is made, whole, by exactly one
// of them; the others find it there; nothing is left beside it.
TEST_F(DriveMapFile, OfRacingWritersExactlyOneWrites) {
  // The target directory does not exist yet, so the writers also race to create it.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::path dir = home / ("race" + std::to_string(round));
    std::vector<pid_t> children;
    for (int k = 0; k < 6; ++k) {
      pid_t pid = fork();
      if (pid == 0) {
        // The first line identifies the writer, and the long filler makes a cut or mixed file show
        // up in the comparison of the whole content.
        std::string text = "# writer " + std::to_string(k) + "\n" + std::string(20000, '#') + "\n";
        // The result travels as the exit status. _exit leaves the child at once, without returning
        // into the test framework or running the fixture's clean-up on the directory shared with
        // the parent.
        _exit(static_cast<int>(WriteDriveMapOnce(dir / "drives", text)));
      }
      children.push_back(pid);
    }
    int written = 0, exists = 0, winner = -1;
    // Children are stored in starting order, so the index k is also the number in the writer's
    // text, and the winner's content can be rebuilt from it.
    for (size_t k = 0; k < children.size(); ++k) {
      int status = 0;
      waitpid(children[k], &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      auto r = static_cast<WriteMapResult>(WEXITSTATUS(status));
      if (r == WriteMapResult::Written) written++, winner = static_cast<int>(k);
      if (r == WriteMapResult::Exists) exists++;
    }
    // One written and five existing account for all six children, which leaves no room for any
    // other result.
    EXPECT_EQ(written, 1);
    EXPECT_EQ(exists, 5);
    EXPECT_EQ(ReadAll(dir / "drives"),
              "# writer " + std::to_string(winner) + "\n" + std::string(20000, '#') + "\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary left";
  }
}

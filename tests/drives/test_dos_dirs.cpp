// DosCreateDir and DosDeleteDir: return codes, paths, and what they never
// touch.
#include <gtest/gtest.h>
#include <unistd.h>

#include "codepage_scope.h"
#include "dos/dos.h"
#include "home_fixture.h"

namespace {

// Gives each test a fixed drive D: on a host directory and two removable drives, E: and F:, that
// start empty. Tests call DosCreateDir and DosDeleteDir with OS/2 paths, then look at the host
// tree below the temporary home, so both the return code and the real effect are checked. The base
// SetUp has to run first, because the map and the tree are built from its home path.
class DosDirs : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim fs=FAT\n");
    std::filesystem::create_directories(home / "d/DATA/FULL");
    WriteFile("d/DATA/FULL/f", "x");
    WriteFile("d/DATA/file", "x");
    std::filesystem::create_directories(home / "elsewhere/keep");
    // The target lies outside D:'s root, so following the link would damage something a test can
    // notice.
    std::filesystem::create_directory_symlink(home / "elsewhere", home / "d/LINK");
  }
  bool Exists(const std::string &rel) {
    // symlink_status looks at the link itself, so D:\LINK counts as existing whatever its target
    // is.
    return std::filesystem::exists(std::filesystem::symlink_status(home / rel));
  }
};

}  // namespace

TEST_F(DosDirs, CreateReturnCodes) {
  AddMedium("CD", "serial=1\n");
  // With a medium in E:, creating there reaches the refusal for a CD; F: stays empty to give
  // ERROR_NOT_READY.
  Insert('E', "CD");
  struct Case {
    const char *path;
    APIRET rc;
  } cases[] = {
      {"D:\\DATA", ERROR_ACCESS_DENIED},             // exists
      {"D:\\data", ERROR_ACCESS_DENIED},             // exists in another case
      {"D:\\DATA\\file", ERROR_ACCESS_DENIED},       // a file of that name
      {"D:\\", ERROR_ACCESS_DENIED},                 // the root
      {"D:", ERROR_ACCESS_DENIED},
      {"D:\\NO\\NEW", ERROR_PATH_NOT_FOUND},
      {"D:\\DATA\\file\\NEW", ERROR_PATH_NOT_FOUND},
      {"D:\\a?b", ERROR_INVALID_NAME},
      {"D:\\a\"b", ERROR_INVALID_NAME},
      {"D:\\ ", ERROR_INVALID_NAME},                // blanks only
      {"D:\\...", ERROR_INVALID_NAME},              // nothing left without its dots
      {"D:\\DATA\\ \\NEW", ERROR_INVALID_NAME},
      {"D:\\DATA.", ERROR_ACCESS_DENIED},           // DATA, which exists
      {"D:\\DATA \\FULL", ERROR_ACCESS_DENIED},
      {"Q:\\NEW", ERROR_INVALID_DRIVE},
      {"F:\\NEW", ERROR_NOT_READY},                  // no medium
      {"E:\\NEW", ERROR_ACCESS_DENIED},              // a CD
  };
  for (const Case &c : cases) EXPECT_EQ(DosCreateDir(c.path, nullptr), c.rc) << c.path;
  std::string longName(300, 'x');
  EXPECT_EQ(DosCreateDir(("D:\\" + longName).c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(Exists("media/CD/NEW"));
}

TEST_F(DosDirs, CreateFindsExistingComponentsInAnyCase) {
  // "data" must resolve to the existing DATA; a case-sensitive host would otherwise let a second
  // directory appear beside it.
  EXPECT_EQ(DosCreateDir("d:\\data\\NEW", nullptr), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/DATA/NEW"));
  EXPECT_EQ(DosCreateDir("D:\\..\\..\\TOP", nullptr), NO_ERROR);  // ".." stops at the root
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/TOP"));
  EXPECT_EQ(DosCreateDir("D:\\DATA\\M\x81ller", nullptr), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/DATA/M\xC3\xBCller"));  // UTF-8 on the host
  // 0x9A is Ü and 0x81 is ü, so this is the directory just made, in another letter case.
  EXPECT_EQ(DosCreateDir("D:\\DATA\\m\x9Aller", nullptr), ERROR_ACCESS_DENIED);
}

// Trailing dots and blanks are dropped as OS/2 drops them, on the way and
// at the end; the directory made is the name without them.
TEST_F(DosDirs, CreateDropsTrailingDotsAndBlanks) {
  EXPECT_EQ(DosCreateDir("D:\\trail.", nullptr), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/trail"));
  // "trail. " finds the trail made above, and "in " becomes in.
  EXPECT_EQ(DosCreateDir("D:\\trail. \\in ", nullptr), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/trail/in"));
  EXPECT_FALSE(Exists("d/trail."));
  // The dots after IN are trailing dots to drop, not a step to the parent.
  EXPECT_EQ(DosDeleteDir("D:\\TRAIL\\IN.."), NO_ERROR);
  EXPECT_FALSE(Exists("d/trail/in"));
}

TEST_F(DosDirs, DeleteReturnCodes) {
  struct Case {
    const char *path;
    APIRET rc;
  } cases[] = {
      {"D:\\", ERROR_CURRENT_DIRECTORY},
      {"D:\\..", ERROR_CURRENT_DIRECTORY},
      {"D:\\DATA\\FULL", ERROR_ACCESS_DENIED},  // not empty
      {"D:\\DATA\\file", ERROR_ACCESS_DENIED},  // a file
      {"D:\\LINK", ERROR_ACCESS_DENIED},        // a link, never followed
      {"D:\\NOPE", ERROR_PATH_NOT_FOUND},
      {"D:\\NO\\NOPE", ERROR_PATH_NOT_FOUND},
      {"Q:\\X", ERROR_INVALID_DRIVE},
      {"F:\\X", ERROR_NOT_READY},
  };
  // The root is refused as the current directory, also when reached through "..".
  for (const Case &c : cases) EXPECT_EQ(DosDeleteDir(c.path), c.rc) << c.path;
  // Refused deletions must leave everything in place: the contents of FULL, the link, and what the
  // link points to.
  EXPECT_TRUE(Exists("d/DATA/FULL/f"));
  EXPECT_TRUE(Exists("d/DATA/file"));
  EXPECT_TRUE(Exists("d/LINK"));
  EXPECT_TRUE(Exists("elsewhere/keep"));
}

TEST_F(DosDirs, DeleteAnEmptyDirectoryInAnyCase) {
  std::filesystem::create_directories(home / "d/DATA/Empty");
  EXPECT_EQ(DosDeleteDir("D:\\data\\EMPTY"), NO_ERROR);
  EXPECT_FALSE(Exists("d/DATA/Empty"));
  // The first call really removed it, and a missing last component is reported as a missing path.
  EXPECT_EQ(DosDeleteDir("D:\\data\\EMPTY"), ERROR_PATH_NOT_FOUND);
}

// In 1208 a directory is found in another case or normalization form, as
// in 850 in another letter case; what is made is the name as typed.
TEST_F(DosDirs, In1208ExistingDirectoriesAreFoundInAnySpelling) {
  InCodepage in(1208);
  const std::string foto = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", fotoUpper = "\xD0\xA4\xD0\x9E\xD0\xA2\xD0\x9E";
  std::filesystem::create_directories(home / "d/DATA" / foto);
  std::filesystem::create_directories(home / "d/DATA/Cafe\xCC\x81");  // decomposed on the host
  EXPECT_EQ(DosCreateDir(("D:\\DATA\\" + fotoUpper).c_str(), nullptr), ERROR_ACCESS_DENIED);  // exists
  EXPECT_EQ(DosCreateDir("D:\\DATA\\CAF\xC3\x89", nullptr), ERROR_ACCESS_DENIED);
  std::filesystem::create_directories(home / "d/DATA/kelvin");
  // The Kelvin sign folds to k: "kelvin" on the host is found, though its key is shorter than the name typed.
  EXPECT_EQ(DosCreateDir("D:\\DATA\\\xE2\x84\xAA" "ELVIN", nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCreateDir(("D:\\data\\" + fotoUpper + "\\\xE9\x9F\xB3\xE6\xA5\xBD").c_str(), nullptr), NO_ERROR);
  EXPECT_TRUE(std::filesystem::is_directory(home / "d/DATA" / foto / "\xE9\x9F\xB3\xE6\xA5\xBD"));
  EXPECT_EQ(DosDeleteDir(("D:\\DATA\\" + fotoUpper + "\\\xE9\x9F\xB3\xE6\xA5\xBD").c_str()), NO_ERROR);
  EXPECT_EQ(DosDeleteDir("D:\\DATA\\caf\xC3\xA9"), NO_ERROR);
  EXPECT_FALSE(Exists("d/DATA/Cafe\xCC\x81"));
  EXPECT_TRUE(Exists("d/DATA/" + foto));
}

// The limits of a path (259 bytes) and of a component (255 bytes) count
// bytes in 1208 too: a path of two-byte characters that fits is taken
// whole, one that does not is refused and nothing is made of a part of it.
TEST_F(DosDirs, In1208LimitsCountBytes) {
  InCodepage in(1208);
  std::string cyrillic;
  for (int i = 0; i < 127; i++) cyrillic += "\xD0\xA4";  // 254 bytes
  const std::string top = "D:\\" + cyrillic;        // 257 bytes
  ASSERT_EQ(DosCreateDir(top.c_str(), nullptr), NO_ERROR);
  struct Case {
    std::string last;
    APIRET rc;
  } cases[] = {
      {"a", NO_ERROR},                                    // 259 bytes
      {"\xD0\xA4", ERROR_FILENAME_EXCED_RANGE},            // 260
      {"a\xD0\xA4", ERROR_FILENAME_EXCED_RANGE},           // 261
  };
  for (const Case &c : cases) EXPECT_EQ(DosCreateDir((top + "\\" + c.last).c_str(), nullptr), c.rc) << c.last;
  std::vector<std::string> made;
  for (const auto &e : std::filesystem::directory_iterator(home / "d" / cyrillic))
    made.push_back(e.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"a"});
  EXPECT_EQ(DosCreateDir(("D:\\" + cyrillic + "a").c_str(), nullptr), NO_ERROR);  // a component of 255 bytes
  EXPECT_EQ(DosCreateDir(("D:\\" + cyrillic + "\xD0\xA4").c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);  // 256
}

TEST_F(DosDirs, NullPathIsAParameterError) {
  // The second argument is null in the successful calls above too, so the null path is what is
  // refused here.
  EXPECT_EQ(DosCreateDir(nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosDeleteDir(nullptr), ERROR_INVALID_PARAMETER);
}

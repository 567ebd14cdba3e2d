// The shared pieces of the system directory's readers and writers: hex,
// drive letters, UTF-8, the small-file reader and the file replacement.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "dos/homefiles.h"
#include "home_fixture.h"

using namespace zarvel::dos;

TEST(HomeFiles, HexLettersAndUtf8) {
  struct HexCase {
    const char *text;
    std::optional<uint32_t> value;
  } hex[] = {
      {"0", 0u},           {"DEADBEEF", 0xDEADBEEFu}, {"0xdeadbeef", 0xDEADBEEFu},
      {"1a2B", 0x1A2Bu},   {"", std::nullopt},        {"0x", std::nullopt},
      {"123456789", std::nullopt}, {"12 3", std::nullopt}, {"-1", std::nullopt},
      {"g", std::nullopt},
  };
  for (const HexCase &c : hex) EXPECT_EQ(ParseHex32(c.text), c.value) << c.text;

  struct LetterCase {
    const char *word;
    char first, letter;
  } letters[] = {
      {"e:", 'A', 'E'}, {"Z:", 'A', 'Z'}, {"A:", 'A', 'A'}, {"B:", 'C', 0}, {"c:", 'C', 'C'},
      {"E", 'A', 0},    {"EE:", 'A', 0},  {"1:", 'A', 0},   {"\xE4:", 'A', 0},
  };
  for (const LetterCase &c : letters)
    EXPECT_EQ(DriveLetterWord(c.word, c.first), c.letter) << c.word << " from " << c.first;

  struct Utf8Case {
    const char *text;
    bool valid;
  } utf8[] = {
      {"plain", true},           {"M\xC3\xBCller", true},   {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true}, {"M\xFCller", false},      {"\xC3", false},
      {"\xC0\xAF", false},        {"\xED\xA0\x80", false},   {"\xF4\x90\x80\x80", false},
      {"\x84\x94\x81", false},
  };
  for (const Utf8Case &c : utf8) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

class SmallFiles : public TempHome {};

TEST_F(SmallFiles, ReaderTakesOnlySmallRegularFiles) {
  WriteFile("small", "abc");
  WriteFile("big", std::string(5000, 'x'));
  ASSERT_EQ(mkfifo((home / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(home / "dir");
  std::filesystem::create_symlink(home / "small", home / "link");
  // A sparse file that claims 4 GB: refused by its size, never read.
  int fd = open((home / "sparse").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
  close(fd);

  struct Case {
    std::string file;
    ReadLimits limits;
    ReadStatus status;
    std::string text;
  } cases[] = {
      {"small", {}, ReadStatus::Ok, "abc"},
      {"missing", {}, ReadStatus::Missing, ""},
      {"fifo", {}, ReadStatus::NotRegular, ""},  // no writer: a blocking open would hang
      {"dir", {}, ReadStatus::NotRegular, ""},
      {"/dev/zero", {}, ReadStatus::NotRegular, ""},
      {"big", {.cap = 4096}, ReadStatus::TooLarge, ""},
      {"big", {.cap = 5000}, ReadStatus::Ok, std::string(5000, 'x')},
      {"big", {.cap = 4, .headOnly = true}, ReadStatus::Ok, "xxxx"},
      {"sparse", {.cap = 1 << 20}, ReadStatus::TooLarge, ""},
      {"link", {}, ReadStatus::Ok, "abc"},
      {"link", {.followLinks = false}, ReadStatus::NotRegular, ""},
  };
  for (const Case &c : cases) {
    std::filesystem::path p = c.file[0] == '/' ? std::filesystem::path(c.file) : home / c.file;
    std::string text = "old";
    EXPECT_EQ(ReadSmallFile(p, c.limits, text), c.status) << c.file;
    EXPECT_EQ(text, c.text) << c.file;
  }
}

TEST_F(SmallFiles, ReplaceNeverWritesThroughWhatItFinds) {
  WriteFile("victim", "precious");
  // The target is a hard link and a symbolic link to someone else's file:
  // both are replaced as names, the file behind stays as it was.
  ASSERT_EQ(link((home / "victim").c_str(), (home / "hard").c_str()), 0);
  std::filesystem::create_symlink(home / "victim", home / "soft");
  ASSERT_TRUE(ReplaceFile(home / "hard", "new"));
  ASSERT_TRUE(ReplaceFile(home / "soft", "newer"));
  std::string text;
  ASSERT_EQ(ReadSmallFile(home / "victim", {}, text), ReadStatus::Ok);
  EXPECT_EQ(text, "precious");
  ASSERT_EQ(ReadSmallFile(home / "hard", {}, text), ReadStatus::Ok);
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(std::filesystem::is_symlink(home / "soft"));

  // The old file's permissions stay; nothing is left beside it.
  ASSERT_EQ(chmod((home / "hard").c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFile(home / "hard", "again"));
  struct stat st {};
  ASSERT_EQ(stat((home / "hard").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto &e : std::filesystem::directory_iterator(home))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

  // A directory that cannot take the new file: false, the target unchanged.
  EXPECT_FALSE(ReplaceFile(home / "nodir" / "x", "y"));
}

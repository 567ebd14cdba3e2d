// Drops from a file manager that the program refuses and says why: a
// folder on a file system no drive of the map stands for, a folder whose
// name code page 850 cannot hold, one below no drive, and one whose drive
// path would be too long. Nothing reaches the window's drop,
// the file manager is answered "not done", and one message tells the user.
#include "codepage_scope.h"
#include "drg_fixture.h"

// After the fixture: the system's headers define a CTIME of their own.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace pmtest;
using namespace drgtest;

namespace {

namespace fs = std::filesystem;

class RefusedDrop : public DrgTest {
 protected:
  void SetUp() override {
    DrgTest::SetUp();
    MakeFrame(&target_, 100, 100, 300, 200);
    PmtProcessMessages();
    ClearRecord();
  }
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    DrgTest::TearDown();
  }

  // Drops `paths` when a message box is to tell why some are refused;
  // returns its text (it is closed again at once). `done` is the answer
  // given to the file manager.
  std::string DropAndRead(const std::vector<std::string> &paths, bool &done) {
    std::string told = "(no message box)";
    PmtOnNextModal([&told](HWND box) {
      told.clear();
      for (HWND c = WinQueryWindow(box, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
        if (PmtText(c).size() > told.size()) told = PmtText(c);
      PmtClick(WinWindowFromID(box, MBID_OK));
    });
    dropped_.clear();
    done = DrgtDropFiles(target_, 20, 20, paths, DRGT_NONE);
    PmtWaitUntil([&] { return told != "(no message box)"; }, 5000);
    return told;
  }

  std::string mounted_;
};

}  // namespace

// A stick mounted inside C:'s root that no line of the map names: not C:.
TEST_F(RefusedDrop, AFolderOnAnotherFileSystemThanItsDriveRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting tmpfs needs root";
  fs::path stick = root_ / "media" / "STICKA";
  fs::create_directories(stick);
  if (mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mount of tmpfs: " << std::strerror(errno);
  mounted_ = stick.string();
  fs::create_directories(stick / "MUSIC");

  bool done = true;
  std::string told = DropAndRead({(stick / "MUSIC").string()}, done);
  EXPECT_FALSE(done);
  EXPECT_TRUE(dropped_.empty()) << dropped_[0].container << dropped_[0].source;
  EXPECT_NE(told.find((stick / "MUSIC").string()), std::string::npos) << told;
  EXPECT_NE(told.find("no drive"), std::string::npos) << told;

  // Mapped, it is that drive's.
  std::ofstream(fs::path(home_) / "drives", std::ios::app) << "F:  removable  " << stick.string() << "\n";
  dropped_.clear();
  EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, {(stick / "MUSIC").string()}, DRGT_NONE));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"F:\\", "MUSIC", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}));
}

// A name code page 850 lacks: refused with a message naming the folder;
// beside a good folder, the good one is dropped and the other told.
TEST_F(RefusedDrop, AFolderWhoseNameCodePage850CannotHold) {
  fs::create_directories(root_ / "data" / "Фото");
  bool done = true;
  std::string told = DropAndRead({(root_ / "data" / "Фото").string()}, done);
  EXPECT_FALSE(done);
  EXPECT_TRUE(dropped_.empty());
  EXPECT_NE(told.find((root_ / "data").string() + "/????"), std::string::npos) << told;
  EXPECT_NE(told.find("code page 850"), std::string::npos) << told;

  std::string both = DropAndRead({(root_ / "data" / "Фото").string(), (root_ / "data" / "sub").string()}, done);
  EXPECT_TRUE(done);
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"C:\\data\\", "sub", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}));
  EXPECT_NE(both.find("????"), std::string::npos) << both;
}

// In 1208 a name of any script is a drive path's name: nothing to tell.
// What is still told is a path too long, in bytes.
TEST_F(RefusedDrop, In1208OnlyAPathTooLongIsTold) {
  InCodepage in(1208);
  fs::create_directories(root_ / "data" / "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE");
  dropped_.clear();
  EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, {(root_ / "data" / "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE").string()},
                            DRGT_NONE));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"C:\\data\\", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", DC_CONTAINER,
                                              DO_COPYABLE | DO_MOVEABLE}}));

  // 302 bytes as a drive path, though only 202 characters.
  fs::path deep = root_;
  for (int i = 0; i < 100; i++) deep /= "\xD0\xA4";
  fs::create_directories(deep);
  bool done = true;
  std::string told = DropAndRead({deep.string()}, done);
  EXPECT_FALSE(done);
  EXPECT_TRUE(dropped_.empty());
  EXPECT_NE(told.find("longer than 259 bytes"), std::string::npos) << told;
}

// A folder below no drive of the map, and one whose drive path would be
// too long: refused, and the message names the folder and why.
TEST_F(RefusedDrop, AFolderBelowNoDriveOrWithAPathTooLong) {
  fs::path outside = fs::path(home_) / "outside" / "MUSIC";
  fs::create_directories(outside);
  fs::path deep = root_;
  for (int i = 0; i < 6; i++) deep /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(deep);
  struct Case {
    fs::path folder;
    const char *why;
  } cases[] = {{outside, "below no drive"}, {deep, "longer than 259"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder.string());
    bool done = true;
    std::string told = DropAndRead({c.folder.string()}, done);
    EXPECT_FALSE(done);
    EXPECT_TRUE(dropped_.empty());
    EXPECT_NE(told.find(c.folder.string()), std::string::npos) << told;
    EXPECT_NE(told.find(c.why), std::string::npos) << told;
  }
}

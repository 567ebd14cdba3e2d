// Drops of files from a file manager: host paths become drag items of drive
// paths, or no item at all; a drop without items never reaches the window.
#include <filesystem>
#include <fstream>

#include "codepage_scope.h"
#include "drg_fixture.h"

using namespace pmtest;
using namespace drgtest;

namespace {

class FileDropTest : public DrgTest {
 protected:
  void SetUp() override {
    DrgTest::SetUp();
    MakeFrame(&target_, 100, 100, 300, 200);
    PmtProcessMessages();
    ClearRecord();
  }
  std::string Host(const std::string &rel) { return (root_ / rel).string(); }
};

TEST_F(FileDropTest, PathsBecomeItemsOfTheirDrive) {
  namespace fs = std::filesystem;
  const std::string e = (fs::path(home_) / "media" / "CD1").string();
  struct Case {
    std::string path;
    std::vector<SeenItem> items;
  };
  const Case cases[] = {
      {Host("data"), {{"C:\\", "data", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}},
      {Host("data/f.txt"), {{"C:\\data\\", "f.txt", 0, DO_COPYABLE | DO_MOVEABLE}}},
      {Host("data/sub/"), {{"C:\\data\\", "sub", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}},
      // D:'s root lies inside C:'s: the longer root wins.
      {Host("deep/x"), {{"D:\\", "x", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}},
      {e + "/DATA", {{"E:\\", "DATA", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}},
      // A drive's root is the drive object.
      {e, {{"", "Drive E", 0, DO_COPYABLE | DO_MOVEABLE}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    dropped_.clear();
    bool entered = false;
    EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, {c.path}, DRGT_NONE, &entered));
    EXPECT_TRUE(entered);
    EXPECT_EQ(dropped_, c.items);
  }
}

TEST_F(FileDropTest, RefusedPathsMakeNoItem) {
  namespace fs = std::filesystem;
  fs::create_directories(root_ / "bad?name" / "inner");
  fs::create_directories(root_ / "pipe|dir");
  std::ofstream(root_ / "data" / "star*.txt") << "x";
  // C:\ and names of 63, 63, 63 and 62 with their backslashes: 257
  // characters; with "\z" 259 fit, with "\zz" 260 do not.
  fs::path longDir = root_;
  for (int i = 0; i < 4; i++) longDir /= std::string(i < 3 ? 63 : 62, char('a' + i));
  fs::create_directories(longDir / "z");
  fs::create_directories(longDir / "zz");

  const std::string outside = (fs::path(home_) / "slots").string();
  // Names no OS/2 name can be, and what is not there: left out without a
  // word. Below no drive, or too long for a drive path: left out, and a
  // message says why.
  const std::vector<std::string> silent = {Host("bad?name"), Host("bad?name/inner"), Host("pipe|dir"),
                                           Host("data/star*.txt"), Host("data/missing")};
  const std::vector<std::string> told = {outside, (longDir / "zz").string()};
  // Drops `paths`; true when a message box came and was closed.
  auto drop = [&](const std::vector<std::string> &paths, bool expectBox, bool &entered) {
    bool box = false;
    if (expectBox)
      PmtOnNextModal([&box](HWND b) {
        box = true;
        PmtClick(WinWindowFromID(b, MBID_OK));
      });
    bool done = DrgtDropFiles(target_, 20, 20, paths, DRGT_NONE, &entered);
    if (expectBox) {
      EXPECT_TRUE(PmtWaitUntil([&] { return box; }, 5000)) << "a message says why";
    }
    return done;
  };
  for (const std::string &p : silent) {
    SCOPED_TRACE(p);
    bool entered = true;
    EXPECT_FALSE(drop({p}, false, entered));
    EXPECT_FALSE(entered);
  }
  for (const std::string &p : told) {  // taken by the window only to say why at the drop
    SCOPED_TRACE(p);
    bool entered = false;
    EXPECT_FALSE(drop({p}, true, entered));
  }
  EXPECT_TRUE(DragMessages(target_).empty());  // the window never heard of them

  // Among acceptable paths the refused ones are left out; 259 characters fit.
  dropped_.clear();
  std::vector<std::string> mixed = silent;
  mixed.insert(mixed.end(), told.begin(), told.end());
  mixed.push_back((longDir / "z").string());
  mixed.push_back(Host("data"));
  bool entered = false;
  EXPECT_TRUE(drop(mixed, true, entered));
  ASSERT_EQ(dropped_.size(), 2u);
  EXPECT_EQ(dropped_[0].container.size() + dropped_[0].source.size(), 259u);
  EXPECT_EQ(dropped_[1].source, "data");
}

// In 1208 a folder of any script becomes an item of its drive path, its
// name as the host spells it (a decomposed name stays decomposed); the 259
// bytes of a drive path are bytes.
TEST_F(FileDropTest, In1208NamesOfEveryScriptBecomeItems) {
  namespace fs = std::filesystem;
  InCodepage in(1208);
  const std::string foto = "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", ongaku = "\xE9\x9F\xB3\xE6\xA5\xBD",
                    greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
                    deseret = "\xF0\x90\x90\x80", cafe = "Caf\xC3\xA9", naive = "Nai\xCC\x88ve";
  for (const std::string &name : {foto, ongaku, greek, deseret, cafe, naive})
    fs::create_directories(root_ / "world" / name / "inner");
  const USHORT ops = DO_COPYABLE | DO_MOVEABLE;
  struct Case {
    std::string path;
    SeenItem item;
  } cases[] = {
      {Host("world/" + foto), {"C:\\world\\", foto, DC_CONTAINER, ops}},
      {Host("world/" + ongaku), {"C:\\world\\", ongaku, DC_CONTAINER, ops}},
      {Host("world/" + greek), {"C:\\world\\", greek, DC_CONTAINER, ops}},
      {Host("world/" + deseret), {"C:\\world\\", deseret, DC_CONTAINER, ops}},
      {Host("world/" + cafe), {"C:\\world\\", cafe, DC_CONTAINER, ops}},
      {Host("world/" + naive), {"C:\\world\\", naive, DC_CONTAINER, ops}},
      {Host("world/" + foto + "/inner"), {"C:\\world\\" + foto + "\\", "inner", DC_CONTAINER, ops}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    dropped_.clear();
    EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, {c.path}, DRGT_NONE));
    EXPECT_EQ(dropped_, std::vector<SeenItem>{c.item});
  }

  // C:\ and 127 two-byte characters: 257 bytes; with "\a" 259 fit, with
  // "\aФ" 261 do not.
  std::string cyrillic;
  for (int i = 0; i < 127; i++) cyrillic += "\xD0\xA4";
  fs::create_directories(root_ / cyrillic / "a");
  fs::create_directories(root_ / cyrillic / "a\xD0\xA4");
  dropped_.clear();
  EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, {(root_ / cyrillic / "a").string()}, DRGT_NONE));
  ASSERT_EQ(dropped_.size(), 1u);
  EXPECT_EQ(dropped_[0].container.size() + dropped_[0].source.size(), 259u);
  EXPECT_EQ(dropped_[0].container, "C:\\" + cyrillic + "\\");
  bool box = false;
  PmtOnNextModal([&box](HWND b) {
    box = true;
    PmtClick(WinWindowFromID(b, MBID_OK));
  });
  dropped_.clear();
  EXPECT_FALSE(DrgtDropFiles(target_, 20, 20, {(root_ / cyrillic / "a\xD0\xA4").string()}, DRGT_NONE));
  EXPECT_TRUE(PmtWaitUntil([&] { return box; }, 5000)) << "a message says why";
  EXPECT_TRUE(dropped_.empty());
}

TEST_F(FileDropTest, KeysVerdictAndMessages) {
  struct Case {
    DrgtKeys keys;
    USHORT op;
  };
  for (const Case &c : {Case{DRGT_NONE, DO_DEFAULT}, Case{DRGT_CTRL, DO_COPY}, Case{DRGT_SHIFT, DO_MOVE},
                        Case{DRGT_CTRLSHIFT, DO_LINK}})
    for (USHORT verdict : {DOR_DROP, DOR_NODROPOP, DOR_NEVERDROP}) {
      SCOPED_TRACE(testing::Message() << "keys " << c.keys << " verdict " << verdict);
      verdict_ = verdict;
      ops_.clear();
      ClearRecord();
      EXPECT_EQ(DrgtDropFiles(target_, 20, 20, {Host("data")}, c.keys), verdict == DOR_DROP);
      auto msgs = DragMessages(target_);
      // Entry and move ask twice, the drop a third time (never after
      // DOR_NEVERDROP).
      size_t asks = verdict == DOR_NEVERDROP ? 1 : 3;
      ASSERT_EQ(msgs.size(), asks + 1);
      for (size_t i = 0; i < asks; i++) EXPECT_EQ(msgs[i].msg, ULONG(DM_DRAGOVER));
      EXPECT_EQ(msgs.back().msg, verdict == DOR_DROP ? ULONG(DM_DROP) : ULONG(DM_DRAGLEAVE));
      EXPECT_EQ(ops_, std::vector<USHORT>(asks, c.op));
    }
}

TEST_F(FileDropTest, AThousandPathsAtOnce) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; i++) {
    fs::path p = root_ / "many" / ("d" + std::to_string(i));
    fs::create_directories(p);
    paths.push_back(p.string());
  }
  EXPECT_TRUE(DrgtDropFiles(target_, 20, 20, paths, DRGT_NONE));
  ASSERT_EQ(dropped_.size(), 1000u);
  EXPECT_EQ(dropped_[0], (SeenItem{"C:\\many\\", "d0", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}));
  EXPECT_EQ(dropped_[999].source, "d999");
}

}  // namespace

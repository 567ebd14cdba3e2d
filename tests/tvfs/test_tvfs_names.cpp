// Names in any script through the commands, in code page 1208: a source is
// found, linked and unlinked by any spelling that compares equal (another
// case, the composed or decomposed form), in either mode.
#include "codepage_scope.h"
#include "union_fixture.h"

namespace {

class Names1208 : public UnionDrive, public ::testing::WithParamInterface<const char *> {
 protected:
  InCodepage cp_{1208};  // made before SetUp, gone after TearDown

  void SetUp() override {
    UnionDrive::SetUp();
    WriteFile("media/CD1/Фото/снимок.jpg", "photo");
    WriteFile("media/CD1/Ελληνικά/α.txt", "alpha");
    WriteFile("media/CD1/音楽/曲.mp3", "song");
    WriteFile("media/CD1/\xF0\x90\x90\x80/x", "deseret");  // a letter of 4 bytes
    WriteFile("media/CD1/Cafe\xCC\x81/menu", "menu");       // decomposed, as some systems store it
    sources = TreeSnapshot(home / "media");
    std::string why;
    if (!MountIn(GetParam(), why)) GTEST_SKIP() << why;
  }
};

TEST_P(Names1208, LinkAndUnlinkByAnySpellingOfTheSource) {
  struct Case {
    std::string dir, linkAs, unlinkAs, file, text;
    std::string spelt;  // the directory of the drive in another spelling
  } cases[] = {
      {"Фото", "E:\\Фото", "E:\\фОТО", "снимок.jpg", "photo", "ФОТО"},
      {"Греция", "E:\\ΕΛΛΗΝΙΚΆ", "e:\\ελληνικά", "α.txt", "alpha", "греция"},
      {"音楽", "E:\\音楽", "E:\\音楽", "曲.mp3", "song", "音楽"},
      // small, then capital
      {"four", "E:\\\xF0\x90\x90\xA8", "E:\\\xF0\x90\x90\x80", "x", "deseret", "FOUR"},
      // composed, then decomposed
      {"Café", "E:\\Café", "E:\\CAFE\xCC\x81", "menu", "menu", "cafe\xCC\x81"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.linkAs);
    ASSERT_EQ(Run({"tvlink", "T:\\" + c.dir, c.linkAs}), 0);
    EXPECT_EQ(ReadText(T(c.dir + "/" + c.file)), c.text);
    // A union finds a name in any spelling that compares equal, as it lists it.
    if (std::string(GetParam()) == "fuse") {
      EXPECT_EQ(UnionView(T(c.spelt)), UnionView(T(c.dir)));
    }
    EXPECT_EQ(Run({"tvulink", "T:\\" + c.dir, c.unlinkAs}), 0);
    EXPECT_FALSE(fs::exists(T(c.dir + "/" + c.file)));
  }
  // TVFS directories of any script, found again in another case.
  ASSERT_EQ(Run({"tvlink", "T:\\Музыка\\音楽", "E:\\音楽"}), 0);
  EXPECT_EQ(ReadText(T("Музыка/音楽/曲.mp3")), "song");
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\МУЗЫКА\\音楽", "*"}), 0);
  EXPECT_FALSE(fs::exists(T("Музыка/音楽")));
  // What a name that is not UTF-8 cannot name.
  EXPECT_EQ(Run({"tvlink", "T:\\x", "E:\\Caf\x82"}), 123);
}

// Nothing is made in place of a directory a link brings, by any spelling.
TEST_P(Names1208, NothingIsMadeInPlaceOfALinkedDirectoryOfAnyScript) {
  WriteFile("media/CD1/Фото/Альбом/a", "a");
  sources = TreeSnapshot(home / "media");
  ASSERT_EQ(Run({"tvlink", "T:\\Фото", "E:\\Фото"}), 0);
  std::string before = UnionView(T());
  EXPECT_EQ(Run({"tvlink", "T:\\Фото\\АЛЬБОМ", "E:\\音楽"}), 5);
  EXPECT_EQ(Run({"tvlink", "T:\\ФОТО\\альбом\\new", "E:\\音楽"}), 5);
  EXPECT_EQ(UnionView(T()), before);
}

// A path of multibyte characters is held to the same byte limits as any.
TEST_P(Names1208, LimitsAreInBytes) {
  std::string longName;
  while (longName.size() + 2 <= 255) longName += "Ж";  // 254 bytes, 127 characters
  WriteFile("media/CD1/" + longName + "/f", "long");
  sources = TreeSnapshot(home / "media");
  ASSERT_EQ(Run({"tvlink", "T:\\l", "E:\\" + longName}), 0);
  EXPECT_EQ(ReadText(T("l/f")), "long");
  EXPECT_EQ(Run({"tvlink", "T:\\" + longName + "Ж", "E:\\" + longName}), 206);
}

INSTANTIATE_TEST_SUITE_P(Mode, Names1208, ::testing::Values("links", "fuse"));

}  // namespace

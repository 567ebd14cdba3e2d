// The link and unlink commands: the words each tool receives, quoting of
// blanks, the unregistered directory, the caller's letter case and the
// result of a tool that cannot start.
#include "fixture.h"

namespace {

class LinkCommands : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  void SetUp() override {
    world.FailTool("tvlink", 9);
    world.FailTool("tvulink", 8);
  }
};

TEST_F(LinkCommands, LinkVectors) {
  struct Case { const char *dir, *link, *param, *logged; } cases[] = {
      {"\\cd", "E:\\DATA", "-r ", "tvlink [-r] [T:\\cd] [E:\\DATA]"},
      {"\\cd", "E:\\DATA", "", "tvlink [T:\\cd] [E:\\DATA]"},
      {"\\my cd", "E:\\MY DATA", "-rw -x -#2", "tvlink [-rw] [-x] [-#2] [T:\\my cd] [E:\\MY DATA]"},
      {"\\Mixed", "e:\\x", "", "tvlink [T:\\Mixed] [e:\\x]"},
  };
  for (const Case &c : cases) {
    CHAR dir[260], link[260], param[32];
    strcpy(dir, c.dir);
    strcpy(link, c.link);
    strcpy(param, c.param);
    EXPECT_EQ(TVFSLinkDir('T', dir, link, param), 9u);
    EXPECT_EQ(world.TakeLog(), std::vector<std::string>{c.logged});
    std::string full = std::string("T:") + c.dir;
    std::string quoted = strchr(full.c_str(), ' ') ? "\"" + full + "\"" : full;
    EXPECT_EQ(std::string(szFullPath), quoted);
    std::string l = c.link;
    EXPECT_EQ(std::string(szLinkPath), strchr(c.link, ' ') ? "\"" + l + "\"" : l);
  }
}

TEST_F(LinkCommands, UnlinkOnlyRegisteredDirectoriesInTheCallersCase) {
  CHAR reg[] = "\\CD";
  InsertTVFSDir('T', reg, FALSE, 4);
  CHAR mixed[] = "\\Cd";
  EXPECT_EQ(TVFSUnlinkDir('T', mixed), 8u);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\Cd] [*]"});
  EXPECT_STREQ(mixed, "\\cd") << "the registry lower-cased the caller's text";

  CHAR elsewhere[] = "\\cd";
  EXPECT_EQ(TVFSUnlinkDir('U', elsewhere), 255u);
  EXPECT_TRUE(world.TakeLog().empty()) << "no tool for an unregistered directory";

  CHAR blank[] = "\\my cd";
  InsertTVFSDir('T', blank, FALSE, 4);
  TVFSUnlinkDir('T', blank);
  EXPECT_EQ(world.TakeLog(), std::vector<std::string>{"tvulink [-d] [T:\\my cd] [*]"});
  EXPECT_STREQ(szFullPath, "\"T:\\my cd\"");
}

TEST_F(LinkCommands, ToolThatCannotStart) {
  std::string path = getenv("PATH");
  setenv("PATH", (world.home / "c").c_str(), 1);
  CHAR dir[] = "\\cd", link[] = "E:\\DATA", param[] = "";
  EXPECT_EQ(TVFSLinkDir('T', dir, link, param), 4294967295u);
  setenv("PATH", path.c_str(), 1);
}

// The program's texts are code page 850; the tools read UTF-8. A path with
// accented letters reaches the real tools as the program means it, also a
// byte pair that happens to read as UTF-8 too ("\xC3\xA4" is "├ñ", not "ä").
TEST(LinkCommandsThroughTheTools, AccentedPathsArriveAsMeant) {
  World world;
  ProgramState state;
  world.MakeMedium("CD1", "11111111");
  fs::create_directories(world.home / "media/CD1/D\xC3\x84TEN");  // DÄTEN on the host
  std::ofstream(world.home / "media/CD1/D\xC3\x84TEN/f\xC3\xBCr") << "x";
  world.Insert('E', "CD1");
  ASSERT_EQ(world.Tool("tvmount T:"), 0);

  CHAR dir[] = "\\\x9A" "ber", link[] = "E:\\D\x8E" "TEN", param[] = "";
  EXPECT_EQ(TVFSLinkDir('T', dir, link, param), 0u);
  fs::path root = world.TvfsRoot('T');
  EXPECT_TRUE(fs::is_symlink(root / "\xC3\x9C" "ber" / "f\xC3\xBCr"));

  CHAR pair[] = "\\\xC3\xA4";
  EXPECT_EQ(TVFSLinkDir('T', pair, link, param), 0u);
  EXPECT_TRUE(fs::is_directory(root / "\xE2\x94\x9C\xC3\xB1"));
  EXPECT_FALSE(fs::exists(root / "\xC3\xA4"));
  world.Tool("tvumount T:");
}

}  // namespace

// OK in the TVFS-Directory dialog without a change keeps the record's
// directory, also where the directory does not exist on the TVFS drive:
// its medium is out, or it was just typed into the record's cell and is
// not linked yet.
#include "links_fixture.h"

namespace {

using links_test::Links;

TEST_F(Links, OkWithoutAChangeKeepsTheDirectory) {
  struct Case {
    const char *what;
    std::function<void()> before;  // with the record's directory set to \cd
  } cases[] = {
      {"the medium out: the directory went with its link",
       [&] {
         Pass();
         ASSERT_EQ(TvfsLinks(), (std::vector<std::string>{"cd/CD1.txt"}));
         world.Eject('E');
         Pass();
         ASSERT_FALSE(fs::exists(world.TvfsRoot('T') / "cd"));
       }},
      {"right after the directory was typed into the cell", [] {}},
  };
  Start();
  ASSERT_TRUE(WptStartDesktop());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    world.Insert('E', "CD1");
    Drop("E:\\DATA");
    PmtProcessMessages();
    EditCell(0, 1, "\\cd");
    c.before();
    DialogOk(0, [](HWND) {});
    PCNRITEM r = Program::Records(page).at(0);
    EXPECT_STREQ(r->szTVFSDir, "\\cd");
    EXPECT_EQ(LinkEntries(r), 1u);
    world.Insert('E', "CD1");
    Pass();
    EXPECT_EQ(TvfsLinks(), (std::vector<std::string>{"cd/CD1.txt"})) << "the record links again";
    Shred(0);
    EXPECT_TRUE(Program::Records(page).empty());
  }
  WptStopDesktop();
}

}  // namespace

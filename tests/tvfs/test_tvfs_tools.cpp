// The TVFS commands as the program runs them: exit codes, the union of
// links, the options, and what the tools never touch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "dos/dos.h"
#include "home_fixture.h"

namespace {

using Words = std::vector<std::string>;

class TvfsTools : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\n");
    WriteFile("media/CD1/DATA/a.txt", "a1");
    WriteFile("media/CD1/DATA/both", "from CD1");
    WriteFile("media/CD1/DATA/sub/inner", "i");
    WriteFile("media/CD1/MY DATA/blank file", "b");
    WriteFile("media/CD2/DATA/both", "from CD2");
    WriteFile("media/CD2/DATA/d.txt", "d2");
    WriteFile("media/CD2/DATA/sub2/x", "x");
    WriteFile("media/CD1.vol", "serial=11111111\n");
    WriteFile("media/CD2.vol", "serial=22222222\n");
    WriteFile("media/CD1/afile", "");
    WriteFile("d/X/plain", "p");
    Insert('E', "CD1");
    Insert('F', "CD2");
    sources = TreeSnapshot(home / "media") + TreeSnapshot(home / "d");
  }
  void TearDown() override {
    // Whatever a test did, the sources are byte for byte what they were.
    EXPECT_EQ(TreeSnapshot(home / "media") + TreeSnapshot(home / "d"), sources);
    TempHome::TearDown();
  }

  int Run(const Words &words) { return RunTool(words).code; }
  static std::string Repeat(const std::string &s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  }
  std::filesystem::path T(const std::string &rel = "") { return home / "tvfs/T" / rel; }
  // Where the entry of the TVFS drive points; "" when it is no link.
  std::string Target(const std::string &rel) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink(T(rel), ec);
    return ec ? "" : p.lexically_relative(home / "media").string();
  }
  bool Exists(const std::filesystem::path &p) {
    return std::filesystem::exists(std::filesystem::symlink_status(p));
  }

  std::string sources;
};

}  // namespace

TEST_F(TvfsTools, MountAndUnmountExitCodes) {
  struct Case {
    Words words;
    int code;
  } cases[] = {
      {{"tvmount", "T:"}, 0},
      {{"tvmount", "T:"}, 85},
      {{"tvmount", "-c", "u:"}, 0},  // options before or after, either case
      {{"tvmount", "D:"}, 15},       // a drive of the map
      {{"tvmount", "B:"}, 15},       // not C to Z
      {{"tvmount", "TT"}, 15},
      {{"tvmount"}, 87},
      {{"tvmount", "V:", "W:"}, 87},
      {{"tvmount", "-z", "V:"}, 87},
      {{"tvumount", "U:", "-f"}, 0},
      {{"tvumount", "U:"}, 15},
      {{"tvumount", "E:"}, 15},
      {{"tvumount"}, 87},
      {{"tvumount", "-q", "T:"}, 87},
  };
  for (const Case &c : cases) {
    ToolResult r = RunTool(c.words);
    EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.words);
    if (c.code == 87) {
      EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(Exists(T()));
  EXPECT_FALSE(Exists(home / "tvfs/U"));
}

TEST_F(TvfsTools, MountedDriveIsTvfsToTheFileSystemCalls) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  BYTE buf[792];
  ULONG len = sizeof buf;
  ASSERT_EQ(DosQueryFSAttach("T:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            NO_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(buf) + 8 + 3, "TVFS");
  FSINFO a, b;
  ASSERT_EQ(DosQueryFSInfo(20, FSIL_VOLSER, &a, sizeof a), NO_ERROR);
  ASSERT_EQ(DosQueryFSInfo(20, FSIL_VOLSER, &b, sizeof b), NO_ERROR);
  EXPECT_NE(a.ulVSN, 0u);
  EXPECT_EQ(a.ulVSN, b.ulVSN);
  BYTE param[2] = {0, 'T' - 'A'}, data = 0xFF;
  ULONG plen = 2, dlen = 1;
  ASSERT_EQ(DosDevIOCtl(static_cast<HFILE>(-1), IOCTL_DISK, DSK_BLOCKREMOVABLE, param, 2, &plen,
                        &data, 1, &dlen),
            NO_ERROR);
  EXPECT_EQ(data, 1);  // fixed
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_EQ(DosQueryFSAttach("T:", 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buf), &len),
            ERROR_INVALID_DRIVE);
}

TEST_F(TvfsTools, LinkAndUnlinkExitCodes) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  struct Case {
    Words words;
    int code;
  } cases[] = {
      {{"tvlink", "-q", "T:\\cd", "E:\\DATA"}, 87},
      {{"tvlink", "T:\\cd"}, 87},
      {{"tvlink", "T:\\cd", "E:\\DATA", "E:\\DATA"}, 87},
      {{"tvlink", "-#x", "T:\\cd", "E:\\DATA"}, 87},
      {{"tvlink", "U:\\cd", "E:\\DATA"}, 15},     // not a TVFS drive
      {{"tvlink", "E:\\cd", "E:\\DATA"}, 15},
      {{"tvlink", "T:\\cd", "E:\\NOPE"}, 3},      // no such source
      {{"tvlink", "T:\\cd", "Q:\\DATA"}, 3},      // no such drive
      {{"tvlink", "T:\\cd", "E:\\afile"}, 3},     // not a directory
      {{"tvlink", "T:\\a?b", "E:\\DATA"}, 123},
      {{"tvlink", "T:\\ ", "E:\\DATA"}, 123},       // blanks only
      {{"tvlink", "T:\\...", "E:\\DATA"}, 123},     // nothing left without its dots
      {{"tvlink", "T:\\cd\\ \\x", "E:\\DATA"}, 123},
      {{"tvlink", "T:\\cd", "E:\\ "}, 123},
      {{"tvulink", "-d", "T:\\ ", "*"}, 123},
      {{"tvlink", "T:\\cd", ""}, 87},            // not the root of C: by default
      {{"tvlink", "", "E:\\DATA"}, 87},
      {{"tvulink", "T:\\cd", ""}, 87},
      // 255 characters are a valid OS/2 name; in UTF-8 they are 510 bytes.
      {{"tvlink", "T:\\" + Repeat("\xC3\xA9", 255), "E:\\DATA"}, 206},
      {{"tvlink", "-r", "-c", "T:\\cd", "E:\\DATA", "-#2"}, 0},
      {{"tvulink", "T:\\cd", "E:\\DATA", "-#1"}, 2},  // wrong position
      {{"tvulink", "T:\\cd", "F:\\DATA"}, 2},
      {{"tvulink", "T:\\none", "E:\\DATA"}, 2},
      {{"tvulink", "-d", "T:\\none", "*"}, 0},
      {{"tvulink", "-x", "T:\\cd", "*"}, 87},
      {{"tvulink", "T:\\cd"}, 87},
      {{"tvulink", "U:\\cd", "*"}, 15},
      {{"tvulink", "-#2", "T:\\cd", "e:\\data"}, 0},  // the link made above
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.words), c.code) << ::testing::PrintToString(c.words);
  Eject('E');
  EXPECT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 3);  // no medium
}

TEST_F(TvfsTools, UnionFollowsPositionThenOrderOfLinking) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "-#5", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Target("cd/both"), "CD1/DATA/both");
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA", "-#1"}), 0);  // a lower position wins
  EXPECT_EQ(Target("cd/both"), "CD2/DATA/both");
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");
  EXPECT_EQ(Target("cd/d.txt"), "CD2/DATA/d.txt");
  EXPECT_EQ(Target("cd/sub"), "CD1/DATA/sub");
  EXPECT_EQ(Target("cd/sub2"), "CD2/DATA/sub2");

  // One unlinked while the other stays: its names come back from the other.
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "F:\\DATA", "-#1"}), 0);
  EXPECT_EQ(Target("cd/both"), "CD1/DATA/both");
  EXPECT_FALSE(Exists(T("cd/d.txt")));
  EXPECT_FALSE(Exists(T("cd/sub2")));
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");

  // The same position: the one linked first wins.
  ASSERT_EQ(Run({"tvmount", "U:"}), 0);
  ASSERT_EQ(Run({"tvlink", "U:\\x", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "U:\\x", "E:\\DATA"}), 0);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(home / "tvfs/U/x/both", ec), home / "media/CD2/DATA/both");
  std::ifstream in(home / "tvfs/U/x/a.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "a1");  // reading through the link
}

TEST_F(TvfsTools, RelinkingTheSameSourceReplacesItsLink) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "-x", "T:\\cd", "e:\\data"}), 0);
  EXPECT_FALSE(Exists(T("cd/sub")));  // now files only
  ASSERT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA"}), 2);  // there was only one
  EXPECT_TRUE(std::filesystem::is_empty(T("cd")));
}

TEST_F(TvfsTools, FilesOnlyLinksNoSubdirectories) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "-x", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");
  EXPECT_EQ(Target("cd/both"), "CD1/DATA/both");
  EXPECT_FALSE(Exists(T("cd/sub")));
}

TEST_F(TvfsTools, TvfsSourceOnlyWithT) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvmount", "U:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Run({"tvlink", "U:\\v", "T:\\cd"}), 5);
  EXPECT_FALSE(Exists(home / "tvfs/U/v"));
  // A fixed drive that reaches the TVFS directory is a TVFS source as well.
  WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\nH: fixed " +
           home.string() + "\n");
  EXPECT_EQ(Run({"tvlink", "U:\\v", "H:\\tvfs\\T\\cd"}), 5);
  ASSERT_EQ(Run({"tvlink", "-t", "U:\\v", "T:\\cd"}), 0);
  EXPECT_EQ(std::filesystem::read_symlink(home / "tvfs/U/v/a.txt"), home / "tvfs/T/cd/a.txt");
  // A source that holds the target would link the target into itself.
  EXPECT_EQ(Run({"tvlink", "-t", "T:\\cd\\deeper", "T:\\"}), 5);
  EXPECT_EQ(Run({"tvlink", "-t", "T:\\cd", "T:\\cd"}), 5);
  EXPECT_FALSE(Exists(T("cd/deeper")));
}

TEST_F(TvfsTools, MinusDRemovesOnlyDirectoriesTheToolsMade) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(DosCreateDir("T:\\plain", nullptr), NO_ERROR);
  ASSERT_EQ(Run({"tvlink", "T:\\plain", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\made\\deep", "F:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\kept", "F:\\DATA"}), 0);

  EXPECT_EQ(Run({"tvulink", "-d", "T:\\plain", "*"}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(T("plain")));
  EXPECT_TRUE(std::filesystem::is_empty(T("plain")));
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\made\\deep", "F:\\DATA"}), 0);
  EXPECT_FALSE(Exists(T("made/deep")));
  EXPECT_TRUE(Exists(T("made")));  // only \dir itself goes
  EXPECT_EQ(Run({"tvulink", "T:\\kept", "*"}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(T("kept")));  // without -d it stays

  // A directory a user put something into stays.
  ASSERT_EQ(Run({"tvlink", "T:\\busy", "F:\\DATA"}), 0);
  ASSERT_EQ(DosCreateDir("T:\\busy\\mine", nullptr), NO_ERROR);
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\busy", "*"}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(T("busy/mine")));
}

// A target is what OS/2 makes of it: without the backslash it is taken
// from the root, trailing dots and blanks are dropped; the link made under
// one spelling is the link of the other.
TEST_F(TvfsTools, TargetsNameWhatOs2Names) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:music", "E:\\DATA"}), 0);
  EXPECT_EQ(Target("music/a.txt"), "CD1/DATA/a.txt");
  EXPECT_EQ(Run({"tvulink", "T:\\MUSIC", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\trail. ", "E:\\DATA. "}), 0);
  EXPECT_EQ(Target("trail/a.txt"), "CD1/DATA/a.txt");
  EXPECT_FALSE(Exists(T("trail. ")));
  EXPECT_EQ(Run({"tvulink", "T:trail", "E:\\DATA"}), 0);
  EXPECT_FALSE(Exists(T("trail/a.txt")));
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\trail..", "*"}), 0);
  EXPECT_FALSE(Exists(T("trail")));
}

TEST_F(TvfsTools, NamesWithBlanksArriveAsOneWord) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "-r", "T:\\my cd", "E:\\MY DATA"}), 0);
  EXPECT_EQ(Target("my cd/blank file"), "CD1/MY DATA/blank file");
  EXPECT_EQ(Run({"tvulink", "T:\\my cd", "e:\\my data"}), 0);
  EXPECT_FALSE(Exists(T("my cd/blank file")));
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\MY CD", "*"}), 0);
  EXPECT_FALSE(Exists(T("my cd")));
}

TEST_F(TvfsTools, NeverTouchesWhatItDidNotCreate) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  std::filesystem::create_directories(T("cd"));
  std::ofstream(T("cd/BOTH")) << "mine";  // a plain entry: never linked over
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Target("cd/BOTH"), "");
  EXPECT_FALSE(Exists(T("cd/both")));
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");

  // A made link that someone pointed elsewhere is no longer the tools' own.
  std::filesystem::remove(T("cd/a.txt"));
  std::filesystem::create_symlink(home / "d/X/plain", T("cd/a.txt"));
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\cd", "*"}), 0);
  EXPECT_EQ(std::filesystem::read_symlink(T("cd/a.txt")), home / "d/X/plain");
  EXPECT_FALSE(Exists(T("cd/sub")));

  // Unmounting leaves the user's entries and plain directories.
  ASSERT_EQ(Run({"tvlink", "T:\\other", "F:\\DATA"}), 0);
  ASSERT_EQ(DosCreateDir("T:\\plain", nullptr), NO_ERROR);
  ASSERT_EQ(Run({"tvumount", "T:", "-f"}), 0);
  EXPECT_TRUE(Exists(T("cd/BOTH")));
  EXPECT_TRUE(Exists(T("cd/a.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(T("plain")));
  EXPECT_FALSE(Exists(T("other")));
  // Mounting again uses what is there.
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(T("plain")));
}

TEST_F(TvfsTools, NothingIsMadeThroughALink) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_EQ(Run({"tvlink", "T:\\cd\\sub\\new", "F:\\DATA"}), 5);
  EXPECT_EQ(DosCreateDir("T:\\cd\\sub\\new", nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDeleteDir("T:\\cd\\sub"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Exists(home / "media/CD1/DATA/sub/new"));

  // Reading through links works: the directory dialog's walk sees the
  // linked directory as a directory.
  HDIR h = HDIR_CREATE;
  FILEFINDBUF3 buf;
  ULONG count = 1;
  ASSERT_EQ(DosFindFirst("T:\\cd\\*.*", &h, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &buf, sizeof buf,
                         &count, FIL_STANDARD),
            NO_ERROR);
  std::vector<std::string> names = {buf.achName};
  while (DosFindNext(h, &buf, sizeof buf, &count) == NO_ERROR) names.push_back(buf.achName);
  DosFindClose(h);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "sub"}));
}

TEST_F(TvfsTools, UnmountRemovesEveryLinkAndEveryMadeDirectory) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\a\\b\\c", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:", "F:\\DATA"}), 0);  // into the root
  EXPECT_EQ(Target("d.txt"), "CD2/DATA/d.txt");
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(T()));
  EXPECT_FALSE(Exists(home / "tvfs/T.state"));
}

TEST_F(TvfsTools, MediactlChangesSimulatedSlots) {
  struct Case {
    Words words;
    int code;
  } cases[] = {
      {{"mediactl", "eject", "E:"}, 0},
      {{"mediactl", "eject", "E:"}, 0},            // already empty
      {{"mediactl", "insert", "E:", "CD2"}, 0},
      {{"mediactl", "insert", "D:", "CD1"}, 15},   // not a simulated drive
      {{"mediactl", "insert", "Q:", "CD1"}, 15},
      {{"mediactl", "insert", "F:", "NOPE"}, 2},   // no such medium
      {{"mediactl", "insert", "F:", "../CD1"}, 123},
      {{"mediactl", "insert", "F:", " CD1"}, 123},  // would read back as CD1
      {{"mediactl", "insert", "F:", "CD1 "}, 123},
      {{"mediactl", "insert", "E:"}, 87},
      {{"mediactl", "shake"}, 87},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.words), c.code) << ::testing::PrintToString(c.words);
  FSINFO info;
  ASSERT_EQ(DosQueryFSInfo(5, FSIL_VOLSER, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.ulVSN, 0x22222222u);
  ASSERT_EQ(DosQueryFSInfo(6, FSIL_VOLSER, &info, sizeof info), NO_ERROR);
  EXPECT_EQ(info.ulVSN, 0x22222222u);  // F: kept CD2
}

TEST_F(TvfsTools, FifosAndHugeFilesNeitherHangNorExhaust) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  // A FIFO where a slot, a medium's facts or the state's new file would be:
  // nothing may wait for a writer that never comes.
  std::filesystem::remove(home / "media/CD1.vol");
  std::filesystem::remove(home / "slots/F");
  for (const char *fifo : {"media/CD1.vol", "slots/F", "tvfs/T.state.new"})
    ASSERT_EQ(mkfifo((home / fifo).c_str(), 0600), 0) << fifo;
  constexpr int kHung = 60;
  EXPECT_EQ(RunTool({"tvlink", "T:\\cd", "E:\\DATA"}, kHung).code, 0);
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");
  EXPECT_EQ(RunTool({"tvlink", "T:\\f", "F:\\DATA"}, kHung).code, 3);  // no medium readable
  EXPECT_EQ(RunTool({"mediactl", "status"}, kHung).code, 0);

  // A sparse drive map of 4 GB: refused by its size, with a message; no
  // drive is mapped then.
  {
    std::ofstream(home / "drives.big");
    ASSERT_EQ(truncate((home / "drives.big").c_str(), off_t(4) << 30), 0);
    std::filesystem::rename(home / "drives.big", home / "drives");
  }
  ToolResult status = RunTool({"mediactl", "status"}, kHung);
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.err.find("too large"), std::string::npos) << status.err;
  EXPECT_EQ(RunTool({"tvlink", "T:\\x", "E:\\DATA"}, kHung).code, 3);

  std::filesystem::remove(home / "media/CD1.vol");
  WriteFile("media/CD1.vol", "serial=11111111\n");  // as the sources were
}

TEST_F(TvfsTools, CraftedStateAndPlantedFilesAreRefused) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);

  // A planted hard link where a predictable temporary would be: the file
  // behind it is never written.
  WriteFile("victim", "precious");
  ASSERT_EQ(link((home / "victim").c_str(), (home / "tvfs/T.state.new").c_str()), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd2", "F:\\DATA"}), 0);
  std::ifstream victim(home / "victim");
  std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious");

  // A made link recorded under a name that walks out of its directory.
  std::filesystem::create_symlink("/anything", home / "outside");
  std::string state;
  {
    std::ifstream in(home / "tvfs/T.state");
    state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(home / "tvfs/T.state", std::ios::app) << "made\tcd\t../../../outside\t/anything\n";
  EXPECT_EQ(Run({"tvulink", "-d", "T:\\cd", "*"}), 5);
  EXPECT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA"}), 5);
  EXPECT_TRUE(Exists(home / "outside"));
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");  // nothing removed
  std::ofstream(home / "tvfs/T.state", std::ios::trunc) << state;

  // tvfs/ itself a symbolic link: every tool refuses.
  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  std::filesystem::rename(home / "tvfs", home / "elsewhere");
  std::filesystem::create_symlink(home / "elsewhere", home / "tvfs");
  EXPECT_EQ(Run({"tvmount", "T:"}), 5);
  std::filesystem::create_directories(home / "elsewhere/U");
  std::ofstream(home / "elsewhere/U.state") << "zarvel-tvfs 1\nserial\t00000001\n";
  EXPECT_EQ(Run({"tvlink", "U:\\cd", "E:\\DATA"}), 5);
  EXPECT_EQ(Run({"tvumount", "U:"}), 5);
  EXPECT_TRUE(std::filesystem::is_empty(home / "elsewhere/U"));
  EXPECT_TRUE(Exists(home / "elsewhere/U.state"));
}

TEST_F(TvfsTools, UnmountKeepsWhatItCannotAccountFor) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);

  // A state that cannot be read: 5, and every link and the state stay.
  std::filesystem::rename(home / "tvfs/T.state", home / "saved.state");
  ASSERT_EQ(mkfifo((home / "tvfs/T.state").c_str(), 0600), 0);
  EXPECT_EQ(RunTool({"tvumount", "T:"}, 60).code, 15);  // no regular state: not mounted
  std::filesystem::remove(home / "tvfs/T.state");
  WriteFile("tvfs/T.state", "");
  ASSERT_EQ(truncate((home / "tvfs/T.state").c_str(), off_t(70) << 20), 0);  // beyond what is read
  EXPECT_EQ(Run({"tvumount", "T:"}), 5);
  EXPECT_TRUE(Exists(home / "tvfs/T.state"));
  EXPECT_EQ(Target("cd/a.txt"), "CD1/DATA/a.txt");
  std::filesystem::rename(home / "saved.state", home / "tvfs/T.state");

  // Directories are recorded before they are made: when the recording
  // fails, nothing is made that the state would not know.
  {
    FileSizeLimit noSave(1);
    EXPECT_EQ(Run({"tvlink", "T:\\new\\deep", "E:\\DATA"}), 5);
  }
  EXPECT_FALSE(Exists(T("new")));

  // A made directory that holds an entry of the user's cannot go: 5, the
  // drive stays mounted and knows it; once emptied, the next run ends it.
  ASSERT_EQ(Run({"tvlink", "T:\\made\\deep", "F:\\DATA"}), 0);
  ASSERT_EQ(DosCreateDir("T:\\made\\mine", nullptr), NO_ERROR);
  EXPECT_EQ(Run({"tvumount", "T:"}), 5);
  EXPECT_TRUE(Exists(home / "tvfs/T.state"));
  EXPECT_FALSE(Exists(T("cd/a.txt")));
  EXPECT_FALSE(Exists(T("made/deep")));
  EXPECT_TRUE(Exists(T("made/mine")));
  std::filesystem::remove(T("made/mine"));
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(T()));
  EXPECT_FALSE(Exists(home / "tvfs/T.state"));
}

TEST_F(TvfsTools, SourcesAroundTheTvfsTreeAreRefused) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\nP: fixed " +
           home.string() + "\n");
  // A medium's symbolic link that leads to ZARVEL_HOME, or to the root.
  std::filesystem::create_symlink(home, home / "media/CD1/home");
  std::filesystem::create_symlink("/", home / "media/CD1/root");
  struct Case {
    Words words;
    int code;
  } cases[] = {
      {{"tvlink", "T:\\b", "P:\\"}, 5},           // a drive whose folder holds ZARVEL_HOME
      {{"tvlink", "-t", "T:\\b", "P:\\"}, 5},     // -t allows TVFS sources, not this
      {{"tvlink", "T:\\b", "E:\\home"}, 5},       // through the medium's link
      {{"tvlink", "T:\\b", "E:\\root"}, 5},
      {{"tvlink", "T:\\a", "E:\\DATA"}, 0},
      {{"tvlink", "-t", "T:\\A\\y", "T:\\a"}, 5},  // the target inside the source, in another case
      {{"tvlink", "-t", "T:\\A", "t:\\a"}, 5},
      {{"tvlink", "T:\\c", "E:\\"}, 0},           // a source whose entries lead around: those stay out
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.words), c.code) << ::testing::PrintToString(c.words);
  EXPECT_FALSE(Exists(T("b")));
  EXPECT_FALSE(Exists(T("a/y")));
  EXPECT_EQ(Target("c/DATA"), "CD1/DATA");
  EXPECT_FALSE(Exists(T("c/home")));
  EXPECT_FALSE(Exists(T("c/root")));
  std::filesystem::remove(home / "media/CD1/home");
  std::filesystem::remove(home / "media/CD1/root");
}

TEST_F(TvfsTools, WordsAreUtf8Only) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  WriteFile("media/CD1/D\xC3\x84TEN/f\xC3\xBCr", "x");  // DÄTEN/für on the host
  struct Case {
    Words words;
    int code;
  } cases[] = {
      {{"tvlink", "T:\\\xC3\x9C" "ber", "E:\\D\xC3\x84TEN"}, 0},  // Über, DÄTEN in UTF-8
      {{"tvlink", "T:\\x", "E:\\D\x8E" "TEN"}, 123},                 // code page 850 bytes
      {{"tvlink", "T:\\\x9A" "ber", "E:\\DATA"}, 123},
      {{"tvlink", "T:\\\xE2\x82\xAC", "E:\\DATA"}, 123},          // valid UTF-8, not in code page 850
      {{"tvulink", "T:\\\x9A" "ber", "*"}, 123},
      {{"mediactl", "insert", "F:", "CD\xFF"}, 123},
  };
  for (const Case &c : cases) EXPECT_EQ(Run(c.words), c.code) << ::testing::PrintToString(c.words);
  EXPECT_EQ(Target("\xC3\x9C" "ber/f\xC3\xBCr"), "CD1/D\xC3\x84TEN/f\xC3\xBCr");
  EXPECT_FALSE(Exists(T("x")));
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\\xC3\xBC" "BER", "*"}), 0);  // über: any case
  EXPECT_FALSE(Exists(T("\xC3\x9C" "ber")));
  std::filesystem::remove_all(home / "media/CD1/D\xC3\x84TEN");
}

TEST_F(TvfsTools, TwoToolProcessesOnOneDriveAtOnce) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  // Two streams of runs on T: at the same time; each run reads, changes and
  // writes the one state of the drive. None may lose what the other did.
  constexpr int kRuns = 8;
  auto stream = [&](std::string prefix, std::string source, std::vector<int> *codes) {
    for (int i = 0; i < kRuns; ++i)
      codes->push_back(RunTool({"tvlink", "T:\\" + prefix + std::to_string(i), source}).code);
  };
  std::vector<int> a, b;
  std::thread ta(stream, "a", "E:\\DATA", &a), tb(stream, "b", "F:\\DATA", &b);
  ta.join();
  tb.join();
  EXPECT_EQ(a, std::vector<int>(kRuns, 0));
  EXPECT_EQ(b, std::vector<int>(kRuns, 0));
  // Every link is known to the state: each can be removed by name, and
  // what the tools made goes with the drive.
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(Target("a" + std::to_string(i) + "/a.txt"), "CD1/DATA/a.txt") << i;
    EXPECT_EQ(Target("b" + std::to_string(i) + "/d.txt"), "CD2/DATA/d.txt") << i;
    EXPECT_EQ(Run({"tvulink", "-d", "T:\\a" + std::to_string(i), "E:\\DATA"}), 0) << i;
  }
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(T()));
}

TEST_F(TvfsTools, AFailedStateSaveBetweenPlanAndActChangesNothing) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\cd", "E:\\DATA"}), 0);
  const std::string before = TreeSnapshot(home / "tvfs");
  {
    // The state is written before anything is acted on: when that write
    // fails, the run answers 5 and the drive is as it was.
    FileSizeLimit noSave(1);
    EXPECT_EQ(Run({"tvlink", "T:\\cd", "F:\\DATA", "-#0"}), 5);
    EXPECT_EQ(Run({"tvulink", "T:\\cd", "E:\\DATA"}), 5);
    EXPECT_EQ(Run({"tvulink", "-d", "T:\\cd", "*"}), 5);
  }
  EXPECT_EQ(TreeSnapshot(home / "tvfs"), before);  // no link, no state, no temporary changed
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\cd", "E:\\DATA"}), 0);
  EXPECT_FALSE(Exists(T("cd")));
}

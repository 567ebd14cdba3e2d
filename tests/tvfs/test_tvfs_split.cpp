// A drive's state as a drive file and one journal per directory: a run
// reads and writes only the journals of the directories it works on, a
// damaged journal stops only its own directory (and tvumount), and a state
// of the older whole form is read as it is and split by the next run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "home_fixture.h"
#include "tvstate.h"

using namespace zarvel::tvfs;
namespace fs = std::filesystem;

namespace {

// The state in one canonical text: links by sequence, made links by name.
// Sequences are counted per directory, so the next one is left out.
std::string Canonical(DriveState s) {
  s.nextSeq = 0;
  for (auto &[rel, d] : s.dirs) {
    std::sort(d.links.begin(), d.links.end(), [](const Link &a, const Link &b) { return a.seq < b.seq; });
    std::sort(d.madeLinks.begin(), d.madeLinks.end(), [](const MadeLink &a, const MadeLink &b) {
      return std::tie(a.name, a.target) < std::tie(b.name, b.target);
    });
  }
  return FormatState(s);
}

std::string Read(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TvfsSplit : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("E: removable sim\n");
    WriteFile("media/CD1/DATA/a.txt", "a");
    WriteFile("media/CD1/DATA/b.txt", "b");
    WriteFile("media/CD1/TOP", "t");
    WriteFile("media/CD1.vol", "serial=11111111\n");
    Insert('E', "CD1");
  }

  int Run(const std::vector<std::string> &words) { return RunTool(words).code; }
  fs::path StateFile() const { return home / "tvfs/T.state"; }
  fs::path Journals() const { return home / "tvfs/T.dirs"; }
  fs::path Journal(const std::string &rel) const { return Journals() / JournalName(rel); }
  bool Exists(const fs::path &p) const { return fs::exists(fs::symlink_status(p)); }

  // Every file of the drive's state: name -> bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out = {{"T.state", Read(StateFile())}};
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(Journals(), ec))
      out["T.dirs/" + e.path().filename().string()] = Read(e.path());
    return out;
  }

  DriveState State() {
    DriveState s;
    EXPECT_TRUE(LoadState(StateFile(), s)) << "the state does not read";
    return s;
  }
};

TEST_F(TvfsSplit, ARunWritesOnlyTheJournalsOfItsOwnDirectories) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\one", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\two", "E:\\DATA"}), 0);
  EXPECT_EQ(Read(StateFile()).rfind("zarvel-tvfs 2\n", 0), 0u);
  std::map<std::string, std::string> before = Files();
  ASSERT_EQ(before.size(), 3u);  // the drive file and two journals

  // Two directories made on the way: each recorded in its own journal.
  ASSERT_EQ(Run({"tvlink", "T:\\three\\deep", "E:\\DATA"}), 0);
  std::map<std::string, std::string> after = Files();
  for (const auto &[name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name << " was written";
  EXPECT_EQ(after.size(), 5u);
  EXPECT_TRUE(Exists(Journal("three")));
  EXPECT_TRUE(Exists(Journal("three/deep")));
  DriveState s = State();
  ASSERT_EQ(s.dirs.size(), 4u);
  EXPECT_TRUE(s.dirs.at("three").made);
  EXPECT_TRUE(s.dirs.at("three").links.empty());
  EXPECT_TRUE(s.dirs.at("three/deep").made);
  ASSERT_EQ(s.dirs.at("three/deep").links.size(), 1u);
  EXPECT_EQ(s.dirs.at("three/deep").madeLinks.size(), 2u);

  // Unlinked with -d: the directory and its journal go, nothing else.
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\three\\deep", "*"}), 0);
  EXPECT_FALSE(Exists(home / "tvfs/T/three/deep"));
  EXPECT_FALSE(Exists(Journal("three/deep")));
  after.erase("T.dirs/" + JournalName("three/deep"));
  EXPECT_EQ(Files(), after);

  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(Journals()));
  EXPECT_FALSE(Exists(StateFile()));
  EXPECT_FALSE(Exists(home / "tvfs/T"));
}

TEST_F(TvfsSplit, ADamagedJournalStopsOnlyItsOwnDirectoryAndIsNeverRepaired) {
  struct Case {
    const char *what;
    std::function<void(const fs::path &journal, const std::string &bytes)> damage;
  } cases[] = {
      {"a byte of its first batch changed",
       [](const fs::path &j, const std::string &bytes) {
         std::string b = bytes;
         b[b.find("\t1\n")] = ' ';
         std::ofstream(j, std::ios::trunc) << b;
       }},
      {"a line that leads outside appended",
       [](const fs::path &j, const std::string &) {
         std::ofstream(j, std::ios::app) << "made\tone\t../../../outside\t/anything\n";
       }},
      {"the whole batches of another directory's key",
       [](const fs::path &j, const std::string &) {
         DriveState other;
         other.dirs["elsewhere"].made = true;
         std::ofstream(j, std::ios::trunc) << FormatState(other, StateForm::Journal);
       }},
      {"a drive file in its place",
       [](const fs::path &j, const std::string &) {
         std::ofstream(j, std::ios::trunc) << FormatState(DriveState(), StateForm::Drive);
       }},
      {"a symbolic link to a sound copy",
       [this](const fs::path &j, const std::string &bytes) {
         std::ofstream(home / "copy", std::ios::trunc) << bytes;
         fs::remove(j);
         fs::create_symlink(home / "copy", j);
       }},
      {"a FIFO", [](const fs::path &j, const std::string &) {
         fs::remove(j);
         ASSERT_EQ(mkfifo(j.c_str(), 0600), 0);
       }},
  };
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\one", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\two", "E:\\DATA"}), 0);
  const fs::path journal = Journal("one");
  const std::string sound = Read(journal);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(journal, sound);
    const fs::file_type type = fs::symlink_status(journal).type();
    const std::string damaged = type == fs::file_type::regular ? Read(journal) : "";

    // Elsewhere the runs go on.
    EXPECT_EQ(Run({"tvulink", "T:\\two", "E:\\DATA"}), 0);
    EXPECT_EQ(Run({"tvlink", "T:\\two", "E:\\DATA"}), 0);
    EXPECT_EQ(Run({"tvlink", "T:\\new", "E:\\DATA"}), 0);
    EXPECT_EQ(Run({"tvulink", "-d", "T:\\new", "*"}), 0);
    // In its own directory nothing is done, nor by tvumount.
    EXPECT_EQ(Run({"tvlink", "T:\\one", "E:\\"}), 5);
    EXPECT_EQ(Run({"tvulink", "-d", "T:\\one", "*"}), 5);
    EXPECT_EQ(Run({"tvumount", "T:"}), 5);
    EXPECT_TRUE(Exists(home / "tvfs/T/one/a.txt"));
    EXPECT_FALSE(Exists(home / "tvfs/T/one/TOP"));
    DriveState s;
    EXPECT_FALSE(LoadState(StateFile(), s));
    // The damaged journal is as it was left.
    EXPECT_EQ(fs::symlink_status(journal).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_EQ(Read(journal), damaged);
    }

    fs::remove(journal);
    std::ofstream(journal) << sound;
  }
  EXPECT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(home / "tvfs/T"));
}

TEST_F(TvfsSplit, AWholeFormStateIsReadAndSplitByTheNextRunThatChangesIt) {
  ASSERT_EQ(Run({"tvmount", "T:"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\one", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\a\\b", "E:\\DATA"}), 0);
  ASSERT_EQ(Run({"tvlink", "T:\\", "E:\\"}), 0);
  const DriveState made = State();
  ASSERT_EQ(made.dirs.size(), 4u);  // "", one, a, a/b

  // The state as an older run left it: one file. What a split cut short
  // left in the journal directory counts for nothing: a made directory no
  // run recorded in the whole file.
  ASSERT_TRUE(SaveState(StateFile(), made));
  fs::remove_all(Journals());
  fs::create_directories(Journals());
  DriveState ghost;
  ghost.dirs["ghost"].made = true;
  std::ofstream(Journal("ghost")) << FormatState(ghost, StateForm::Journal);
  ASSERT_EQ(Read(StateFile()).rfind("zarvel-tvfs 1\n", 0), 0u);
  EXPECT_EQ(Canonical(State()), Canonical(made));

  // A run that changes nothing leaves it so.
  EXPECT_EQ(Run({"tvulink", "T:\\one", "E:\\NONE"}), 2);
  EXPECT_EQ(Read(StateFile()).rfind("zarvel-tvfs 1\n", 0), 0u);

  // The next change splits it.
  ASSERT_EQ(Run({"tvulink", "-d", "T:\\one", "*"}), 0);
  EXPECT_EQ(Read(StateFile()).rfind("zarvel-tvfs 2\n", 0), 0u);
  EXPECT_FALSE(Exists(Journal("ghost")));
  EXPECT_FALSE(Exists(Journal("one")));
  for (const char *rel : {"", "a", "a/b"}) EXPECT_TRUE(Exists(Journal(rel))) << rel;
  DriveState expected = made;
  expected.dirs.erase("one");
  EXPECT_EQ(Canonical(State()), Canonical(expected));

  // A later link into a split directory follows the links it has.
  ASSERT_EQ(Run({"tvlink", "-#0", "T:\\a\\b", "E:\\"}), 0);
  const DriveState now = State();
  const auto &links = now.dirs.at("a/b").links;
  ASSERT_EQ(links.size(), 2u);
  EXPECT_LT(links[0].seq, links[1].seq);

  ASSERT_EQ(Run({"tvumount", "T:"}), 0);
  EXPECT_FALSE(Exists(home / "tvfs/T"));
  EXPECT_FALSE(Exists(Journals()));
}

// A journal whose creation was cut short holds nothing yet; one whose last
// batch was cut short holds what came before it.
TEST(TvfsJournalText, AJournalHoldsOnlyWholeBatches) {
  DriveState s;
  s.dirs["cd"].made = true;
  s.dirs["cd"].madeLinks.push_back({"..x", "/m/..x"});
  const std::string text = FormatState(s, StateForm::Journal);
  for (size_t cut = 0; cut < text.size(); ++cut) {
    ParsedState parsed;
    ASSERT_TRUE(ParseStateText(text.substr(0, cut), parsed, true)) << "cut at " << cut;
    EXPECT_TRUE(parsed.state.dirs.empty()) << "cut at " << cut;
    EXPECT_EQ(parsed.committed, 0u) << "cut at " << cut;
  }
  ParsedState whole;
  ASSERT_TRUE(ParseStateText(text, whole, true));
  EXPECT_EQ(whole.form, StateForm::Journal);
  EXPECT_EQ(Canonical(whole.state), Canonical(s));
  // Not a drive file, and a drive file is not a journal.
  ParsedState other;
  EXPECT_FALSE(ParseStateText(text, other));
  EXPECT_FALSE(ParseStateText(FormatState(s, StateForm::Drive), other, true));
  // A drive file of the split form that names a directory was not written
  // by the tools.
  EXPECT_TRUE(ParseStateText(FormatState(s, StateForm::Drive), other));
  EXPECT_TRUE(ParseStateText("zarvel-tvfs 2\nserial\t00000001\n", other));
  EXPECT_FALSE(ParseStateText("zarvel-tvfs 2\nserial\t00000001\ndir\tcd\t1\n", other));
}

}  // namespace

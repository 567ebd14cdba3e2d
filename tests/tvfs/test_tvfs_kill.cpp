// tvlink, tvulink and tvumount killed with SIGKILL at random points: each
// run is traced and killed on entry to a system call picked at random from
// those it makes once it asks for the tools' lock. After
// every run the drive must be consistent: the state reads, every symbolic
// link and directory on the drive is the user's or known to the state, and
// a tvumount at any time removes everything the tools made. One run uses a
// fixed seed, one a fresh seed that a failure prints; ZARVEL_TEST_SEED
// replays it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "home_fixture.h"
#include "syscall_kill.h"
#include "tvstate.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitized commands start many times slower: the plain build kills 200
// runs a seed and at every point; here a sample keeps the sanitizers on
// these paths at an affordable cost.
constexpr int kKills = 25;
constexpr long kPointStride = 7;
#else
constexpr int kKills = 200;
constexpr long kPointStride = 1;
#endif

class TvfsKill : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\n");
    for (const char *m : {"M1", "M2"}) {
      std::string medium = std::string("media/") + m;
      for (int i = 0; i < 12; ++i) WriteFile(medium + "/DATA/f" + std::to_string(i), m);
      WriteFile(medium + "/DATA/only" + m, m);
      WriteFile(medium + "/DATA/SUB/deep", m);
      WriteFile(medium + "/TOP", m);
      WriteFile(medium + ".vol", std::string("serial=") + (m[1] == '1' ? "1" : "2") + "\n");
    }
    for (int i = 0; i < 8; ++i) WriteFile("d/X/x" + std::to_string(i), "d");
    WriteFile("d/X/f0", "d");
    Insert('E', "M1");
    Insert('F', "M2");
    sources = TreeSnapshot(home / "media") + TreeSnapshot(home / "d");
  }

  fs::path Root() const { return home / "tvfs/T"; }
  fs::path StateFile() const { return home / "tvfs/T.state"; }
  bool Exists(const fs::path &p) const { return fs::exists(fs::symlink_status(p)); }

  // The user's own entries in the root, made before a mount: a file under
  // a name a medium brings too, a directory with a file, a link.
  void PlantUserEntries() {
    fs::create_directories(Root() / "mine");
    WriteFile("tvfs/T/TOP", "the user's");
    WriteFile("tvfs/T/mine/note", "the user's");
    fs::create_symlink(home / "d", Root() / "mylink");
    user = {"TOP", "mine", "mine/note", "mylink"};
  }

  // What is below the root: relative path -> "D", "F" or "L target".
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(Root(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string rel = it->path().lexically_relative(Root()).string();
      if (it->is_symlink(ec))
        out[rel] = "L " + fs::read_symlink(it->path(), ec).string();
      else
        out[rel] = it->is_directory(ec) ? "D" : "F";
    }
    return out;
  }

  // The drive as the next run finds it: a state that reads, and every entry
  // of the drive the user's or known to that state.
  void ExpectConsistent(const std::string &what) {
    SCOPED_TRACE(what);
    std::map<std::string, std::string> tree = Tree();
    if (!Exists(StateFile())) {
      // Not mounted: nothing but the user's entries may be left.
      for (const auto &[rel, kind] : tree)
        EXPECT_TRUE(user.count(rel)) << rel << " (" << kind << ") left without a state";
      EXPECT_TRUE(!Exists(Root()) || !user.empty()) << "a root left without a state";
      return;
    }
    zarvel::tvfs::DriveState state;
    ASSERT_TRUE(zarvel::tvfs::LoadState(StateFile(), state)) << "the state does not read";
    for (const auto &[rel, kind] : tree) {
      if (user.count(rel)) continue;
      fs::path p(rel);
      std::string dir = p.has_parent_path() ? p.parent_path().string() : "";
      if (kind == "D") {
        auto it = state.dirs.find(rel);
        EXPECT_TRUE(it != state.dirs.end() && it->second.made) << rel << ": a directory the state does not know";
      } else if (kind[0] == 'L') {
        auto it = state.dirs.find(dir);
        zarvel::tvfs::MadeLink m{p.filename().string(), kind.substr(2)};
        bool known = it != state.dirs.end() &&
                     std::find(it->second.madeLinks.begin(), it->second.madeLinks.end(), m) !=
                         it->second.madeLinks.end();
        EXPECT_TRUE(known) << rel << " -> " << m.target << ": a link the state does not know";
      } else {
        ADD_FAILURE() << rel << ": a file the tools cannot have made";
      }
    }
  }

  // tvumount, not killed: it must end the drive and leave only the user's
  // entries.
  void ExpectUnmountCleans(const std::string &what) {
    SCOPED_TRACE(what);
    ToolResult r = RunTool({"tvumount", "T:"});
    EXPECT_TRUE(r.code == 0 || (r.code == 15 && !Exists(StateFile()))) << r.code << " " << r.err;
    EXPECT_FALSE(Exists(StateFile()));
    std::map<std::string, std::string> tree = Tree();
    for (const auto &[rel, kind] : tree)
      EXPECT_TRUE(user.count(rel)) << rel << " (" << kind << ") stayed after tvumount";
    if (user.empty()) {
      EXPECT_FALSE(Exists(Root())) << "the root tvmount made stayed";
    }
    for (const std::string &rel : user) EXPECT_TRUE(Exists(Root() / rel)) << rel;
  }

  void RunSeed(unsigned seed, int kills);

  std::string sources;
  std::set<std::string> user;
};

void TvfsKill::RunSeed(unsigned seed, int kills) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](const Words &v) { return v[rng() % v.size()]; };
  const Words dirs = {"", "\\a", "\\a\\b", "\\a\\b\\c", "\\my d", "\\A\\B"};
  const Words sources = {"E:\\DATA", "E:\\", "F:\\DATA", "F:\\DATA\\SUB", "D:\\X", "E:\\NONE"};
  // The most system calls a run of each command made once it asked for the
  // lock: kill points are drawn up to just beyond it.
  std::map<std::string, long> most = {{"tvlink", 10}, {"tvulink", 10}, {"tvumount", 10}};
  std::map<std::string, int> killedBy, endedBy;

  int killed = 0;
  for (int step = 0; killed < kills && step < kills * 6; ++step) {
    if (!Exists(StateFile()) || !Exists(Root())) {
      // Not mounted, or an unmount cut short after its root went, which
      // the next tvumount ends: the drive is started anew.
      if (Exists(StateFile())) {
        ASSERT_EQ(RunTool({"tvumount", "T:"}).code, 0) << "step " << step;
      }
      if (!Exists(Root())) {
        user.clear();
        if (rng() % 2) PlantUserEntries();
      }
      ASSERT_EQ(RunTool({"tvmount", "T:"}).code, 0) << "step " << step;
    }

    Words words;
    unsigned what = rng() % 21;
    if (what < 10) {
      words = {"tvlink"};
      if (rng() % 3 == 0) words.push_back("-x");
      if (rng() % 2) words.push_back("-#" + std::to_string(rng() % 3));
      words.push_back("T:" + pick(dirs));
      if (words.back() == "T:") words.back() = "T:\\";
      words.push_back(pick(sources));
    } else if (what < 14) {
      words = {"tvulink", "T:" + pick(dirs), pick(sources)};
      if (words[1] == "T:") words[1] = "T:\\";
      if (rng() % 2) words.push_back("-#" + std::to_string(rng() % 3));
    } else if (what < 17) {
      words = {"tvulink", "-d", "T:" + pick(dirs), "*"};
      if (words[2] == "T:") words[2] = "T:\\";
    } else if (what < 20) {
      words = {"tvumount", "T:"};
    } else {
      // A medium taken out or put in: the next runs remove and make links.
      if (rng() % 2)
        RunTool({"mediactl", "eject", rng() % 2 ? "E:" : "F:"});
      else
        RunTool({"mediactl", "insert", rng() % 2 ? "E:" : "F:", rng() % 2 ? "M1" : "M2"});
      continue;
    }

    // One run in eight goes through; the others are killed somewhere.
    long killAt = rng() % 8 == 0 ? -1 : 1 + static_cast<long>(rng() % (most[words[0]] + 2));
    KilledRun run = RunKilledAt(words, killAt);
    if (!run.traced) {
      GTEST_SKIP() << "tracing the commands is not permitted here (ptrace)";
    }
    const std::string what_ran = "step " + std::to_string(step) + ": " +
                                 ::testing::PrintToString(words) +
                                 (run.killed ? " killed at system call " + std::to_string(killAt)
                                             : " ended with " + std::to_string(run.code));
    if (run.killed) {
      ++killed;
      ++killedBy[words[0]];
    } else {
      ++endedBy[words[0]];
      most[words[0]] = std::max(most[words[0]], run.calls);
      static const std::map<std::string, std::set<int>> allowed = {
          {"tvlink", {0, 3}}, {"tvulink", {0, 2}}, {"tvumount", {0, 15}}};
      EXPECT_TRUE(allowed.at(words[0]).count(run.code)) << what_ran;
    }
    ExpectConsistent(what_ran);
    if (step % 25 == 24) ExpectUnmountCleans("tvumount after " + what_ran);
    if (HasFailure()) return;
  }
  ExpectUnmountCleans("the last tvumount");
  EXPECT_EQ(TreeSnapshot(home / "media") + TreeSnapshot(home / "d"), this->sources);
  std::cout << killed << " runs killed (tvlink " << killedBy["tvlink"] << ", tvulink "
            << killedBy["tvulink"] << ", tvumount " << killedBy["tvumount"] << "), "
            << endedBy["tvlink"] + endedBy["tvulink"] + endedBy["tvumount"]
            << " ran to their end; at most " << most["tvlink"] << " system calls in a tvlink"
            << std::endl;
  EXPECT_EQ(killed, kills);
}

}  // namespace

// Each of a few runs killed at every one of its kill points in turn, on a
// drive prepared anew each time, without and with the user's entries.
TEST_F(TvfsKill, EveryKillPointOfAFewRunsLeavesAConsistentDrive) {
  struct Case {
    std::vector<Words> prepare;
    Words killed;
  } cases[] = {
      {{}, {"tvlink", "T:\\a\\b", "E:\\DATA"}},
      {{{"tvlink", "T:\\a", "E:\\DATA"}}, {"tvlink", "T:\\a", "F:\\DATA"}},
      {{{"tvlink", "T:\\a", "E:\\DATA"}, {"tvlink", "T:\\a", "F:\\DATA"}},
       {"tvulink", "T:\\a", "E:\\DATA"}},
      {{{"tvlink", "T:\\a\\b", "E:\\DATA"}}, {"tvulink", "-d", "T:\\a\\b", "*"}},
      {{{"tvlink", "T:\\a\\b", "E:\\DATA"}, {"tvlink", "T:\\", "F:\\"}}, {"tvumount", "T:"}},
  };
  // Small media, so that every kill point stays affordable.
  for (const char *m : {"S1", "S2"}) {
    std::string medium = std::string("media/") + m;
    WriteFile(medium + "/DATA/common", m);
    WriteFile(medium + "/DATA/only" + m, m);
    WriteFile(medium + "/DATA/SUB/deep", m);
    WriteFile(medium + "/TOP", m);
    WriteFile(medium + ".vol", "serial=5\n");
  }
  Insert('E', "S1");
  Insert('F', "S2");
  int killed = 0;
  for (const Case &c : cases) {
    // The user's entries matter where the root may go.
    std::vector<bool> users = {false};
    if (c.killed[0] == "tvumount") users.push_back(true);
    for (bool withUser : users) {
      for (long at = 1;; at += kPointStride) {
        const std::string what = ::testing::PrintToString(c.killed) + (withUser ? " with" : " without") +
                                 " the user's entries, killed at system call " + std::to_string(at);
        user.clear();
        if (withUser) PlantUserEntries();
        ASSERT_EQ(RunTool({"tvmount", "T:"}).code, 0) << what;
        for (const Words &w : c.prepare) ASSERT_EQ(RunTool(w).code, 0) << what;
        KilledRun run = RunKilledAt(c.killed, at);
        if (!run.traced) {
          GTEST_SKIP() << "tracing the commands is not permitted here (ptrace)";
        }
        ExpectConsistent(what);
        ExpectUnmountCleans(what);
        std::error_code ec;
        fs::remove_all(Root(), ec);
        if (HasFailure()) return;
        if (!run.killed) {
          EXPECT_EQ(run.code, 0) << what;
          break;
        }
        ++killed;
      }
    }
  }
  std::cout << killed << " kill points" << std::endl;
}

// The state kept in several files: runs killed at every point between
// writing the journals of two directories they make, or while they split a
// state of the older whole form into journals.
TEST_F(TvfsKill, EveryKillPointBetweenTheFilesOfTheStateLeavesAConsistentDrive) {
  struct Case {
    bool whole;  // the state rewritten in the older whole form first
    std::vector<Words> prepare;
    Words killed;
  } cases[] = {
      {false, {{"tvlink", "T:\\a", "E:\\DATA"}}, {"tvlink", "T:\\a\\x\\y", "F:\\DATA"}},
      {true, {{"tvlink", "T:\\a", "E:\\DATA"}, {"tvlink", "T:\\b\\c", "F:\\DATA"}},
       {"tvlink", "T:\\d\\e", "E:\\DATA"}},
      {true, {{"tvlink", "T:\\a", "E:\\DATA"}, {"tvlink", "T:\\b\\c", "F:\\DATA"}},
       {"tvulink", "-d", "T:\\b\\c", "*"}},
  };
  for (const char *m : {"S1", "S2"}) {
    std::string medium = std::string("media/") + m;
    WriteFile(medium + "/DATA/common", m);
    WriteFile(medium + "/DATA/only" + m, m);
    WriteFile(medium + ".vol", "serial=5\n");
  }
  Insert('E', "S1");
  Insert('F', "S2");
  int killed = 0;
  for (const Case &c : cases) {
    for (long at = 1;; at += kPointStride) {
      const std::string what = ::testing::PrintToString(c.killed) +
                               (c.whole ? " on a whole state" : "") + ", killed at system call " +
                               std::to_string(at);
      user.clear();
      ASSERT_EQ(RunTool({"tvmount", "T:"}).code, 0) << what;
      for (const Words &w : c.prepare) ASSERT_EQ(RunTool(w).code, 0) << what;
      if (c.whole) {
        zarvel::tvfs::DriveState state;
        ASSERT_TRUE(zarvel::tvfs::LoadState(StateFile(), state)) << what;
        ASSERT_TRUE(zarvel::tvfs::SaveState(StateFile(), state)) << what;
      }
      KilledRun run = RunKilledAt(c.killed, at);
      if (!run.traced) {
        GTEST_SKIP() << "tracing the commands is not permitted here (ptrace)";
      }
      ExpectConsistent(what);
      ExpectUnmountCleans(what);
      EXPECT_FALSE(Exists(home / "tvfs/T.dirs")) << what;
      std::error_code ec;
      fs::remove_all(Root(), ec);
      if (HasFailure()) return;
      if (!run.killed) {
        EXPECT_EQ(run.code, 0) << what;
        break;
      }
      ++killed;
    }
  }
  std::cout << killed << " kill points" << std::endl;
}

TEST_F(TvfsKill, FixedSeedKilledRunsLeaveAConsistentDrive) { RunSeed(20240613u, kKills); }

TEST_F(TvfsKill, FreshSeedKilledRunsLeaveAConsistentDrive) {
  unsigned seed = std::random_device{}();
  if (const char *s = std::getenv("ZARVEL_TEST_SEED"))
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  RunSeed(seed, kKills);
  if (HasFailure())
    std::cout << "seed " << seed << ": run it again with ZARVEL_TEST_SEED=" << seed << std::endl;
}

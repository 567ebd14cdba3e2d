// A random run of mount, link, unlink, eject, insert and unmount through the
// commands. Afterwards every source tree is byte for byte what it was and no
// link of a TVFS drive points outside the sources. One run uses a fixed
// seed, one a fresh seed that a failure prints; ZARVEL_TEST_SEED replays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>

#include "home_fixture.h"

namespace {

// Drives two TVFS drives through 150 randomly drawn commands and checks what each step leaves
// behind. SetUp builds three small media and a fixed drive under the temporary home. RunSequence
// snapshots those sources, draws the commands from one generator started with the seed, checks
// each exit code, and walks the links every 25 steps through ExpectLinksInsideSources. The
// snapshot must come before the first command, since the comparisons before and after the final
// unmount rest on it.
class TvfsRandom : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\nF: removable sim\n");
    for (const char *m : {"M1", "M2", "M3"}) {
      std::string medium = std::string("media/") + m;
      // The same name is on each medium and in d/X, so sources linked into one directory collide
      // on it.
      WriteFile(medium + "/DATA/common", m);
      WriteFile(medium + "/DATA/only" + m, m);
      WriteFile(medium + "/DATA/SUB/deep", m);
      WriteFile(medium + "/TOP", m);
      // M1 gets serial 1, M2 serial 2 and M3 serial 0.
      WriteFile(medium + ".vol", std::string("serial=") + (m[1] == '1' ? "1" : m[1] == '2' ? "2" : "0") + "\n");
    }
    // A name with a two-byte UTF-8 letter, on M2 only; the hex escape ends at the "l", which is no
    // hex digit.
    WriteFile("media/M2/DATA/SUB/M\xC3\xBCller", "u");
    WriteFile("d/X/common", "d");
    WriteFile("d/X/with blank", "d");
  }

  void RunSequence(unsigned seed);

  // Every link below `dir` points into a source.
  void ExpectLinksInsideSources(const std::filesystem::path &dir, int &links) {
    std::error_code ec;
    // With an error code, a missing directory gives the end iterator, so nothing is counted and
    // nothing throws. Links to directories are counted but not entered.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) continue;
      // Adds to the caller's count, which must be set to zero before a fresh walk.
      ++links;
      // The stored text is compared, not the resolved path, so a link whose target is gone is
      // checked too. The slash closing each prefix keeps a sibling such as "d2" from passing as
      // "d".
      std::string target = std::filesystem::read_symlink(it->path(), ec).string();
      // Sources are the media, the fixed drive's tree, and with -t the
      // TVFS drives themselves.
      bool inside = target.rfind((home / "media").string() + "/", 0) == 0 ||
                    target.rfind((home / "d").string() + "/", 0) == 0 ||
                    target.rfind((home / "tvfs").string() + "/", 0) == 0;
      EXPECT_TRUE(inside) << it->path() << " -> " << target;
    }
  }
};

}  // namespace

void TvfsRandom::RunSequence(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](const std::vector<std::string> &v) { return v[rng() % v.size()]; };

  const std::string before = TreeSnapshot(home / "media") + TreeSnapshot(home / "d");
  const std::vector<std::string> drives = {"T:", "U:"};
  // "\\a" and "\\A" differ only in case, and the empty entry gives a bare "T:".
  const std::vector<std::string> dirs = {"", "\\a", "\\b", "\\a\\c", "\\my d", "\\A"};
  const std::vector<std::string> sources = {"E:\\DATA", "E:\\DATA\\SUB", "F:\\DATA", "F:\\",
                                            "D:\\X", "E:\\NONE", "T:\\a", "U:\\"};
  const std::vector<std::string> media = {"M1", "M2", "M3"};
  const std::set<int> allowed = {0, 2, 3, 5, 15, 85};

  const int steps = 150;
  int linked = 0, peak = 0;
  for (int step = 0; step < steps; ++step) {
    std::vector<std::string> words;
    // Steps 0 and 1 mount T: and U: without a draw, so the later commands start with both drives
    // present.
    unsigned what = step < 2 ? 0 : rng() % 16;
    if (what == 0) {
      words = {"tvmount", step < 2 ? drives[step] : pick(drives)};
    } else if (what == 1) {
      words = {"tvumount", pick(drives), "-f"};
    } else if (what <= 8) {
      words = {"tvlink"};
      if (rng() % 3 == 0) words.push_back("-x");
      if (rng() % 4 == 0) words.push_back("-t");
      // Drawn even when the option is then left out.
      std::string pos = "-#" + std::to_string(rng() % 3);
      if (rng() % 2) words.push_back(pos);
      words.push_back(pick(drives) + pick(dirs));
      words.push_back(pick(sources));
    } else if (what <= 10) {
      words = {"tvulink", "-d", pick(drives) + pick(dirs), "*"};
    } else if (what <= 12) {
      words = {"tvulink", pick(drives) + pick(dirs), pick(sources)};
      if (rng() % 2) words.push_back("-#" + std::to_string(rng() % 3));
    } else if (what == 13) {
      words = {"mediactl", "eject", rng() % 2 ? "E:" : "F:"};
    } else {
      words = {"mediactl", "insert", rng() % 2 ? "E:" : "F:", pick(media)};
    }
    ToolResult r = RunTool(words);
    EXPECT_TRUE(allowed.count(r.code)) << "step " << step << ": " << ::testing::PrintToString(words)
                                       << " -> " << r.code << " " << r.err;
    if (words[0] == "tvlink" && r.code == 0) ++linked;
    // True at steps 24, 49 and so on up to 149, six walks in a full run.
    if (step % 25 == 24) {
      int now = 0;
      ExpectLinksInsideSources(home / "tvfs", now);
      peak = std::max(peak, now);
    }
    // Stops at the first failing step; the closing checks below still run.
    if (HasFailure()) break;
  }
  std::cout << linked << " links made, at most " << peak << " symbolic links seen" << std::endl;

  int links = 0;
  ExpectLinksInsideSources(home / "tvfs", links);
  std::cout << links << " links at the end" << std::endl;
  EXPECT_EQ(TreeSnapshot(home / "media") + TreeSnapshot(home / "d"), before);

  // The exit codes are ignored because a random tvumount may already have ended either drive.
  for (const std::string &d : drives) RunTool({"tvumount", d});
  links = 0;
  ExpectLinksInsideSources(home / "tvfs", links);
  EXPECT_EQ(links, 0);  // unmounting left no link behind
  EXPECT_EQ(TreeSnapshot(home / "media") + TreeSnapshot(home / "d"), before);
}

TEST_F(TvfsRandom, FixedSequenceLeavesSourcesUntouched) { RunSequence(20240611u); }

TEST_F(TvfsRandom, FreshSequenceLeavesSourcesUntouched) {
  unsigned seed = std::random_device{}();
  // A set variable replaces the random seed; text that is not a number reads as 0.
  if (const char *s = std::getenv("ZARVEL_TEST_SEED"))
    seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  RunSequence(seed);
  if (HasFailure())
    std::cout << "seed " << seed << ": run it again with ZARVEL_TEST_SEED=" << seed << std::endl;
}

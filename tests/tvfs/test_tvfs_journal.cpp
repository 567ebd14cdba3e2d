// The state file as a journal: batches of changes that replay to the state
// they were made from, batches cut short or damaged that count not at all,
// and appending that never writes into a file other than the state's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "home_fixture.h"
#include "tvjournal.h"
#include "tvstate.h"

using namespace zarvel::tvfs;

namespace {

// The state in one canonical text: links by sequence, made links by name.
std::string Canonical(DriveState s) {
  for (auto &[rel, d] : s.dirs) {
    std::sort(d.links.begin(), d.links.end(), [](const Link &a, const Link &b) { return a.seq < b.seq; });
    std::sort(d.madeLinks.begin(), d.madeLinks.end(), [](const MadeLink &a, const MadeLink &b) {
      return std::tie(a.name, a.target) < std::tie(b.name, b.target);
    });
  }
  return FormatState(s);
}

DriveState Sample() {
  DriveState s;
  s.serial = 0x1234ABCD;
  s.nextSeq = 3;
  Directory &cd = s.dirs["cd"];
  cd.made = true;
  cd.links.push_back({1, 0, "", "E:\\DATA", "/m/e/DATA"});
  cd.links.push_back({2, 1, "x", "F:\\", "/m/f"});
  for (const char *n : {"a", "b", "c", "..x"}) cd.madeLinks.push_back({n, std::string("/m/e/DATA/") + n});
  s.dirs["cd/sub"].made = true;
  s.dirs[""].madeLinks.push_back({"TOP", "/m/f/TOP"});
  return s;
}

}  // namespace

TEST(TvfsJournal, ChangesReplayToTheStateTheyCameFrom) {
  struct Case {
    const char *what;
    std::function<void(DriveState &)> change;
  } cases[] = {
      {"nothing", [](DriveState &) {}},
      {"a new directory with a link and made links",
       [](DriveState &s) {
         Directory &d = s.dirs["new/deep"];
         d.made = true;
         d.links.push_back({s.nextSeq++, 0, "", "E:\\", "/m/e"});
         d.madeLinks.push_back({"f", "/m/e/f"});
       }},
      {"a link relinked with other options", [](DriveState &s) { s.dirs["cd"].links[0].options = "rw"; }},
      {"a link dropped", [](DriveState &s) { s.dirs["cd"].links.erase(s.dirs["cd"].links.begin()); }},
      {"made links gone and one name pointing elsewhere",
       [](DriveState &s) {
         auto &m = s.dirs["cd"].madeLinks;
         m.erase(m.begin(), m.begin() + 2);
         m.push_back({"c", "/m/f/c"});
       }},
      {"a directory forgotten", [](DriveState &s) { s.dirs.erase("cd/sub"); }},
      {"a directory no longer made", [](DriveState &s) { s.dirs["cd"].made = false; }},
      {"serial, root and sequence", [](DriveState &s) {
         s.serial = 7;
         s.rootMade = true;
         s.nextSeq = 40;
       }},
      {"everything gone", [](DriveState &s) { s.dirs.clear(); }},
  };
  for (const Case &c : cases) {
    DriveState before = Sample(), after = Sample();
    c.change(after);
    size_t records = 0;
    std::string batch = FormatChanges(before, after, records);
    EXPECT_EQ(batch.empty(), records == 0) << c.what;
    std::optional<DriveState> back = ParseState(FormatState(before) + batch);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(Canonical(*back), Canonical(after)) << c.what << "\n" << batch;
  }
}

TEST(TvfsJournal, ABatchCutShortCountsNotAtAll) {
  DriveState before = Sample(), after = Sample();
  after.dirs["cd"].madeLinks.push_back({"..y", "/m/e/DATA/..y"});  // cut to "..", not a record
  after.dirs["cd"].madeLinks.erase(after.dirs["cd"].madeLinks.begin());
  after.dirs["more"].links.push_back({after.nextSeq++, 0, "", "E:\\", "/m/e"});
  after.dirs["cd/..w"].made = true;  // a directory field cut to "cd/.."
  const std::string base = FormatState(before);
  size_t records = 0;
  const std::string batch = FormatChanges(before, after, records);
  ASSERT_FALSE(batch.empty());
  for (size_t cut = 0; cut <= batch.size(); ++cut) {
    ParsedState parsed;
    ASSERT_TRUE(ParseStateText(base + batch.substr(0, cut), parsed)) << "cut at " << cut;
    bool whole = cut == batch.size();
    EXPECT_EQ(Canonical(parsed.state), Canonical(whole ? after : before)) << "cut at " << cut;
    EXPECT_EQ(parsed.committed, whole ? base.size() + batch.size() : base.size()) << "cut at " << cut;
    EXPECT_TRUE(parsed.batched);
  }
}

TEST(TvfsJournal, DamagedBatchesAndCraftedLines) {
  DriveState before = Sample(), mid = Sample(), after = Sample();
  mid.dirs["cd"].made = false;
  after.dirs["cd"].made = false;
  after.dirs.erase("cd/sub");
  size_t n = 0;
  const std::string base = FormatState(before);
  const std::string one = FormatChanges(before, mid, n), two = FormatChanges(mid, after, n);

  // A byte of a later batch changed: it and what follows do not count.
  std::string bad = one;
  bad[bad.find("\t0\n")] = ' ';
  EXPECT_EQ(Canonical(*ParseState(base + bad + two)), Canonical(before));
  EXPECT_EQ(Canonical(*ParseState(base + one + two)), Canonical(after));

  // A changed first batch was never written so: damaged.
  std::string first = base;
  first[first.find("serial\t") + 7] = '9';
  EXPECT_FALSE(ParseState(first + one));

  // A whole line that leads outside damages the state wherever it stands,
  // in a batch or after the last one.
  EXPECT_FALSE(ParseState(base + "made\tcd\t../../x\t/x\n"));
  EXPECT_FALSE(ParseState(base + bad + "unmade\tcd\t..\t/x\n"));
  EXPECT_FALSE(ParseState(base + "undir\tcd/..\n"));
}

class TvfsJournalFile : public TempHome {};

TEST_F(TvfsJournalFile, AppendsChangesAndNeverWritesThroughAHardLink) {
  const std::filesystem::path file = home / "T.state";
  ASSERT_TRUE(SaveState(file, Sample()));
  const auto size0 = std::filesystem::file_size(file);

  StateJournal j;
  ASSERT_TRUE(j.Load(file));
  ASSERT_TRUE(j.Save(Durability::Synced));  // nothing changed: nothing written
  EXPECT_EQ(std::filesystem::file_size(file), size0);
  j.state.dirs["cd"].made = false;
  ASSERT_TRUE(j.Save(Durability::Synced));
  EXPECT_GT(std::filesystem::file_size(file), size0);
  DriveState read;
  ASSERT_TRUE(LoadState(file, read));
  EXPECT_EQ(Canonical(read), Canonical(j.state));

  // A second name for the state's file: appending would write into the
  // file behind it; the state is written anew instead, the other untouched.
  ASSERT_EQ(link(file.c_str(), (home / "other").c_str()), 0);
  const auto otherSize = std::filesystem::file_size(home / "other");
  j.state.dirs.erase("cd/sub");
  ASSERT_TRUE(j.Save(Durability::Written));
  EXPECT_EQ(std::filesystem::file_size(home / "other"), otherSize);
  ASSERT_TRUE(LoadState(file, read));
  EXPECT_EQ(Canonical(read), Canonical(j.state));
}

// A file ending in a batch cut short (a run that crashed while appending):
// the next run's changes are read back, at every length of the cut.
TEST_F(TvfsJournalFile, ChangesAfterABatchCutShortAreKept) {
  const std::filesystem::path file = home / "T.state";
  DriveState crashed = Sample();
  crashed.dirs["lost"].made = true;
  size_t records = 0;
  const std::string base = FormatState(Sample());
  const std::string cutBatch = FormatChanges(Sample(), crashed, records);
  for (size_t cut : {size_t(1), cutBatch.size() / 2, cutBatch.size() - 1}) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << base << cutBatch.substr(0, cut);
    }
    StateJournal j;
    ASSERT_TRUE(j.Load(file)) << "cut at " << cut;
    EXPECT_EQ(Canonical(j.state), Canonical(Sample())) << "cut at " << cut;
    j.state.dirs["next"].links.push_back({j.state.nextSeq++, 0, "", "G:\\", "/m/g"});
    ASSERT_TRUE(j.Save(Durability::Written)) << "cut at " << cut;
    DriveState read;
    ASSERT_TRUE(LoadState(file, read)) << "cut at " << cut;
    EXPECT_EQ(Canonical(read), Canonical(j.state)) << "cut at " << cut << ": the next run's link is lost";
  }
}

TEST_F(TvfsJournalFile, GrowsOnlyToItsBound) {
  const std::filesystem::path file = home / "T.state";
  ASSERT_TRUE(SaveState(file, Sample()));
  StateJournal j;
  ASSERT_TRUE(j.Load(file));
  uintmax_t largest = 0;
  for (int round = 0; round < 40; ++round) {
    auto &m = j.state.dirs["cd"].madeLinks;
    for (int i = 0; i < 200; ++i) m.push_back({"n" + std::to_string(i), "/t" + std::to_string(i)});
    ASSERT_TRUE(j.Save(Durability::Written));
    m.resize(4);
    ASSERT_TRUE(j.Save(Durability::Written));
    largest = std::max(largest, std::filesystem::file_size(file));
  }
  // 16,000 records went by; the file never held much more than the bound.
  EXPECT_LT(largest, (kAppendedRecordsBound + 400) * 40);
  DriveState read;
  ASSERT_TRUE(LoadState(file, read));
  EXPECT_EQ(Canonical(read), Canonical(j.state));
}

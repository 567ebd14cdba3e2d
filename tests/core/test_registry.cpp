// The link registry: lower-casing in place, identity of directory entries,
// counts, duplicate link entries, and releasing a record's entries.
#include <algorithm>
#include <random>

#include "fixture.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  World world;
  ProgramState state;
  TVFS_ITEM *Dir(ULONG i) { return reinterpret_cast<TVFS_ITEM *>(ArrayGet(pTVFSDirs, i)); }
  LINK_ITEM *Link(ULONG i) { return reinterpret_cast<LINK_ITEM *>(ArrayGet(pLinkDirs, i)); }
};

TEST_F(Registry, DirectoryEntriesAreLowerCaseAndUniquePerDrive) {
  CHAR upper[] = "\\CD\\Data", lower[] = "\\cd\\data", other[] = "\\CD\\DATA";
  InsertTVFSDir('T', upper, FALSE, 4);
  EXPECT_STREQ(upper, "\\cd\\data") << "the caller's text is lower-cased in place";
  InsertTVFSDir('T', lower, FALSE, 5);
  InsertTVFSDir('U', other, FALSE, 5);
  ASSERT_EQ(pTVFSDirs->ArrCount, 2u);
  EXPECT_STREQ(Dir(0)->szTVFSDir, "\\cd\\data");
  EXPECT_EQ(Dir(0)->ulDrive, ULONG('T'));
  EXPECT_EQ(Dir(0)->LinkDrive, 4u) << "the first registration names the link drive";
  EXPECT_EQ(Dir(0)->ulCount, 2u) << "every registration into an entry counts";
  EXPECT_EQ(Dir(1)->ulDrive, ULONG('U'));

  CHAR a[] = "\\A", b[] = "\\B", c[] = "\\C";
  for (PSZ p : {a, b, c}) InsertTVFSDir('V', p, FALSE, 4);
  EXPECT_EQ(pTVFSDirs->ArrCount, 5u);
}

TEST_F(Registry, RemovableStaysOnceSet) {
  CHAR d1[] = "\\cd", d2[] = "\\cd";
  InsertTVFSDir('T', d1, TRUE, 4);
  InsertTVFSDir('T', d2, FALSE, 2);
  EXPECT_EQ(Dir(0)->bRemovable, ULONG(TRUE));
}

TEST_F(Registry, SearchIgnoresCaseAndDrive) {
  CHAR reg[] = "\\Music";
  InsertTVFSDir('T', reg, FALSE, 4);
  struct Case { ULONG drive; const char *name; BOOL found; } cases[] = {
      {'T', "\\MUSIC", TRUE}, {'T', "\\music", TRUE}, {'U', "\\music", FALSE}, {'T', "\\musi", FALSE}};
  for (const Case &c : cases) {
    CHAR buf[260];
    strcpy(buf, c.name);
    EXPECT_EQ(SearchTVFSDir(c.drive, buf), c.found) << c.name << " on " << char(c.drive);
  }
}

TEST_F(Registry, DeleteLowersTheCountThenRemoves) {
  CHAR n1[] = "\\cd";
  InsertTVFSDir('T', n1, FALSE, 4);
  CHAR del[] = "\\CD";
  DeleteTVFSDir('T', del);
  ASSERT_EQ(pTVFSDirs->ArrCount, 1u);
  EXPECT_EQ(Dir(0)->ulCount, 0u);
  DeleteTVFSDir('U', del);
  EXPECT_EQ(pTVFSDirs->ArrCount, 1u) << "another drive's name changes nothing";
  DeleteTVFSDir('T', del);
  EXPECT_EQ(pTVFSDirs->ArrCount, 0u);
}

TEST_F(Registry, LinkEntriesAreNotUniqueAndGoEarliestFirst) {
  CNRITEM r1{}, r2{};
  CHAR tv[] = "\\CD", ld[] = "E:\\Data";
  InsertLinkDir('T', tv, ld, &r1);
  InsertLinkDir('T', tv, ld, &r2);
  InsertLinkDir('T', tv, ld, &r1);
  EXPECT_STREQ(tv, "\\CD") << "InsertLinkDir leaves the caller's texts";
  EXPECT_STREQ(Link(0)->szLinkDir, "e:\\data");
  EXPECT_STREQ(Link(0)->szTVFSDir, "\\cd");
  ASSERT_EQ(pLinkDirs->ArrCount, 3u);

  CHAR del[] = "E:\\DATA";
  DeleteLinkDir('X', tv, del, &r1);
  EXPECT_STREQ(del, "e:\\data");
  ASSERT_EQ(pLinkDirs->ArrCount, 2u);
  EXPECT_EQ(Link(0)->pcnr, &r2);
  EXPECT_EQ(Link(1)->pcnr, &r1);
  CHAR other[] = "E:\\OTHER";
  DeleteLinkDir('T', tv, other, &r1);
  EXPECT_EQ(pLinkDirs->ArrCount, 2u);
}

TEST_F(Registry, ReleasingARecordLeavesNoEntryPointingAtIt) {
  PCNRITEM keep = NewLink('T', "\\cd", "E:\\DATA", 1);
  PCNRITEM gone = NewLink('T', "\\cd", "F:\\OTHER", 2);
  PCNRITEM alone = NewLink('T', "\\solo", "F:\\X", 2);
  ASSERT_EQ(pTVFSDirs->ArrCount, 2u);
  EXPECT_EQ(Dir(0)->ulCount, 2u);

  ReleaseLinkEntries(gone);
  ASSERT_EQ(pLinkDirs->ArrCount, 2u);
  for (ULONG i = 0; i < pLinkDirs->ArrCount; i++) EXPECT_NE(Link(i)->pcnr, gone);
  EXPECT_EQ(Dir(0)->ulCount, 1u);

  ReleaseLinkEntries(alone);
  ReleaseLinkEntries(keep);
  EXPECT_EQ(pLinkDirs->ArrCount, 0u);
  for (PCNRITEM r : {keep, gone, alone}) free(r);
}

}  // namespace

// The directory entries against a plain list that follows the walk's
// rules: inserts, deletes and searches in random order over a few hundred
// names on two drives, in mixed letter case, sometimes with a second entry
// of one name put into the table by other hands (then the first-match
// rules of the walk hold, and the table is indexed again once it is
// unique). After every step the table and every answer agree.
TEST_F(Registry, DirectoryEntriesAgreeWithAPlainWalk) {
  struct Entry {
    std::string name;
    ULONG drive;
    ULONG count;
  };
  std::vector<Entry> model;
  std::mt19937 rng(20240917);
  auto lower = [](std::string s) {
    for (char &c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  auto randomName = [&] {
    std::string s = "\\Dir" + std::to_string(rng() % 300);
    if (rng() % 2) s += "\\Sub";
    for (char &c : s)
      if (rng() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  };
  for (int step = 0; step < 6000; step++) {
    std::string name = randomName();
    ULONG drive = rng() % 2 ? 'T' : 'U';
    CHAR buf[260];
    strcpy(buf, name.c_str());
    std::string key = lower(name);
    unsigned op = rng() % 100;
    if (op < 45) {
      InsertTVFSDir(drive, buf, FALSE, 4);
      auto it = std::find_if(model.begin(), model.end(), [&](const Entry &e) { return e.drive == drive && e.name == key; });
      if (it != model.end())
        it->count++;
      else
        model.push_back({key, drive, 1});
    } else if (op < 85) {
      DeleteTVFSDir(drive, buf);
      for (size_t i = 0; i < model.size(); i++) {
        if (model[i].drive != drive || model[i].name != key) continue;
        if (model[i].count > 0) {
          model[i].count--;
          continue;
        }
        model.erase(model.begin() + static_cast<long>(i));
        break;
      }
    } else if (op < 99) {
      bool expected = std::any_of(model.begin(), model.end(), [&](const Entry &e) { return e.drive == drive && e.name == key; });
      ASSERT_EQ(SearchTVFSDir(drive, buf), BOOL(expected)) << "step " << step << ": " << key;
    } else if (!model.empty()) {
      // A second entry of a name already there, appended by other hands.
      const Entry &e = model[rng() % model.size()];
      TVFS_ITEM twin{};
      strcpy(twin.szTVFSDir, e.name.c_str());
      twin.ulDrive = e.drive;
      twin.ulCount = 0;
      ArrayAdd(pTVFSDirs, &twin);
      model.push_back({e.name, e.drive, 0});
    }
    ASSERT_EQ(pTVFSDirs->ArrCount, model.size()) << "step " << step;
    for (size_t i = 0; i < model.size(); i++) {
      ASSERT_STREQ(Dir(static_cast<ULONG>(i))->szTVFSDir, model[i].name.c_str()) << "step " << step;
      ASSERT_EQ(Dir(static_cast<ULONG>(i))->ulDrive, model[i].drive) << "step " << step;
      ASSERT_EQ(Dir(static_cast<ULONG>(i))->ulCount, model[i].count) << "step " << step;
    }
  }
}

// Keys: the same directory of a drive has one key however it is written;
// another directory or another drive has another.
TEST_F(Registry, DirectoryKeysFollowSameTVFSDir) {
  std::vector<std::string> spellings = {"\\cd", "cd", "\\CD\\", "\\x\\..\\cd", "/Cd", "\\cd\\sub", "\\cdsub", "",
                                        "\\", "\\..", "\\M\xc3\x9c" "x", "\\m\xc3\x9c" "X", "\\a\\.\\b", "\\A\\B"};
  // More components than are compared one by one: compared as written.
  std::string deep, deeper;
  for (int i = 0; i < 131; i++) deep += "\\a", deeper += "\\A";
  spellings.push_back(deep);
  spellings.push_back(deeper);
  spellings.push_back(deep.substr(2));
  for (const std::string &a : spellings)
    for (const std::string &b : spellings)
      for (ULONG db : {ULONG('T'), ULONG('U')}) {
        CHAR ka[BUFSIZE], kb[BUFSIZE];
        TVFSDirKey('T', a.c_str(), ka, sizeof ka);
        TVFSDirKey(db, b.c_str(), kb, sizeof kb);
        EXPECT_EQ(strcmp(ka, kb) == 0, db == 'T' && SameTVFSDir(a.c_str(), b.c_str()))
            << "'" << a << "' '" << b << "' " << char(db);
      }
}

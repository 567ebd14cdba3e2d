// The link registry: lower-casing in place, identity of directory entries,
// counts, duplicate link entries, and releasing a record's entries.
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

// Filling a link record: texts, the medium number, the link drive, the
// initial state and the column pointers.
#include "fixture.h"

namespace {

TEST(LinkRecord, FillInRecord) {
  struct Case { const char *linkDir; ULONG serno; const char *number; ULONG ldrive; } cases[] = {
      {"E:\\DATA", 0x00A1B2C3, "A1B2C3", 4},
      {"e:\\data", 0x0000BEEF, "BEEF", 4},
      {"Z:\\", 0, "0", 25},
      {"c:\\x", 0xFFFFFFFF, "FFFFFFFF", 2},
  };
  for (const Case &c : cases) {
    CNRITEM r;
    memset(&r, 0xEE, sizeof r); // whatever the container left there
    memset(&r.tlp, 0, sizeof r.tlp);
    FillInRecord(&r, c.linkDir, "\\cd", "My CD", "-r ", 'T', c.serno);
    EXPECT_STREQ(r.szMediaNumber, c.number);
    EXPECT_EQ(r.ldrive, c.ldrive) << c.linkDir;
    EXPECT_EQ(r.serno, c.serno);
    EXPECT_EQ(r.drive, ULONG('T'));
    EXPECT_STREQ(r.szLinkDir, c.linkDir);
    EXPECT_STREQ(r.szTVFSDir, "\\cd");
    EXPECT_STREQ(r.szMediaName, "My CD");
    EXPECT_STREQ(r.szParam, "-r ");
    EXPECT_STREQ(r.szActive, " ");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.bCreated, ULONG(FALSE));
    EXPECT_EQ(r.pszTVFSDir, r.szTVFSDir);
    EXPECT_EQ(r.pszLinkDir, r.szLinkDir);
    EXPECT_EQ(r.pszMediaNumber, r.szMediaNumber);
    EXPECT_EQ(r.pszMediaName, r.szMediaName);
    EXPECT_EQ(r.pszParam, r.szParam);
    EXPECT_EQ(r.pszActive, r.szActive);
    EXPECT_EQ(r.useTime.ucReserved, 0);
  }
}

TEST(LinkRecord, DateAndTimeAreTheMomentOfFilling) {
  CNRITEM r{};
  DATETIME before{}, after{};
  DosGetDateTime(&before);
  FillInRecord(&r, "E:\\", "", "", "", 'T', 1);
  DosGetDateTime(&after);
  EXPECT_TRUE(r.useDate.year == before.year || r.useDate.year == after.year);
  EXPECT_TRUE(r.useDate.day == before.day || r.useDate.day == after.day);
  EXPECT_TRUE(r.useTime.minutes == before.minutes || r.useTime.minutes == after.minutes);
  EXPECT_GE(r.useDate.month, 1);
  EXPECT_LE(r.useDate.month, 12);
}

}  // namespace

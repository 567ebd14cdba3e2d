// Filling a link record: texts, the medium number, the link drive, the
// initial state, the moment of filling and what the columns show.
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>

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
    EXPECT_EQ(r.useTime.ucReserved, 0);
  }
}

// The columns show the record's own texts: they stay when the caller's
// buffers change, and follow when the record's fields change (as an edit
// or the registry's lower-casing changes them).
TEST(LinkRecord, ColumnsShowTheRecordsOwnTexts) {
  CHAR szLink[260] = "E:\\DATA", szTVFS[260] = "\\CD", szName[257] = "My CD", szParam[32] = "-r ";
  CNRITEM r;
  memset(&r, 0xEE, sizeof r);
  FillInRecord(&r, szLink, szTVFS, szName, szParam, 'T', 0x12AB);
  for (PCHAR buffer : {szLink, szTVFS, szName, szParam}) strcpy(buffer, "changed");
  PCSZ columns[] = {r.pszLinkDir, r.pszTVFSDir, r.pszMediaName, r.pszParam, r.pszMediaNumber, r.pszActive};
  PCSZ shown[] = {"E:\\DATA", "\\CD", "My CD", "-r ", "12AB", " "};
  for (size_t i = 0; i < std::size(columns); i++) EXPECT_STREQ(columns[i], shown[i]) << i;
  strcpy(r.szTVFSDir, "\\cd");
  strcpy(r.szActive, "*");
  EXPECT_STREQ(r.pszTVFSDir, "\\cd");
  EXPECT_STREQ(r.pszActive, "*");
}

// The record's date and time are the local moment of filling, as the C
// library tells it, month and day counted from 1.
TEST(LinkRecord, DateAndTimeAreTheMomentOfFilling) {
  auto moment = [](unsigned year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned sec) {
    char sz[32];
    snprintf(sz, sizeof sz, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, h, m, sec);
    return std::string(sz);
  };
  auto now = [&] {
    time_t t = time(nullptr);
    struct tm tmNow;
    localtime_r(&t, &tmNow);
    return moment(tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min,
                  tmNow.tm_sec);
  };
  CNRITEM r{};
  std::string before = now();
  FillInRecord(&r, "E:\\", "", "", "", 'T', 1);
  std::string after = now();
  std::string got = moment(r.useDate.year, r.useDate.month, r.useDate.day, r.useTime.hours, r.useTime.minutes,
                           r.useTime.seconds);
  EXPECT_LE(before, got);
  EXPECT_LE(got, after);
}

}  // namespace

// The user profile, OS2.INI in ZARVEL_HOME: opened on first use, written
// through after each change, never closed. It is opened once per process,
// so each case runs in a fresh child process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;

namespace {

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "line %d: check failed: %s\n", __LINE__, #cond); \
      std::exit(1);                                                          \
    }                                                                        \
  } while (0)

// The body runs in a child; a failed CHECK ends it with its message, which
// the parent then shows.
void InFreshProcess(const std::function<void(const TempHome &)> &body) {
  TempHome home;
  EXPECT_EXIT(
      {
        body(home);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

Contents OnDisk(const TempHome &home) {
  std::string why;
  std::optional<Contents> c = StrictRead(ReadFile(home.Home() / "OS2.INI"), &why);
  if (!c) std::fprintf(stderr, "OS2.INI: %s\n", why.c_str());
  return c.value_or(Contents{{"unreadable", {}}});
}

TEST(PrfUserProfile, EachChangeIsWrittenThroughAtOnce) {
  InFreshProcess([](const TempHome &home) {
    CHECK(PrfWriteProfileData(HINI_USERPROFILE, "TVFS-Control", "TVFS-Pos", "\1\2\3\4", 4));
    CHECK((OnDisk(home) == Contents{{"TVFS-Control", {{"TVFS-Pos", {1, 2, 3, 4}}}}}));
    CHECK(PrfWriteProfileData(HINI_USERPROFILE, "TVFS-Control", "TVFS-Pos", "\5", 1));
    CHECK((OnDisk(home) == Contents{{"TVFS-Control", {{"TVFS-Pos", {5}}}}}));
    CHECK(PrfWriteProfileData(HINI_USERPROFILE, "TVFS-Control", nullptr, nullptr, 0));
    CHECK(OnDisk(home).empty());
  });
}

TEST(PrfUserProfile, StaysOpenAndIsReadThroughHiniProfile) {
  InFreshProcess([](const TempHome &) {
    CHECK(PrfWriteProfileData(HINI_USERPROFILE, "App", "k", "v", 1));
    CHECK(!PrfCloseProfile(HINI_USERPROFILE));
    char buffer[4] = {};
    ULONG size = sizeof buffer;
    CHECK(PrfQueryProfileData(HINI_USERPROFILE, "App", "k", buffer, &size));
    CHECK(size == 1 && buffer[0] == 'v');
    size = sizeof buffer;
    CHECK(PrfQueryProfileData(HINI_PROFILE, "App", "k", buffer, &size));
    CHECK(!PrfWriteProfileData(HINI_PROFILE, "App", "k", "w", 1));
  });
}

// A drive object's record as the desktop keeps it, read the way the
// program maps drive objects: at most 255 bytes, the title at byte 69.
TEST(PrfUserProfile, ExistingRecordsAreReadOnFirstUse) {
  InFreshProcess([](const TempHome &home) {
    Bytes shortRecord(80, 0);
    std::memcpy(&shortRecord[69], "Drive E", 8);
    Bytes longRecord(300, 0x11);
    std::filesystem::create_directories(home.Home());
    WriteFile(home.Home() / "OS2.INI",
              BuildRaw({{"PM_Abstract:Objects", {{"1A2", shortRecord}, {"1A3", longRecord}}}}).bytes);
    char buffer[255];
    ULONG size = sizeof buffer;
    CHECK(PrfQueryProfileData(HINI_USERPROFILE, "PM_Abstract:Objects", "1A2", buffer, &size));
    CHECK(size == 80 && std::strcmp(buffer + 69, "Drive E") == 0);
    size = sizeof buffer;
    CHECK(!PrfQueryProfileData(HINI_USERPROFILE, "PM_Abstract:Objects", "1A3", buffer, &size));
    CHECK(size == 255);
  });
}

TEST(PrfUserProfile, OpeningOs2IniByNameSharesTheUserProfile) {
  InFreshProcess([](const TempHome &home) {
    CHECK(PrfWriteProfileData(HINI_USERPROFILE, "A", "k", "1", 1));
    HINI h = PrfOpenProfile(0, "OS2.INI");
    CHECK(h != NULLHANDLE);
    CHECK(PrfWriteProfileData(h, "A", "k2", "2", 1));
    CHECK((OnDisk(home) == Contents{{"A", {{"k", B("1")}, {"k2", B("2")}}}}));
    ULONG size = 0;
    CHECK(PrfQueryProfileSize(HINI_USERPROFILE, "A", "k2", &size) && size == 1);
    CHECK(PrfCloseProfile(h));
    CHECK(PrfQueryProfileSize(HINI_USERPROFILE, "A", "k2", &size) && size == 1);
  });
}

TEST(PrfUserProfile, NoHomeMeansNoUserProfile) {
  InFreshProcess([](const TempHome &) {
    unsetenv("ZARVEL_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    ULONG size = 0;
    CHECK(!PrfWriteProfileData(HINI_USERPROFILE, "A", "k", "1", 1));
    CHECK(!PrfQueryProfileSize(HINI_USERPROFILE, nullptr, nullptr, &size));
  });
}

}  // namespace

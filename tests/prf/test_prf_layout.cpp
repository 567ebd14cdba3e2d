// The file layout as written through the profile calls, read back by the
// tests' own strict reader: field values, little-endian integers, the order
// of applications and keys across replacements, additions and deletions,
// and the limits of names and values.
#include <gtest/gtest.h>

#include "prf/ini_layout.h"
#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;
using zarvel::prf::ParseIni;
using zarvel::prf::Profile;
using zarvel::prf::SerializeIni;

namespace {

class PrfLayout : public ::testing::Test {
 protected:
  TempHome home;
  fs::path file = home.Dir() / "layout.ini";

  HINI Open() {
    HINI h = PrfOpenProfile(0, file.c_str());
    EXPECT_NE(h, NULLHANDLE);
    return h;
  }
  static void Write(HINI h, const char *app, const char *key, const Bytes &v) {
    ASSERT_TRUE(PrfWriteProfileData(h, app, key, DataOf(v), ULONG(v.size())));
  }
  Contents OnDisk() {
    std::string why;
    std::optional<Contents> c = StrictRead(ReadFile(file), &why);
    EXPECT_TRUE(c) << why;
    return c.value_or(Contents{});
  }
};

TEST_F(PrfLayout, EmptyProfileIsTheHeaderAlone) {
  HINI h = Open();
  EXPECT_TRUE(PrfCloseProfile(h));
  Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadFile(file), expected);
}

TEST_F(PrfLayout, FieldsByteByByte) {
  HINI h = Open();
  Write(h, "Ap", "k", {0x01, 0x02, 0x03});
  ASSERT_TRUE(PrfCloseProfile(h));
  // header 20, application record 20 + "Ap\0" 3, key record 24 + "k\0" 2 + value 3
  Bytes expected = {
      0xFF, 0xFF, 0xFF, 0xFF, 20, 0, 0, 0, 72, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header
      0, 0, 0, 0, 43, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 40, 0, 0, 0,              // application
      'A', 'p', 0,                                                               //
      0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 67, 0, 0, 0, 3, 0, 3, 0, 69, 0, 0, 0,  // key
      'k', 0, 0x01, 0x02, 0x03};
  EXPECT_EQ(ReadFile(file), expected);
}

TEST_F(PrfLayout, OrderKeptAcrossReplaceAddAndDelete) {
  HINI h = Open();
  Write(h, "First", "a", B("1"));
  Write(h, "Second", "x", B("2"));
  Write(h, "First", "b", B("3"));
  Write(h, "Third", "y", B("4"));
  Write(h, "First", "a", B("a longer value than before"));  // stays first
  ASSERT_TRUE(PrfWriteProfileData(h, "Second", "x", nullptr, 0));  // its last key: Second goes
  Write(h, "First", "c", B(""));
  Write(h, "Second", "z", B("5"));  // comes back at the end
  ASSERT_TRUE(PrfCloseProfile(h));
  Contents expected = {
      {"First", {{"a", B("a longer value than before")}, {"b", B("3")}, {"c", {}}}},
      {"Third", {{"y", B("4")}}},
      {"Second", {{"z", B("5")}}},
  };
  EXPECT_EQ(OnDisk(), expected);
  EXPECT_EQ(ReadFile(file), BuildRaw(expected).bytes);
}

TEST_F(PrfLayout, LimitsOfNamesAndValues) {
  std::string longName(0xFFFE, 'n');  // with its terminator: 65535
  Bytes longValue(0xFFFF);
  for (size_t i = 0; i < longValue.size(); i++) longValue[i] = uint8_t(i * 7);
  HINI h = Open();
  Write(h, longName.c_str(), "k", longValue);
  Write(h, "A", longName.c_str(), {0});
  Bytes tooLong(0x10000, 1);
  EXPECT_FALSE(PrfWriteProfileData(h, "A", "big", tooLong.data(), ULONG(tooLong.size())));
  std::string tooLongName(0xFFFF, 'm');
  EXPECT_FALSE(PrfWriteProfileData(h, tooLongName.c_str(), "k", "v", 1));
  EXPECT_FALSE(PrfWriteProfileData(h, "A", tooLongName.c_str(), "v", 1));
  EXPECT_FALSE(PrfWriteProfileData(h, "", "k", "v", 1));
  EXPECT_FALSE(PrfWriteProfileData(h, "A", "", "v", 1));
  ASSERT_TRUE(PrfCloseProfile(h));
  Contents expected = {{longName, {{"k", longValue}}}, {"A", {{longName, {0}}}}};
  EXPECT_EQ(OnDisk(), expected);
}

// The platform's reader and writer agree with the tests' builder and
// strict reader on a spread of contents.
TEST(PrfLayoutCodec, SerializeAndParseMatchTheIndependentForm) {
  const Contents cases[] = {
      {},
      {{"Lonely", {}}},
      {{"A", {{"k", {}}}}},
      {{"TVFS-Drives", {{"max", {26, 0, 0, 0}}, {"0", Bytes(8, 0)}}}, {"TVFS-Dirs", {{"max", Bytes(4, 0)}}}},
      {{"\x81\xFE high bytes", {{"key with \"quotes\"", Bytes(848, 0xAB)}}}},
  };
  for (const Contents &c : cases) {
    RawIni raw = BuildRaw(c);
    zarvel::prf::IniReadResult read = ParseIni(raw.bytes);
    EXPECT_TRUE(read.isProfile);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(ToContents(read.profile), c);
    EXPECT_EQ(SerializeIni(read.profile), raw.bytes);
    EXPECT_EQ(read.profile.FileSize(), raw.bytes.size());
  }
}

}  // namespace

// Damaged profile files, one fault each: what is read of them, and that
// the rest survives. The file has two applications, A (k1, k2) and B (k).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "prf/ini_layout.h"
#include "prf_test_util.h"

using namespace prftest;
using zarvel::prf::ParseIni;

namespace {

const Contents kIntact = {
    {"A", {{"k1", B("value one")}, {"k2", B("value two")}}},
    {"B", {{"k", B("bee")}}},
};
const App kA = kIntact[0];
const App kB = kIntact[1];
const App kAFirstOnly = {"A", {kA.keys[0]}};
const App kASecondOnly = {"A", {kA.keys[1]}};
const App kBEmpty = {"B", {}};

struct DamageCase {
  const char *what;
  std::function<void(RawIni &)> damage;
  Contents expected;
  bool damaged = true;
  bool isProfile = true;
};

size_t AKey(const RawIni &r, size_t k) { return r.keyAt[0][k]; }
size_t BKey(const RawIni &r) { return r.keyAt[1][0]; }

TEST(PrfDamaged, EachFaultLosesOnlyWhatItTouches) {
  using R = RawIni;
  const DamageCase cases[] = {
      {"intact", [](R &) {}, kIntact, false},
      {"empty file", [](R &r) { r.bytes.clear(); }, {}, false},
      {"only part of the signature", [](R &r) { r.bytes.resize(3); }, {}},
      {"truncated header", [](R &r) { r.bytes.resize(12); }, {}},
      {"wrong signature", [](R &r) { r.bytes[2] = 0x00; }, {}, false, false},
      {"size field disagrees", [](R &r) { r.Put32(8, 7); }, kIntact},
      {"trailing garbage", [](R &r) { r.bytes.insert(r.bytes.end(), 9, 0xCC); }, kIntact},
      {"truncated inside B's value", [](R &r) { r.bytes.resize(r.bytes.size() - 1); }, {kA, kBEmpty}},
      {"truncated inside B's key record", [](R &r) { r.bytes.resize(BKey(r) + 10); }, {kA, kBEmpty}},
      {"truncated inside A's second key", [](R &r) { r.bytes.resize(AKey(r, 1) + 30); }, {kAFirstOnly}},
      {"first application beyond the end", [](R &r) { r.Put32(4, 0x7FFFFFFF); }, {}},
      {"first application inside the header", [](R &r) { r.Put32(4, 4); }, {}},
      {"next application beyond the end", [](R &r) { r.Put32(r.appAt[0] + R::kAppNext, 0xFFFFFFF0); }, {kA}},
      {"application chain loops", [](R &r) { r.Put32(r.appAt[1] + R::kAppNext, uint32_t(r.appAt[0])); }, kIntact},
      {"application chain points at itself", [](R &r) { r.Put32(r.appAt[0] + R::kAppNext, uint32_t(r.appAt[0])); },
       {kA}},
      {"key chain loops", [](R &r) { r.Put32(AKey(r, 1) + R::kKeyNext, uint32_t(AKey(r, 0))); }, kIntact},
      {"key chain runs into another application's keys",
       [](R &r) { r.Put32(AKey(r, 1) + R::kKeyNext, uint32_t(BKey(r))); },
       {{"A", {kA.keys[0], kA.keys[1], kB.keys[0]}}, kBEmpty}},
      {"key chain points at an application record",
       [](R &r) { r.Put32(AKey(r, 1) + R::kKeyNext, uint32_t(r.appAt[0])); }, kIntact},
      {"first key beyond the end", [](R &r) { r.Put32(r.appAt[0] + R::kAppFirstKey, 0xFFFFFFFF); }, {{"A", {}}, kB}},
      {"next key beyond the end", [](R &r) { r.Put32(AKey(r, 0) + R::kKeyNext, uint32_t(r.bytes.size())); },
       {kAFirstOnly, kB}},
      {"application name lengths disagree", [](R &r) { r.Put16(r.appAt[0] + R::kAppNameLen, 3); }, {kB}},
      {"application name without terminator", [](R &r) { r.bytes[r.appAt[0] + 20 + 1] = 'x'; }, {kB}},
      {"application name empty",
       [](R &r) {
         r.Put16(r.appAt[0] + R::kAppNameLen, 1);
         r.Put16(r.appAt[0] + R::kAppNameLen + 2, 1);
         r.bytes[r.appAt[0] + 20] = 0;
       },
       {kB}},
      {"application name beyond the end", [](R &r) { r.Put32(r.appAt[0] + R::kAppNameOff, 0xFFFFFFFE); }, {kB}},
      {"key name lengths disagree", [](R &r) { r.Put16(AKey(r, 0) + R::kKeyNameLen + 2, 2); }, {kASecondOnly, kB}},
      {"key name without terminator", [](R &r) { r.bytes[AKey(r, 0) + 24 + 2] = '!'; }, {kASecondOnly, kB}},
      {"key name holds a zero byte", [](R &r) { r.bytes[AKey(r, 0) + 24] = 0; }, {kASecondOnly, kB}},
      {"value lengths disagree", [](R &r) { r.Put16(AKey(r, 1) + R::kKeyValueLen, 1); }, {kAFirstOnly, kB}},
      {"value beyond the end", [](R &r) { r.Put32(AKey(r, 1) + R::kKeyValueOff, 0xFFFFFF00); }, {kAFirstOnly, kB}},
      {"value offset plus length wraps around",
       [](R &r) {
         r.Put32(AKey(r, 1) + R::kKeyValueOff, 0xFFFFFFFF);
         r.Put16(AKey(r, 1) + R::kKeyValueLen, 2);
         r.Put16(AKey(r, 1) + R::kKeyValueLen + 2, 2);
       },
       {kAFirstOnly, kB}},
      {"an application named twice: the first wins",
       [](R &r) { r.bytes[r.appAt[1] + 20] = 'A'; }, {kA}},
      {"a key named twice: the first wins",
       [](R &r) { r.bytes[AKey(r, 1) + 24 + 1] = '1'; }, {kAFirstOnly, kB}},
  };
  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.what);
    RawIni raw = BuildRaw(kIntact);
    c.damage(raw);
    zarvel::prf::IniReadResult read = ParseIni(raw.bytes);
    EXPECT_EQ(read.isProfile, c.isProfile);
    EXPECT_EQ(read.damaged, c.damaged);
    EXPECT_EQ(ToContents(read.profile), c.expected);
  }
}

// Three thousand keys whose values all point at the same bytes, their
// chain closed into a ring: each record is read once and the ring ends.
TEST(PrfDamaged, ARingOfKeysSharingOneValueIsReadOnce) {
  Contents c{{"A", {}}};
  for (int i = 0; i < 3000; i++) c[0].keys.push_back({"key" + std::to_string(i), Bytes(20, uint8_t(i))});
  RawIni raw = BuildRaw(c);
  // Point every key's value at the first key's value and close the chain
  // into a ring.
  const uint32_t firstValue = raw.Get32(raw.keyAt[0][0] + RawIni::kKeyValueOff);
  for (size_t k : raw.keyAt[0]) raw.Put32(k + RawIni::kKeyValueOff, firstValue);
  raw.Put32(raw.keyAt[0].back() + RawIni::kKeyNext, uint32_t(raw.keyAt[0][0]));
  zarvel::prf::IniReadResult read = ParseIni(raw.bytes);
  EXPECT_TRUE(read.damaged);
  ASSERT_EQ(read.profile.Apps().size(), 1u);
  ASSERT_EQ(read.profile.Apps()[0].keys.size(), 3000u);
  for (const auto &k : read.profile.Apps()[0].keys) EXPECT_EQ(k.value, Bytes(20, 0));
}

// A record named again is read by nobody but written back where it was,
// so the file comes back byte for byte; it goes only with its name.
TEST(PrfDamaged, ARecordNamedAgainIsKeptUntilItsNameIsDeleted) {
  using zarvel::prf::Edit;
  struct Case {
    const char *what;
    Contents file;
    const char *app, *key;  // the name in the file twice, and a key of it
    Contents afterDelete;   // after the key (or, without one, the application) is deleted
  };
  const Case cases[] = {
      {"a key named twice", {{"A", {{"k", B("first")}, {"j", B("other")}, {"k", B("second")}}}, kB}, "A", "k",
       {{"A", {{"j", B("other")}}}, kB}},
      {"an application named twice", {kA, kB, {"A", {{"k1", B("again")}, {"x", B("y")}}}}, "A", nullptr, {kB}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RawIni raw = BuildRaw(c.file);
    zarvel::prf::IniReadResult read = ParseIni(raw.bytes);
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(zarvel::prf::SerializeIni(read.profile), raw.bytes);

    // Changing a value, even the one of the name read twice, keeps it.
    zarvel::prf::Profile changed = read.profile;
    ASSERT_EQ(changed.Set("B", "new", B("n")), Edit::Changed);
    ASSERT_EQ(changed.Set("A", "k1", B("changed")), Edit::Changed);
    Bytes rewritten = zarvel::prf::SerializeIni(changed);
    EXPECT_EQ(rewritten.size(), changed.FileSize());
    EXPECT_EQ(ToContentsAsWritten(ParseIni(rewritten).profile), ToContentsAsWritten(changed));
    for (const App &app : c.file) {
      for (const Entry &e : app.keys) {
        if (e.value == B("value one")) continue;  // the value just changed
        EXPECT_NE(std::search(rewritten.begin(), rewritten.end(), e.value.begin(), e.value.end()), rewritten.end());
      }
    }

    // Deleting the name deletes every record of it: none comes to light.
    zarvel::prf::Profile deleted = read.profile;
    ASSERT_EQ(c.key ? deleted.DeleteKey(c.app, c.key) : deleted.DeleteApp(c.app), Edit::Changed);
    Bytes after = zarvel::prf::SerializeIni(deleted);
    EXPECT_EQ(after.size(), deleted.FileSize());
    EXPECT_EQ(StrictRead(after), c.afterDelete);
  }
}

}  // namespace

// A long seeded run of random damage to valid profile files: the reader
// never fails, keeps only sound names, reads nothing that is not in the
// file, and what it reads writes back into a sound file of the same
// content. Truncation keeps a subset of the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "prf/ini_layout.h"
#include "prf_test_util.h"

using namespace prftest;
using zarvel::prf::ParseIni;
using zarvel::prf::SerializeIni;

namespace {

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  uint32_t Below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  Contents RandomContents() {
    Contents c;
    uint32_t apps = Below(6);
    for (uint32_t a = 0; a < apps; a++) {
      App app{"app" + std::to_string(a) + std::string(Below(4), char('a' + Below(26))), {}};
      uint32_t keys = Below(8);
      for (uint32_t k = 0; k < keys; k++) {
        Bytes value(Below(5) == 0 ? Below(600) : Below(12));
        for (uint8_t &b : value) b = uint8_t(Below(256));
        app.keys.push_back({"k" + std::to_string(k), value});
      }
      c.push_back(app);
    }
    return c;
  }

  // One to four damages: bit flips, random bytes, 32-bit fields set to
  // interesting offsets (record starts, the end, zero, huge), 16-bit
  // lengths changed, truncation, garbage appended.
  void Damage(RawIni &raw) {
    std::vector<uint32_t> records;
    for (size_t a : raw.appAt) records.push_back(uint32_t(a));
    for (const auto &keys : raw.keyAt)
      for (size_t k : keys) records.push_back(uint32_t(k));
    Bytes &b = raw.bytes;
    for (uint32_t n = 1 + Below(4); n > 0 && !b.empty(); n--) {
      switch (Below(7)) {
        case 0:
          b[Below(uint32_t(b.size()))] ^= uint8_t(1u << Below(8));
          break;
        case 1:
          b[Below(uint32_t(b.size()))] = uint8_t(Below(256));
          break;
        case 2:
        case 3: {
          if (b.size() < 4) break;
          uint32_t at = Below(uint32_t(b.size() - 3));
          const uint32_t choices[] = {
              records.empty() ? 0 : records[Below(uint32_t(records.size()))],
              uint32_t(b.size()),
              uint32_t(b.size() - Below(30)),
              0,
              0xFFFFFFFFu - Below(100),
              Below(uint32_t(b.size()) + 50),
          };
          raw.Put32(at, choices[Below(6)]);
          break;
        }
        case 4: {
          if (b.size() < 2) break;
          raw.Put16(Below(uint32_t(b.size() - 1)), uint16_t(Below(5) == 0 ? 0xFFFF - Below(3) : Below(64)));
          break;
        }
        case 5:
          b.resize(Below(uint32_t(b.size())));
          break;
        case 6:
          for (uint32_t i = Below(40); i > 0; i--) b.push_back(uint8_t(Below(256)));
          break;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

bool Contains(const Bytes &haystack, const Bytes &needle) {
  if (needle.empty()) return true;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(PrfMutation, RandomDamageNeverBreaksTheReader) {
  constexpr int kFiles = 2000;
  constexpr int kDamagesPerFile = 8;
  Mutator m(20240611);
  int damagedSeen = 0;
  for (int i = 0; i < kFiles; i++) {
    const Contents original = m.RandomContents();
    for (int j = 0; j < kDamagesPerFile; j++) {
      RawIni raw = BuildRaw(original);
      m.Damage(raw);
      const Bytes &bytes = raw.bytes;
      SCOPED_TRACE("file " + std::to_string(i) + " damage " + std::to_string(j));
      zarvel::prf::IniReadResult read = ParseIni(bytes);
      if (!read.isProfile) {
        bool signature = true;
        for (size_t k = 0; k < 4 && k < bytes.size(); k++) signature = signature && bytes[k] == 0xFF;
        ASSERT_FALSE(signature || bytes.empty()) << "a profile refused";
        continue;
      }
      if (read.damaged) damagedSeen++;
      Contents got = ToContents(read.profile);
      std::set<std::string> appNames;
      for (const App &app : got) {
        ASSERT_TRUE(zarvel::prf::IsValidName(app.name));
        ASSERT_TRUE(appNames.insert(app.name).second) << "application twice: " << app.name;
        ASSERT_TRUE(Contains(bytes, B(app.name + '\0')));
        std::set<std::string> keyNames;
        for (const Entry &e : app.keys) {
          ASSERT_TRUE(zarvel::prf::IsValidName(e.key));
          ASSERT_TRUE(keyNames.insert(e.key).second) << "key twice: " << e.key;
          ASSERT_TRUE(Contains(bytes, e.value)) << "a value that is not in the file";
        }
      }
      // What was read is a profile of its own: written, it is a sound file
      // in the strict sense, with the records named again behind the
      // others, and reads back the same.
      Bytes rewritten = SerializeIni(read.profile);
      ASSERT_EQ(rewritten.size(), read.profile.FileSize());
      ASSERT_EQ(StrictRead(rewritten), ToContentsAsWritten(read.profile));
      zarvel::prf::IniReadResult again = ParseIni(rewritten);
      ASSERT_EQ(again.damaged, HasShadows(read.profile));
      ASSERT_EQ(ToContents(again.profile), got);
      ASSERT_EQ(SerializeIni(again.profile), rewritten);
    }
  }
  EXPECT_GT(damagedSeen, kFiles) << "the damage hardly ever showed";
}

TEST(PrfMutation, TruncationKeepsASubsetOfTheOriginal) {
  Mutator m(7);
  for (int i = 0; i < 120; i++) {
    const Contents original = m.RandomContents();
    const Bytes full = BuildRaw(original).bytes;
    for (size_t cut = 0; cut <= full.size(); cut += 1 + m.Below(7)) {
      Bytes bytes(full.begin(), full.begin() + ptrdiff_t(cut));
      zarvel::prf::IniReadResult read = ParseIni(bytes);
      ASSERT_TRUE(read.isProfile);
      ASSERT_EQ(read.damaged, cut != 0 && cut != full.size());
      Contents got = ToContents(read.profile);
      ASSERT_LE(got.size(), original.size());
      for (size_t a = 0; a < got.size(); a++) {
        // Applications come in order; keys are a prefix-ordered subset.
        ASSERT_EQ(got[a].name, original[a].name);
        for (const Entry &e : got[a].keys) {
          ASSERT_NE(std::find(original[a].keys.begin(), original[a].keys.end(), e), original[a].keys.end());
        }
      }
      if (cut == full.size()) {
        ASSERT_EQ(got, original);
      }
    }
  }
}

}  // namespace

// The key index on its own: a table of keys kept beside it, records added
// at the end and removed from anywhere (the later ones moving down), and
// every key looked up after each step. Hashes are chosen from a few values
// so that runs of colliding and neighbouring slots form and wrap around the
// table's end, where a removal's back-shift has the most to get wrong.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keyindex.h"

namespace {

struct Record {
  std::string key;
  ULONG hash;
};
std::vector<Record> records;  // the table the index names positions of

BOOL Matches(ULONG pos, const void *pKey) {
  return pos < records.size() && records[pos].key == *static_cast<const std::string *>(pKey);
}

class KeyIndex : public ::testing::Test {
 protected:
  KEYINDEX ix{};
  void TearDown() override {
    IndexKill(&ix);
    records.clear();
  }
  void Add(const std::string &key, ULONG hash) {
    records.push_back({key, hash});
    ASSERT_TRUE(IndexAdd(&ix, hash, ULONG(records.size() - 1)));
  }
  void Remove(size_t pos) {
    IndexDel(&ix, records[pos].hash, ULONG(pos));
    records.erase(records.begin() + long(pos));
  }
  // Every record is found at its position, and a key not there is not.
  void ExpectAllFound(const std::string &when) {
    for (size_t i = 0; i < records.size(); i++)
      ASSERT_EQ(IndexFind(&ix, records[i].hash, Matches, &records[i].key), LONG(i))
          << records[i].key << " (hash " << records[i].hash << ") " << when;
    std::string absent = "absent";
    for (ULONG h : {0u, 1u, 63u, 64u})
      ASSERT_EQ(IndexFind(&ix, h, Matches, &absent), -1) << when;
    ASSERT_EQ(ix.cUsed, records.size()) << when;
  }
};

// Removals in the middle of runs: the slots behind a removed one whose home
// is the freed slot itself, before it, or after it (wrapping at the end).
TEST_F(KeyIndex, RemovalKeepsEveryOtherKeyFindable) {
  struct Case {
    const char *what;
    std::vector<ULONG> hashes;  // added in this order (table of 64 slots)
    size_t removed;             // position removed
  } cases[] = {
      {"the next has the freed slot as home", {5, 5, 5}, 0},
      {"the next has the freed slot as home, middle", {5, 5, 5, 6}, 1},
      {"a run of two homes", {5, 6, 5, 6}, 0},
      {"the next stays at its own home", {5, 6}, 0},
      {"a run wrapping the table's end", {62, 63, 62, 63, 62}, 0},
      {"a run wrapping, removed after the wrap", {63, 63, 63, 0, 63}, 2},
      {"the last of a run", {5, 5, 5}, 2},
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.hashes.size(); i++) Add("k" + std::to_string(i), c.hashes[i]);
    Remove(c.removed);
    ExpectAllFound(c.what);
    while (!records.empty()) Remove(0);
    IndexKill(&ix);
  }
}

TEST_F(KeyIndex, RandomAddsAndRemovalsKeepEveryKeyFindable) {
  std::mt19937 rng(27);
  int serial = 0;
  for (int step = 0; step < 5000; step++) {
    bool add = records.size() < 3 || (records.size() < 60 && rng() % 2 == 0);
    if (add) {
      // Hashes crowd a few homes at the table's start and end, whatever its
      // size; some fall anywhere.
      ULONG near = ULONG(rng() % 6);
      ULONG hash = rng() % 4 == 0 ? ULONG(rng()) : rng() % 2 ? near : ~near;
      Add("key" + std::to_string(serial++), hash);
    } else {
      Remove(rng() % records.size());
    }
    ExpectAllFound("after step " + std::to_string(step));
    if (HasFatalFailure()) return;
  }
}

}  // namespace

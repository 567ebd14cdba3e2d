// Profiles used from several threads at once: one handle shared by all,
// handles opened and closed per thread, and the user profile.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "prf/prf.h"
#include "prf_test_util.h"

using namespace prftest;

namespace {

TEST(PrfThreads, ConcurrentWritersLoseNothing) {
  TempHome home;
  const fs::path shared = home.Dir() / "shared.ini";
  HINI hShared = PrfOpenProfile(0, shared.c_str());
  ASSERT_NE(hShared, NULLHANDLE);
  constexpr int kThreads = 4, kKeys = 100, kUserKeys = 10;
  std::vector<std::thread> threads;
  // Each thread adds only to its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      const std::string app = "thread" + std::to_string(t);
      const fs::path own = home.Dir() / (app + ".ini");
      for (int k = 0; k < kKeys; k++) {
        const std::string key = std::to_string(k);
        // No two writes to one file share a value, as the key stays below 1000: thread 2 stores
        // 2057 under key "57", so an entry that landed in the wrong application shows.
        const uint32_t value = uint32_t(t * 1000 + k);
        failures[t] += !PrfWriteProfileData(hShared, app.c_str(), key.c_str(), &value, 4);
        uint32_t back = 0;
        ULONG size = 4;
        failures[t] += !PrfQueryProfileData(hShared, app.c_str(), key.c_str(), &back, &size) || back != value;
        // Opened and closed again for each key, so the thread's own file must carry its earlier
        // keys through 100 such rounds.
        HINI hOwn = PrfOpenProfile(0, own.c_str());
        failures[t] += hOwn == NULLHANDLE;
        failures[t] += !PrfWriteProfileData(hOwn, app.c_str(), key.c_str(), &value, 4);
        failures[t] += !PrfCloseProfile(hOwn);
        if (k < kUserKeys) failures[t] += !PrfWriteProfileData(HINI_USERPROFILE, app.c_str(), key.c_str(), &value, 4);
      }
    });
  }
  for (std::thread &th : threads) th.join();
  ASSERT_TRUE(PrfCloseProfile(hShared));
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;

  // A failed ASSERT leaves only this lambda, so the files after it are still checked. The thread
  // range gives just the number of applications expected.
  auto expectKeys = [](const fs::path &file, int threadFrom, int threadTo, int keys) {
    std::optional<Contents> c = StrictRead(ReadFile(file));
    ASSERT_TRUE(c) << file;
    ASSERT_EQ(c->size(), size_t(threadTo - threadFrom)) << file;
    for (const App &app : *c) {
      // Applications stand in whatever order the threads first wrote, so the number comes from the
      // name: "thread3" gives 3. Keys are compared by position, since one thread wrote them in
      // rising order.
      int t = std::stoi(app.name.substr(6));
      ASSERT_EQ(app.keys.size(), size_t(keys)) << file << " " << app.name;
      for (int k = 0; k < keys; k++) {
        uint32_t v = uint32_t(t * 1000 + k);
        EXPECT_EQ(app.keys[k].key, std::to_string(k));
        EXPECT_EQ(app.keys[k].value, Bytes(reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 4));
      }
    }
  };
  expectKeys(shared, 0, kThreads, kKeys);
  for (int t = 0; t < kThreads; t++) expectKeys(home.Dir() / ("thread" + std::to_string(t) + ".ini"), t, t + 1, kKeys);
  // The user profile is still open here, so this holds only if its writes have already reached the
  // disk.
  expectKeys(home.Home() / "OS2.INI", 0, kThreads, kUserKeys);
}

}  // namespace

// The drive calls from several threads at once while the drive map and the
// slots change under them: no crash, no torn answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "home_fixture.h"

// Puts the drive calls under concurrent load in a temporary home. In the first test three threads
// query E: and search D: while the main thread rewrites the map and the slot; in the second two
// threads close one shared list of handles. The workers only count outcomes in atomics, and the
// main thread checks the totals after joining them.
class DriveThreads : public TempHome {};

TEST_F(DriveThreads, ProbesAndSearchesWhileMapAndSlotsChange) {
  std::filesystem::create_directories(home / "d/DATA/SUB");
  WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\n");
  AddMedium("ONE", "serial=11111111\n");
  AddMedium("TWO", "serial=22222222\n");
  Insert('E', "ONE");

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  auto prober = [&] {
    for (int i = 0; i < 300 && !stop; ++i) {
      FSINFO info;
      APIRET rc = DosQueryFSInfo(5, FSIL_VOLSER, &info, sizeof info);
      // E: may hold ONE or TWO at the moment of the call, so either serial is right; any other
      // value counts as a torn answer.
      if (rc == NO_ERROR && info.ulVSN != 0x11111111 && info.ulVSN != 0x22222222) ++bad;
      // An empty slot or a map caught between two states may refuse the call, but no other error
      // is accepted.
      if (rc != NO_ERROR && rc != ERROR_NOT_READY && rc != ERROR_INVALID_DRIVE) ++bad;
      HDIR h = HDIR_CREATE;
      FILEFINDBUF3 buf;
      ULONG count = 1;
      rc = DosFindFirst("D:\\DATA\\*", &h, MUST_HAVE_DIRECTORY | FILE_DIRECTORY, &buf, sizeof buf,
                        &count, FIL_STANDARD);
      if (rc == NO_ERROR) {
        while (DosFindNext(h, &buf, sizeof buf, &count) == NO_ERROR) {
        }
        if (DosFindClose(h) != NO_ERROR) ++bad;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(prober);
  for (int i = 0; i < 100; ++i) {
    Insert('E', i % 2 ? "ONE" : "TWO");
    // The number in the trailing comment makes each rewrite differ in text while the drives stay
    // the same.
    if (i % 10 == 0) WriteMap("D: fixed " + (home / "d").string() + "\nE: removable sim\n# " +
                              std::to_string(i) + "\n");
    if (i % 7 == 0) Eject('E');
  }
  stop = true;
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// Two threads closing the same file handles: each handle is closed once,
// and the other thread is told the handle is no longer there.
TEST_F(DriveThreads, AHandleClosedByTwoThreadsAtOnceIsClosedOnce) {
  constexpr int kFiles = 200;
  std::vector<HFILE> handles(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    ULONG action = 0;
    std::string name = "F" + std::to_string(i) + ".TMP";
    ASSERT_EQ(DosOpen(name.c_str(), &handles[i], &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
  }
  std::atomic<int> closed{0}, refused{0}, other{0};
  auto closer = [&] {
    for (HFILE h : handles) {
      APIRET rc = DosClose(h);
      if (rc == NO_ERROR) ++closed;
      else if (rc == ERROR_INVALID_HANDLE) ++refused;
      else ++other;
    }
  };
  std::thread a(closer), b(closer);
  a.join();
  b.join();
  // Each handle gets two close calls, 400 in all. No file is opened meanwhile, so the later call
  // must find the handle gone.
  EXPECT_EQ(closed, kFiles);
  EXPECT_EQ(refused, kFiles);
  EXPECT_EQ(other, 0);
}

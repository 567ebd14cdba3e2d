// The desktop's folder views with big folders: a view fills while its
// window answers, every entry arrives in the view's order, and a medium
// changed while a big folder is still being listed shows only the new
// medium.
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "drg_fixture.h"
#include "wptest.h"

using namespace pmtest;
using namespace drgtest;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far above what a turn of the window takes, far below what filling a big
// view at once took: it only tells a window that answers from one that
// does not.
constexpr auto kAnswers = std::chrono::seconds(2);

class FolderViewTest : public DesktopTest {
 protected:
  // The i-th of MakeEntries: every tenth a folder ("entry000000"), the
  // others files ("entry000001.txt").
  static std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry%06d%s", i, i % 10 == 0 ? "" : ".txt");
    return name;
  }
  static void MakeEntries(const fs::path &dir, int n) {
    fs::create_directories(dir);
    for (int i = 0; i < n; i++)
      if (i % 10 == 0)
        fs::create_directory(dir / Name(i));
      else
        std::ofstream(dir / Name(i));
  }

  // Serves the desktop until done holds, ticking a 5 ms timer on the
  // window's thread throughout; the longest time between two ticks.
  static Clock::duration ServeTicking(const std::function<bool()> &done, const std::function<void()> &first = {}) {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, Clock::now() - last);
      last = Clock::now();
    });
    ticker.start(5);
    if (first) first();
    Clock::time_point end = Clock::now() + std::chrono::seconds(120);
    while (!done() && Clock::now() < end) {
      PmtProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::max(longest, Clock::now() - last);
  }

  // The slot of a simulated drive written anew, as "mediactl" does.
  void WriteSlot(char letter, const std::string &medium) {
    fs::path dir = fs::path(home_) / "slots";
    std::ofstream(dir / "new") << medium;
    fs::rename(dir / "new", dir / std::string(1, letter));
  }
};

TEST_F(FolderViewTest, ABigFolderFillsWhileTheWindowAnswers) {
  constexpr int kEntries = 20000;
  MakeEntries(root_ / "big", kEntries);
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(WptOpenDrive('C'));
  ASSERT_TRUE(WptOpenFolder("big"));
  // The double-click opened the folder at once, entries and all or not.
  ASSERT_EQ(WptFolderPath(), "C:\\big");
  EXPECT_GT(WptFolderEntryCount(), 1);
  ASSERT_TRUE(WptOpenFolder(".."));
  Clock::duration longest =
      ServeTicking([] { return WptFolderViewComplete() && WptFolderEntryCount() == kEntries + 1; },
                   [] { WptOpenFolder("big"); });
  EXPECT_LT(longest, kAnswers) << "the window did not answer for "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  ASSERT_TRUE(WptFolderViewComplete());
  EXPECT_EQ(WptFolderEntryCount(), kEntries + 1);  // and ".."
  // In the view's order: "..", the folders, then the files, each by name;
  // the last entry read from the directory is there as much as the first.
  std::vector<std::string> expected{".."};
  for (int i = 0; i < kEntries; i += 10) expected.push_back(Name(i));
  for (int i = 0; i < kEntries; i++)
    if (i % 10 != 0) expected.push_back(Name(i));
  std::vector<std::string> shown;
  for (int row = 0; row <= kEntries + 1; row++) shown.push_back(WptFolderEntryName(row));
  expected.push_back("");  // nothing past the end
  EXPECT_TRUE(shown == expected) << "the view is not in order or misses entries";
  for (const char *name : {"entry019990", "entry019999.txt"}) EXPECT_TRUE(WptFolderEntry(name).valid) << name;
}

// A medium exchanged while its big folder is still being listed: the view
// shows the new medium alone, however far the old listing had got.
TEST_F(FolderViewTest, AMediumChangedWhileListingShowsTheNewMediumOnly) {
  constexpr int kEntries = 20000;
  MakeEntries(fs::path(home_) / "media" / "CD1", kEntries);
  fs::create_directories(fs::path(home_) / "media" / "CD2" / "SECOND");
  std::ofstream(fs::path(home_) / "media" / "CD2" / "README.TXT");
  ASSERT_TRUE(WptStartDesktop());
  Clock::duration longest = ServeTicking(
      [] { return WptFolderViewComplete() && WptFolderEntry("SECOND").valid; },
      [this] {
        WptOpenDrive('E');
        WriteSlot('E', "CD2");
      });
  EXPECT_LT(longest, kAnswers) << "the window did not answer for "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  // Whatever of the old listing was still on its way stays away.
  for (int i = 0; i < 20; i++) {
    PmtProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WptFolderViewComplete());
  EXPECT_EQ(WptFolderEntryCount(), 2);
  EXPECT_TRUE(WptFolderEntry("README.TXT").valid);
  EXPECT_FALSE(WptFolderEntry("entry000000").valid);
}

}  // namespace

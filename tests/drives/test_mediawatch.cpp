// The media watch: a change of what a mapped drive shows makes the running
// repeating timers fire at once (their interval here is an hour), a burst of
// changes fires them once, and changes that touch no mapped drive fire
// nothing. Listeners hear the drives that changed.
#include <dirent.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "../core/loop_media.h"
#include "dos/dos.h"
#include "dos/mediawatch.h"
#include "home_fixture.h"

namespace {

namespace fs = std::filesystem;
using zarvel::dos::DriveMask;

constexpr ULONG kHour = 3600 * 1000;
// Far above the watch's settling time; a guard against hanging only.
constexpr ULONG kGuard = 5000;
// Longer than a burst window and a look at the drives: a post that is
// coming has come by then.
constexpr ULONG kSettle = 800;

const char kMap[] = "D:  removable  sim\nE:  removable  sim\nF:  removable  sim\n";

class MediaWatch : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    AddMedium("CD1", "serial=1234ABCD\nlabel=ONE\n");
    AddMedium("CD2", "serial=0000BEEF\nlabel=TWO\n");
    AddMedium("SPARE", "serial=11111111\n");
    WriteMap(std::string(kMap) + "G:  removable  " + (home / "mnt").string() + "\n");
    fs::create_directories(home / "mnt");
    Insert('E', "CD1");
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosStartTimer(kHour, hev, &htimer), NO_ERROR);
  }
  void TearDown() override {
    if (htimer) DosStopTimer(htimer);
    DosCloseEventSem(hev);
    TempHome::TearDown();
  }

  static ULONG Count(HEV sem) {
    ULONG count = 0xDEAD;
    EXPECT_EQ(DosQueryEventSem(sem, &count), NO_ERROR);
    return count;
  }
  ULONG Reset() {
    ULONG count = 0;
    DosResetEventSem(hev, &count);
    return count;
  }
  bool Posted() { return DosWaitEventSem(hev, kGuard) == NO_ERROR; }
  // The posts once everything that was coming has come.
  ULONG SettledCount() {
    DosSleep(kSettle);
    return Count(hev);
  }

  HEV hev = NULLHANDLE;
  HTIMER htimer = NULLHANDLE;
};

class Changes;

struct Change {
  const char *what;
  std::function<void(Changes &)> make;
  bool fires;
};

// The fixture's home functions, open to the table's changes.
class Changes : public MediaWatch, public ::testing::WithParamInterface<Change> {
 public:
  using MediaWatch::AddMedium;
  using MediaWatch::Eject;
  using MediaWatch::home;
  using MediaWatch::Insert;
  using MediaWatch::WriteFile;
  using MediaWatch::WriteMap;
};

TEST_P(Changes, FireOnlyWhenAMappedDriveChanges) {
  Reset();
  GetParam().make(*this);
  if (GetParam().fires) {
    ASSERT_TRUE(Posted()) << "no early post";
    EXPECT_EQ(SettledCount(), 1u) << "one change, one post";
  } else {
    EXPECT_EQ(SettledCount(), 0u) << "a post for a change of no mapped drive";
  }
  // The watch is still there and still sees: D: is mapped and was empty.
  Reset();
  Insert('D', "SPARE");
  ASSERT_TRUE(Posted());
  EXPECT_EQ(SettledCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Changes,
    ::testing::Values(
        Change{"insert into an empty drive", [](Changes &c) { c.Insert('F', "CD2"); }, true},
        Change{"eject", [](Changes &c) { c.Eject('E'); }, true},
        Change{"exchange", [](Changes &c) { c.Insert('E', "CD2"); }, true},
        Change{"eject with an empty slot file",
               [](Changes &c) { c.WriteFile("slots/E", ""); }, true},
        // The slots' directory made anew is watched anew: the check after
        // the change inserts into it.
        Change{"slots removed and made again",
               [](Changes &c) {
                 fs::remove_all(c.home / "slots");
                 fs::create_directories(c.home / "slots");
               },
               true},
        Change{"serial of the medium in a slot",
               [](Changes &c) { c.WriteFile("media/CD1.vol", "serial=0BADF00D\n"); }, true},
        Change{"medium in a slot renamed away",
               [](Changes &c) {
                 fs::rename(c.home / "media" / "CD1", c.home / "media" / "OLD");
               },
               true},
        Change{"map maps a letter whose slot holds a medium",
               [](Changes &c) {
                 c.Insert('H', "CD2");
                 c.WriteMap(std::string(kMap) + "H:  removable  sim\n");
               },
               true},
        Change{"slot of an unmapped letter", [](Changes &c) { c.Insert('Q', "CD2"); }, false},
        Change{"medium in no slot",
               [](Changes &c) {
                 c.WriteFile("media/SPARE.vol", "serial=22222222\n");
                 c.AddMedium("NEW", "serial=33333333\n");
               },
               false},
        Change{"file on the medium", [](Changes &c) { c.WriteFile("media/CD1/x", "x"); }, false},
        Change{"map rewritten the same but for a comment",
               [](Changes &c) {
                 c.WriteMap(std::string("# drives\n") + kMap + "G:  removable  " + (c.home / "mnt").string() + "\n");
               },
               false},
        Change{"other files of the home",
               [](Changes &c) {
                 c.WriteFile("ZARVEL.INI", "x");
                 c.WriteFile("tvfs/T/x", "x");
               },
               false}),
    [](const ::testing::TestParamInfo<Change> &info) {
      std::string name;
      for (const char *p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(MediaWatch, ABurstOfChangesFiresOnce) {
  Reset();
  for (int i = 0; i < 20; i++) {
    if (i % 2 == 0)
      Eject('E');
    else
      Insert('E', "CD2");  // ends with CD2 where CD1 was
  }
  ASSERT_TRUE(Posted());
  ULONG posts = SettledCount();
  EXPECT_GE(posts, 1u);
  EXPECT_LE(posts, 2u) << "twenty changes in a row";
}

TEST_F(MediaWatch, OneShotTimersAreNotFiredEarly) {
  HEV once = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &once, 0, FALSE), NO_ERROR);
  HTIMER honce = NULLHANDLE;
  ASSERT_EQ(DosAsyncTimer(kHour, once, &honce), NO_ERROR);
  Eject('E');
  ASSERT_TRUE(Posted());
  EXPECT_EQ(SettledCount(), 1u);
  EXPECT_EQ(Count(once), 0u);
  EXPECT_EQ(DosStopTimer(honce), NO_ERROR) << "the one-shot timer is still pending";
  DosCloseEventSem(once);
}

TEST_F(MediaWatch, EveryRepeatingTimerFires) {
  HEV other = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &other, 0, FALSE), NO_ERROR);
  HTIMER hother = NULLHANDLE;
  ASSERT_EQ(DosStartTimer(kHour, other, &hother), NO_ERROR);
  Insert('F', "CD2");
  ASSERT_TRUE(Posted());
  EXPECT_EQ(DosWaitEventSem(other, kGuard), NO_ERROR);
  EXPECT_EQ(SettledCount(), 1u);
  EXPECT_EQ(Count(other), 1u);
  EXPECT_EQ(DosStopTimer(hother), NO_ERROR);
  DosCloseEventSem(other);
}

int ThreadCount() {
  int n = 0;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (dirent *e = readdir(dir))
      if (e->d_name[0] != '.') n++;
    closedir(dir);
  }
  return n;
}

// The watch's thread ends with the last repeating timer, a stopped timer
// is never fired, and the next timer brings the watch back.
TEST_F(MediaWatch, LivesAsLongAsARepeatingTimer) {
  int running = ThreadCount();
  ASSERT_EQ(DosStopTimer(htimer), NO_ERROR);
  htimer = NULLHANDLE;
  EXPECT_EQ(ThreadCount(), running - 1) << "the watch's thread is still there";
  Reset();
  Eject('E');
  EXPECT_EQ(SettledCount(), 0u);

  HEV again = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &again, 0, FALSE), NO_ERROR);
  HTIMER hagain = NULLHANDLE;
  ASSERT_EQ(DosStartTimer(kHour, again, &hagain), NO_ERROR);
  EXPECT_EQ(ThreadCount(), running);
  Insert('E', "CD1");
  EXPECT_EQ(DosWaitEventSem(again, kGuard), NO_ERROR);
  EXPECT_EQ(Count(hev), 0u) << "the stopped timer's semaphore was posted";
  EXPECT_EQ(DosStopTimer(hagain), NO_ERROR);
  DosCloseEventSem(again);
}

struct Heard {
  std::mutex mutex;
  std::vector<DriveMask> masks;
  std::vector<DriveMask> Get() {
    std::lock_guard lock(mutex);
    return masks;
  }
};

// A listener hears which drives changed, keeps the watch running without
// any timer, and is never called once removed.
TEST_F(MediaWatch, ListenersHearTheDrivesThatChanged) {
  ASSERT_EQ(DosStopTimer(htimer), NO_ERROR);
  htimer = NULLHANDLE;
  Heard heard;
  int id = zarvel::dos::AddMediaListener([&](DriveMask changed) {
    std::lock_guard lock(heard.mutex);
    heard.masks.push_back(changed);
  });
  ASSERT_NE(id, 0);
  Insert('F', "CD2");
  Eject('E');
  DosSleep(kSettle);
  const DriveMask e = 1u << ('E' - 'A'), f = 1u << ('F' - 'A');
  EXPECT_EQ(heard.Get(), std::vector<DriveMask>{e | f});

  Insert('Q', "CD1");  // not mapped
  DosSleep(kSettle);
  EXPECT_EQ(heard.Get().size(), 1u);

  zarvel::dos::RemoveMediaListener(id);
  Insert('E', "CD1");
  DosSleep(kSettle);
  EXPECT_EQ(heard.Get().size(), 1u) << "called after its removal";
}

// A file system mounted at, or unmounted from, a mapped path fires; one
// mounted elsewhere does not. Needs loop devices (root), else skipped.
TEST_F(MediaWatch, MountsAtAMappedPathFire) {
  fs::create_directories(home / "scratch");
  std::string why = loopmedia::Unavailable(home / "scratch");
  if (!why.empty()) GTEST_SKIP() << why;
  fs::path image = home / "scratch" / "stick.img";
  ASSERT_EQ(loopmedia::MakeImage(image, 2, {"mkfs.vfat", "-i", "5AB1E000"}), "");
  Reset();
  {
    loopmedia::Medium elsewhere;
    ASSERT_EQ(elsewhere.Insert(image, home / "other"), "");
    EXPECT_EQ(SettledCount(), 0u) << "a mount at no mapped path";
  }
  DosSleep(kSettle);
  Reset();
  loopmedia::Medium stick;
  ASSERT_EQ(stick.Insert(image, home / "mnt"), "");
  ASSERT_TRUE(Posted()) << "mounted at G:'s path";
  EXPECT_EQ(SettledCount(), 1u);
  Reset();
  stick.Remove();
  ASSERT_TRUE(Posted()) << "unmounted from G:'s path";
}

}  // namespace

// Workplace drive objects and the desktop: object handles and their records
// in the user profile, the desktop's drive objects, folder views,
// Insert/Eject, drags of drive objects and folders onto a window, the
// shredder, and a desktop that follows media changed from outside it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "desktop_fixture.h"
#include "drg_fixture.h"
#include "home_fixture.h"
#include "wptest.h"

using namespace pmtest;
using namespace drgtest;

namespace {

using WpTest = DesktopTest;

// Serves the desktop until the condition holds; the limit only guards
// against hanging.
bool ServeUntil(const std::function<bool()> &cond) {
  // A steady clock keeps the five seconds true even if the system time is set meanwhile.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before any message is served, so one that already holds returns at
  // once.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The waiting thread serves the messages itself; a plain sleep would leave them unhandled
    // until the limit.
    PmtProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The lookup the program makes: the handle, its low word in hexadecimal as
// the key, the record read into 255 bytes, the text from byte 69.
std::string TitleOfObject(char letter) {
  // "<WP_DRIVE_C>" takes 12 characters and the final zero, so 16 bytes are enough.
  char id[16];
  std::snprintf(id, sizeof id, "<WP_DRIVE_%c>", letter);
  HOBJECT h = WinQueryObject(id);
  if (h == NULLHANDLE) return "(none)";
  char key[8];
  // The low word gives at most four hexadecimal digits, written without leading zeros: 0x0104
  // becomes "104".
  std::snprintf(key, sizeof key, "%X", static_cast<unsigned>(h & 0xFFFF));
  unsigned char buffer[255];
  ULONG cb = sizeof buffer;
  // cb carries the buffer size in and is then compared with 69: a record of 69 bytes or fewer has
  // no room for a title. The title must end in a zero byte, as the string is built up to the first
  // one.
  if (!PrfQueryProfileData(HINI_USERPROFILE, "PM_Abstract:Objects", key, buffer, &cb) || cb <= 69) return "(no record)";
  return std::string(reinterpret_cast<char *>(buffer) + 69);
}

// No desktop is started here, so handles and records have to be there without one.
TEST_F(WpTest, DriveObjectsOfTheMappedLettersOnly) {
  for (char letter : {'C', 'D', 'E'}) {
    SCOPED_TRACE(letter);
    EXPECT_EQ(TitleOfObject(letter), std::string("Drive ") + letter);
  }
  for (char letter : {'A', 'B', 'F', 'Z'}) EXPECT_EQ(TitleOfObject(letter), "(none)") << letter;
  EXPECT_NE(WinQueryObject("<WP_DRIVE_C>"), WinQueryObject("<WP_DRIVE_D>"));
  // Near misses must not resolve: lower case, a missing bracket, no brackets, two letters, another
  // object's name and an empty string.
  for (PCSZ bad : {"<WP_DRIVE_c>", "<WP_DRIVE_C", "WP_DRIVE_C", "<WP_DRIVE_CC>", "<WP_DESKTOP>", ""})
    EXPECT_EQ(WinQueryObject(bad), NULLHANDLE) << bad;
  EXPECT_EQ(WinQueryObject(nullptr), NULLHANDLE);
}

TEST_F(WpTest, TheDesktopWritesTheRecordsAndShowsTheDrives) {
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(ServeUntil([] { return WptDesktopShown(); }));
  // Every object in view as the window opens, none beyond its edge.
  for (char letter : {'C', 'D', 'E'}) EXPECT_TRUE(WptDriveObjectShown(letter)) << letter;
  // Written by the start itself, before anyone asked for an object.
  char key[8];
  std::snprintf(key, sizeof key, "%X", 0x0100 + ('E' - 'A'));
  ULONG cb = 0;
  EXPECT_TRUE(PrfQueryProfileSize(HINI_USERPROFILE, "PM_Abstract:Objects", key, &cb));
  EXPECT_GT(cb, 69u);
  EXPECT_EQ(WptDriveObjectText('C'), "Drive C\n" + std::string(WptDriveObjectText('C')).substr(8));
  EXPECT_EQ(WptDriveObjectText('E'), "Drive E\nFIRSTCD");
  EXPECT_EQ(WptDriveObjectText('F'), "");

  EXPECT_TRUE(WptEjectMedium('E'));
  EXPECT_EQ(WptDriveObjectText('E'), "Drive E\n(no medium)");
  EXPECT_FALSE(WptEjectMedium('E'));  // nothing to eject
  EXPECT_TRUE(WptInsertMedium('E', "CD2"));
  EXPECT_EQ(WptDriveObjectText('E'), "Drive E\nSECONDCD");
  EXPECT_FALSE(WptInsertMedium('E', "NOSUCH"));
  EXPECT_FALSE(WptInsertMedium('C', "CD1"));  // not a simulated drive
}

// What a shell's "mediactl insert/eject" does: the slot written anew.
void WriteSlot(const std::string &home, char letter, const std::string &medium) {
  namespace fs = std::filesystem;
  fs::path slots = fs::path(home) / "slots";
  // The temporary stream is closed at the end of this statement, so the text is complete before
  // the rename. Renaming within one directory replaces the slot in one step, and a reader finds
  // the old medium or the new one but no half-written file. An empty text means no medium.
  std::ofstream(slots / "new") << medium;
  fs::rename(slots / "new", slots / std::string(1, letter));
}


TEST_F(WpTest, DriveObjectsFollowMediaChangedElsewhere) {
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_EQ(WptDriveObjectText('E'), "Drive E\nFIRSTCD");
  const std::pair<const char *, const char *> steps[] = {
      {"", "Drive E\n(no medium)"}, {"CD2", "Drive E\nSECONDCD"}, {"CD1", "Drive E\nFIRSTCD"}};
  for (auto [medium, shown] : steps) {
    WriteSlot(home_, 'E', medium);
    EXPECT_TRUE(ServeUntil([&] { return WptDriveObjectText('E') == shown; }))
        << "after \"" << medium << "\" still " << WptDriveObjectText('E');
  }
}

TEST_F(WpTest, AnOpenFolderViewFollowsItsMedium) {
  ASSERT_TRUE(WptStartDesktop());
  ASSERT_TRUE(WptOpenDrive('E'));
  ASSERT_TRUE(WptFolderEntry("DATA").valid);
  WriteSlot(home_, 'E', "");
  EXPECT_TRUE(ServeUntil([] { return !WptFolderEntry("DATA").valid; })) << "the medium left, its folder stayed";
  EXPECT_EQ(WptFolderPath(), "E:\\");
  WriteSlot(home_, 'E', "CD1");
  EXPECT_TRUE(ServeUntil([] { return WptFolderEntry("DATA").valid; })) << "the medium came back, the view stayed empty";
}

// A TVFS drive shows on the desktop while it is mounted, in either mode,
// and its folder view shows what its links bring: folders entered as
// folders. It has no Workplace object.
class TvfsOnTheDesktop : public WpTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(TvfsOnTheDesktop, AMountedDriveShowsWhatItsLinksBring) {
  if (std::string(GetParam()) == "fuse") {
    int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) GTEST_SKIP() << "/dev/fuse cannot be opened: " << std::strerror(errno);
    close(fuse);
  }
  setenv("ZARVEL_TVFS_MODE", GetParam(), 1);
  struct Unmount {
    bool mounted = false;
    ~Unmount() {
      if (mounted) RunTool({"tvumount", "T:", "-f"}, 30);
      setenv("ZARVEL_TVFS_MODE", "links", 1);
    }
  } drive;
  ASSERT_TRUE(WptStartDesktop());
  EXPECT_FALSE(WptDriveObject('T').valid);
  drive.mounted = RunTool({"tvmount", "T:"}, 30).code == 0;
  if (!drive.mounted) GTEST_SKIP() << "T: cannot be mounted in this mode here";
  ASSERT_EQ(RunTool({"tvlink", "T:\\cd", "C:\\data"}, 30).code, 0);
  ASSERT_TRUE(ServeUntil([] { return WptDriveObject('T').valid; })) << "the mounted drive is not shown";
  EXPECT_EQ(WinQueryObject("<WP_DRIVE_T>"), NULLHANDLE);
  ASSERT_TRUE(WptOpenDrive('T'));
  EXPECT_EQ(WptFolderPath(), "T:\\");
  ASSERT_TRUE(ServeUntil([] { return WptFolderEntry("cd").valid; })) << "the linked folder is not shown";
  ASSERT_TRUE(WptOpenFolder("cd"));
  EXPECT_TRUE(ServeUntil([] { return WptFolderEntry("f.txt").valid && WptFolderEntry("sub").valid; }))
      << WptFolderPath();
  EXPECT_EQ(WptFolderPath(), "T:\\cd");
  ASSERT_EQ(RunTool({"tvumount", "T:"}, 30).code, 0);
  drive.mounted = false;
  EXPECT_TRUE(ServeUntil([] { return !WptDriveObject('T').valid; })) << "the unmounted drive stays";
}

INSTANTIATE_TEST_SUITE_P(Modes, TvfsOnTheDesktop, ::testing::Values("links", "fuse"));

// A folder listed from a medium that is no longer there does not drag,
// however quickly the drag follows the change: nothing reaches the target.
TEST_F(WpTest, AStaleFolderDoesNotDrag) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(home_) / "media" / "CD2" / "DATA");
  ASSERT_TRUE(WptStartDesktop());
  MakeFrame(&target_, 20, 100, 300, 250);
  PmtProcessMessages();
  verdict_ = DOR_DROP;
  const std::pair<const char *, std::function<void()>> cases[] = {
      {"medium exchanged", [&] { WriteSlot(home_, 'E', "CD2"); }},
      {"medium ejected", [&] { WriteSlot(home_, 'E', ""); }},
      {"folder gone from the medium", [&] { fs::remove(fs::path(home_) / "media" / "CD1" / "DATA"); }},
  };
  for (auto &[what, change] : cases) {
    SCOPED_TRACE(what);
    fs::create_directories(fs::path(home_) / "media" / "CD1" / "DATA");
    WriteSlot(home_, 'E', "CD1");
    ASSERT_TRUE(ServeUntil([] { return WptDriveObjectText('E') == "Drive E\nFIRSTCD"; }));
    ASSERT_TRUE(WptOpenDrive('E'));
    DrgtPoint data = WptFolderEntry("DATA");
    ASSERT_TRUE(data.valid);
    // Where the view was not refreshed yet: no events served in between.
    change();
    dropped_.clear();
    DrgtDrag(data, {DrgtWindowCentre(target_)}, DRGT_NONE);
    EXPECT_TRUE(dropped_.empty()) << "dropped " << dropped_.size() << " item(s)";
  }
  // A fresh listing drags again.
  dropped_.clear();
  fs::create_directories(fs::path(home_) / "media" / "CD1" / "DATA");
  ASSERT_TRUE(WptOpenDrive('E'));
  ASSERT_TRUE(DrgtDrag(WptFolderEntry("DATA"), {DrgtWindowCentre(target_)}, DRGT_NONE));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"E:\\", "DATA", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}));
}

TEST_F(WpTest, NoDesktopWhenSwitchedOff) {
  setenv("ZARVEL_DESKTOP", "0", 1);
  EXPECT_FALSE(WptStartDesktop());
  EXPECT_FALSE(WptDesktopShown());
  EXPECT_FALSE(WptShredder().valid);
  unsetenv("ZARVEL_DESKTOP");
}

TEST_F(WpTest, DriveObjectsAndFoldersDragOntoAWindow) {
  ASSERT_TRUE(WptStartDesktop());
  MakeFrame(&target_, 20, 100, 300, 250);
  PmtProcessMessages();
  verdict_ = DOR_DROP;
  ASSERT_TRUE(DrgtDrag(WptDriveObject('E'), {DrgtWindowCentre(target_)}, DRGT_NONE));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"", "Drive E", 0, DO_COPYABLE | DO_MOVEABLE | DO_LINKABLE}}));

  ASSERT_TRUE(WptOpenDrive('E'));
  EXPECT_EQ(WptFolderPath(), "E:\\");
  dropped_.clear();
  ASSERT_TRUE(DrgtDrag(WptFolderEntry("DATA"), {DrgtWindowCentre(target_)}, DRGT_SHIFT));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"E:\\", "DATA", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}));
  EXPECT_EQ(ops_.back(), DO_MOVE);

  ASSERT_TRUE(WptOpenDrive('C'));
  ASSERT_TRUE(WptOpenFolder("data"));
  EXPECT_EQ(WptFolderPath(), "C:\\data");
  dropped_.clear();
  ASSERT_TRUE(DrgtDrag(WptFolderEntry("sub"), {DrgtWindowCentre(target_)}, DRGT_NONE));
  EXPECT_EQ(dropped_, (std::vector<SeenItem>{{"C:\\data\\", "sub", DC_CONTAINER, DO_COPYABLE | DO_MOVEABLE}}));
}

TEST_F(WpTest, TheShredderHasTheSourceDiscardItsItems) {
  ASSERT_TRUE(WptStartDesktop());
  MakeFrame(&source_, 20, 100, 300, 250);
  PmtProcessMessages();
  std::string rmf = "(DRM_DISCARD)x(DRF_UNKNOWN)";
  PDRAGINFO sent = nullptr;
  startDrag_ = [&] {
    PDRAGINFO p = DrgAllocDraginfo(1);
    DRAGITEM di{};
    di.hwndItem = source_;
    di.ulItemID = 4711;
    di.hstrRMF = DrgAddStrHandle(rmf.c_str());
    di.fsSupportedOps = DO_COPYABLE;
    DrgSetDragitem(p, &di, sizeof di, 0);
    sent = p;
    ClearRecord();
    DrgDrag(source_, p, nullptr, 0, VK_ENDDRAG, nullptr);
    DrgDeleteDraginfoStrHandles(p);
    DrgFreeDraginfo(p);
  };
  {
    std::lock_guard lock(TheRecord().mutex);
    auto inner = TheRecord().react;
    TheRecord().react = [&, inner](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> std::optional<MRESULT> {
      if (msg == DM_DISCARDOBJECT) {
        PDRAGITEM item = DrgQueryDragitemPtr(static_cast<PDRAGINFO>(mp1), 0);
        EXPECT_TRUE(item && item->ulItemID == 4711);
        return MRFROMLONG(DRR_SOURCE);
      }
      return inner(hwnd, msg, mp1, mp2);
    };
  }
  bool noDrop = true;
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 30, 30), {WptShredder()}, DRGT_NONE, DRGT_RELEASE,
                       [&](size_t) { noDrop = DrgtPointerShowsNoDrop(); }));
  EXPECT_FALSE(noDrop);
  std::vector<Msg> discards;
  for (auto &m : RecordedFor(source_))
    if (m.msg == DM_DISCARDOBJECT) discards.push_back(m);
  EXPECT_EQ(discards, (std::vector<Msg>{{source_, DM_DISCARDOBJECT, P(sent), 0}}));

  // Without the discard mechanism, or with Ctrl (a copy), nothing is shredded.
  rmf = "<DRM_OS2FILE,DRF_UNKNOWN>";
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 30, 30), {WptShredder()}, DRGT_NONE, DRGT_RELEASE,
                       [&](size_t) { noDrop = DrgtPointerShowsNoDrop(); }));
  EXPECT_TRUE(noDrop);
  rmf = "(DRM_DISCARD)x(DRF_UNKNOWN)";
  ASSERT_TRUE(DrgtDrag(DrgtWindowPoint(source_, 30, 30), {WptShredder()}, DRGT_CTRL));
  for (auto &m : RecordedFor(source_)) EXPECT_NE(m.msg, ULONG(DM_DISCARDOBJECT));
}

}  // namespace

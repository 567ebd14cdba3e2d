// Window positions in the user profile: a frame is restored where and as
// large as it was stored; with nothing (or nothing sound) stored it opens
// centred at 640 x 480, shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "os2.h"
#include "temp_home.h"

namespace {

// The suite shares one anchor block, message queue and window class, while each test gets its own
// frame. Nothing clears the profile between tests, so each test uses its own key.
class WindowPos : public ::testing::Test {
 protected:
  static inline HAB hab;
  // Optional, so the home is made and removed at suite setup and teardown, not with the program's
  // statics.
  static inline std::optional<testhome::TempHome> home;
  HWND frame = NULLHANDLE, client = NULLHANDLE;

  static void SetUpTestSuite() {
    home.emplace(testhome::HomeOptions{.prefix = "zarvel-winpos"});
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "PosClient", WinDefWindowProc, CS_SIZEREDRAW, 0);
  }
  static void TearDownTestSuite() { home.reset(); }
  void SetUp() override {
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_TASKLIST;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "PosClient", "Pos", 0, NULLHANDLE, 0, &client);
    ASSERT_NE(frame, NULLHANDLE);
    // Starting hidden gives the later visibility checks their meaning.
    ASSERT_FALSE(WinIsWindowVisible(frame)) << "created without WS_VISIBLE";
  }
  // The client goes too, as a child of the frame.
  void TearDown() override { WinDestroyWindow(frame); }
  SWP Pos() {
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    return swp;
  }
};

TEST_F(WindowPos, NothingStoredOpensCentred640x480) {
  // FALSE means no stored position was used; the frame is still placed and shown.
  EXPECT_FALSE(WinRestoreWindowPos("Test", "Missing", frame));
  SWP swp = Pos();
  EXPECT_EQ(swp.cx, 640);
  EXPECT_EQ(swp.cy, 480);
  LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // On a 1024 x 768 screen this gives x = 192 and y = 144; a screen no larger than the frame gives
  // 0, not a negative offset.
  EXPECT_EQ(swp.x, cxScreen > 640 ? (cxScreen - 640) / 2 : 0);
  EXPECT_EQ(swp.y, cyScreen > 480 ? (cyScreen - 480) / 2 : 0);
  EXPECT_TRUE(WinIsWindowVisible(frame));
}

TEST_F(WindowPos, RestoredWhereAndAsLargeAsItWas) {
  WinSetWindowPos(frame, HWND_TOP, 33, 44, 500, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  ASSERT_TRUE(WinStoreWindowPos("Test", "Pos", frame));
  // Every value differs from the stored one, so a restore that did nothing would fail below.
  WinSetWindowPos(frame, HWND_TOP, 100, 100, 200, 200, SWP_MOVE | SWP_SIZE);
  ASSERT_TRUE(WinRestoreWindowPos("Test", "Pos", frame));
  SWP swp = Pos();
  EXPECT_EQ(swp.x, 33);
  EXPECT_EQ(swp.y, 44);
  EXPECT_EQ(swp.cx, 500);
  EXPECT_EQ(swp.cy, 300);
  EXPECT_TRUE(WinIsWindowVisible(frame));
}

TEST_F(WindowPos, UnsoundRecordsCountAsNothingStored) {
  struct Case { const char *what; std::vector<BYTE> bytes; } cases[] = {
      {"too short", {1, 2, 3}},
      {"zero size", [] {
         // The tag WWP1 and then twenty zero bytes, so any size read from it is zero.
         std::vector<BYTE> v(24, 0);
         v[0] = 'W'; v[1] = 'W'; v[2] = 'P'; v[3] = '1';
         return v;
       }()},
  };
  for (const Case &c : cases) {
    // Each case overwrites the record of the one before.
    PrfWriteProfileData(HINI_USERPROFILE, "Test", "Bad", c.bytes.data(), static_cast<ULONG>(c.bytes.size()));
    EXPECT_FALSE(WinRestoreWindowPos("Test", "Bad", frame)) << c.what;
    EXPECT_EQ(Pos().cx, 640) << c.what;
  }
}

}  // namespace

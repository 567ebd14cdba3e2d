// Windows of the program's own classes: WM_PAINT with WinBeginPaint and
// WinEndPaint (the update rectangle, GPI on the space, filling in PM
// coordinates), WM_CHAR for keys, WM_MOVE, and QWL_USER on dialogs.
#include <QImage>

#include <cstdlib>
#include <filesystem>

#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmProgramWindow = PmTest;

// What PainterProc leaves for the test to read. The update rectangles collect over all paints,
// while the other two fields describe the latest paint.
struct PaintLog {
  std::vector<RECTL> rects;
  LONG baselineExt = 0;
  BOOL ended = FALSE;
};
// A window procedure gets no context pointer, so the log is global. The test resets it before it
// creates the window.
PaintLog g_paint;

// Paints its lower half red and its upper half white, in PM coordinates.
MRESULT EXPENTRY PainterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  RECTL update;
  // With a null handle WinBeginPaint supplies the space itself and fills in the area to repaint.
  // It must be closed by WinEndPaint before returning.
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  g_paint.rects.push_back(update);
  FONTMETRICS fm{};
  if (GpiQueryFontMetrics(hps, sizeof fm, &fm)) g_paint.baselineExt = fm.lMaxBaselineExt;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  // The origin is at the bottom left and the upper bounds are exclusive. For a height of 80 the
  // lower half is 0 to 40 and the upper half 40 to 80, so the two meet without a gap.
  RECTL lower{0, 0, all.xRight, all.yTop / 2}, upper{0, all.yTop / 2, all.xRight, all.yTop};
  WinFillRect(hps, &lower, CLR_RED);
  WinFillRect(hps, &upper, CLR_WHITE);
  g_paint.ended = WinEndPaint(hps);
  return nullptr;
}

std::string TempPng(const std::string &home, const char *name) { return (std::filesystem::path(home) / name).string(); }

TEST_F(PmProgramWindow, PaintsThroughWmPaintInPmCoordinates) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Painter", PainterProc, CS_SIZEREDRAW, 0));
  g_paint = PaintLog{};
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND painter = WinCreateWindow(client, "Painter", "", WS_VISIBLE, 10, 10, 120, 80, client, HWND_TOP, 5, nullptr, nullptr);
  ASSERT_NE(painter, NULLHANDLE);
  std::string png = TempPng(home_, "painter.png");
  // The grab needs the window's picture, so by the time it returns the painter must have run. Its
  // last update rectangle has to cover the whole window, 120 by 80.
  ASSERT_TRUE(PmtGrab(painter, png.c_str()));
  ASSERT_FALSE(g_paint.rects.empty()) << "no WM_PAINT";
  const RECTL &r = g_paint.rects.back();
  EXPECT_EQ(r.xLeft, 0);
  EXPECT_EQ(r.yBottom, 0);
  EXPECT_EQ(r.xRight, 120);
  EXPECT_EQ(r.yTop, 80);
  EXPECT_GT(g_paint.baselineExt, 0) << "the space answers GPI queries";
  EXPECT_TRUE(g_paint.ended);
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  // The image counts rows from the top. Row 70 of 80 is 9 above the bottom in PM coordinates and
  // therefore red; row 10 is 69 above it and white.
  EXPECT_EQ(image.pixelColor(60, 70), QColor(Qt::red)) << "PM's lower half is Qt's lower half";
  EXPECT_EQ(image.pixelColor(60, 10), QColor(Qt::white));
  WinDestroyWindow(frame);
}

TEST_F(PmProgramWindow, PaintingOutsideWmPaintDrawsNothingAndFailsNothing) {
  HWND client;
  HWND frame = MakeFrame(&client);
  // Starts as 2 wide and 2 high, so the checks below fail if WinBeginPaint leaves the rectangle
  // untouched instead of emptying it.
  RECTL update{1, 2, 3, 4};
  HPS hps = WinBeginPaint(client, NULLHANDLE, &update);
  ASSERT_NE(hps, NULLHANDLE);
  EXPECT_EQ(update.xRight - update.xLeft, 0);
  EXPECT_EQ(update.yTop - update.yBottom, 0);
  POINTL box[TXTBOX_COUNT];
  EXPECT_TRUE(GpiQueryTextBox(hps, 5, "Setup", TXTBOX_COUNT, box));
  RECTL r{0, 0, 10, 10};
  // Filling succeeds although nothing is drawn. The two calls after it fail for their arguments, a
  // colour index that does not exist and a missing rectangle, and not because of the space.
  EXPECT_TRUE(WinFillRect(hps, &r, CLR_BLUE));
  EXPECT_FALSE(WinFillRect(hps, &r, 9999)) << "no such colour";
  EXPECT_FALSE(WinFillRect(hps, nullptr, CLR_BLUE));
  EXPECT_TRUE(WinEndPaint(hps));
  EXPECT_FALSE(WinEndPaint(hps)) << "ended twice";
  EXPECT_FALSE(WinFillRect(hps, &r, CLR_BLUE)) << "an ended space";
  // A space of WinGetPS given to WinBeginPaint stays after WinEndPaint.
  HPS cached = WinGetPS(client);
  EXPECT_EQ(WinBeginPaint(client, cached, nullptr), cached);
  EXPECT_TRUE(WinEndPaint(cached));
  EXPECT_TRUE(WinReleasePS(cached));
  WinDestroyWindow(frame);
  EXPECT_EQ(WinBeginPaint(client, NULLHANDLE, &update), NULLHANDLE) << "a destroyed window";
}

TEST_F(PmProgramWindow, KeysArriveAsWmChar) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND child = WinCreateWindow(client, "Recorder", "", WS_VISIBLE, 10, 10, 100, 100, client, HWND_TOP, 9, nullptr, nullptr);
  // Keys go to the window with the focus, so it has to be set first; the record is then cleared of
  // the messages this caused.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, child));
  ClearRecord();
  ASSERT_TRUE(PmtType(child, "a\x84", false));  // 0x84 is a-umlaut in code page 850
  ASSERT_TRUE(PmtPressKey(child, PMTKEY_ENTER));
  ASSERT_TRUE(PmtPressKey(child, PMTKEY_UP));
  // A plain letter carries KC_CHAR, the Up key only KC_VIRTUALKEY, and Enter both, because it has
  // a character as well as a virtual key.
  const USHORT ch = KC_CHAR | KC_SCANCODE, vk = KC_VIRTUALKEY | KC_SCANCODE;
  // The first parameter holds the flags in its low half and a repeat count of 1 above them; the
  // second holds the character and the virtual key. Each key gives a down message and then the
  // same one with KC_KEYUP.
  auto Down = [](USHORT fs) { return S2(fs, 1); };
  auto Up = [](USHORT fs) { return S2(fs | KC_KEYUP, 1); };
  std::vector<Msg> expected = {
      {child, WM_CHAR, Down(ch), S2('a', 0)},
      {child, WM_CHAR, Up(ch), S2('a', 0)},
      {child, WM_CHAR, Down(ch), S2(0x84, 0)},
      {child, WM_CHAR, Up(ch), S2(0x84, 0)},
      {child, WM_CHAR, Down(ch | vk), S2('\r', VK_NEWLINE)},
      {child, WM_CHAR, Up(ch | vk), S2('\r', VK_NEWLINE)},
      {child, WM_CHAR, Down(vk), S2(0, VK_UP)},
      {child, WM_CHAR, Up(vk), S2(0, VK_UP)},
  };
  std::vector<Msg> got;
  for (const Msg &m : RecordedFor(child))
    if (m.msg == WM_CHAR) got.push_back(m);
  EXPECT_EQ(got, expected);
  WinDestroyWindow(frame);
}

TEST_F(PmProgramWindow, MovesAreToldToWindowsThatAskForThem) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Mover", RecordingProc, CS_MOVENOTIFY, 0));
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND holder = WinCreateWindow(client, "Recorder", "", WS_VISIBLE, 0, 0, 200, 200, client, HWND_TOP, 1, nullptr, nullptr);
  HWND mover = WinCreateWindow(holder, "Mover", "", WS_VISIBLE, 10, 10, 50, 50, holder, HWND_TOP, 2, nullptr, nullptr);
  // The steps build on each other: the second is silent only because the first already moved the
  // window to 20, 30. In the third the zero position is ignored without SWP_MOVE.
  struct Step {
    const char *what;
    HWND hwnd;
    LONG x, y, cx, cy;
    ULONG fl;
    std::vector<Msg> moves;
  } steps[] = {
      {"moved", mover, 20, 30, 0, 0, SWP_MOVE, {{mover, WM_MOVE, 0, 0}}},
      {"moved to where it is", mover, 20, 30, 0, 0, SWP_MOVE, {}},
      {"sized only", mover, 0, 0, 80, 60, SWP_SIZE, {}},
      {"its parent moved, which does not ask", holder, 5, 5, 0, 0, SWP_MOVE, {{mover, WM_MOVE, 0, 0}}},
  };
  for (const Step &s : steps) {
    ClearRecord();
    ASSERT_TRUE(WinSetWindowPos(s.hwnd, HWND_TOP, s.x, s.y, s.cx, s.cy, s.fl));
    std::vector<Msg> moves;
    // Looks at the messages of all recorded windows. A WM_MOVE sent to the holder, whose class
    // does not ask for moves, would therefore fail the last step.
    for (const Msg &m : Recorded())
      if (m.msg == WM_MOVE) moves.push_back(m);
    EXPECT_EQ(moves, s.moves) << s.what;
  }
  WinDestroyWindow(frame);
}

TEST_F(PmProgramWindow, DialogsKeepAUserWord) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 200, nullptr);
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(WinQueryWindowULong(dlg, QWL_USER), 0u) << "starts as 0";
  EXPECT_TRUE(WinSetWindowULong(dlg, QWL_USER, 0xC0FFEE));
  EXPECT_EQ(WinQueryWindowULong(dlg, QWL_USER), 0xC0FFEEu);
  int record = 0;
  // The same word is read back as a pointer, which must return complete. Only the address is
  // compared; nothing reads through it.
  EXPECT_TRUE(WinSetWindowPtr(dlg, QWL_USER, &record));
  EXPECT_EQ(WinQueryWindowPtr(dlg, QWL_USER), &record);
  EXPECT_FALSE(WinSetWindowULong(dlg, 4096, 1)) << "beyond the window words";
  WinDestroyWindow(dlg);
  // After destruction the query gives 0 and not the old pointer, and writing is refused.
  EXPECT_EQ(WinQueryWindowULong(dlg, QWL_USER), 0u);
  EXPECT_FALSE(WinSetWindowULong(dlg, QWL_USER, 1));
}

}  // namespace
}  // namespace pmtest

// Static controls: where the text is drawn for each DT_ alignment, word
// break, "~" mnemonics, group boxes that let clicks through to what lies
// under them, and icons from resources and system pointers.
#include <QImage>

#include "pm_fixture.h"
#include "pmtest_qt.h"

namespace pmtest {
namespace {

using PmStatic = PmTest;

// The box of the pixels that differ from the background in the corner.
QRect InkOf(HWND hwnd) {
  // Pending events are handled first, so that a size, text or icon set just before has reached the
  // widget when it is grabbed.
  PmtProcessMessages();
  QImage image = PmtWidget(hwnd)->grab().toImage();
  // The corner pixel stands for the background, so the measure holds only while nothing is drawn
  // at (0, 0).
  QRgb ground = image.pixel(0, 0);
  // The box starts empty and grows by one pixel at a time. If no pixel differs it stays empty,
  // which the tests read as "nothing drawn".
  QRect ink;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++)
      if (image.pixel(x, y) != ground) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST_F(PmStatic, TextIsPlacedByItsAlignmentFlags) {
  HWND client;
  HWND frame = MakeFrame(&client, 50, 50, 400, 300);
  constexpr LONG kCx = 240, kCy = 60;
  struct Case {
    ULONG dt;
    enum { Left, Center, Right } h;
    enum { Top, Middle, Bottom } v;
  } cases[] = {
      {DT_LEFT | DT_TOP, Case::Left, Case::Top},         {DT_CENTER | DT_TOP, Case::Center, Case::Top},
      {DT_RIGHT | DT_TOP, Case::Right, Case::Top},       {DT_LEFT | DT_VCENTER, Case::Left, Case::Middle},
      {DT_CENTER | DT_VCENTER, Case::Center, Case::Middle}, {DT_RIGHT | DT_BOTTOM, Case::Right, Case::Bottom},
  };
  for (const Case &c : cases) {
    HWND s = Control(client, WC_STATIC, "Mount", SS_TEXT | c.dt | WS_VISIBLE, 10, 10, kCx, kCy, 1);
    QRect ink = InkOf(s);
    ASSERT_FALSE(ink.isEmpty());
    SCOPED_TRACE(c.dt);
    switch (c.h) {
      // The ink is measured in the control's own pixels, columns 0 to 239. Left allows a start in
      // columns 0 to 3, Center a middle of 120 give or take 3, and Right an end in columns 236 to
      // 239.
      case Case::Left: EXPECT_LT(ink.left(), 4); break;
      case Case::Center: EXPECT_NEAR(ink.center().x(), kCx / 2, 3); break;
      case Case::Right: EXPECT_GT(ink.right(), kCx - 5); break;
    }
    // Image rows count downwards, unlike PM's y, so Bottom means a large value: rows 55 to 59 of
    // 60. The box encloses the glyphs and not the line of text, hence the slack at the top and
    // around the middle row 30.
    switch (c.v) {
      case Case::Top: EXPECT_LT(ink.top(), 6); break;
      case Case::Middle: EXPECT_NEAR(ink.center().y(), kCy / 2, 4); break;
      case Case::Bottom: EXPECT_GT(ink.bottom(), kCy - 6); break;
    }
    WinDestroyWindow(s);
  }
  WinDestroyWindow(frame);
}

TEST_F(PmStatic, WordBreakWrapsLongTextOntoMoreLines) {
  HWND client;
  HWND frame = MakeFrame(&client);
  const char *text = "A utility for using TVFS with removable media such as CD-ROM drives";
  HWND one = Control(client, WC_STATIC, text, SS_TEXT | WS_VISIBLE, 10, 10, 120, 100, 1);
  HWND wrapped = Control(client, WC_STATIC, text, SS_TEXT | DT_WORDBREAK | WS_VISIBLE, 140, 10, 120, 100, 2);
  QRect a = InkOf(one), b = InkOf(wrapped);
  EXPECT_GT(b.height(), 3 * a.height());
  EXPECT_LE(b.right(), 120);
  WinDestroyWindow(frame);
}

TEST_F(PmStatic, TildeMarksTheMnemonicOnlyWithDtMnemonic) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND plain = Control(client, WC_STATIC, "Mount", SS_TEXT | WS_VISIBLE, 10, 10, 150, 30, 1);
  HWND marked = Control(client, WC_STATIC, "~Mount", SS_TEXT | DT_MNEMONIC | WS_VISIBLE, 10, 50, 150, 30, 2);
  HWND literal = Control(client, WC_STATIC, "~Mount", SS_TEXT | WS_VISIBLE, 10, 90, 150, 30, 3);
  EXPECT_EQ(PmtText(marked), "~Mount");  // the text itself keeps its tilde
  // Qt marks a mnemonic with "&", so the tilde is translated on the way to the widget. Without
  // DT_MNEMONIC it passes through as an ordinary character.
  EXPECT_EQ(PmtShownText(marked), "&Mount");
  EXPECT_EQ(PmtShownText(literal), "~Mount");
  QRect p = InkOf(plain), m = InkOf(marked), l = InkOf(literal);
  // An underline adds no width, so the marked text is as wide as plain "Mount" to within a pixel.
  // The literal one is wider by the tilde it paints.
  EXPECT_NEAR(m.width(), p.width(), 1);
  EXPECT_GT(l.width(), p.width() + 2);
  WinDestroyWindow(frame);
}

// A group box drawn over a button (as in the Setup page) must not take the
// button's clicks.
TEST_F(PmStatic, GroupBoxLetsClicksThroughToTheControlsUnderIt) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND button = Control(client, WC_BUTTON, "Mount", BS_PUSHBUTTON | WS_VISIBLE, 20, 20, 80, 28, 203);
  // The box spans 300 by 200 from the client's corner and so covers the whole button, which lies
  // at 20, 20 with a size of 80 by 28.
  HWND group = Control(client, WC_STATIC, "TVFS-Drives:", SS_GROUPBOX | WS_VISIBLE, 0, 0, 300, 200, 201);
  // The box must really lie on top, or the click below would reach the button without passing
  // through anything.
  EXPECT_EQ(WinQueryWindow(client, QW_TOP), group);
  ClearRecord();
  ASSERT_TRUE(PmtClick(button));
  // The list is compared whole: one WM_COMMAND with the button's id 203, its source a push button,
  // and TRUE for the mouse. A second notification, or one from the box, would fail.
  EXPECT_EQ(Notifications(client), (std::vector<Msg>{{client, WM_COMMAND, 203, S2(CMDSRC_PUSHBUTTON, TRUE)}}));
  EXPECT_FALSE(InkOf(group).isEmpty());
  WinDestroyWindow(frame);
}

TEST_F(PmStatic, IconsComeFromResourcesOrHandles) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND a = Control(client, WC_STATIC, "#1000", SS_ICON | WS_VISIBLE, 10, 10, 32, 32, 1);
  HWND b = Control(client, WC_STATIC, "#1000", SS_ICON | WS_VISIBLE, 50, 10, 32, 32, 2);
  // No icon is found under this number. The control is still created, but it holds no handle and
  // paints nothing.
  HWND none = Control(client, WC_STATIC, "#4711", SS_ICON | WS_VISIBLE, 90, 10, 32, 32, 3);
  HPOINTER icon = LONGFROMMR(WinSendMsg(a, SM_QUERYHANDLE, nullptr, nullptr));
  EXPECT_NE(icon, NULLHANDLE);
  // Two controls that name the same resource get the same handle, not a copy each.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(b, SM_QUERYHANDLE, nullptr, nullptr)), icon);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(none, SM_QUERYHANDLE, nullptr, nullptr)), 0u);
  EXPECT_FALSE(InkOf(a).isEmpty());
  EXPECT_TRUE(InkOf(none).isEmpty());
  HPOINTER file = WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE);
  // The control that started without an icon takes one by handle, reports that handle back and now
  // paints it.
  EXPECT_TRUE(WinSendMsg(none, SM_SETHANDLE, MPFROMLONG(file), nullptr));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(none, SM_QUERYHANDLE, nullptr, nullptr)), file);
  EXPECT_FALSE(InkOf(none).isEmpty());
  WinDestroyWindow(frame);
}

TEST_F(PmStatic, ChangingTheTextRedrawsIt) {
  HWND client;
  HWND frame = MakeFrame(&client);
  HWND line = Control(client, WC_STATIC, "", SS_TEXT | DT_LEFT | DT_VCENTER | WS_VISIBLE, 10, 10, 300, 20, 304);
  // An empty text leaves no ink, so whatever is found after the next call comes from the new text.
  EXPECT_TRUE(InkOf(line).isEmpty());
  WinSetWindowText(line, "Tables initialized");
  QRect first = InkOf(line);
  EXPECT_FALSE(first.isEmpty());
  WinSetWindowText(line, "Threads created and started");
  // The second text is the longer one, so wider ink shows that the widget paints the new text and
  // not the first.
  EXPECT_GT(InkOf(line).width(), first.width());
  EXPECT_EQ(PmtText(line), "Threads created and started");
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest

// The texts of the program's dialogs and pages show whole: no text static
// or button label needs more room than its control has, at the default
// font and with a larger application font, as a desktop may set.
#include "pm_fixture.h"

namespace pmtest {
namespace {

class DialogText : public PmTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    PmtSetApplicationFontSize(0);
    PmTest::TearDown();
  }
};

// The width of dialog `id` as it loads.
LONG DialogWidth(ULONG id) {
  HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, id, nullptr);
  SWP swp{};
  WinQueryWindowPos(dlg, &swp);
  WinDestroyWindow(dlg);
  return swp.cx;
}

TEST_P(DialogText, NoTextIsCut) {
  const LONG plainWidth = DialogWidth(500);
  PmtSetApplicationFontSize(GetParam());
  if (GetParam() > 9) {
    EXPECT_GT(DialogWidth(500), plainWidth) << "the dialogs grow with the desktop's text";
  }
  for (ULONG id : {100u, 200u, 300u, 400u, 500u}) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, id, nullptr);
    ASSERT_NE(dlg, NULLHANDLE) << id;
    WinShowWindow(dlg, TRUE);
    PmtProcessMessages();
    for (HWND c = WinQueryWindow(dlg, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
      EXPECT_FALSE(PmtTextCut(c)) << "dialog " << id << ", control " << WinQueryWindowUShort(c, QWS_ID) << ": \""
                                  << PmtText(c) << "\"";
    WinDestroyWindow(dlg);
  }
}

// The measure itself: a label that does not fit its control is told, one
// that fits is not.
TEST_F(DialogText, TheMeasureTellsACutLabel) {
  HWND client = NULLHANDLE;
  MakeFrame(&client, 100, 100, 600, 300);
  struct Case {
    PCSZ cls;
    ULONG style;
    LONG cx;
    bool cut;
  } cases[] = {
      {WC_STATIC, SS_TEXT | DT_LEFT | WS_VISIBLE, 400, false}, {WC_STATIC, SS_TEXT | DT_LEFT | WS_VISIBLE, 30, true},
      {WC_BUTTON, BS_PUSHBUTTON | WS_VISIBLE, 400, false},     {WC_BUTTON, BS_PUSHBUTTON | WS_VISIBLE, 40, true},
      {WC_BUTTON, BS_AUTOCHECKBOX | WS_VISIBLE, 400, false},   {WC_BUTTON, BS_AUTOCHECKBOX | WS_VISIBLE, 60, true},
  };
  ULONG id = 10;
  for (const Case &c : cases) {
    HWND w = Control(client, c.cls, "Create normal Directory", c.style, 10, 10, c.cx, 30, id++);
    PmtProcessMessages();
    EXPECT_EQ(PmtTextCut(w), c.cut) << c.cls << " " << c.style << " " << c.cx;
    WinDestroyWindow(w);
  }
}

// 0: the default font; then as large as desktops set it for the visually
// impaired.
INSTANTIATE_TEST_SUITE_P(Fonts, DialogText, ::testing::Values(0, 14, 20));

}  // namespace
}  // namespace pmtest

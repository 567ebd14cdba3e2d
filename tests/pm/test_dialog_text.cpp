// The texts of the program's dialogs and pages show whole: no text static
// needs more room than its control has, at the default font and with a
// larger application font, as a desktop may set.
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

TEST_P(DialogText, NoTextIsCut) {
  PmtSetApplicationFontSize(GetParam());
  for (ULONG id : {100u, 200u, 300u, 400u, 500u}) {
    HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, id, nullptr);
    ASSERT_NE(dlg, NULLHANDLE) << id;
    WinShowWindow(dlg, TRUE);
    PmtProcessMessages();
    for (HWND c = WinQueryWindow(dlg, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
      char cls[8];
      WinQueryClassName(c, sizeof cls, cls);
      if (std::string(cls) != "#5") continue;
      EXPECT_FALSE(PmtTextCut(c)) << "dialog " << id << ", control " << WinQueryWindowUShort(c, QWS_ID) << ": \""
                                  << PmtText(c) << "\"";
    }
    WinDestroyWindow(dlg);
  }
}

// 0: the default font; then as large as desktops set it for the visually
// impaired.
INSTANTIATE_TEST_SUITE_P(Fonts, DialogText, ::testing::Values(0, 14, 20));

}  // namespace
}  // namespace pmtest

// Dialogs: every template of the program's resources loaded and checked
// control by control (ids, classes, texts, fonts, positions in dialog
// units), WM_INITDLG, top-level and child dialogs, the modal loop and its
// result, Enter and Escape, WinDlgBox, strings and the message box.
#include <cstring>

#include "pm/resource.h"
#include "pm_fixture.h"

namespace pmtest {
namespace {

using PmDialog = PmTest;

// The classes this layer makes; controls of other classes come with other parts.
bool OwnClass(PCSZ cls) {
  // Class names are compared by content, so a template's copy of a name matches even when its
  // pointer differs from the constant's.
  for (PCSZ own : {WC_STATIC, WC_BUTTON, WC_ENTRYFIELD, WC_LISTBOX, WC_COMBOBOX, WC_SPINBUTTON, WC_CONTAINER})
    if (std::strcmp(cls, own) == 0) return true;
  return false;
}

// Converts dialog units to pixels: a horizontal unit is a quarter of the average character width,
// a vertical one an eighth of the line height. Multiplying before dividing keeps the precision:
// with ave 6, X(3) is 18 / 4 = 4, while dividing first would give 3.
struct Units {
  LONG ave, height;
  LONG X(LONG dlu) const { return dlu * ave / 4; }
  LONG Y(LONG dlu) const { return dlu * height / 8; }
};

// Measures the font in the window's own presentation space, so the result follows the font that
// window uses. EXPECT is used because ASSERT can't return from a function with a result.
Units UnitsOf(HWND hwnd) {
  HPS hps = WinGetPS(hwnd);
  FONTMETRICS fm{};
  EXPECT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
  WinReleasePS(hps);
  return {fm.lAveCharWidth, fm.lMaxBaselineExt};
}

std::string FontOf(HWND hwnd) {
  // Starts as an empty string, so a query that writes nothing reads as "no font", which is what
  // the template test expects when pszFont is null.
  char font[64] = "";
  ULONG id;
  WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &id, sizeof font, font, 0);
  return font;
}

// The parameter is the resource id of a dialog template.
class PmTemplate : public PmTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(PmTemplate, LoadedDialogMatchesItsTemplate) {
  const ULONG id = GetParam();
  const PMDIALOGTEMPLATE *t = PmQueryDialogTemplate(id);
  ASSERT_NE(t, nullptr) << "no template " << id;
  HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, id, nullptr);
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(WinQueryWindowUShort(dlg, QWS_ID), id);
  EXPECT_EQ(PmtText(dlg), t->pszTitle ? t->pszTitle : "");
  // Both sides are reduced to bool first, because the masked style yields the bit's value rather
  // than 1.
  EXPECT_EQ(WinIsWindowVisible(dlg) != FALSE, (t->flStyle & WS_VISIBLE) != 0);
  EXPECT_EQ(FontOf(dlg), t->pszFont ? t->pszFont : "");
  if (t->fBackground) {
    ULONG rgb = 0, got;
    WinQueryPresParam(dlg, PP_BACKGROUNDCOLOR, 0, &got, sizeof rgb, &rgb, 0);
    EXPECT_EQ(rgb, t->rgbBackground);
  }

  // Taken from the dialog itself, after its font was checked, because the expected pixel positions
  // of the dialog and its controls all derive from that font.
  const Units u = UnitsOf(dlg);
  // With a zero unit every expected coordinate would be 0 and the comparisons below would mean
  // nothing, so the test stops here.
  ASSERT_GT(u.ave, 0);
  ASSERT_GT(u.height, 0);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(dlg, &swp));
  EXPECT_EQ(swp.x, u.X(t->x));
  EXPECT_EQ(swp.y, u.Y(t->y));
  EXPECT_EQ(swp.cx, u.X(t->cx));
  EXPECT_EQ(swp.cy, u.Y(t->cy));

  std::vector<ULONG> expectedOrder, order;
  for (ULONG i = 0; i < t->cControls; i++) {
    const PMCONTROLTEMPLATE &c = t->pControls[i];
    SCOPED_TRACE("control " + std::to_string(c.id));
    HWND hwnd = WinWindowFromID(dlg, c.id);
    // Skipped before the handle is checked, since such a control may have no window. It must
    // indeed have none: the walk at the end collects every child, and one that isn't in
    // expectedOrder fails the comparison. A newly supported class therefore has to be added to
    // OwnClass.
    if (!OwnClass(c.pszClass)) continue;
    ASSERT_NE(hwnd, NULLHANDLE);
    expectedOrder.push_back(c.id);
    char cls[16];
    WinQueryClassName(hwnd, sizeof cls, cls);
    EXPECT_STREQ(cls, c.pszClass);
    EXPECT_EQ(WinQueryWindowULong(hwnd, QWL_STYLE), c.flStyle);
    EXPECT_EQ(WinQueryWindow(hwnd, QW_OWNER), dlg);
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
    EXPECT_EQ(swp.x, u.X(c.x));
    EXPECT_EQ(swp.y, u.Y(c.y));
    EXPECT_EQ(swp.cx, u.X(c.cx));
    EXPECT_EQ(swp.cy, u.Y(c.cy));
    // A control without a font of its own in the template isn't checked for one.
    if (c.pszFont) {
      EXPECT_EQ(FontOf(hwnd), c.pszFont);
    }
    bool textual = std::strcmp(c.pszClass, WC_BUTTON) == 0 || std::strcmp(c.pszClass, WC_ENTRYFIELD) == 0 ||
                   std::strcmp(c.pszClass, WC_COMBOBOX) == 0 || std::strcmp(c.pszClass, WC_STATIC) == 0;
    if (textual) {
      EXPECT_EQ(PmtText(hwnd), c.pszText);
    }
    // The kind of static control sits in the low bits of the style, so the other flags are masked
    // off before comparing.
    if (std::strcmp(c.pszClass, WC_STATIC) == 0 && (c.flStyle & 0x0F) == SS_ICON) {
      EXPECT_NE(LONGFROMMR(WinSendMsg(hwnd, SM_QUERYHANDLE, nullptr, nullptr)), 0u);
    }
  }
  // Controls lie in template order, the first one on top.
  for (HWND c = WinQueryWindow(dlg, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) order.push_back(WinQueryWindowUShort(c, QWS_ID));
  // Comparing whole vectors also catches surplus, missing and duplicate children, not just a wrong
  // order.
  EXPECT_EQ(order, expectedOrder);
  WinDestroyWindow(dlg);
}

// Each id runs as a separate test; a new template is covered only once its id is listed here.
INSTANTIATE_TEST_SUITE_P(AllTemplates, PmTemplate, ::testing::Values(100u, 200u, 300u, 400u, 500u));

TEST_F(PmDialog, InitDlgCarriesTheCreationParameterAndTheFirstTabStop) {
  // Only the address matters: it has to arrive unchanged in mp2 of WM_INITDLG.
  int param = 0;
  ClearRecord();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, RecordingProc, NULLHANDLE, 400, &param);
  ASSERT_NE(dlg, NULLHANDLE);
  HWND combo = WinWindowFromID(dlg, 402);  // the first control with WS_TABSTOP
  // The full list is compared, so WM_INITDLG must come before WM_SHOW and no other recorded
  // message may appear.
  EXPECT_EQ(RecordedFor(dlg), (std::vector<Msg>{{dlg, WM_INITDLG, P(MPFROMHWND(combo)), P(&param)},
                                               {dlg, WM_SHOW, TRUE, 0}}));
  // The focus ends up in the combo box's inner entry field, not in the combo window that
  // WM_INITDLG named.
  EXPECT_TRUE(PmtHasFocus(WinWindowFromID(combo, CBID_EDIT)));
  WinDestroyWindow(dlg);
}

TEST_F(PmDialog, TheParentDecidesBetweenTopLevelAndChildDialog) {
  HWND client;
  HWND frame = MakeFrame(&client, 0, 0, 600, 500);
  HWND top = WinLoadDlg(HWND_DESKTOP, frame, WinDefDlgProc, NULLHANDLE, 300, nullptr);
  HWND child = WinLoadDlg(client, client, WinDefDlgProc, NULLHANDLE, 200, nullptr);
  ASSERT_NE(top, NULLHANDLE);
  ASSERT_NE(child, NULLHANDLE);
  EXPECT_EQ(WinQueryWindow(top, QW_PARENT), static_cast<HWND>(HWND_DESKTOP));
  EXPECT_EQ(WinQueryWindow(top, QW_OWNER), frame);
  EXPECT_EQ(WinQueryWindow(child, QW_PARENT), client);
  EXPECT_TRUE(PmtIsShown(top));
  EXPECT_TRUE(PmtIsShown(child));
  const Units u = UnitsOf(child);
  LONG qx, qy, qcx, qcy;
  ASSERT_TRUE(PmtQtGeometry(child, &qx, &qy, &qcx, &qcy));
  EXPECT_EQ(qx, u.X(12));  // 12, 6 dialog units from the client's bottom left
  // y is measured from the top here but from the bottom in the template, so the offset and the
  // dialog's height are both taken from the client height of 500. With a line height of 16 that is
  // 500 - 12 - 204 = 284.
  EXPECT_EQ(qy, 500 - u.Y(6) - u.Y(102));
  WinDestroyWindow(top);
  // The child dialog needs no call of its own, as destroying a window destroys its descendants
  // too.
  WinDestroyWindow(frame);
}

// The ways to end a modal dialog, each acted out inside its modal loop.
TEST_F(PmDialog, ModalDialogEndsWithTheCodeOfWhatTheUserDid) {
  struct Case {
    const char *what;
    std::function<void(HWND)> act;
    ULONG result;
  } cases[] = {
      {"Cancel button", [](HWND dlg) { PmtClick(WinWindowFromID(dlg, DID_CANCEL)); }, DID_CANCEL},
      {"Ok button", [](HWND dlg) { PmtClick(WinWindowFromID(dlg, DID_OK)); }, DID_OK},
      {"Escape", [](HWND dlg) { PmtPressKey(dlg, PMTKEY_ESCAPE); }, DID_CANCEL},
      {"Enter in the entry field presses the default button",
       [](HWND dlg) {
         PmtType(WinWindowFromID(dlg, 413), "NEW");
         PmtPressKey(dlg, PMTKEY_ENTER);
       },
       DID_OK},
      {"title-bar close", [](HWND dlg) { PmtClose(dlg); }, DID_CANCEL},
      {"program dismisses with its own code", [](HWND dlg) { WinDismissDlg(dlg, 3); }, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 400, nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    HWND seen = NULLHANDLE;
    // Must be set before WinProcessDlg, which doesn't return until the dialog is dismissed.
    // Capturing by reference works because the action runs within this same iteration.
    PmtOnNextModal([&](HWND hwnd) {
      seen = hwnd;
      c.act(hwnd);
    });
    EXPECT_EQ(WinProcessDlg(dlg), c.result);
    EXPECT_EQ(seen, dlg);
    EXPECT_FALSE(WinIsWindowVisible(dlg));
    EXPECT_TRUE(WinIsWindow(hab_, dlg));  // WinProcessDlg leaves destroying to the caller
    WinDestroyWindow(dlg);
  }
}

TEST_F(PmDialog, DialogBoxRunsAndDestroysTheDialog) {
  HWND seen = NULLHANDLE;
  PmtOnNextModal([&](HWND dlg) {
    seen = dlg;
    PmtClick(WinWindowFromID(dlg, DID_OK));
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 400, nullptr), static_cast<ULONG>(DID_OK));
  EXPECT_NE(seen, NULLHANDLE);
  EXPECT_FALSE(WinIsWindow(hab_, seen));
  // No template has this id, so no dialog comes up and no modal action is prepared.
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, NULLHANDLE, 4711, nullptr),
            static_cast<ULONG>(DID_ERROR));
}

TEST_F(PmDialog, DismissedDuringInitDlgTheModalLoopReturnsAtOnce) {
  auto proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_INITDLG) {
      // The dismissal happens while the dialog is still loading, so the code 77 must be kept until
      // the modal loop looks for it. No modal action is prepared that could end the loop
      // otherwise.
      WinDismissDlg(hwnd, 77);
      return MRFROMLONG(FALSE);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
  };
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, proc, NULLHANDLE, 300, nullptr), 77u);
}

TEST_F(PmDialog, StringsAreCopiedUpToTheBufferAndCounted) {
  // cch includes the terminating null, the result doesn't: a buffer of 11 takes the 10 characters
  // "Please do ", and a buffer of 1 holds just the null. An id without a string gives 0 and an
  // empty string.
  struct Case {
    ULONG id;
    LONG cch;
    LONG result;
    const char *text;
  } cases[] = {{10003, 64, 35, "Please do not enter any drive name!"},
               {10003, 11, 10, "Please do "},
               {11000, 16, 8, "DosError"},
               {11000, 1, 0, ""},
               {11001, 64, 0, ""}};
  for (const Case &c : cases) {
    char buf[64];
    // The filler ensures that the text ends only where WinLoadString wrote a null, not at a
    // leftover zero.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(WinLoadString(hab_, NULLHANDLE, c.id, c.cch, buf), c.result) << c.id;
    EXPECT_STREQ(buf, c.text);
  }
}

TEST_F(PmDialog, ErrorMessageBoxHasOneOkButtonAndTheCriticalIcon) {
  HWND client;
  HWND frame = MakeFrame(&client);
  std::string caption, text;
  bool oneButton = false, critical = false;
  // The findings are copied out to locals because the box no longer exists once WinMessageBox
  // returns.
  PmtOnNextModal([&](HWND box) {
    caption = PmtText(box);
    oneButton = WinWindowFromID(box, MBID_OK) != NULLHANDLE && WinWindowFromID(box, MBID_CANCEL) == NULLHANDLE &&
                WinWindowFromID(box, MBID_YES) == NULLHANDLE;
    // Icon and text are looked for among all children, so the test doesn't depend on the ids of
    // those controls.
    for (HWND c = WinQueryWindow(box, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT)) {
      if (LONGFROMMR(WinSendMsg(c, SM_QUERYHANDLE, nullptr, nullptr)) ==
          WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONERROR, FALSE))
        critical = true;
      if (PmtText(c).find("drive") != std::string::npos) text = PmtText(c);
    }
    PmtClick(WinWindowFromID(box, MBID_OK));
  });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Please do not enter any drive name!", "Error!", 0,
                          MB_OK | MB_ERROR),
            static_cast<ULONG>(MBID_OK));
  EXPECT_EQ(caption, "Error!");
  EXPECT_EQ(text, "Please do not enter any drive name!");
  EXPECT_TRUE(oneButton);
  EXPECT_TRUE(critical);

  // Escape answers with MBID_OK when OK is the sole button, but with MBID_CANCEL when the box has
  // a Cancel button.
  PmtOnNextModal([](HWND box) { PmtPressKey(box, PMTKEY_ESCAPE); });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, frame, "x", "y", 0, MB_OK | MB_ERROR), static_cast<ULONG>(MBID_OK));
  PmtOnNextModal([](HWND box) { PmtPressKey(box, PMTKEY_ESCAPE); });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, frame, "x", "y", 0, MB_OKCANCEL), static_cast<ULONG>(MBID_CANCEL));
  WinDestroyWindow(frame);
}

// A message box opened from inside a modal dialog's procedure: both loops
// nest and each ends with its own answer.
TEST_F(PmDialog, MessageBoxInsideAModalDialog) {
  // Static, so that the lambda can set it without a capture; a capturing lambda wouldn't convert
  // to a plain window procedure.
  static ULONG boxAnswer;
  boxAnswer = 0;
  auto proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    // Returning here keeps the command from WinDefDlgProc, which would dismiss the dialog with 414
    // as its result.
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 414) {
      boxAnswer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "E:\\NEW", "Test2", 0, MB_OK | MB_ERROR);
      return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
  };
  PmtOnNextModal([](HWND dlg) {
    // The box's action is prepared inside the dialog's action, just before the click that opens
    // the box, so it applies to the inner loop.
    PmtOnNextModal([](HWND box) { PmtClick(WinWindowFromID(box, MBID_OK)); });
    PmtClick(WinWindowFromID(dlg, 414));  // Create: opens the box
    PmtClick(WinWindowFromID(dlg, DID_CANCEL));
  });
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, proc, NULLHANDLE, 400, nullptr), static_cast<ULONG>(DID_CANCEL));
  EXPECT_EQ(boxAnswer, static_cast<ULONG>(MBID_OK));
}

}  // namespace
}  // namespace pmtest

// Dialogs: WinLoadDlg builds a frame and its controls from a template of the
// program's resources, in dialog units of the dialog's font; WinProcessDlg
// runs it modally until WinDismissDlg; WinDefDlgProc is the default.
#include <QCoreApplication>
#include <QFontMetrics>

#include <cstring>

#include "pm_internal.h"
#include "resource.h"

namespace zarvel::pm {
namespace {

// A null or empty name sets nothing. The length passed on counts the closing zero byte.
void SetFont(HWND hwnd, PCSZ pszFont) {
  if (pszFont && *pszFont)
    WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(pszFont) + 1),
                    const_cast<char *>(pszFont));
}

// The flags decide, not the values: 0 is black and a colour like the others, so it cannot stand
// for "not set".
void SetColours(HWND hwnd, BOOL fFore, ULONG rgbFore, BOOL fBack, ULONG rgbBack) {
  if (fFore) WinSetPresParam(hwnd, PP_FOREGROUNDCOLOR, sizeof rgbFore, &rgbFore);
  if (fBack) WinSetPresParam(hwnd, PP_BACKGROUNDCOLOR, sizeof rgbBack, &rgbBack);
}

// Walks the children from the top of the z-order, which is the template's order because LoadDialog
// puts each new control at the bottom. Gives NULLHANDLE when no child can take the focus.
HWND FirstTabStop(HWND hwndDlg) {
  for (HWND child = WinQueryWindow(hwndDlg, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT)) {
    ULONG style = WinQueryWindowULong(child, QWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
  }
  return NULLHANDLE;
}

// Builds in a fixed order: frame, controls, dialog procedure, WM_INITDLG, and only then the
// showing and the focus. What the controls report while they are made therefore reaches the
// frame's class procedure, not pfnDlgProc.
HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const PMDIALOGTEMPLATE &t,
                PVOID pCreateParams) {
  // This one font turns all dialog units into pixels, also for a control that has a font of its
  // own.
  QFont font = FontFromName(t.pszFont && *t.pszFont ? t.pszFont : kDefaultFont);
  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  fcd.flCreateFlags = t.flFrame;
  // WS_VISIBLE is held back so that nobody sees the dialog half built; the template's wish is
  // honoured after WM_INITDLG.
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, t.pszTitle, t.flStyle & ~WS_VISIBLE,
                               DluToPixelsX(font, t.x), DluToPixelsY(font, t.y), DluToPixelsX(font, t.cx),
                               DluToPixelsY(font, t.cy), hwndOwner, HWND_TOP, t.id, &fcd, nullptr);
  if (frame == NULLHANDLE) return NULLHANDLE;
  SetFont(frame, t.pszFont);
  SetColours(frame, t.fForeground, t.rgbForeground, t.fBackground, t.rgbBackground);
  MakeDialogFrame(frame);

  for (ULONG i = 0; i < t.cControls && t.pControls; i++) {
    const PMCONTROLTEMPLATE &c = t.pControls[i];
    HWND control = WinCreateWindow(frame, c.pszClass, c.pszText, c.flStyle, DluToPixelsX(font, c.x),
                                   DluToPixelsY(font, c.y), DluToPixelsX(font, c.cx),
                                   DluToPixelsY(font, c.cy), frame, HWND_BOTTOM, c.id, nullptr, nullptr);
    if (control == NULLHANDLE) continue;  // an unknown class leaves a gap, not a broken dialog
    SetFont(control, c.pszFont);
    SetColours(control, c.fForeground, c.rgbForeground, c.fBackground, c.rgbBackground);
  }

  if (pfnDlgProc) WinSubclassWindow(frame, pfnDlgProc);
  HWND focus = FirstTabStop(frame);
  // The procedure is told which control would get the focus; an answer other than zero means that
  // it has set the focus itself.
  MRESULT keepFocus = WinSendMsg(frame, WM_INITDLG, MPFROMHWND(focus), pCreateParams);
  // The procedure may have destroyed the dialog while it handled WM_INITDLG.
  if (!WinIsWindow(NULLHANDLE, frame)) return NULLHANDLE;
  if (t.flStyle & WS_VISIBLE) {
    WinShowWindow(frame, TRUE);
    // A top-level dialog appears now, even when the program goes on working
    // before it reads messages again (the start-up progress dialog).
    if (hwndParent == HWND_DESKTOP) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // Looked at again because WM_INITDLG or the events handled above may have destroyed the control.
  if (!keepFocus && focus && WinIsWindow(NULLHANDLE, focus)) WinSetFocus(HWND_DESKTOP, focus);
  return frame;
}

}  // namespace

// Four horizontal units make one average character width, eight vertical units one line height.
void DialogUnitSize(const QFont &font, LONG &cxUnit4, LONG &cyUnit8) {
  cxUnit4 = AverageCharWidth(font);
  cyUnit8 = QFontMetrics(font).height();
}

// Multiplies before it divides, to keep the fraction until the end: 50 units at a width of 7 give
// 350 / 4 = 87, where 7 / 4 first would give only 50.
LONG DluToPixelsX(const QFont &font, LONG dlu) {
  LONG cx, cy;
  DialogUnitSize(font, cx, cy);
  return dlu * cx / 4;
}

LONG DluToPixelsY(const QFont &font, LONG dlu) {
  LONG cx, cy;
  DialogUnitSize(font, cx, cy);
  return dlu * cy / 8;
}

HWND DefaultButton(HWND hwndDlg) {
  auto button = FindClass(WC_BUTTON);
  for (HWND child = WinQueryWindow(hwndDlg, QW_TOP); child; child = WinQueryWindow(child, QW_NEXT)) {
    auto w = FindWindow(child);
    if (!w || w->cls != button) continue;
    ULONG style = WinQueryWindowULong(child, QWL_STYLE);
    // The low four bits hold the button's kind as a number, so they are compared as a whole; the
    // other styles are single flags.
    if ((style & 0x0F) == BS_PUSHBUTTON && (style & BS_DEFAULT) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
      return child;
  }
  return NULLHANDLE;
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

// The dialog is built on the GUI queue whichever thread calls. The lambda may borrow the arguments
// by reference because the call waits for its result.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE /*hmod*/, ULONG idDlg,
                PVOID pCreateParams) {
  const PMDIALOGTEMPLATE *t = LoadedDialogTemplate(idDlg);
  if (t == nullptr || !HaveGui()) return NULLHANDLE;
  if (hwndParent == NULLHANDLE) hwndParent = HWND_DESKTOP;
  return FromMr<HWND>(CallOnQueue(GuiQueue(), [&]() -> MRESULT {
    return ToMr(LoadDialog(hwndParent, hwndOwner, pfnDlgProc, *t, pCreateParams));
  }));
}

ULONG WinProcessDlg(HWND hwndDlg) {
  auto w = FindWindow(hwndDlg);
  if (!w) return DID_ERROR;
  PM_ON_OWNER_THREAD(w, ULONG, WinProcessDlg(hwndDlg));
  // WM_INITDLG may already have dismissed the dialog; then the loop is skipped and the stored
  // result is returned at once.
  bool alreadyDismissed;
  {
    std::lock_guard lock(TableMutex());
    alreadyDismissed = w->dismissed;
  }
  // A QPointer turns null if the widget is deleted while the modal loop runs.
  QPointer<QWidget> widget = w->widget.data();
  if (!alreadyDismissed) {
    if (widget && widget->isWindow()) {
      // Qt applies a new modality only when a window is next shown, so one that LoadDialog has
      // already shown is hidden first.
      widget->hide();
      widget->setWindowModality(Qt::ApplicationModal);
    }
    WinShowWindow(hwndDlg, TRUE);
    if (widget) widget->activateWindow();
    // Ends on dismissal, but also when the window is gone, as nothing could dismiss it any more.
    ModalLoop(hwndDlg, [hwndDlg] {
      auto a = FindWindow(hwndDlg);
      if (!a) return true;
      std::lock_guard lock(TableMutex());
      return a->dismissed;
    });
  }
  if (widget && widget->isWindow() && !widget->isVisible()) widget->setWindowModality(Qt::NonModal);
  std::lock_guard lock(TableMutex());
  if (!FindWindowLocked(hwndDlg)) return DID_ERROR;
  // Cleared so that the same dialog can be run again; otherwise the next call would return the old
  // result without waiting.
  w->dismissed = false;
  return w->dlgResult;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams) {
  HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (hwnd == NULLHANDLE) return DID_ERROR;
  ULONG result = WinProcessDlg(hwnd);
  WinDestroyWindow(hwnd);
  return result;
}

// Hides the dialog and stores the result but destroys nothing: the handle stays valid until its
// holder calls WinDestroyWindow, as WinDlgBox does.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  auto w = FindWindow(hwndDlg);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinDismissDlg(hwndDlg, usResult));
  {
    std::lock_guard lock(TableMutex());
    w->dismissed = true;
    w->dlgResult = usResult;
  }
  WinShowWindow(hwndDlg, FALSE);
  return TRUE;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      return ToMr(FALSE);
    case WM_COMMAND:
      WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      // Closing takes the way of a Cancel command, so that the dialog's own WM_COMMAND handling
      // has its say.
      PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER, FALSE);
      return nullptr;
    case WM_CONTROL:
      return nullptr;
    default:
      return FrameDefault(hwnd, msg, mp1, mp2);
  }
}

// WinMessageBox: a modal dialog built from PM controls (an icon, the word-
// wrapped text and one button per answer, ids MBID_*), so that it behaves
// and is driven like any other dialog.
#include <QFontMetrics>

#include <cstring>
#include <vector>

#include "text_codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Builds and runs the message box. WinMessageBox cleans up the owner and moves the work to the GUI
// thread, where RunMessageBox measures the text, lays out icon, text and buttons from the bottom
// up, and creates them in a dialog frame. The style is stored in the frame, and MessageBoxProc
// reads it back to know which answers exist. Button ids are the answer ids, so the command that
// closes the dialog is also the result returned.
struct Answer {
  ULONG id;
  PCSZ text;
};

// The order is the order of the buttons from left to right, and the first one becomes the default.
// An unlisted style gets a single OK.
std::vector<Answer> AnswersOf(ULONG style) {
  switch (style & 0x000F) {
    case MB_OKCANCEL:
      return {{MBID_OK, "~OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_YESNO:
      return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
    case MB_YESNOCANCEL:
      return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}, {MBID_CANCEL, "Cancel"}};
    default:
      return {{MBID_OK, "~OK"}};
  }
}

// A result of 0 means no icon, and the layout then keeps no room for one.
LONG IconOf(ULONG style) {
  switch (style & 0x00F0) {
    case MB_ICONHAND:
      return SPTR_ICONERROR;
    case MB_ICONEXCLAMATION:
      return SPTR_ICONWARNING;
    case MB_INFORMATION:
      return SPTR_ICONINFORMATION;
    default:
      return 0;
  }
}

// Escape answers Cancel where there is one, OK on a box that has only OK.
MRESULT EXPENTRY MessageBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_COMMAND) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  USHORT cmd = SHORT1FROMMP(mp1);
  ULONG style = WinQueryWindowULong(hwnd, QWL_USER);
  auto answers = AnswersOf(style);
  // A cancel that does not come from a button may name an answer the box lacks. On a Yes/No box
  // neither case below applies, so the command is swallowed and the box stays open.
  if (cmd == DID_CANCEL && SHORT1FROMMP(mp2) != CMDSRC_PUSHBUTTON) {
    bool hasCancel = false;
    for (auto &a : answers) hasCancel = hasCancel || a.id == MBID_CANCEL;
    if (hasCancel)
      cmd = MBID_CANCEL;
    else if (answers.size() == 1)
      cmd = static_cast<USHORT>(answers.front().id);
    else
      return nullptr;
  }
  WinDismissDlg(hwnd, cmd);
  return nullptr;
}

ULONG RunMessageBox(HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
  const std::string text = CopyText(pszText);
  const QFont font = FontFromName(kDefaultFont);
  const QFontMetrics fm(font);
  constexpr LONG kMargin = 12, kIcon = 32, kMaxTextWidth = 360, kGap = 8;
  const LONG icon = IconOf(flStyle);
  const LONG iconSpace = icon ? kIcon + kMargin : 0;
  // Only the width limits the text; the height of 10000 is just room for it to wrap into.
  QRect textBox = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap, TextToQString(text));
  LONG textCx = std::max<LONG>(textBox.width() + 4, 40);
  LONG textCy = std::max<LONG>(textBox.height(), icon ? kIcon : fm.height());

  auto answers = AnswersOf(flStyle);
  LONG buttonCy = fm.height() + 12;
  LONG buttonCx = 80;
  // All buttons share the width of the widest label plus 24, but at least 80. Two buttons of 80
  // then take 2 * 80 + 8 = 168.
  for (auto &a : answers)
    buttonCx = std::max<LONG>(buttonCx, fm.horizontalAdvance(TextToQString(a.text, std::strlen(a.text))) + 24);
  LONG buttonsCx = static_cast<LONG>(answers.size()) * buttonCx + static_cast<LONG>(answers.size() - 1) * kGap;

  // The wider of the text row and the button row decides. With an icon and text 200 wide, the row
  // is 44 + 200 = 244, which beats 168, so cx is 268.
  LONG cx = std::max(iconSpace + textCx, buttonsCx) + 2 * kMargin;
  LONG cy = kMargin + buttonCy + kMargin + textCy + kMargin;
  LONG screenCx, screenCy;
  ScreenSize(screenCx, screenCy);

  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  fcd.flCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, pszCaption ? pszCaption : "Error", 0, (screenCx - cx) / 2,
                               (screenCy - cy) / 2, cx, cy, hwndOwner, HWND_TOP, idWindow, &fcd, nullptr);
  if (frame == NULLHANDLE) return MBID_ERROR;
  // The sizes above were measured in kDefaultFont, so the frame must use the same font or the text
  // may not fit.
  WinSetPresParam(frame, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(kDefaultFont) + 1),
                  const_cast<char *>(kDefaultFont));
  MakeDialogFrame(frame);
  // Must be set before MessageBoxProc is installed, as that reads the style from here.
  WinSetWindowULong(frame, QWL_USER, flStyle);

  // y grows upwards from the bottom edge, so the text sits above the button row: with a font
  // height of 16, buttonCy is 28 and textY is 52.
  LONG textY = kMargin + buttonCy + kMargin;
  if (icon) {
    // Lines up the top of the icon with the top of the text area, which is at least as high as the
    // icon.
    HWND hwndIcon = WinCreateWindow(frame, WC_STATIC, "", SS_ICON | WS_VISIBLE, kMargin, textY + textCy - kIcon,
                                    kIcon, kIcon, frame, HWND_BOTTOM, 0xFFFF, nullptr, nullptr);
    WinSendMsg(hwndIcon, SM_SETHANDLE, MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, icon, FALSE)), nullptr);
  }
  HWND hwndText = WinCreateWindow(frame, WC_STATIC, text.c_str(),
                                  SS_TEXT | DT_LEFT | DT_VCENTER | DT_WORDBREAK | WS_VISIBLE, kMargin + iconSpace,
                                  textY, cx - 2 * kMargin - iconSpace, textCy, frame, HWND_BOTTOM, 0xFFFE, nullptr,
                                  nullptr);
  TraceWindowText(hwndText, text);  // what the box says, for the trace
  LONG x = (cx - buttonsCx) / 2;
  bool first = true;
  for (auto &a : answers) {
    WinCreateWindow(frame, WC_BUTTON, a.text,
                    BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP | (first ? BS_DEFAULT : 0), x, kMargin, buttonCx,
                    buttonCy, frame, HWND_BOTTOM, a.id, nullptr, nullptr);
    if (first) WinSetFocus(HWND_DESKTOP, WinWindowFromID(frame, a.id));
    first = false;
    x += buttonCx + kGap;
  }
  WinSubclassWindow(frame, MessageBoxProc);
  // Returns once MessageBoxProc has dismissed the dialog; the frame still exists then and is
  // destroyed here.
  ULONG result = WinProcessDlg(frame);
  WinDestroyWindow(frame);
  return result;
}

}  // namespace
}  // namespace zarvel::pm

using namespace zarvel::pm;

ULONG WinMessageBox(HWND /*hwndParent*/, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
  if (!HaveGui()) return MBID_ERROR;
  // An owner that no longer exists does not stop the message: the box is shown without one.
  if (hwndOwner != NULLHANDLE && !FindWindow(hwndOwner)) hwndOwner = NULLHANDLE;
  if (hwndOwner == HWND_DESKTOP) hwndOwner = NULLHANDLE;
  // Capturing by reference works because the calling thread waits in CallOnQueue until the box is
  // answered, and it serves messages sent to it meanwhile.
  return FromMr<ULONG>(CallOnQueue(GuiQueue(), [&]() -> MRESULT {
    return ToMr(RunMessageBox(hwndOwner, pszText, pszCaption, idWindow, flStyle));
  }));
}

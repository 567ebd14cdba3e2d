// Window texts: WinSetWindowText and WinQueryWindowText travel as
// WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS, so each control answers with
// its own text; the default procedure keeps the text in the window record.
#include <cstring>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {

// Handles only the text part of the request: without WPM_TEXT nothing is stored and the answer is
// FALSE. A null pszText stores an empty text.
MRESULT StoreWindowParams(HWND hwnd, PWNDPARAMS p) {
  if (p == nullptr || !(p->fsStatus & WPM_TEXT)) return ToMr(FALSE);
  auto w = FindWindow(hwnd);
  if (!w) return ToMr(FALSE);
  // The read stops at cchText bytes or the first NUL, so the sender's text needs no terminator.
  std::string text = p->pszText ? std::string(p->pszText, strnlen(p->pszText, p->cchText)) : "";
  {
    // The lock is released before setWindowTitle, which delivers a title change event
    // synchronously.
    std::lock_guard lock(TableMutex());
    w->text = text;
  }
  if (QWidget *widget = WidgetOf(hwnd); widget && widget->isWindow())
    widget->setWindowTitle(TextToQString(text));
  return ToMr(TRUE);
}

// WPM_TEXT wins when both flags are set. cchText is the buffer size on entry and CopyCut's result
// on return.
MRESULT AnswerWindowParams(const std::string &text, PWNDPARAMS p) {
  if (p == nullptr) return ToMr(FALSE);
  if (p->fsStatus & WPM_TEXT) {
    if (p->pszText == nullptr || p->cchText == 0) {
      p->cchText = 0;
    } else {
      p->cchText = static_cast<ULONG>(zarvel::dos::CopyCut(text, p->pszText, p->cchText));
    }
  } else if (p->fsStatus & WPM_CCHTEXT) {
    // Counts bytes in the stored encoding, not characters, and without a terminator.
    p->cchText = static_cast<ULONG>(text.size());
  }
  return ToMr(TRUE);
}

// Returns a copy made under the lock, so the caller can use it after the record changes.
std::string StoredText(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  return w ? w->text : std::string();
}

// Turns "~Save & exit" into "&Save && exit": Qt marks a mnemonic with '&' and shows "&&" as a
// plain one.
QString MnemonicText(const std::string &text) {
  QString in = TextToQString(text);
  QString out;
  for (QChar ch : in) {
    if (ch == u'&')
      out += u"&&";
    else if (ch == u'~')
      out += u'&';
    else
      out += ch;
  }
  return out;
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinSetWindowText(hwnd, pszText));
  std::string text = CopyText(pszText);
  TraceWindowText(hwnd, text);
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = static_cast<ULONG>(text.size());
  // Points into the local string, which outlives the synchronous send.
  wp.pszText = text.data();
  return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, &wp, nullptr) ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
  if (pchBuffer == nullptr || cchBufferMax <= 0) return 0;
  // Done before the lookup, so an unknown window still leaves an empty string.
  pchBuffer[0] = '\0';
  auto w = FindWindow(hwnd);
  if (!w) return 0;
  PM_ON_OWNER_THREAD(w, LONG, WinQueryWindowText(hwnd, cchBufferMax, pchBuffer));
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = static_cast<ULONG>(cchBufferMax);
  wp.pszText = pchBuffer;
  WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr);
  // Ends the text whatever the control wrote: a 10-byte buffer gives at most 9 bytes.
  pchBuffer[cchBufferMax - 1] = '\0';
  return static_cast<LONG>(strnlen(pchBuffer, static_cast<size_t>(cchBufferMax)));
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return 0;
  PM_ON_OWNER_THREAD(w, LONG, WinQueryWindowTextLength(hwnd));
  // Zeroed, so a control that fills in nothing yields length 0.
  WNDPARAMS wp{};
  wp.fsStatus = WPM_CCHTEXT;
  WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr);
  return static_cast<LONG>(wp.cchText);
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

// lMaxText includes the terminator, as in WinQueryWindowText.
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText) {
  return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), lMaxText, pszText));
}

// The control's answer is passed back unchanged.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

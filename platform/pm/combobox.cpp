// The combo box (WC_COMBOBOX), simple kind: an entry field (CBID_EDIT) with
// its list (CBID_LIST) always open underneath, both child windows of the
// combo box. LM_ messages go to the list, EM_ messages and the window text
// to the entry field; picking an item puts its text into the entry field.
// The drop-down kinds are shown the same way.
#include <QLineEdit>

#include "pm_internal.h"
#include "pmwidget.h"

namespace zarvel::pm {
namespace {

HWND EntryOfCombo(HWND hwnd) { return WinWindowFromID(hwnd, CBID_EDIT); }
HWND ListOfCombo(HWND hwnd) { return WinWindowFromID(hwnd, CBID_LIST); }

// The entry field is as high as a one-line entry field wants to be.
LONG EntryHeight(HWND hwndEntry) {
  QWidget *entry = WidgetOf(hwndEntry);
  return entry ? entry->sizeHint().height() : 20;
}

MRESULT COMBOBOX_Layout(HWND hwnd) {
  HWND entry = EntryOfCombo(hwnd);
  HWND list = ListOfCombo(hwnd);
  RECTL r;
  if (!entry || !list || !WinQueryWindowRect(hwnd, &r)) return nullptr;
  LONG eh = std::min<LONG>(EntryHeight(entry), r.yTop);
  constexpr LONG kGap = 2;
  WinSetWindowPos(entry, NULLHANDLE, 0, r.yTop - eh, r.xRight, eh, SWP_MOVE | SWP_SIZE);
  WinSetWindowPos(list, NULLHANDLE, 0, 0, r.xRight, std::max<LONG>(0, r.yTop - eh - kGap), SWP_MOVE | SWP_SIZE);
  return nullptr;
}

MRESULT COMBOBOX_Create(HWND hwnd, const CREATESTRUCT *cs) {
  ULONG style = cs ? cs->flStyle : 0;
  HWND entry = WinCreateWindow(hwnd, WC_ENTRYFIELD, cs ? cs->pszText : nullptr,
                               WS_VISIBLE | ES_MARGIN | ES_AUTOSCROLL | (style & WS_TABSTOP), 0, 0, 0, 0,
                               hwnd, HWND_TOP, CBID_EDIT, nullptr, nullptr);
  HWND list = WinCreateWindow(hwnd, WC_LISTBOX, nullptr, WS_VISIBLE | (style & WS_TABSTOP), 0, 0, 0, 0, hwnd,
                              HWND_BOTTOM, CBID_LIST, nullptr, nullptr);
  if (!entry || !list) return ToMr(TRUE);
  if (QWidget *w = WidgetOf(hwnd)) w->setFocusProxy(WidgetOf(entry));
  COMBOBOX_Layout(hwnd);
  return nullptr;
}

// The list's selection goes into the entry field, then the owner hears it.
MRESULT COMBOBOX_ListSelect(HWND hwnd) {
  HWND list = ListOfCombo(hwnd);
  auto index = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)));
  if (index != LIT_NONE) {
    char text[1024];
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof text), text);
    WinSetWindowText(EntryOfCombo(hwnd), text);
  }
  return NotifyOwner(hwnd, CBN_LBSELECT, MPFROMHWND(hwnd));
}

MRESULT COMBOBOX_Control(HWND hwnd, USHORT id, USHORT code) {
  if (id == CBID_LIST && code == LN_SELECT) return COMBOBOX_ListSelect(hwnd);
  if (id == CBID_LIST && code == LN_ENTER) return NotifyOwner(hwnd, CBN_ENTER, MPFROMHWND(hwnd));
  if (id == CBID_EDIT && code == EN_CHANGE) return NotifyOwner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
  return nullptr;
}

bool IsListMessage(ULONG msg) { return msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL; }
bool IsEntryMessage(ULONG msg) { return msg >= EM_QUERYCHANGED && msg <= EM_SETTEXTLIMIT; }

MRESULT EXPENTRY ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (IsListMessage(msg)) return WinSendMsg(ListOfCombo(hwnd), msg, mp1, mp2);
  if (IsEntryMessage(msg)) return WinSendMsg(EntryOfCombo(hwnd), msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      return COMBOBOX_Create(hwnd, static_cast<const CREATESTRUCT *>(mp2));
    case WM_SIZE:
      return COMBOBOX_Layout(hwnd);
    case WM_CONTROL:
      return COMBOBOX_Control(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS:
      return WinSendMsg(EntryOfCombo(hwnd), msg, mp1, mp2);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateComboBoxWidget(HWND, ULONG, QWidget *parent) {
  auto *w = new PmWidget(parent, Qt::Widget);
  w->setAutoFillBackground(false);
  return w;
}

}  // namespace

void COMBOBOX_Register() { RegisterSystemClass(WC_COMBOBOX, ComboBoxWndProc, CreateComboBoxWidget); }

}  // namespace zarvel::pm

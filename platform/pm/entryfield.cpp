// The entry field (WC_ENTRYFIELD): one line of text, 32 bytes of the process
// code page unless EM_SETTEXTLIMIT says otherwise; every change is reported
// to the owner with WM_CONTROL EN_CHANGE.
#include <QLineEdit>

#include "text_codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

constexpr int kDefaultTextLimit = 32;

class EntryField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  bool changed = false;   // since the last EM_QUERYCHANGED
  // Holds back only the report; the text handler still sets changed, which is why
  // ENTRYFIELD_Create clears that afterwards.
  bool quiet = false;     // no EN_CHANGE while set
};

// Null when the window has no widget or one of another kind, so each handler checks it first.
EntryField *EntryOf(HWND hwnd) { return dynamic_cast<EntryField *>(WidgetOf(hwnd)); }

// The limit holds for typing; a text the program sets is never cut.
void SetTextKeepingAll(EntryField *e, const QString &text) {
  // The limit is raised before the text goes in: 40 bytes in a field limited to 32 make the limit
  // 40, and a shorter text later does not lower it again.
  if (int bytes = static_cast<int>(TextBytes(text)); bytes > TextLimit(e)) SetTextLimit(e, bytes);
  e->setText(text);
}

// The first text is no change in the program's eyes: the owner gets no EN_CHANGE for it, and
// EM_QUERYCHANGED starts at FALSE.
MRESULT ENTRYFIELD_Create(HWND hwnd, const CREATESTRUCT *cs) {
  EntryField *e = EntryOf(hwnd);
  if (!e || !cs) return nullptr;
  e->setFrame((cs->flStyle & ES_MARGIN) != 0);
  e->setReadOnly((cs->flStyle & ES_READONLY) != 0);
  e->setAlignment((cs->flStyle & ES_CENTER) ? Qt::AlignHCenter : (cs->flStyle & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
  e->setFocusPolicy((cs->flStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  e->quiet = true;
  SetTextKeepingAll(e, TextToQString(CopyText(cs->pszText)));
  e->quiet = false;
  e->changed = false;
  return nullptr;
}

// Handles the text only and answers FALSE to other parameters. Since quiet is not set here, a text
// that differs from the old one is reported with EN_CHANGE, just as typing is.
MRESULT ENTRYFIELD_SetText(HWND hwnd, PWNDPARAMS p) {
  EntryField *e = EntryOf(hwnd);
  if (!e || !p || !(p->fsStatus & WPM_TEXT)) return ToMr(FALSE);
  StoreWindowParams(hwnd, p);
  SetTextKeepingAll(e, TextToQString(StoredText(hwnd)));
  return ToMr(TRUE);
}

// Asks the widget, not the stored text, because typing changes only the widget.
MRESULT ENTRYFIELD_QueryText(HWND hwnd, PWNDPARAMS p) {
  EntryField *e = EntryOf(hwnd);
  return AnswerWindowParams(e ? QStringToText(e->text()) : std::string(), p);
}

MRESULT ENTRYFIELD_SetTextLimit(HWND hwnd, SHORT limit) {
  EntryField *e = EntryOf(hwnd);
  if (!e || limit < 0) return ToMr(FALSE);
  // Never below what the field already holds: a limit of 10 with 25 bytes present becomes 25.
  SetTextLimit(e, std::max<int>(limit, static_cast<int>(TextBytes(e->text()))));
  return ToMr(TRUE);
}

// Asking resets the flag, so a second query with no change between them answers FALSE.
MRESULT ENTRYFIELD_QueryChanged(HWND hwnd) {
  EntryField *e = EntryOf(hwnd);
  if (!e) return ToMr(FALSE);
  BOOL changed = e->changed ? TRUE : FALSE;
  e->changed = false;
  return ToMr(changed);
}

MRESULT ENTRYFIELD_SetSelection(HWND hwnd, SHORT first, SHORT last) {
  EntryField *e = EntryOf(hwnd);
  if (!e) return ToMr(FALSE);
  // The program counts bytes of the process code page, Qt UTF-16 units.
  QString text = e->text();
  auto place = [&text](SHORT at) {
    return at < 0 ? int{at} : static_cast<int>(PositionOfByte(text, static_cast<size_t>(at)));
  };
  // Qt wants a start and a length. If the first character takes two bytes, bytes 2 to 3 become
  // start 1, length 1. An end before the start gives length 0, since Qt would select backwards for
  // a negative one.
  e->setSelection(place(first), std::max<int>(0, place(last) - place(first)));
  return ToMr(TRUE);
}

// Low half the start, high half the end, both in bytes. Without a selection both are the cursor's
// place.
MRESULT ENTRYFIELD_QuerySelection(HWND hwnd) {
  EntryField *e = EntryOf(hwnd);
  if (!e) return nullptr;
  int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
  int end = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
  QString text = e->text();
  return MRFROM2SHORT(ByteOfPosition(text, start), ByteOfPosition(text, end));
}

MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      return ENTRYFIELD_Create(hwnd, static_cast<const CREATESTRUCT *>(mp2));
    case WM_SETWINDOWPARAMS:
      return ENTRYFIELD_SetText(hwnd, static_cast<PWNDPARAMS>(mp1));
    case WM_QUERYWINDOWPARAMS:
      return ENTRYFIELD_QueryText(hwnd, static_cast<PWNDPARAMS>(mp1));
    case EM_SETTEXTLIMIT:
      // The cast brings back the sign: 0xFFFF becomes -1, which ENTRYFIELD_SetTextLimit refuses.
      return ENTRYFIELD_SetTextLimit(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)));
    case EM_QUERYCHANGED:
      return ENTRYFIELD_QueryChanged(hwnd);
    case EM_SETSEL:
      return ENTRYFIELD_SetSelection(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1)));
    case EM_QUERYSEL:
      return ENTRYFIELD_QuerySelection(hwnd);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateEntryFieldWidget(HWND, ULONG, QWidget *parent) {
  auto *e = new EntryField(parent);
  AcceptOnlyCodepageText(e);
  SetTextLimit(e, kDefaultTextLimit);
  // Runs for typing and for texts the program sets alike. The handle is looked up at each change,
  // and without one there is no owner to tell.
  QObject::connect(e, &QLineEdit::textChanged, e, [e] {
    e->changed = true;
    HWND hwnd = HwndOfWidget(e);
    if (hwnd && !e->quiet) NotifyOwner(hwnd, EN_CHANGE, MPFROMHWND(hwnd));
  });
  return e;
}

}  // namespace

void ENTRYFIELD_Register() { RegisterSystemClass(WC_ENTRYFIELD, EntryFieldWndProc, CreateEntryFieldWidget); }

}  // namespace zarvel::pm

// The list box (WC_LISTBOX): items are texts of the process code page; the LM_
// messages insert, delete, select, search and read them. A change of the
// selection, the program's own included, is reported with WM_CONTROL
// LN_SELECT; Enter or a double click with LN_ENTER.
#include <QListWidget>

#include <cstring>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Serves the list box messages on top of a QListWidget, which holds the items and the selection.
// ListBoxWndProc unpacks the message parameters and passes them to one handler per message; each
// handler finds the widget from the window handle, checks its arguments and answers with a PM
// result code. In the other direction, Qt's signals are turned into notifications to the owner by
// the connections made in CreateListBoxWidget. The quiet flag links the two paths: handlers that
// add or remove items set it so that the signal handler stays silent.
class ListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;
  bool quiet = false;  // no LN_SELECT while items are inserted or removed
};

// Gives null when the handle has no widget or the widget is not a ListBox, so the handlers test
// the result before using it.
ListBox *ListOf(HWND hwnd) { return dynamic_cast<ListBox *>(WidgetOf(hwnd)); }

MRESULT FromIndex(LONG index) { return ToMr(index); }

// Index arguments are signed 16-bit values (LIT_END is -1).
SHORT IndexArg(MPARAM mp) { return static_cast<SHORT>(SHORT1FROMMP(mp)); }

QString TextArg(MPARAM mp) {
  auto *psz = static_cast<PCSZ>(mp);
  return psz ? TextToQString(psz, std::strlen(psz)) : QString();
}

// Silences LN_SELECT for the length of a scope, early returns included. It restores the former
// value instead of clearing the flag, so an inner guard does not end the silence of an outer one.
// This works because Qt runs the connected handler inside the call that changes the list, while
// the flag is still set.
struct Quiet {
  explicit Quiet(ListBox *l) : list(l), was(l->quiet) { l->quiet = true; }
  ~Quiet() { list->quiet = was; }
  ListBox *list;
  bool was;
};

MRESULT LISTBOX_InsertItem(HWND hwnd, SHORT where, const QString &text) {
  ListBox *l = ListOf(hwnd);
  if (!l) return FromIndex(LIT_ERROR);
  Quiet quiet(l);
  int count = l->count();
  int index;
  if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
    // Walks to the first item that must follow the new text, so the list has to be in that order
    // already. The test is strict and ignores case, so equal texts keep their order of insertion:
    // "pear" added ascending to "Apple", "Pear" passes both and lands at 2.
    index = 0;
    while (index < count) {
      int cmp = QString::compare(text, l->item(index)->text(), Qt::CaseInsensitive);
      if (where == LIT_SORTASCENDING ? cmp < 0 : cmp > 0) break;
      index++;
    }
  } else if (where == LIT_END || where > count) {
    // A position past the end appends: 9 in a list of 3 items becomes 3, and 3 is what the caller
    // gets back.
    index = count;
  } else if (where >= 0) {
    index = where;
  } else {
    return FromIndex(LIT_ERROR);
  }
  l->insertItem(index, text);
  return FromIndex(index);
}

MRESULT LISTBOX_DeleteItem(HWND hwnd, SHORT index) {
  ListBox *l = ListOf(hwnd);
  // A bad index removes nothing and answers with the unchanged count.
  if (!l || index < 0 || index >= l->count()) return FromIndex(l ? l->count() : 0);
  Quiet quiet(l);
  // takeItem only detaches the item and hands its ownership to the caller, so it must be deleted
  // here.
  delete l->takeItem(index);
  return FromIndex(l->count());
}

MRESULT LISTBOX_DeleteAll(HWND hwnd) {
  ListBox *l = ListOf(hwnd);
  if (!l) return ToMr(FALSE);
  Quiet quiet(l);
  l->clear();
  return ToMr(TRUE);
}

MRESULT LISTBOX_SelectItem(HWND hwnd, SHORT index, BOOL fSelect) {
  ListBox *l = ListOf(hwnd);
  if (!l) return ToMr(FALSE);
  // LIT_NONE names no item: with fSelect false it clears the whole selection, with fSelect true it
  // is refused. It has to be handled before the range check, which would reject it.
  if (index == LIT_NONE) {
    if (!fSelect) l->clearSelection();
    return ToMr(fSelect ? FALSE : TRUE);
  }
  if (index < 0 || index >= l->count()) return ToMr(FALSE);
  QListWidgetItem *item = l->item(index);
  if (fSelect) {
    // With single selection the current item moves as well, so the arrow keys go on from the
    // selected item. With multiple selection the current item stays where it is.
    if (l->selectionMode() == QAbstractItemView::SingleSelection) l->setCurrentItem(item);
    item->setSelected(true);
    l->scrollToItem(item);
  } else {
    item->setSelected(false);
  }
  return ToMr(TRUE);
}

// The first selected item after `after` (LIT_FIRST: from the start).
MRESULT LISTBOX_QuerySelection(HWND hwnd, SHORT after) {
  ListBox *l = ListOf(hwnd);
  if (!l) return FromIndex(LIT_NONE);
  // Starts behind the given item and does not wrap, so a program lists a multiple selection by
  // passing each answer back in until it gets LIT_NONE. With items 1 and 4 selected, -1 gives 1, 1
  // gives 4, and 4 gives LIT_NONE.
  for (int i = after < 0 ? 0 : after + 1; i < l->count(); i++)
    if (l->item(i)->isSelected()) return FromIndex(i);
  return FromIndex(LIT_NONE);
}

MRESULT LISTBOX_SetItemText(HWND hwnd, SHORT index, const QString &text) {
  ListBox *l = ListOf(hwnd);
  if (!l || index < 0 || index >= l->count()) return ToMr(FALSE);
  l->item(index)->setText(text);
  return ToMr(TRUE);
}

MRESULT LISTBOX_QueryItemCount(HWND hwnd) {
  ListBox *l = ListOf(hwnd);
  return FromIndex(l ? l->count() : 0);
}

MRESULT LISTBOX_QueryItemTextLength(HWND hwnd, SHORT index) {
  ListBox *l = ListOf(hwnd);
  if (!l || index < 0 || index >= l->count()) return FromIndex(LIT_ERROR);
  return FromIndex(static_cast<LONG>(TextBytes(l->item(index)->text())));
}

// mp1 = MPFROM2SHORT(index, cchMax); copies at most cchMax - 1 bytes, never
// ending inside a character.
MRESULT LISTBOX_QueryItemText(HWND hwnd, SHORT index, SHORT cchMax, PSZ buffer) {
  ListBox *l = ListOf(hwnd);
  if (!l || !buffer || cchMax <= 0) return FromIndex(0);
  // Written before the index is checked, so a bad index still leaves an empty string in the
  // buffer. A null buffer or a cchMax of 0 or less has already returned.
  buffer[0] = '\0';
  if (index < 0 || index >= l->count()) return FromIndex(0);
  std::string text = QStringToText(l->item(index)->text());
  size_t n = zarvel::dos::CopyCut(text, buffer, static_cast<size_t>(cchMax));
  return FromIndex(static_cast<LONG>(n));
}

// mp1 = MPFROM2SHORT(LSS_ flags, start); without LSS_SUBSTRING or
// LSS_PREFIX the whole text must match. The search starts after `start`
// (at the first item for LIT_FIRST) and wraps round.
MRESULT LISTBOX_SearchString(HWND hwnd, USHORT flags, SHORT start, const QString &text) {
  ListBox *l = ListOf(hwnd);
  if (!l) return FromIndex(LIT_ERROR);
  int count = l->count();
  Qt::CaseSensitivity cs = (flags & LSS_CASESENSITIVE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // first may equal count when start is the last item; the modulo below brings it back to 0. With
  // 4 items and start 1 the order is 2, 3, 0, 1, so the start item itself is tried last.
  int first = (start < 0 || start >= count) ? 0 : start + 1;
  for (int n = 0; n < count; n++) {
    int i = (first + n) % count;
    QString item = l->item(i)->text();
    // LSS_SUBSTRING is tested first and wins if both flags are set.
    bool match = (flags & LSS_SUBSTRING)  ? item.contains(text, cs)
                 : (flags & LSS_PREFIX)   ? item.startsWith(text, cs)
                                          : QString::compare(item, text, cs) == 0;
    if (match) return FromIndex(i);
  }
  return FromIndex(LIT_NONE);
}

MRESULT LISTBOX_SetTopIndex(HWND hwnd, SHORT index) {
  ListBox *l = ListOf(hwnd);
  if (!l || index < 0 || index >= l->count()) return ToMr(FALSE);
  l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  return ToMr(TRUE);
}

// WinSendMsg hands messages from other threads to the thread that owns the window, so the handlers
// touch the Qt widget there and need no lock.
MRESULT EXPENTRY ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case LM_INSERTITEM:
      return LISTBOX_InsertItem(hwnd, IndexArg(mp1), TextArg(mp2));
    case LM_DELETEITEM:
      return LISTBOX_DeleteItem(hwnd, IndexArg(mp1));
    case LM_DELETEALL:
      return LISTBOX_DeleteAll(hwnd);
    case LM_SELECTITEM:
      return LISTBOX_SelectItem(hwnd, IndexArg(mp1), SHORT1FROMMP(mp2));
    case LM_QUERYSELECTION:
      return LISTBOX_QuerySelection(hwnd, IndexArg(mp1));
    case LM_SETITEMTEXT:
      return LISTBOX_SetItemText(hwnd, IndexArg(mp1), TextArg(mp2));
    case LM_QUERYITEMCOUNT:
      return LISTBOX_QueryItemCount(hwnd);
    case LM_QUERYITEMTEXTLENGTH:
      return LISTBOX_QueryItemTextLength(hwnd, IndexArg(mp1));
    case LM_QUERYITEMTEXT:
      return LISTBOX_QueryItemText(hwnd, IndexArg(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)), static_cast<PSZ>(mp2));
    case LM_SEARCHSTRING:
      return LISTBOX_SearchString(hwnd, SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)), TextArg(mp2));
    case LM_SETTOPINDEX:
      return LISTBOX_SetTopIndex(hwnd, IndexArg(mp1));
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateListBoxWidget(HWND, ULONG style, QWidget *parent) {
  auto *l = new ListBox(parent);
  l->setSelectionMode((style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  l->setUniformItemSizes(true);
  l->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  if (!(style & LS_HORZSCROLL)) l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The signal comes for a user's click and for LM_SELECTITEM alike, since LISTBOX_SelectItem does
  // not set quiet. With l as the context object, the connection ends with the widget.
  QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l] {
    HWND hwnd = HwndOfWidget(l);
    if (hwnd && !l->quiet) NotifyOwner(hwnd, LN_SELECT, MPFROMHWND(hwnd));
  });
  QObject::connect(l, &QListWidget::itemActivated, l, [l] {
    if (HWND hwnd = HwndOfWidget(l)) NotifyOwner(hwnd, LN_ENTER, MPFROMHWND(hwnd));
  });
  return l;
}

}  // namespace

void LISTBOX_Register() { RegisterSystemClass(WC_LISTBOX, ListBoxWndProc, CreateListBoxWidget); }

}  // namespace zarvel::pm

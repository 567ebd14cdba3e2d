// The notebook (WC_NOTEBOOK): pages with ids, tabs, status lines and page
// windows. A page window becomes a child of the notebook, placed on the page
// area (and sized to it with BKA_AUTOPAGESIZE) whenever the notebook changes
// size. Tabs, page buttons and Alt+PgUp/PgDn turn pages; the owner hears of
// every new top page with WM_CONTROL BKN_PAGESELECTED.
#include "notebook_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOption>

#include <algorithm>
#include <atomic>

#include "cp850.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Messages enter through NotebookWndProc, which unpacks them and passes most to a handler that
// looks up the NotebookWidget behind the window. The widget holds the shared state: the page list
// in order, the id of the top page (0 for none) and the index of the first tab to show. Messages,
// clicks and keys that turn a page meet in TurnTo, which swaps the page windows and notifies the
// owner. Geometry is worked out afresh on each call, starting from PageInsets, so a change of
// size, text or tab dimensions needs a repaint and, where the page area moves, PlaceAllPages.
constexpr int kSpiralBind = 18;
constexpr int kSolidBind = 6;
constexpr int kBackPages = 8;
constexpr int kMargin = 6;  // between the sheet's edge and the page area
constexpr int kTabGap = 3;

// One counter serves the notebooks of the whole process, so two notebooks do not hand out the same
// id until it wraps.
std::atomic<ULONG> g_nextPageId{1};

// Skips 0 when the counter wraps, because 0 stands for "no page" in the top field, in IndexOf and
// in the replies to the program.
ULONG NewPageId() {
  ULONG id;
  do id = g_nextPageId.fetch_add(1);
  while (id == 0);
  return id;
}

// Gives null when the window has no widget or one of another kind, so callers test the result
// before use.
NotebookWidget *NotebookOf(HWND hwnd) { return dynamic_cast<NotebookWidget *>(WidgetOf(hwnd)); }

// Size of the notebook in PM terms, which the widget follows.
bool NotebookSize(HWND hwnd, LONG &cx, LONG &cy) {
  SWP swp;
  if (!WinQueryWindowPos(hwnd, &swp)) return false;
  cx = swp.cx;
  cy = swp.cy;
  return true;
}

// Moves a window under a new parent, in the window table and in Qt.
void Reparent(const std::shared_ptr<Window> &w, HWND newParent, QWidget *parentWidget) {
  {
    // The lock covers the child lists and the parent field together, so that no other thread sees
    // the window in two lists or in none.
    std::lock_guard lock(TableMutex());
    if (w->parent != newParent) {
      if (auto *old = ChildListLocked(w->parent)) old->erase(std::remove(old->begin(), old->end(), w->hwnd), old->end());
      if (auto *list = ChildListLocked(newParent)) list->insert(list->begin(), w->hwnd);
      w->parent = newParent;
    }
  }
  // Done after the lock is released, since setParent delivers events at once and their handlers
  // may need the table. Qt also hides a widget that gets a new parent, so the caller has to show
  // it again.
  if (QWidget *widget = w->widget; widget && widget->parentWidget() != parentWidget) widget->setParent(parentWidget);
}

// Climbs the parent chain from hwnd. The count of 1000 ends the walk even if the chain loops, and
// a handle no longer in the table ends it with false.
bool IsAncestorOrSelf(HWND candidate, HWND hwnd) {
  std::lock_guard lock(TableMutex());
  for (int guard = 0; hwnd != NULLHANDLE && guard < 1000; guard++) {
    if (hwnd == candidate) return true;
    auto w = FindWindowLocked(hwnd);
    if (!w) return false;
    hwnd = w->parent;
  }
  return false;
}

// Puts a page window on the page area of the notebook.
void PlacePageWindow(HWND hwnd, const NotebookWidget &nb, const NotebookPage &page) {
  if (page.hwnd == NULLHANDLE || !FindWindow(page.hwnd)) return;
  LONG cx, cy;
  if (!NotebookSize(hwnd, cx, cy)) return;
  // PM counts y upwards from the bottom edge, so the bottom inset is the window's y. With a 400 x
  // 300 notebook and insets of 10 left, 36 top, 10 right and 32 bottom, the page window goes to
  // (10, 32) with 380 x 232.
  NotebookWidget::Insets in = nb.PageInsets();
  LONG w = std::max<LONG>(0, cx - in.left - in.right);
  LONG h = std::max<LONG>(0, cy - in.top - in.bottom);
  // Without BKA_AUTOPAGESIZE the window is only moved; w and h are passed but not applied.
  ULONG fl = SWP_MOVE | ((page.style & BKA_AUTOPAGESIZE) ? SWP_SIZE : 0);
  WinSetWindowPos(page.hwnd, HWND_TOP, in.left, in.bottom, w, h, fl);
}

// A page may have no window, or one that has since been destroyed; both are passed over.
void ShowPageWindow(const NotebookPage &page, bool show) {
  if (page.hwnd != NULLHANDLE && FindWindow(page.hwnd)) WinShowWindow(page.hwnd, show ? TRUE : FALSE);
}

// The record lives on the stack, so the pointer in mp2 is good only while NotifyOwner runs. A from
// of 0 means no page was on top before.
void NotifySelected(HWND hwnd, ULONG from, ULONG to) {
  PAGESELECTNOTIFY psn{hwnd, from, to};
  NotifyOwner(hwnd, BKN_PAGESELECTED, &psn);
}

// Makes page `id` the top page: its window is shown, the others' hidden.
BOOL TurnTo(HWND hwnd, NotebookWidget *nb, ULONG id) {
  int index = nb->IndexOf(id);
  if (index < 0) return FALSE;
  ULONG old = nb->top;
  // Turning to the page already on top succeeds without a notification.
  if (old == id) return TRUE;
  int oldIndex = nb->IndexOf(old);
  nb->top = id;
  // A copy, because placing and showing windows may re-enter the notebook and change the page
  // list.
  NotebookPage page = nb->pages[static_cast<size_t>(index)];
  PlacePageWindow(hwnd, *nb, page);
  ShowPageWindow(page, true);
  // The old window is hidden only after the new one is shown, so the page area is not left bare in
  // between. Two pages without windows compare equal here and need nothing.
  if (oldIndex >= 0 && nb->pages[static_cast<size_t>(oldIndex)].hwnd != page.hwnd)
    ShowPageWindow(nb->pages[static_cast<size_t>(oldIndex)], false);
  // Needs the new top: the minor tabs on show depend on it, so the list of tabs may have changed
  // with it.
  nb->EnsureTopTabVisible();
  nb->update();
  // Comes last, so an owner that asks for BKA_TOP while handling it already gets the new page.
  NotifySelected(hwnd, old, id);
  return TRUE;
}

// Returns the new page's id, or 0 when the style, the order or the reference page is not valid.
MRESULT NOTEBOOK_InsertPage(HWND hwnd, ULONG ref, USHORT style, USHORT order) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(0);
  // A page carries a major tab, a minor tab or none, never both.
  if ((style & BKA_MAJOR) && (style & BKA_MINOR)) return ToMr(0);
  size_t at;
  switch (order) {
    case BKA_FIRST:
      at = 0;
      break;
    case BKA_LAST:
      at = nb->pages.size();
      break;
    case BKA_NEXT:
    case BKA_PREV: {
      int i = nb->IndexOf(ref);
      if (i < 0) return ToMr(0);
      // With the reference page at index 2, BKA_NEXT inserts at 3 and BKA_PREV at 2, which pushes
      // the reference page to 3.
      at = static_cast<size_t>(i) + (order == BKA_NEXT ? 1 : 0);
      break;
    }
    default:
      return ToMr(0);
  }
  NotebookPage page;
  page.id = NewPageId();
  page.style = style;
  // The top page is kept by id and not by index, so inserting in front of it does not change which
  // page is on top.
  nb->pages.insert(nb->pages.begin() + static_cast<long>(at), page);
  nb->update();
  // The first page comes to the top by itself, and the owner hears of it with an old id of 0.
  if (nb->top == 0) TurnTo(hwnd, nb, page.id);
  return ToMr(page.id);
}

// The range of pages that BKA_TAB deletes: the page and those after it up
// to the next tab of the same or a higher level.
size_t TabSectionEnd(const NotebookWidget &nb, size_t first) {
  // Take pages major, plain, minor, plain, major. From index 0 the section ends at 4, as a major
  // tab takes its minor ones along; from the plain page at 1 it ends at 2; from the minor tab at 2
  // it ends at 4.
  USHORT kind = nb.pages[first].style & (BKA_MAJOR | BKA_MINOR);
  size_t end = first + 1;
  for (; end < nb.pages.size(); end++) {
    USHORT k = nb.pages[end].style & (BKA_MAJOR | BKA_MINOR);
    if (k & BKA_MAJOR) break;
    if ((k & BKA_MINOR) && kind != BKA_MAJOR) break;
  }
  return end;
}

// Deleted pages' windows are hidden and left to the program.
MRESULT NOTEBOOK_DeletePage(HWND hwnd, ULONG id, USHORT how) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(FALSE);
  size_t first, end;
  // BKA_ALL ignores the id and succeeds on an empty notebook too.
  if (how == BKA_ALL) {
    first = 0;
    end = nb->pages.size();
  } else {
    int i = nb->IndexOf(id);
    if (i < 0 || (how != BKA_SINGLE && how != BKA_TAB)) return ToMr(FALSE);
    first = static_cast<size_t>(i);
    // BKA_SINGLE on a page with a major tab leaves its minor pages in place, and they then belong
    // to the major tab before them, if there is one.
    end = how == BKA_TAB ? TabSectionEnd(*nb, first) : first + 1;
  }
  std::vector<NotebookPage> gone(nb->pages.begin() + static_cast<long>(first), nb->pages.begin() + static_cast<long>(end));
  // The pages leave the list before their windows are hidden, so calls that come in meanwhile no
  // longer find them.
  nb->pages.erase(nb->pages.begin() + static_cast<long>(first), nb->pages.begin() + static_cast<long>(end));
  for (const NotebookPage &p : gone) ShowPageWindow(p, false);
  bool topGone = std::any_of(gone.begin(), gone.end(), [nb](const NotebookPage &p) { return p.id == nb->top; });
  if (topGone) {
    // Cleared first, so that TurnTo takes no deleted page for the old one and reports 0 as the
    // previous id.
    nb->top = 0;
    // The page that moved into the gap comes to the top, or the last page if the gap was at the
    // end. Deleting indexes 3 and 4 of five pages leaves three, and min(3, 2) picks index 2.
    if (!nb->pages.empty()) TurnTo(hwnd, nb, nb->pages[std::min(first, nb->pages.size() - 1)].id);
  }
  // Fewer tabs may be left than were scrolled past: a first tab of 4 with three tabs remaining
  // becomes 2.
  nb->firstTab = std::min<int>(nb->firstTab, std::max<int>(0, static_cast<int>(nb->TabbedPages().size()) - 1));
  nb->update();
  return ToMr(TRUE);
}

// Answers 0 when no page fits. BKA_FIRST and BKA_LAST search from either end, BKA_NEXT and
// BKA_PREV from the reference page, which is itself left out; BKA_TOP ignores the filter.
MRESULT NOTEBOOK_QueryPageId(HWND hwnd, ULONG ref, USHORT order, USHORT kind) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(0);
  // A filter of 0 lets every page through; with both tab bits set, a page with either kind of tab
  // fits.
  auto fits = [kind](const NotebookPage &p) { return kind == 0 || (p.style & kind) != 0; };
  const auto &pages = nb->pages;
  switch (order) {
    case BKA_TOP:
      return ToMr(nb->top);
    case BKA_FIRST:
      for (const auto &p : pages)
        if (fits(p)) return ToMr(p.id);
      return ToMr(0);
    case BKA_LAST:
      for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (fits(*it)) return ToMr(it->id);
      return ToMr(0);
    case BKA_NEXT: {
      int i = nb->IndexOf(ref);
      // Needed because an index of -1 plus 1 would start the search at the first page.
      if (i < 0) return ToMr(0);
      for (size_t j = static_cast<size_t>(i) + 1; j < pages.size(); j++)
        if (fits(pages[j])) return ToMr(pages[j].id);
      return ToMr(0);
    }
    case BKA_PREV: {
      int i = nb->IndexOf(ref);
      // An unknown reference page gives -1, so j starts at -2 and the loop does not run. The index
      // is signed so that it can pass below 0 and end the loop.
      for (int j = i - 1; j >= 0; j--)
        if (fits(pages[static_cast<size_t>(j)])) return ToMr(pages[static_cast<size_t>(j)].id);
      return ToMr(0);
    }
    default:
      return ToMr(0);
  }
}

MRESULT NOTEBOOK_SetPageWindow(HWND hwnd, ULONG id, HWND hwndPage) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(FALSE);
  int index = nb->IndexOf(id);
  if (index < 0) return ToMr(FALSE);
  NotebookPage &page = nb->pages[static_cast<size_t>(index)];
  // A null handle detaches the window from the page: it is hidden but stays a child of the
  // notebook.
  if (hwndPage == NULLHANDLE) {
    ShowPageWindow(page, false);
    page.hwnd = NULLHANDLE;
    return ToMr(TRUE);
  }
  // Taking in a window that contains the notebook would close a loop in the parent chain, and Qt
  // lets a widget have a parent of its own thread only.
  auto w = FindWindow(hwndPage);
  // The page window must be an ordinary window of this thread, and neither
  // the notebook nor one of its parents.
  if (!w || !IsOwnerThread(*w) || !w->widget || IsAncestorOrSelf(hwndPage, hwnd)) return ToMr(FALSE);
  // A window belongs to one page at most. Were the old entry left, turning away from that page
  // would hide the window under its new page.
  for (NotebookPage &other : nb->pages)
    if (other.hwnd == hwndPage) other.hwnd = NULLHANDLE;
  if (page.hwnd != NULLHANDLE && page.hwnd != hwndPage) ShowPageWindow(page, false);
  // Must come before placing, as the position is relative to the parent, and before showing, as a
  // change of parent hides the widget.
  Reparent(w, hwnd, nb);
  page.hwnd = hwndPage;
  NotebookPage copy = page;
  PlacePageWindow(hwnd, *nb, copy);
  // The window of a page that is not on top stays hidden until TurnTo shows it.
  ShowPageWindow(copy, copy.id == nb->top);
  return ToMr(TRUE);
}

// Serves both texts of a page; the flag picks the tab's or the status line's. Text for a page
// without a tab or status line is stored all the same.
MRESULT NOTEBOOK_SetText(HWND hwnd, ULONG id, PCSZ psz, bool tab) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(FALSE);
  int index = nb->IndexOf(id);
  if (index < 0) return ToMr(FALSE);
  NotebookPage &page = nb->pages[static_cast<size_t>(index)];
  (tab ? page.tab : page.status) = CopyText(psz);
  // A repaint is enough, since tab lengths are measured from the text each time they are needed.
  nb->update();
  return ToMr(TRUE);
}

void PlaceAllPages(HWND hwnd, NotebookWidget *nb) {
  std::vector<NotebookPage> pages = nb->pages;  // placing may re-enter
  for (const NotebookPage &p : pages) PlacePageWindow(hwnd, *nb, p);
  // A new size changes how many tabs fit, so the top page's tab may have dropped out of view.
  nb->EnsureTopTabVisible();
  nb->update();
}

// A width or height of 0 brings back the size taken from the font. A minor size with either part 0
// counts as not set, and minor tabs then take the major size.
MRESULT NOTEBOOK_SetDimensions(HWND hwnd, USHORT cx, USHORT cy, USHORT which) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb || (which != BKA_MAJORTAB && which != BKA_MINORTAB)) return ToMr(FALSE);
  (which == BKA_MAJORTAB ? nb->majorTab : nb->minorTab) = QSize(cx, cy);
  // The thickness of the major tabs is part of the page insets, so the page area may have moved.
  PlaceAllPages(hwnd, nb);
  return ToMr(TRUE);
}

// TRUE: the rectangle is the notebook's, the page area's comes back; FALSE:
// the other way round. PM coordinates.
MRESULT NOTEBOOK_CalcPageRect(HWND hwnd, PRECTL prcl, BOOL fPage) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb || prcl == nullptr) return ToMr(FALSE);
  NotebookWidget::Insets in = nb->PageInsets();
  // With insets of 10 left, 36 top, 10 right and 32 bottom, (0, 0, 400, 300) becomes (10, 32, 390,
  // 264), and the other branch turns it back. A notebook smaller than its insets gives an empty
  // rectangle, not an inverted one, and that cannot be turned back.
  if (fPage) {
    prcl->xLeft += in.left;
    prcl->yBottom += in.bottom;
    prcl->xRight = std::max(prcl->xLeft, prcl->xRight - in.right);
    prcl->yTop = std::max(prcl->yBottom, prcl->yTop - in.top);
  } else {
    prcl->xLeft -= in.left;
    prcl->yBottom -= in.bottom;
    prcl->xRight += in.right;
    prcl->yTop += in.top;
  }
  return ToMr(TRUE);
}

MRESULT NOTEBOOK_Size(HWND hwnd) {
  if (NotebookWidget *nb = NotebookOf(hwnd)) PlaceAllPages(hwnd, nb);
  return nullptr;
}

MRESULT EXPENTRY NotebookWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case BKM_INSERTPAGE:
      return NOTEBOOK_InsertPage(hwnd, LONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case BKM_DELETEPAGE:
      return NOTEBOOK_DeletePage(hwnd, LONGFROMMP(mp1), SHORT1FROMMP(mp2));
    case BKM_QUERYPAGEID:
      // The order sits in the low half of mp2 and the tab filter in the high half, the reverse of
      // BKM_INSERTPAGE.
      return NOTEBOOK_QueryPageId(hwnd, LONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case BKM_TURNTOPAGE: {
      NotebookWidget *nb = NotebookOf(hwnd);
      return ToMr(nb ? TurnTo(hwnd, nb, LONGFROMMP(mp1)) : FALSE);
    }
    case BKM_SETPAGEWINDOWHWND:
      return NOTEBOOK_SetPageWindow(hwnd, LONGFROMMP(mp1), HWNDFROMMP(mp2));
    case BKM_SETTABTEXT:
      return NOTEBOOK_SetText(hwnd, LONGFROMMP(mp1), static_cast<PCSZ>(mp2), true);
    case BKM_SETSTATUSLINETEXT:
      return NOTEBOOK_SetText(hwnd, LONGFROMMP(mp1), static_cast<PCSZ>(mp2), false);
    case BKM_SETDIMENSIONS:
      return NOTEBOOK_SetDimensions(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), SHORT1FROMMP(mp2));
    case BKM_CALCPAGERECT:
      return NOTEBOOK_CalcPageRect(hwnd, static_cast<PRECTL>(mp1), SHORT1FROMMP(mp2) ? TRUE : FALSE);
    case WM_SIZE:
      return NOTEBOOK_Size(hwnd);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateNotebookWidget(HWND, ULONG style, QWidget *parent) { return new NotebookWidget(style, parent); }

}  // namespace

// ---- the widget ---------------------------------------------------------------

NotebookWidget::NotebookWidget(ULONG fl, QWidget *parent) : QWidget(parent), flStyle(fl) {
  setFocusPolicy((fl & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  // Promises Qt that paintEvent covers the whole widget, which it does by filling the ground
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Alt+PgDn and Alt+PgUp turn pages from anywhere inside the notebook.
  for (bool next : {true, false}) {
    auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | (next ? Qt::Key_PageDown : Qt::Key_PageUp)), this);
    // Lets the shortcut fire while the focus is in a page window, since page windows are children
    // of this widget.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, next] { TurnBy(next ? 1 : -1, false); });
  }
}

int NotebookWidget::IndexOf(ULONG id) const {
  // The id 0 means "no page" and must not match anything, which makes IndexOf(top) give -1 in an
  // empty notebook.
  if (id == 0) return -1;
  for (size_t i = 0; i < pages.size(); i++)
    if (pages[i].id == id) return static_cast<int>(i);
  return -1;
}

int NotebookWidget::StatusHeight() const { return fontMetrics().height() + 8; }

int NotebookWidget::ArrowSize() const { return std::max(14, fontMetrics().height()); }

// Classic tabs stand in a column on the right, so their thickness is their
// width; tabbed-dialog tabs stand in a row along the top.
int NotebookWidget::TabThickness() const {
  QFontMetrics fm = fontMetrics();
  if (Tabbed()) return majorTab.height() > 0 ? majorTab.height() : fm.height() + 10;
  return majorTab.width() > 0 ? majorTab.width() : 20 * fm.averageCharWidth();
}

// Extent along the row or column of tabs: the width in the tabbed look, measured from the text
// unless set, and the height in the classic one. At a font height of 16 a classic tab is 28 high.
int NotebookWidget::TabLength(size_t index) const {
  QFontMetrics fm = fontMetrics();
  bool minor = (pages[index].style & BKA_MINOR) != 0;
  const QSize &dims = minor && minorTab.isValid() && !minorTab.isEmpty() ? minorTab : majorTab;
  if (Tabbed()) return dims.width() > 0 ? dims.width() : fm.horizontalAdvance(TabShown(index)) + 20;
  return dims.height() > 0 ? dims.height() : fm.height() * 3 / 2 + 4;
}

// The base of the layout: the other rectangles follow from it, and page windows are placed by it.
// At a font height of 16 the status part is 28, so the tabbed look gives 10 left, 36 top, 10 right
// and 32 bottom.
NotebookWidget::Insets NotebookWidget::PageInsets() const {
  int status = StatusHeight() + 4;
  if (Tabbed()) return {4 + kMargin, 4 + TabThickness() + kMargin, 4 + kMargin, 4 + status};
  int bind = (flStyle & BKS_SPIRALBIND) ? kSpiralBind : kSolidBind;
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  return {bind + kMargin, 6 + kMargin, TabThickness() + back + kMargin, back + 4 + status};
}

QRect NotebookWidget::PageRect() const {
  Insets in = PageInsets();
  return QRect(in.left, in.top, std::max(0, width() - in.left - in.right), std::max(0, height() - in.top - in.bottom));
}

// The page area with its margin, grown downwards to take in the status line. With a page area at
// (10, 36) of 380 x 232 and a status height of 24, the sheet is at (4, 30) with 392 x 266.
QRect NotebookWidget::SheetRect() const {
  QRect page = PageRect();
  return QRect(page.left() - kMargin, page.top() - kMargin, page.width() + 2 * kMargin,
               page.height() + kMargin + StatusHeight() + 4);
}

QRect NotebookWidget::StatusRect() const {
  QRect page = PageRect();
  return QRect(page.left(), page.top() + page.height() + 2, page.width(), StatusHeight());
}

QRect NotebookWidget::PageButtonRect(bool next) const {
  QRect status = StatusRect();
  int size = status.height() - 4;
  // QRect::right() is the last pixel inside, hence the + 1. With right() at 389 and a size of 20,
  // the next button starts at 370 and the previous one at 348, with 2 pixels between them.
  int x = status.right() - size + 1 - (next ? 0 : size + 2);
  return QRect(x, status.top() + 2, size, size);
}

std::vector<size_t> NotebookWidget::TabbedPages() const {
  // Minor tabs are shown for the section of the top page only.
  int topIndex = IndexOf(top);
  // Stays -1 when no major tab stands at or before the top page. Minor tabs in front of the first
  // major one also have a current of -1, so they are the ones shown then.
  int section = -1;
  for (int i = topIndex; i >= 0; i--)
    if (pages[static_cast<size_t>(i)].style & BKA_MAJOR) {
      section = i;
      break;
    }
  std::vector<size_t> out;
  int current = -1;
  for (size_t i = 0; i < pages.size(); i++) {
    if (pages[i].style & BKA_MAJOR) current = static_cast<int>(i);
    if ((pages[i].style & BKA_MAJOR) || ((pages[i].style & BKA_MINOR) && current == section)) out.push_back(i);
  }
  return out;
}

// Empty when all tabs fit, which is how callers learn whether the tabs scroll. The answer does not
// depend on the scroll position, so both arrows come and go together.
QRect NotebookWidget::ScrollArrowRect(bool forward) const {
  std::vector<size_t> tabs = TabbedPages();
  QRect sheet = SheetRect();
  int arrow = ArrowSize();
  int total = 0;
  for (size_t i : tabs) total += TabLength(i) + kTabGap;
  if (Tabbed()) {
    // Each tab counts with its gap. On a sheet 392 wide there is room for 388: four tabs of 94
    // take 4 x 97 = 388 and fit, four of 95 take 392 and bring the arrows.
    int room = sheet.width() - 4;
    if (total <= room) return {};
    int x = sheet.right() - 2 * arrow - 2 + (forward ? arrow + 2 : 0);
    return QRect(x, 4 + (TabThickness() - arrow) / 2, arrow, arrow);
  }
  int room = sheet.bottom() - (sheet.top() + 8) - 4;
  if (total <= room) return {};
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  int x0 = sheet.right() + 1 + back;
  // The two arrows share the foot of the tab column. With a thickness of 120 each is 59 wide, and
  // the second starts 61 in.
  int half = std::max(arrow, TabThickness() / 2 - 1);
  return QRect(x0 + (forward ? TabThickness() - half : 0), sheet.bottom() - arrow - 4, half, arrow);
}

std::vector<std::pair<size_t, QRect>> NotebookWidget::VisibleTabs() const {
  std::vector<size_t> tabs = TabbedPages();
  QRect sheet = SheetRect();
  bool scrolling = !ScrollArrowRect(true).isEmpty();
  // The scroll position counts only while the tabs do not all fit; otherwise they are laid out
  // from the first.
  size_t first = scrolling ? static_cast<size_t>(std::clamp<int>(firstTab, 0, std::max<int>(0, static_cast<int>(tabs.size()) - 1))) : 0;
  std::vector<std::pair<size_t, QRect>> out;
  int thick = TabThickness();
  if (Tabbed()) {
    int x = sheet.left() + 2;
    int end = scrolling ? ScrollArrowRect(false).left() - 2 : sheet.right() - 2;
    for (size_t k = first; k < tabs.size(); k++) {
      int len = TabLength(tabs[k]);
      // The first tab is put in even if it is too long, and cut to the room there is, so that
      // scrolling has something to show.
      if (x + len > end && !out.empty()) break;
      out.push_back({tabs[k], QRect(x, 4, std::min(len, end - x), thick)});
      x += len + kTabGap;
    }
    return out;
  }
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  int x0 = sheet.right() + 1 + back;
  int y = sheet.top() + 8;
  int end = scrolling ? ScrollArrowRect(false).top() - 4 : sheet.bottom() - 4;
  for (size_t k = first; k < tabs.size(); k++) {
    int len = TabLength(tabs[k]);
    if (y + len > end && !out.empty()) break;
    int indent = (pages[tabs[k]].style & BKA_MINOR) ? 6 : 0;
    out.push_back({tabs[k], QRect(x0 + indent, y, thick - indent, std::min(len, end - y))});
    y += len + kTabGap;
  }
  return out;
}

QString NotebookWidget::TabShown(size_t index) const { return TextToQString(pages[index].tab); }

QString NotebookWidget::StatusShown() const {
  int i = IndexOf(top);
  if (i < 0 || !(pages[static_cast<size_t>(i)].style & BKA_STATUSTEXTON)) return {};
  return TextToQString(pages[static_cast<size_t>(i)].status);
}

void NotebookWidget::EnsureTopTabVisible() {
  std::vector<size_t> tabs = TabbedPages();
  int topIndex = IndexOf(top);
  // The max only keeps -1 from being cast to a huge index; the next line sorts out that case, and
  // a top page without a tab.
  auto it = std::find(tabs.begin(), tabs.end(), static_cast<size_t>(std::max(topIndex, 0)));
  if (topIndex < 0 || it == tabs.end()) return;
  int k = static_cast<int>(it - tabs.begin());
  // A tab before the scroll position becomes the first one shown. A later one is brought in by
  // moving on a tab at a time until it appears or is itself the first.
  if (k < firstTab) firstTab = k;
  for (int guard = 0; guard < static_cast<int>(tabs.size()); guard++) {
    auto shown = VisibleTabs();
    bool visible = std::any_of(shown.begin(), shown.end(), [&](const auto &t) { return t.first == static_cast<size_t>(topIndex); });
    if (visible || firstTab >= k) break;
    firstTab++;
  }
}

void NotebookWidget::ScrollTabs(int delta) {
  int count = static_cast<int>(TabbedPages().size());
  firstTab = std::clamp(firstTab + delta, 0, std::max(0, count - 1));
  update();
}

// Turns by pages or, with tabsOnly, by the tabs now listed. It does not wrap: a page step past
// either end does nothing, a tab step stops at the end.
void NotebookWidget::TurnBy(int delta, bool tabsOnly) {
  HWND hwnd = HwndOfWidget(this);
  int i = IndexOf(top);
  if (hwnd == NULLHANDLE || i < 0) return;
  if (tabsOnly) {
    std::vector<size_t> tabs = TabbedPages();
    auto it = std::find(tabs.begin(), tabs.end(), static_cast<size_t>(i));
    // A top page without a tab counts as -1, so a step forward leads to the first tab.
    int k = it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
    int n = std::clamp(k + delta, 0, static_cast<int>(tabs.size()) - 1);
    if (!tabs.empty() && n != k) TurnTo(hwnd, this, pages[tabs[static_cast<size_t>(n)]].id);
    return;
  }
  int n = i + delta;
  if (n >= 0 && n < static_cast<int>(pages.size())) TurnTo(hwnd, this, pages[static_cast<size_t>(n)].id);
}

void NotebookWidget::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QPoint at = event->position().toPoint();
  HWND hwnd = HwndOfWidget(this);
  // An empty arrow rectangle contains no point, so this needs no test of whether the tabs scroll.
  for (bool forward : {false, true})
    if (ScrollArrowRect(forward).contains(at)) {
      ScrollTabs(forward ? 1 : -1);
      return;
    }
  for (bool next : {false, true})
    if (PageButtonRect(next).contains(at)) {
      TurnBy(next ? 1 : -1, false);
      return;
    }
  for (const auto &[index, rect] : VisibleTabs())
    if (rect.contains(at)) {
      if (hwnd) TurnTo(hwnd, this, pages[index].id);
      return;
    }
  QWidget::mousePressEvent(event);
}

// With the focus on the notebook, the arrow keys move between tabs, Home
// and End go to the first and last one.
void NotebookWidget::keyPressEvent(QKeyEvent *event) {
  // The keypad's own arrows carry KeypadModifier and are let through; with Shift, Ctrl or Alt held
  // the key goes on to the base class.
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      TurnBy(-1, true);
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      TurnBy(1, true);
      break;
    case Qt::Key_Home:
      // There are no more tabs than pages, so a step of the page count reaches the end from any
      // tab.
      TurnBy(-static_cast<int>(pages.size()), true);
      break;
    case Qt::Key_End:
      TurnBy(static_cast<int>(pages.size()), true);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

namespace {

// Draws the button panel in the current style, then the arrow 3 pixels inside it.
void DrawArrow(QPainter &p, QWidget *w, const QRect &r, QStyle::PrimitiveElement arrow, bool enabled) {
  QStyleOption opt;
  opt.initFrom(w);
  opt.rect = r;
  opt.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
  w->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, w);
  opt.rect = r.adjusted(3, 3, -3, -3);
  w->style()->drawPrimitive(arrow, &opt, &p, w);
}

}  // namespace

void NotebookWidget::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QPalette pal = palette();
  QColor sheetColour = pal.color(QPalette::Window);
  QColor ground = sheetColour.darker(118);
  QColor edge = pal.color(QPalette::Dark).darker(120);
  p.fillRect(rect(), ground);
  QRect sheet = SheetRect();

  if (!Tabbed() && (flStyle & BKS_BACKPAGESBR))
    for (int k = 3; k >= 1; k--) {
      QRect back = sheet.translated(2 * k + 1, 2 * k + 1);
      p.fillRect(back, sheetColour.darker(100 + 3 * k));
      p.setPen(edge);
      p.drawRect(back.adjusted(0, 0, -1, -1));
    }
  p.fillRect(sheet, sheetColour);
  p.setPen(edge);
  p.drawRect(sheet.adjusted(0, 0, -1, -1));

  if (!Tabbed() && (flStyle & BKS_SPIRALBIND)) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 96), 2));
    for (int y = sheet.top() + 8; y + 6 < sheet.bottom(); y += 11) {
      // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
      // the left half of the ring, from top to bottom.
      p.drawArc(QRect(sheet.left() - 12, y, 18, 7), 90 * 16, 180 * 16);
      p.setBrush(ground.darker(150));
      p.drawEllipse(QPoint(sheet.left() + 5, y + 4), 2, 2);
      p.setBrush(Qt::NoBrush);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
  }

  // Tabs: the top page's tab shares the sheet's colour and joins it.
  int topIndex = IndexOf(top);
  int align = (flStyle & BKS_TABTEXTCENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  for (const auto &[index, r] : VisibleTabs()) {
    bool isTop = static_cast<int>(index) == topIndex;
    p.fillRect(r, isTop ? sheetColour : sheetColour.darker(106));
    p.setPen(edge);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // Paints over the tab's near border, the sheet's edge and whatever lies between, but leaves
    // the tab's outer sides drawn. With a tab ending at y 29 and the sheet starting at 30, rows 28
    // to 30 are filled.
    if (isTop) {
      if (Tabbed())
        p.fillRect(QRect(r.left() + 1, r.bottom() - 1, r.width() - 2, sheet.top() - r.bottom() + 2), sheetColour);
      else
        p.fillRect(QRect(sheet.right() - 1, r.top() + 1, r.left() - sheet.right() + 2, r.height() - 2), sheetColour);
    }
    QRect textRect = r.adjusted(6, 0, -6, 0);
    QString text = fontMetrics().elidedText(TabShown(index), Qt::ElideRight, textRect.width());
    p.setPen(pal.color(QPalette::WindowText));
    QFont f = font();
    f.setBold(isTop);
    p.setFont(f);
    p.drawText(textRect, align | Qt::AlignVCenter, text);
    p.setFont(font());
    if (isTop && hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = textRect.adjusted(-2, 2, 2, -2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  }
  for (bool forward : {false, true}) {
    QRect r = ScrollArrowRect(forward);
    if (r.isEmpty()) continue;
    QStyle::PrimitiveElement arrow = Tabbed() ? (forward ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowLeft)
                                              : (forward ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowUp);
    DrawArrow(p, this, r, arrow, true);
  }

  // The status line and the page buttons.
  QRect status = StatusRect();
  p.setPen(pal.color(QPalette::Mid));
  p.drawLine(status.left(), status.top() - 1, status.right(), status.top() - 1);
  // Keeps the text clear of the two page buttons. At a status height of 24 it stops 52 pixels
  // short, and the buttons with their gap take 42.
  QRect textRect = status.adjusted(2, 0, -(2 * status.height() + 4), 0);
  p.setPen(pal.color(QPalette::WindowText));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(StatusShown(), Qt::ElideRight, textRect.width()));
  // Greyed at the first and last page, where TurnBy would do nothing.
  DrawArrow(p, this, PageButtonRect(false), QStyle::PE_IndicatorArrowLeft, topIndex > 0);
  DrawArrow(p, this, PageButtonRect(true), QStyle::PE_IndicatorArrowRight,
            topIndex >= 0 && topIndex + 1 < static_cast<int>(pages.size()));
}

void NOTEBOOK_Register() { RegisterSystemClass(WC_NOTEBOOK, NotebookWndProc, CreateNotebookWidget); }

}  // namespace zarvel::pm

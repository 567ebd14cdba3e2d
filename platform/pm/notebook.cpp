// The notebook (WC_NOTEBOOK) as a window: its BKM_ messages on pages with
// ids, tabs, status lines and page windows. A page window becomes a child of
// the notebook, placed on the page area (and sized to it with
// BKA_AUTOPAGESIZE) whenever the notebook changes size. The owner hears of
// every new top page with WM_CONTROL BKN_PAGESELECTED, whether a message or
// the widget's tabs, page buttons and Alt+PgUp/PgDn turned it.
#include "notebook_widget.h"

#include <algorithm>
#include <atomic>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

std::atomic<ULONG> g_nextPageId{1};

ULONG NewPageId() {
  ULONG id;
  do id = g_nextPageId.fetch_add(1);
  while (id == 0);
  return id;
}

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
    std::lock_guard lock(TableMutex());
    if (w->parent != newParent) {
      if (auto *old = ChildListLocked(w->parent))
        old->erase(std::remove(old->begin(), old->end(), w->hwnd), old->end());
      if (auto *list = ChildListLocked(newParent)) list->insert(list->begin(), w->hwnd);
      w->parent = newParent;
    }
  }
  if (QWidget *widget = w->widget; widget && widget->parentWidget() != parentWidget) widget->setParent(parentWidget);
}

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
  NotebookWidget::Insets in = nb.PageInsets();
  LONG w = std::max<LONG>(0, cx - in.left - in.right);
  LONG h = std::max<LONG>(0, cy - in.top - in.bottom);
  ULONG fl = SWP_MOVE | ((page.style & BKA_AUTOPAGESIZE) ? SWP_SIZE : 0);
  WinSetWindowPos(page.hwnd, HWND_TOP, in.left, in.bottom, w, h, fl);
}

void ShowPageWindow(const NotebookPage &page, bool show) {
  if (page.hwnd != NULLHANDLE && FindWindow(page.hwnd)) WinShowWindow(page.hwnd, show ? TRUE : FALSE);
}

void NotifySelected(HWND hwnd, ULONG from, ULONG to) {
  PAGESELECTNOTIFY psn{hwnd, from, to};
  NotifyOwner(hwnd, BKN_PAGESELECTED, &psn);
}

}  // namespace

// Its window is shown, the others' hidden.
BOOL NotebookTurnTo(HWND hwnd, NotebookWidget *nb, ULONG id) {
  int index = nb->IndexOf(id);
  if (index < 0) return FALSE;
  ULONG old = nb->top;
  if (old == id) return TRUE;
  int oldIndex = nb->IndexOf(old);
  nb->top = id;
  NotebookPage page = nb->pages[static_cast<size_t>(index)];
  PlacePageWindow(hwnd, *nb, page);
  ShowPageWindow(page, true);
  if (oldIndex >= 0 && nb->pages[static_cast<size_t>(oldIndex)].hwnd != page.hwnd)
    ShowPageWindow(nb->pages[static_cast<size_t>(oldIndex)], false);
  nb->EnsureTopTabVisible();
  nb->update();
  NotifySelected(hwnd, old, id);
  return TRUE;
}

namespace {

MRESULT NOTEBOOK_InsertPage(HWND hwnd, ULONG ref, USHORT style, USHORT order) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(0);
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
      at = static_cast<size_t>(i) + (order == BKA_NEXT ? 1 : 0);
      break;
    }
    default:
      return ToMr(0);
  }
  NotebookPage page;
  page.id = NewPageId();
  page.style = style;
  nb->pages.insert(nb->pages.begin() + static_cast<long>(at), page);
  nb->update();
  if (nb->top == 0) NotebookTurnTo(hwnd, nb, page.id);
  return ToMr(page.id);
}

// The range of pages that BKA_TAB deletes: the page and those after it up
// to the next tab of the same or a higher level.
size_t TabSectionEnd(const NotebookWidget &nb, size_t first) {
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
  if (how == BKA_ALL) {
    first = 0;
    end = nb->pages.size();
  } else {
    int i = nb->IndexOf(id);
    if (i < 0 || (how != BKA_SINGLE && how != BKA_TAB)) return ToMr(FALSE);
    first = static_cast<size_t>(i);
    end = how == BKA_TAB ? TabSectionEnd(*nb, first) : first + 1;
  }
  auto from = nb->pages.begin() + static_cast<long>(first), to = nb->pages.begin() + static_cast<long>(end);
  std::vector<NotebookPage> gone(from, to);
  nb->pages.erase(from, to);
  for (const NotebookPage &p : gone) ShowPageWindow(p, false);
  bool topGone = std::any_of(gone.begin(), gone.end(), [nb](const NotebookPage &p) { return p.id == nb->top; });
  if (topGone) {
    nb->top = 0;
    if (!nb->pages.empty()) NotebookTurnTo(hwnd, nb, nb->pages[std::min(first, nb->pages.size() - 1)].id);
  }
  nb->firstTab = std::min<int>(nb->firstTab, std::max<int>(0, static_cast<int>(nb->TabbedPages().size()) - 1));
  nb->update();
  return ToMr(TRUE);
}

MRESULT NOTEBOOK_QueryPageId(HWND hwnd, ULONG ref, USHORT order, USHORT kind) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(0);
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
      if (i < 0) return ToMr(0);
      for (size_t j = static_cast<size_t>(i) + 1; j < pages.size(); j++)
        if (fits(pages[j])) return ToMr(pages[j].id);
      return ToMr(0);
    }
    case BKA_PREV: {
      int i = nb->IndexOf(ref);
      for (int j = i - 1; j >= 0; j--)
        if (fits(pages[static_cast<size_t>(j)])) return ToMr(pages[static_cast<size_t>(j)].id);
      return ToMr(0);
    }
    default:
      return ToMr(0);
  }
}

MRESULT NOTEBOOK_TurnToPage(HWND hwnd, ULONG id) {
  NotebookWidget *nb = NotebookOf(hwnd);
  return ToMr(nb ? NotebookTurnTo(hwnd, nb, id) : FALSE);
}

MRESULT NOTEBOOK_SetPageWindow(HWND hwnd, ULONG id, HWND hwndPage) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(FALSE);
  int index = nb->IndexOf(id);
  if (index < 0) return ToMr(FALSE);
  NotebookPage &page = nb->pages[static_cast<size_t>(index)];
  if (hwndPage == NULLHANDLE) {
    ShowPageWindow(page, false);
    page.hwnd = NULLHANDLE;
    return ToMr(TRUE);
  }
  auto w = FindWindow(hwndPage);
  // The page window must be an ordinary window of this thread, and neither
  // the notebook nor one of its parents.
  if (!w || !IsOwnerThread(*w) || !w->widget || IsAncestorOrSelf(hwndPage, hwnd)) return ToMr(FALSE);
  for (NotebookPage &other : nb->pages)
    if (other.hwnd == hwndPage) other.hwnd = NULLHANDLE;
  if (page.hwnd != NULLHANDLE && page.hwnd != hwndPage) ShowPageWindow(page, false);
  Reparent(w, hwnd, nb);
  page.hwnd = hwndPage;
  NotebookPage copy = page;
  PlacePageWindow(hwnd, *nb, copy);
  ShowPageWindow(copy, copy.id == nb->top);
  return ToMr(TRUE);
}

MRESULT NOTEBOOK_SetText(HWND hwnd, ULONG id, PCSZ psz, bool tab) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb) return ToMr(FALSE);
  int index = nb->IndexOf(id);
  if (index < 0) return ToMr(FALSE);
  NotebookPage &page = nb->pages[static_cast<size_t>(index)];
  (tab ? page.tab : page.status) = CopyText(psz);
  nb->update();
  return ToMr(TRUE);
}

void PlaceAllPages(HWND hwnd, NotebookWidget *nb) {
  std::vector<NotebookPage> pages = nb->pages;  // placing may re-enter
  for (const NotebookPage &p : pages) PlacePageWindow(hwnd, *nb, p);
  nb->EnsureTopTabVisible();
  nb->update();
}

MRESULT NOTEBOOK_SetDimensions(HWND hwnd, USHORT cx, USHORT cy, USHORT which) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb || (which != BKA_MAJORTAB && which != BKA_MINORTAB)) return ToMr(FALSE);
  (which == BKA_MAJORTAB ? nb->majorTab : nb->minorTab) = QSize(cx, cy);
  PlaceAllPages(hwnd, nb);
  return ToMr(TRUE);
}

// TRUE: the rectangle is the notebook's, the page area's comes back; FALSE:
// the other way round. PM coordinates.
MRESULT NOTEBOOK_CalcPageRect(HWND hwnd, PRECTL prcl, BOOL fPage) {
  NotebookWidget *nb = NotebookOf(hwnd);
  if (!nb || prcl == nullptr) return ToMr(FALSE);
  NotebookWidget::Insets in = nb->PageInsets();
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
      return NOTEBOOK_QueryPageId(hwnd, LONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case BKM_TURNTOPAGE:
      return NOTEBOOK_TurnToPage(hwnd, LONGFROMMP(mp1));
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

void NOTEBOOK_Register() { RegisterSystemClass(WC_NOTEBOOK, NotebookWndProc, CreateNotebookWidget); }

}  // namespace zarvel::pm

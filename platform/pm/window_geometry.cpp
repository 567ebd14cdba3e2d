// Window positions in PM coordinates: the origin is the bottom left corner
// of the parent (of the screen for top-level windows) and y grows upwards.
// The window record holds the PM rectangle; the widget follows it, and a
// child keeps its distance from its parent's bottom edge when that moves.
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Keeps a window's PM rectangle and its Qt widget in step in both directions. WinSetWindowPos goes
// through SetWindowRect, which stores the rectangle, has ApplyGeometry flip it into Qt's downward
// y, and then reports the change through SizeChanged and NotifyMoved. SyncFromWidget goes the
// other way, from the widget's geometry into the record, and ends in the same two notifiers.
// TableMutex guards the record but is released before messages are sent, because FindWindow takes
// the same non-recursive mutex.
struct Rect {
  LONG x, y, cx, cy;
};

Rect StoredRect(const Window &w) {
  std::lock_guard lock(TableMutex());
  return {w.x, w.y, w.cx, w.cy};
}

// Height of what the widget's y counts from.
int ParentHeight(const Window &w, const QWidget *widget) {
  HWND parent;
  {
    std::lock_guard lock(TableMutex());
    parent = w.parent;
  }
  LONG screenCx, screenCy;
  QWidget *qtParent = widget->parentWidget();
  if (widget->isWindow() || qtParent == nullptr) {
    ScreenSize(screenCx, screenCy);
    return screenCy;
  }
  // The PM parent's stored height is used when its widget is the Qt parent, since SetWindowRect
  // updates the record before the widget. Any other Qt parent is measured directly.
  if (auto pw = FindWindow(parent); pw && pw->widget == qtParent) {
    std::lock_guard lock(TableMutex());
    return pw->cy;
  }
  return qtParent->height();
}

bool IsTopLevelFrame(const Window &w, ULONG &flFrame) {
  std::lock_guard lock(TableMutex());
  flFrame = w.flFrame;
  return w.isFrame && w.parent == HWND_DESKTOP;
}

// WM_MOVE to a moved window and the windows inside it, when they are
// frames or of a class with CS_MOVENOTIFY: all of them moved on the screen.
void NotifyMoved(HWND hwnd) {
  std::vector<HWND> children;
  bool tell;
  {
    std::lock_guard lock(TableMutex());
    auto w = FindWindowLocked(hwnd);
    if (!w || w->destroying) return;
    // This is a copy, because a WM_MOVE handler may create or destroy children; a handle that has
    // gone stale by its turn finds no window and is skipped.
    children = w->children;
    tell = w->isFrame || (w->cls && (w->cls->flStyle & CS_MOVENOTIFY));
  }
  if (tell) WinSendMsg(hwnd, WM_MOVE, nullptr, nullptr);
  for (HWND child : children) NotifyMoved(child);
}

// Moves and sizes a window; a change of size is passed on (SizeChanged).
void SetWindowRect(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy) {
  auto w = FindWindow(hwnd);
  if (!w) return;
  LONG oldCx, oldCy;
  bool moved;
  {
    std::lock_guard lock(TableMutex());
    oldCx = w->cx;
    oldCy = w->cy;
    moved = w->x != x || w->y != y;
    w->x = x;
    w->y = y;
    // Negative sizes are stored as 0. The comparison further down clamps again, so asking for -5
    // on a window that is already 0 high counts as no change.
    w->cx = std::max<LONG>(cx, 0);
    w->cy = std::max<LONG>(cy, 0);
  }
  ApplyGeometry(hwnd);
  if (oldCx != std::max<LONG>(cx, 0) || oldCy != std::max<LONG>(cy, 0)) SizeChanged(hwnd, oldCx, oldCy);
  if (moved) NotifyMoved(hwnd);
}

void Restack(const std::shared_ptr<Window> &w, HWND hwndInsertBehind) {
  QWidget *widget = w->widget;
  HWND hwnd = w->hwnd;
  {
    std::lock_guard lock(TableMutex());
    auto *list = ChildListLocked(w->parent);
    if (!list) return;
    // The list runs from top to bottom. The search has to follow the erase, which invalidates
    // iterators. With A, B, C, putting C behind A gives A, C, B; a sibling that is not in the list
    // puts the window on top.
    list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
    auto it = std::find(list->begin(), list->end(), hwndInsertBehind);
    if (hwndInsertBehind == HWND_BOTTOM)
      list->push_back(hwnd);
    else if (hwndInsertBehind != HWND_TOP && it != list->end())
      list->insert(it + 1, hwnd);
    else
      list->insert(list->begin(), hwnd);
  }
  if (!widget) return;
  if (hwndInsertBehind == HWND_BOTTOM)
    widget->lower();
  else if (QWidget *sibling = WidgetOf(hwndInsertBehind);
           sibling && sibling->parentWidget() == widget->parentWidget() && hwndInsertBehind != HWND_TOP)
    widget->stackUnder(sibling);
  else
    widget->raise();
}

}  // namespace

void ScreenSize(LONG &cx, LONG &cy) {
  QScreen *screen = QGuiApplication::primaryScreen();
  QRect g = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  cx = g.width();
  cy = g.height();
}

void ApplyGeometry(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w || !IsOwnerThread(*w)) return;
  QWidget *widget = w->widget;
  if (!widget) return;
  Rect r = StoredRect(*w);
  // PM's y is the bottom edge, Qt's the top edge. In a parent 200 high, a window with y 10 and
  // height 30 lands at Qt y 200 - 10 - 30 = 160.
  int qtY = ParentHeight(*w, widget) - r.y - r.cy;
  ULONG flFrame;
  // A top-level frame without FCF_SIZEBORDER gets equal minimum and maximum sizes, so the user
  // cannot resize it. An empty rectangle goes to setGeometry instead, since fixing it would pin
  // the widget at zero.
  if (IsTopLevelFrame(*w, flFrame) && !(flFrame & FCF_SIZEBORDER) && r.cx > 0 && r.cy > 0) {
    widget->setFixedSize(r.cx, r.cy);
    widget->move(r.x, qtY);
    return;
  }
  widget->setGeometry(r.x, qtY, r.cx, r.cy);
}

void SizeChanged(HWND hwnd, LONG cxOld, LONG cyOld) {
  auto w = FindWindow(hwnd);
  if (!w) return;
  std::vector<HWND> children;
  bool frame;
  Rect r;
  {
    std::lock_guard lock(TableMutex());
    children = w->children;
    frame = w->isFrame;
    r = {w->x, w->y, w->cx, w->cy};
  }
  // Children keep their PM y, but their Qt y depends on this window's height: when it grows from
  // 200 to 300, a child at Qt y 160 moves to 260. This comes before WM_SIZE so that handlers find
  // the children already placed.
  for (HWND child : children) ApplyGeometry(child);
  WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(cxOld, cyOld), MPFROM2SHORT(r.cx, r.cy));
  if (frame)
    if (HWND client = WinWindowFromID(hwnd, FID_CLIENT)) SetWindowRect(client, 0, 0, r.cx, r.cy);
}

void SyncFromWidget(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w || !IsOwnerThread(*w)) return;
  QWidget *widget = w->widget;
  // A minimized top-level widget is ignored, so the record keeps its earlier rectangle.
  if (!widget || (widget->isWindow() && widget->isMinimized())) return;
  QRect g = widget->geometry();
  LONG y = ParentHeight(*w, widget) - g.y() - g.height();
  LONG oldCx, oldCy;
  bool moved;
  {
    std::lock_guard lock(TableMutex());
    if (w->destroying) return;
    // A widget that already matches the record ends here, so a geometry that ApplyGeometry has
    // just set does not lead to a second WM_SIZE or WM_MOVE.
    if (w->x == g.x() && w->y == y && w->cx == g.width() && w->cy == g.height()) return;
    moved = w->x != g.x() || w->y != y;
    oldCx = w->cx;
    oldCy = w->cy;
    w->x = g.x();
    w->y = y;
    w->cx = g.width();
    w->cy = g.height();
  }
  if (oldCx != g.width() || oldCy != g.height()) SizeChanged(hwnd, oldCx, oldCy);
  if (moved) NotifyMoved(hwnd);
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                     ULONG fl) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinSetWindowPos(hwnd, hwndInsertBehind, x, y, cx, cy, fl));
  QWidget *widget = w->widget;
  // Only top-level widgets change state here. Both state bits are cleared first, so SWP_RESTORE
  // alone brings the window back to normal; the flStyle bits are kept alike for WinQueryWindowPos
  // to report.
  if (widget && widget->isWindow() && (fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE))) {
    Qt::WindowStates state = widget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (fl & SWP_MINIMIZE) state |= Qt::WindowMinimized;
    if (fl & SWP_MAXIMIZE) state |= Qt::WindowMaximized;
    widget->setWindowState(state);
    std::lock_guard lock(TableMutex());
    w->flStyle &= ~(WS_MINIMIZED | WS_MAXIMIZED);
    if (fl & SWP_MINIMIZE) w->flStyle |= WS_MINIMIZED;
    if (fl & SWP_MAXIMIZE) w->flStyle |= WS_MAXIMIZED;
  }
  if (fl & (SWP_MOVE | SWP_SIZE)) {
    // Starting from the stored rectangle keeps whatever is not flagged: SWP_MOVE alone leaves cx
    // and cy as they were.
    Rect r = StoredRect(*w);
    if (fl & SWP_MOVE) {
      r.x = x;
      r.y = y;
    }
    if (fl & SWP_SIZE) {
      r.cx = cx;
      r.cy = cy;
    }
    SetWindowRect(hwnd, r.x, r.y, r.cx, r.cy);
  }
  if (fl & SWP_ZORDER) Restack(w, hwndInsertBehind);
  if (fl & SWP_SHOW) WinShowWindow(hwnd, TRUE);
  if (fl & SWP_HIDE) WinShowWindow(hwnd, FALSE);
  if ((fl & SWP_ACTIVATE) && widget) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) widget->window()->raise();
    widget->window()->activateWindow();
  }
  // Handlers of the messages sent above may have destroyed the window, so the handle is looked up
  // again.
  return FindWindow(hwnd) ? TRUE : FALSE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (pswp == nullptr) return FALSE;
  if (hwnd == HWND_DESKTOP) {
    auto gui = GuiQueue();
    if (!gui) return FALSE;
    *pswp = SWP{};
    return FromMr<BOOL>(CallOnQueue(gui, [pswp] {
      ScreenSize(pswp->cx, pswp->cy);
      pswp->hwnd = HWND_DESKTOP;
      return ToMr(TRUE);
    }));
  }
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinQueryWindowPos(hwnd, pswp));
  *pswp = SWP{};
  {
    std::lock_guard lock(TableMutex());
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    if (w->flStyle & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
    if (w->flStyle & WS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
    if (w->flStyle & WS_VISIBLE) pswp->fl |= SWP_SHOW;
  }
  pswp->hwnd = hwnd;
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  if (prclDest == nullptr) return FALSE;
  SWP swp;
  // The rectangle is relative to the window itself, so the position in swp is dropped.
  if (!WinQueryWindowPos(hwnd, &swp)) return FALSE;
  *prclDest = RECTL{0, 0, swp.cx, swp.cy};
  return TRUE;
}

LONG WinQuerySysValue(HWND /*hwndDesktop*/, LONG iSysValue) {
  SWP swp;
  if (!WinQueryWindowPos(HWND_DESKTOP, &swp)) return 0;
  if (iSysValue == SV_CXSCREEN) return swp.cx;
  if (iSysValue == SV_CYSCREEN) return swp.cy;
  return 0;
}

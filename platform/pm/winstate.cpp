// Visibility, enabling, focus and repainting of windows.
#include <QApplication>

#include "pm_internal.h"

using namespace zarvel::pm;

// Switches a window's visibility, enabling and focus, and schedules or forces its repainting. The
// show and enable calls change the style bit in the window record under TableMutex, then the
// widget, and send WM_SHOW or WM_ENABLE only if the bit really changed. WinIsWindowVisible and
// WinIsWindowEnabled read those bits and not the widget. Invalidating the desktop and clearing or
// querying the focus concern no single window and run on the GUI queue.
BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinShowWindow(hwnd, fShow));
  bool changed;
  {
    std::lock_guard lock(TableMutex());
    bool wasVisible = (w->flStyle & WS_VISIBLE) != 0;
    changed = wasVisible != (fShow != FALSE);
    if (fShow)
      w->flStyle |= WS_VISIBLE;
    else
      w->flStyle &= ~WS_VISIBLE;
  }
  if (QWidget *widget = w->widget) widget->setVisible(fShow != FALSE);
  if (changed) WinSendMsg(hwnd, WM_SHOW, MPFROMSHORT(fShow ? TRUE : FALSE), nullptr);
  return TRUE;
}

// Visible when the window and all its parents have WS_VISIBLE.
BOOL WinIsWindowVisible(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  if (hwnd == HWND_DESKTOP) return TRUE;
  // The limit of 1000 steps ends the walk with FALSE if the parent links form a loop. The lock is
  // held throughout, so the chain cannot change on the way.
  for (int guard = 0; guard < 1000; guard++) {
    auto w = FindWindowLocked(hwnd);
    if (!w || !(w->flStyle & WS_VISIBLE)) return FALSE;
    if (w->parent == HWND_DESKTOP || w->parent == HWND_OBJECT) return TRUE;
    hwnd = w->parent;
  }
  return FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinEnableWindow(hwnd, fEnable));
  bool changed;
  {
    std::lock_guard lock(TableMutex());
    bool wasEnabled = (w->flStyle & WS_DISABLED) == 0;
    // Comparing with FALSE treats all nonzero values of fEnable alike, so 5 on an enabled window
    // is no change and sends nothing.
    changed = wasEnabled != (fEnable != FALSE);
    if (fEnable)
      w->flStyle &= ~WS_DISABLED;
    else
      w->flStyle |= WS_DISABLED;
  }
  if (QWidget *widget = w->widget) widget->setEnabled(fEnable != FALSE);
  if (changed) WinSendMsg(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE), nullptr);
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  // Only the window's own bit counts; a disabled parent makes no difference here.
  return w && !(w->flStyle & WS_DISABLED) ? TRUE : FALSE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren) {
  if (hwnd == HWND_DESKTOP) {
    auto gui = GuiQueue();
    if (!gui) return FALSE;
    return FromMr<BOOL>(CallOnQueue(gui, [] {
      for (QWidget *top : QApplication::topLevelWidgets()) top->update();
      return ToMr(TRUE);
    }));
  }
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinInvalidateRect(hwnd, prcl, fIncludeChildren));
  QWidget *widget = w->widget;
  if (!widget) return TRUE;
  if (prcl == nullptr) {
    widget->update();
  } else {
    // PM rectangles exclude their top and right edges, while a QRect built from two points
    // includes both corners, hence the - 1. In a widget 100 high, yBottom 10 and yTop 30 become
    // rows 70 to 89, 20 in all.
    int h = widget->height();
    widget->update(QRect(QPoint(prcl->xLeft, h - prcl->yTop), QPoint(prcl->xRight - 1, h - prcl->yBottom - 1)));
  }
  if (fIncludeChildren)
    for (QWidget *child : widget->findChildren<QWidget *>()) child->update();
  return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinUpdateWindow(hwnd));
  // repaint paints before it returns, while update only queues a paint event.
  if (QWidget *widget = w->widget; widget && widget->isVisible()) widget->repaint();
  return TRUE;
}

BOOL WinSetFocus(HWND /*hwndDesktop*/, HWND hwndSetFocus) {
  if (hwndSetFocus == NULLHANDLE || hwndSetFocus == HWND_DESKTOP) {
    auto gui = GuiQueue();
    return FromMr<BOOL>(CallOnQueue(gui, [] {
      if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
      return ToMr(TRUE);
    }));
  }
  auto w = FindWindow(hwndSetFocus);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinSetFocus(HWND_DESKTOP, hwndSetFocus));
  QWidget *widget = w->widget;
  if (!widget) return FALSE;
  if (QWidget *proxy = widget->focusProxy()) widget = proxy;
  // Keyboard focus takes effect only in the active window, so that is requested first.
  widget->activateWindow();
  widget->setFocus(Qt::OtherFocusReason);
  return TRUE;
}

HWND WinQueryFocus(HWND /*hwndDesktop*/) {
  auto gui = GuiQueue();
  return FromMr<HWND>(CallOnQueue(gui, [] { return ToMr(HwndOfWidget(QApplication::focusWidget())); }));
}

// The automation of drags and drops: QTest input through the top-level
// windows, as the window system delivers it.
#define QTEST_QPA_MOUSE_HANDLING
#include "drgtest.h"
#include "drgtest_qt.h"

#include <QApplication>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "drg/drg_internal.h"
#include "pmtest.h"
#include "pmtest_qt.h"

using namespace zarvel;

namespace {

Qt::KeyboardModifiers Mods(DrgtKeys keys) {
  switch (keys) {
    case DRGT_CTRL:
      return Qt::ControlModifier;
    case DRGT_SHIFT:
      return Qt::ShiftModifier;
    case DRGT_CTRLSHIFT:
      return Qt::ControlModifier | Qt::ShiftModifier;
    default:
      return Qt::NoModifier;
  }
}

// The modifiers of the drag under way. Each simulated mouse event carries them itself, so DrgtDrag
// sets them before its first event, DrgtChangeKeys replaces them in mid-drag, and DrgtDrag clears
// them at the end.
Qt::KeyboardModifiers g_mods;
// Turns null by itself when the window is destroyed, which a callback inside a drag may bring
// about.
QPointer<QWidget> g_window;  // the window the pointer input goes through

// Moves the pointer to a global point through the window under it (or the
// last one when none is there).
void MoveTo(const DrgtPoint &p) {
  QPoint g(p.gx, p.gy);
  QWidget *under = QApplication::widgetAt(g);
  // Over empty space the last window stays, and mapFromGlobal then gives it a point outside its
  // own area, as happens when a pressed pointer leaves a window.
  if (under) g_window = under->window();
  if (!g_window) return;
  QTest::mouseEvent(QTest::MouseMove, g_window, Qt::NoButton, g_mods, g_window->mapFromGlobal(g));
}

}  // namespace

DrgtPoint DrgtWidgetPoint(QWidget *widget, QPoint local) {
  if (!widget || !widget->isVisible()) return {};
  QPoint g = widget->mapToGlobal(local);
  return {true, g.x(), g.y()};
}

DrgtPoint DrgtWindowPoint(HWND hwnd, LONG x, LONG y) {
  QWidget *w = PmtWidget(hwnd);
  if (!w) return {};
  // PM counts rows upwards from the bottom, Qt downwards from the top: in a window 100 pixels
  // high, y 0 becomes row 99 and y 99 becomes row 0.
  return DrgtWidgetPoint(w, QPoint(static_cast<int>(x), w->height() - 1 - static_cast<int>(y)));
}

DrgtPoint DrgtWindowCentre(HWND hwnd) {
  QWidget *w = PmtWidget(hwnd);
  return w ? DrgtWidgetPoint(w, w->rect().center()) : DrgtPoint{};
}

DrgtPoint DrgtEmptySpace() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  QRect r = screen->geometry();
  // Searches from the bottom left upwards on a grid of 16 pixels, so a free gap narrower than that
  // can be missed. On a screen of 600 rows starting at 0, bottom() is 599 and the first row tried
  // is 597.
  for (int y = r.bottom() - 2; y > r.top(); y -= 16)
    for (int x = r.left() + 2; x < r.right(); x += 16)
      if (QApplication::widgetAt(QPoint(x, y)) == nullptr) return {true, x, y};
  return {};
}

bool DrgtDrag(DrgtPoint from, const std::vector<DrgtPoint> &path, DrgtKeys keys, DrgtEnd end,
              const std::function<void(size_t)> &afterMove) {
  if (!from.valid || path.empty()) return false;
  // All points are checked before any input is sent, so that a bad one leaves no key or button
  // pressed.
  for (auto &p : path)
    if (!p.valid) return false;
  drg::InstallDropSupport();
  QPoint g(from.gx, from.gy);
  QWidget *under = QApplication::widgetAt(g);
  if (!under) return false;
  g_window = under->window();
  g_mods = Mods(keys);
  if (g_mods & Qt::ControlModifier) QTest::keyPress(g_window, Qt::Key_Control, g_mods);
  if (g_mods & Qt::ShiftModifier) QTest::keyPress(g_window, Qt::Key_Shift, g_mods);
  QTest::mouseEvent(QTest::MouseMove, g_window, Qt::NoButton, g_mods, g_window->mapFromGlobal(g));
  QTest::mouseEvent(QTest::MousePress, g_window, Qt::LeftButton, g_mods, g_window->mapFromGlobal(g));

  // The rest happens inside the drag's modal loop, which the move past the
  // drag distance starts.
  bool ran = false;
  // Registered before the move that starts the drag. The function captures locals by reference,
  // which holds because it runs while DrgtDrag is still on the stack.
  drg::OnNextDragStart([&] {
    ran = true;
    for (size_t i = 0; i < path.size(); i++) {
      MoveTo(path[i]);
      if (afterMove) afterMove(i);
    }
    const DrgtPoint &last = path.back();
    if (end == DRGT_ESCAPE) {
      QTest::keyClick(g_window, Qt::Key_Escape, g_mods);
    } else if (g_window) {
      QTest::mouseEvent(QTest::MouseRelease, g_window, Qt::LeftButton, g_mods,
                        g_window->mapFromGlobal(QPoint(last.gx, last.gy)));
    }
  });
  // With a drag distance of 10 the pointer goes 13 pixels to the right of the press.
  int step = QApplication::startDragDistance() + 3;
  QPoint past = g + QPoint(step, 0);
  QTest::mouseEvent(QTest::MouseMove, g_window, Qt::NoButton, g_mods, g_window->mapFromGlobal(past));
  PmtProcessMessages();
  // Takes the function back when no drag used it; a later drag would otherwise call it with
  // references to locals that are gone.
  drg::OnNextDragStart(nullptr);
  if (!ran && g_window) {  // no drag started: let the button go
    QTest::mouseEvent(QTest::MouseRelease, g_window, Qt::LeftButton, g_mods, g_window->mapFromGlobal(past));
  }
  if (g_window) {
    // g_mods is read afresh here, since DrgtChangeKeys may have changed it during the drag: only
    // keys still held are released.
    if (g_mods & Qt::ShiftModifier) QTest::keyRelease(g_window, Qt::Key_Shift, Qt::NoModifier);
    if (g_mods & Qt::ControlModifier) QTest::keyRelease(g_window, Qt::Key_Control, Qt::NoModifier);
  }
  g_mods = Qt::NoModifier;
  PmtProcessMessages();
  return ran;
}

void DrgtChangeKeys(DrgtKeys keys) {
  Qt::KeyboardModifiers mods = Mods(keys);
  if (!g_window) return;
  Qt::KeyboardModifiers was = g_mods;
  g_mods = mods;
  // Only the differences are sent as key events. From DRGT_CTRL to DRGT_SHIFT, Control is released
  // and then Shift pressed; from DRGT_CTRLSHIFT to DRGT_CTRL, only Shift is released.
  for (auto [mod, key] : {std::pair{Qt::ControlModifier, Qt::Key_Control}, std::pair{Qt::ShiftModifier, Qt::Key_Shift}}) {
    if ((mods & mod) && !(was & mod)) QTest::keyPress(g_window, key, mods);
    if (!(mods & mod) && (was & mod)) QTest::keyRelease(g_window, key, mods);
  }
}

bool DrgtPointerShowsNoDrop() { return drg::DragShowsNoDrop(); }

bool DrgtDropFiles(HWND hwnd, LONG x, LONG y, const std::vector<std::string> &paths, DrgtKeys keys, bool *pfEntered) {
  if (pfEntered) *pfEntered = false;
  drg::InstallDropSupport();
  QWidget *w = PmtWidget(hwnd);
  if (!w || !w->isVisible()) return false;
  QWidget *top = w->window();
  // The events below are sent to the top-level window, so the point is turned over from PM rows
  // and then mapped into that window's coordinates.
  QPoint local = top->mapFromGlobal(w->mapToGlobal(QPoint(static_cast<int>(x), w->height() - 1 - static_cast<int>(y))));
  QMimeData mime;
  QList<QUrl> urls;
  for (auto &p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
  mime.setUrls(urls);
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  const Qt::KeyboardModifiers mods = Mods(keys);
  QDragEnterEvent enter(local, offered, &mime, Qt::NoButton, mods);
  QApplication::sendEvent(top, &enter);
  // A refused enter ends the attempt: neither move nor drop follows, and *pfEntered stays false.
  if (!enter.isAccepted()) return false;
  if (pfEntered) *pfEntered = true;
  QDragMoveEvent move(local, offered, &mime, Qt::NoButton, mods);
  QApplication::sendEvent(top, &move);
  QDropEvent drop(local, offered, &mime, Qt::NoButton, mods);
  QApplication::sendEvent(top, &drop);
  PmtProcessMessages();
  // An accepted event can still carry IgnoreAction, so both are asked before the drop counts as
  // taken.
  return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

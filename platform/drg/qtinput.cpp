// The Qt side of direct manipulation that is always on: the top-level
// windows of PM accept drops of files from a file manager and turn them
// into DM_DRAGOVER / DM_DRAGLEAVE / DM_DROP with drag items of drive paths;
// a press and drag on a program's window sends it WM_BEGINDRAG. The drop is
// always answered to the file manager as a copy (or a link when it offers
// no copy), so it never deletes or moves the user's files.
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <string>
#include <vector>

#include "drg_internal.h"
#include "pm/pm_bridge.h"

namespace zarvel::drg {
namespace {

bool g_installed = false;
QPoint g_pointer;
Qt::KeyboardModifiers g_keys;

MPARAM PointParam(const QPoint &global) {
  LONG cx, cy;
  pm::ScreenSize(cx, cy);
  return MPFROM2SHORT(static_cast<SHORT>(global.x()), static_cast<SHORT>(cy - 1 - global.y()));
}

// One drag of files from outside, from its entry into a window to its drop
// or departure.
struct FileDrag {
  PDRAGINFO pdinfo = nullptr;
  std::vector<std::string> refused;  // why paths of the drag make no item
  HWND target = NULLHANDLE;
  bool asked = false;
  bool never = false;
  USHORT indicator = DOR_NODROP;

  void Leave() {
    if (asked && target != NULLHANDLE) WinSendMsg(target, DM_DRAGLEAVE, MPFROMP(pdinfo), nullptr);
    asked = false;
    indicator = DOR_NODROP;
  }

  void Over(HWND hwnd, const QPoint &global, Qt::KeyboardModifiers keys) {
    if (hwnd != target) {
      Leave();
      target = hwnd;
      never = false;
    }
    pdinfo->usOperation = OperationOfKeys(keys);
    pdinfo->xDrop = static_cast<SHORT>(SHORT1FROMMP(PointParam(global)));
    pdinfo->yDrop = static_cast<SHORT>(SHORT2FROMMP(PointParam(global)));
    if (never || target == NULLHANDLE) {
      indicator = never ? DOR_NEVERDROP : DOR_NODROP;
      return;
    }
    indicator = SHORT1FROMMR(WinSendMsg(target, DM_DRAGOVER, MPFROMP(pdinfo), PointParam(global)));
    asked = true;
    if (indicator == DOR_NEVERDROP) never = true;
  }

  void End() {
    if (pdinfo) {
      EndDelivery(pdinfo);
      ReleaseDraginfo(pdinfo);
    }
    *this = FileDrag{};
  }
};

FileDrag g_fileDrag;

HWND WindowAt(QWidget *topLevel, const QPoint &local) {
  QWidget *child = topLevel->childAt(local);
  return pm::HwndOfWidget(child ? child : topLevel);
}

std::vector<std::string> LocalPaths(const QMimeData *mime) {
  std::vector<std::string> paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl &url : mime->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

// The answer to the file manager: never a move.
bool SetSafeAction(QDropEvent *event) {
  if (event->possibleActions() & Qt::CopyAction)
    event->setDropAction(Qt::CopyAction);
  else if (event->possibleActions() & Qt::LinkAction)
    event->setDropAction(Qt::LinkAction);
  else
    return false;
  return true;
}

// Tells the user, once per drop, why dropped paths were not taken: a
// message box owned by the window, opened after the drop has been answered
// so that the file manager is not kept waiting.
void TellRefused(QWidget *window, std::vector<std::string> refused) {
  if (refused.empty()) return;
  std::string text = refused.size() == 1 ? refused.front() : "Not taken:";
  if (refused.size() > 1)
    for (const std::string &why : refused) text += "\n" + why;
  HWND owner = pm::HwndOfWidget(window);
  QMetaObject::invokeMethod(
      qApp,
      [owner, text] {
        WinMessageBox(HWND_DESKTOP, owner, text.c_str(), "Drop refused", 0, MB_OK | MB_WARNING);
      },
      Qt::QueuedConnection);
}

class InputFilter : public QObject {
 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        g_pointer = me->globalPosition().toPoint();
        g_keys = me->modifiers();
        if (!DragRunning() && watched->isWidgetType()) BeginDrag(static_cast<QWidget *>(watched), me);
        break;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        g_keys = static_cast<QKeyEvent *>(event)->modifiers();
        break;
      case QEvent::Show:
        if (watched->isWidgetType()) {
          auto *w = static_cast<QWidget *>(watched);
          if (w->isWindow() && pm::HwndOfWidget(w) != NULLHANDLE && !w->acceptDrops()) w->setAcceptDrops(true);
        }
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::DragLeave:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() &&
            pm::HwndOfWidget(static_cast<QWidget *>(watched)) != NULLHANDLE)
          return FileDragEvent(static_cast<QWidget *>(watched), event);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // WM_BEGINDRAG once per press that moved far enough, to a window of the
  // program's own classes (controls start their drags themselves).
  void BeginDrag(QWidget *widget, QMouseEvent *me) {
    // An event that a widget left unhandled goes on to its parent: once only.
    if (me->type() == lastType_ && me->timestamp() == lastTime_) return;
    lastType_ = me->type();
    lastTime_ = me->timestamp();
    if (me->type() == QEvent::MouseButtonPress) {
      pressWidget_ = nullptr;
      if (me->button() != Qt::LeftButton) return;
      HWND hwnd = pm::HwndOfWidget(widget);
      if (pm::WidgetOf(hwnd) != widget || pm::IsControlWindow(hwnd)) return;
      pressWidget_ = widget;
      pressAt_ = me->globalPosition().toPoint();
      return;
    }
    if (me->type() == QEvent::MouseButtonRelease || !(me->buttons() & Qt::LeftButton)) {
      pressWidget_ = nullptr;
      return;
    }
    if (!pressWidget_ || (me->globalPosition().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
      return;
    QPointer<QWidget> from = pressWidget_;
    pressWidget_ = nullptr;
    HWND hwnd = pm::HwndOfWidget(from);
    if (hwnd == NULLHANDLE) return;
    QPoint local = from->mapFromGlobal(pressAt_);
    WinSendMsg(hwnd, WM_BEGINDRAG, MPFROM2SHORT(local.x(), from->height() - 1 - local.y()), nullptr);
  }

  bool FileDragEvent(QWidget *window, QEvent *event) {
    if (event->type() == QEvent::DragLeave) {
      g_fileDrag.Leave();
      g_fileDrag.End();
      return true;
    }
    auto *de = static_cast<QDropEvent *>(event);
    QPoint local = de->position().toPoint();
    QPoint global = window->mapToGlobal(local);
    if (event->type() == QEvent::DragEnter) {
      g_fileDrag.End();
      std::vector<std::string> refused;
      PDRAGINFO pdinfo = DraginfoFromHostPaths(LocalPaths(de->mimeData()), &refused);
      if (pdinfo == nullptr && refused.empty()) {  // nothing the program could take
        de->ignore();
        return true;
      }
      g_fileDrag.refused = std::move(refused);
      g_fileDrag.pdinfo = pdinfo;
      if (pdinfo) BeginDelivery(pdinfo);
    }
    if (g_fileDrag.pdinfo == nullptr && g_fileDrag.refused.empty()) {
      de->ignore();
      return true;
    }
    if (g_fileDrag.pdinfo == nullptr) {
      // Only refused paths: the drop is let come so that the user learns
      // why, and is then answered as not done.
      if (event->type() == QEvent::Drop) {
        de->setDropAction(Qt::IgnoreAction);
        de->ignore();
        TellRefused(window, std::move(g_fileDrag.refused));
        g_fileDrag.End();
      } else if (SetSafeAction(de)) {
        de->accept();
      } else {
        de->ignore();
      }
      return true;
    }
    g_fileDrag.Over(WindowAt(window, local), global, de->modifiers());
    bool allowed = g_fileDrag.indicator == DOR_DROP && IsLiveDraginfo(g_fileDrag.pdinfo) && SetSafeAction(de);
    if (event->type() == QEvent::Drop) {
      if (allowed) {
        WinSendMsg(g_fileDrag.target, DM_DROP, MPFROMP(g_fileDrag.pdinfo), nullptr);
        de->accept();
      } else {
        g_fileDrag.Leave();
        de->ignore();
      }
      TellRefused(window, std::move(g_fileDrag.refused));
      g_fileDrag.End();
      return true;
    }
    if (event->type() == QEvent::DragEnter) {
      de->accept();  // further moves come only after an accepted entry
      if (!allowed) de->setDropAction(Qt::IgnoreAction);
      return true;
    }
    auto *me = static_cast<QDragMoveEvent *>(event);
    if (allowed)
      me->accept(QRect(local, QSize(1, 1)));
    else
      me->ignore(QRect(local, QSize(1, 1)));
    return true;
  }

  QPointer<QWidget> pressWidget_;
  QPoint pressAt_;
  QEvent::Type lastType_ = QEvent::None;
  quint64 lastTime_ = 0;
};

}  // namespace

QPoint LastPointer() { return g_installed ? g_pointer : QCursor::pos(); }
Qt::KeyboardModifiers LastKeys() { return g_keys; }

void InstallDropSupport() {
  static InputFilter *filter = nullptr;
  if (filter != nullptr || !pm::HaveGui() || !pm::IsGuiThread()) return;
  filter = new InputFilter;
  g_installed = true;
  qApp->installEventFilter(filter);
  for (QWidget *w : QApplication::topLevelWidgets())
    if (pm::HwndOfWidget(w) != NULLHANDLE) w->setAcceptDrops(true);
}

}  // namespace zarvel::drg

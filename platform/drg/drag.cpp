// The modal drag: DrgDrag and the platform's own drags. While it runs, the
// pointer and the keys belong to the drag: each move asks the window under
// the pointer (DM_DRAGOVER), leaving it tells it (DM_DRAGLEAVE), releasing
// the button drops (DM_DROP) when the last answer allowed it, Escape ends
// without a drop. The answer sets the pointer.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

#include <unordered_map>

#include "drg_internal.h"
#include "pm/pm_bridge.h"

namespace zarvel::drg {
namespace {

// The keys are plain pointers that own nothing; an entry stays until SetDropSite is called for its
// widget with a null site.
std::unordered_map<QWidget *, DropSite *> &Sites() {
  static std::unordered_map<QWidget *, DropSite *> sites;
  return sites;
}

class DragSession;
DragSession *g_session = nullptr;
std::function<void()> g_startAction;

// Qt counts y from the top of the screen, the messages from the bottom: with a height of 1080, y 0
// becomes 1079 and y 1079 becomes 0.
MPARAM PointParam(const QPoint &global) {
  LONG cx, cy;
  pm::ScreenSize(cx, cy);
  return MPFROM2SHORT(static_cast<SHORT>(global.x()), static_cast<SHORT>(cy - 1 - global.y()));
}

class DragSession : public QObject {
 public:
  DragSession(HWND hwndSource, PDRAGINFO pdinfo, const QPixmap &image)
      : source_(hwndSource), pdinfo_(pdinfo), image_(image) {}

  // The order matters. Delivery brackets all messages that carry pdinfo_, the drop included, and
  // the override cursor must exist before Track changes it. g_session is set before the first
  // Track, so that a target which starts a drag from its answer is refused by RunDrag.
  HWND Run() {
    keys_ = LastKeys();
    pos_ = LastPointer();
    BeginDelivery(pdinfo_);
    QApplication::setOverrideCursor(Pointer());
    qApp->installEventFilter(this);
    g_session = this;
    Track(true);
    // Taken out of the global so that it runs for one drag only, and posted so that it runs inside
    // the modal loop, when the first target has already been asked.
    if (auto action = std::exchange(g_startAction, nullptr)) QTimer::singleShot(0, this, std::move(action));
    pm::ModalLoop(source_, [this] { return ended_; });
    // Filter and g_session go before Finish: while the target handles the drop, input reaches the
    // windows again and DragRunning() is already false.
    qApp->removeEventFilter(this);
    g_session = nullptr;
    HWND dropped = Finish();
    QApplication::restoreOverrideCursor();
    EndDelivery(pdinfo_);
    return dropped;
  }

  bool NoDrop() const { return indicator_ != DOR_DROP; }

 protected:
  // Installed on the application, it sees events before the objects they are meant for. Returning
  // true keeps input from them; other events, such as paints and timers, pass, so the windows stay
  // alive during the drag.
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        pos_ = me->globalPosition().toPoint();
        keys_ = me->modifiers();
        Track(false);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        pos_ = me->globalPosition().toPoint();
        // Keys changed since the last event mean another operation, so the target is asked once
        // more before its answer decides the drop.
        if (keys_ != me->modifiers()) {
          keys_ = me->modifiers();
          Track(false);
        }
        ended_ = true;
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress && ke->key() == Qt::Key_Escape) {
          cancelled_ = true;
          ended_ = true;
          return true;
        }
        Qt::KeyboardModifiers keys = ke->modifiers();
        // A modifier key's own event may or may not carry its bit yet.
        Qt::KeyboardModifier own = ke->key() == Qt::Key_Control ? Qt::ControlModifier
                                   : ke->key() == Qt::Key_Shift ? Qt::ShiftModifier
                                                                : Qt::NoModifier;
        // When Ctrl goes down and the event still lacks its bit, the bit is set here, and the
        // target hears DO_COPY at once; on release it is cleared in the same way.
        if (own != Qt::NoModifier) keys.setFlag(own, event->type() == QEvent::KeyPress);
        // Auto-repeat of a held key changes nothing and asks nobody.
        if (keys != keys_) {
          keys_ = keys;
          Track(false);
        }
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  QCursor Pointer() const {
    if (NoDrop()) return QCursor(Qt::ForbiddenCursor);
    if (!image_.isNull()) return QCursor(image_);
    return QCursor(Qt::DragMoveCursor);
  }

  // Asks whatever lies under the pointer now.
  void Track(bool first) {
    if (!IsLiveDraginfo(pdinfo_)) {  // the source freed it: nothing can be dropped
      Leave();
      indicator_ = DOR_NEVERDROP;
      QApplication::changeOverrideCursor(Pointer());
      return;
    }
    QWidget *widget = QApplication::widgetAt(pos_);
    DropSite *site = DropSiteOf(widget);
    // A drop site takes precedence over a window, so at most one of site_ and target_ is set.
    HWND hwnd = site ? NULLHANDLE : pm::HwndOfWidget(widget);
    // The old target must hear the leave before the fields are overwritten, since Leave reads
    // them. A refusal for good ends here too, as it holds for one target only.
    if (first || site != site_ || hwnd != target_) {
      Leave();
      site_ = site;
      target_ = hwnd;
      never_ = false;
    }
    // Filled in before the question, because the target reads operation and position from the drag
    // information.
    pdinfo_->usOperation = OperationOfKeys(keys_);
    pdinfo_->xDrop = static_cast<SHORT>(SHORT1FROMMP(PointParam(pos_)));
    pdinfo_->yDrop = static_cast<SHORT>(SHORT2FROMMP(PointParam(pos_)));
    if (never_) {
      indicator_ = DOR_NEVERDROP;
    } else if (site_ != nullptr) {
      indicator_ = site_->DragOver(pdinfo_);
      asked_ = true;
    } else if (target_ != NULLHANDLE) {
      MRESULT mr = WinSendMsg(target_, DM_DRAGOVER, MPFROMP(pdinfo_), PointParam(pos_));
      // Only the low word, the indicator, is used; the operation in the high word is not looked
      // at.
      indicator_ = SHORT1FROMMR(mr);
      asked_ = true;
    } else {
      indicator_ = DOR_NODROP;
    }
    if (indicator_ == DOR_NEVERDROP) never_ = true;
    QApplication::changeOverrideCursor(Pointer());
  }

  // Undoes a question, at most once: asked_ is cleared, so a second call sends nothing. The
  // message carries pdinfo_ and needs it live, while DragLeave of a site takes no argument and is
  // called even after the information was freed.
  void Leave() {
    if (asked_) {
      if (site_ != nullptr)
        site_->DragLeave();
      else if (target_ != NULLHANDLE && IsLiveDraginfo(pdinfo_))
        WinSendMsg(target_, DM_DRAGLEAVE, MPFROMP(pdinfo_), nullptr);
    }
    asked_ = false;
    indicator_ = DOR_NODROP;
  }

  // Decides by the last answer, without asking again. A target that gets no drop hears a leave
  // instead; one that gets the drop hears no leave. A drop on a site returns NULLHANDLE, just as
  // no drop does, since there is no window to name.
  HWND Finish() {
    bool drop = !cancelled_ && indicator_ == DOR_DROP && !never_ && IsLiveDraginfo(pdinfo_);
    if (!drop) {
      Leave();
      return NULLHANDLE;
    }
    if (site_ != nullptr) {
      site_->Drop(pdinfo_);
      return NULLHANDLE;
    }
    WinSendMsg(target_, DM_DROP, MPFROMP(pdinfo_), nullptr);
    return target_;
  }

  HWND source_;
  PDRAGINFO pdinfo_;
  QPixmap image_;
  Qt::KeyboardModifiers keys_;
  QPoint pos_;
  DropSite *site_ = nullptr;
  HWND target_ = NULLHANDLE;
  bool asked_ = false;  // the target heard DM_DRAGOVER and no DM_DRAGLEAVE since
  bool never_ = false;  // DOR_NEVERDROP: not asked again until the pointer leaves
  USHORT indicator_ = DOR_NODROP;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace

void SetDropSite(QWidget *widget, DropSite *site) {
  if (widget == nullptr) return;
  if (site)
    Sites()[widget] = site;
  else
    Sites().erase(widget);
}

// The nearest registered ancestor wins, so children of a drop site need no entry of their own.
DropSite *DropSiteOf(QWidget *widget) {
  for (; widget != nullptr; widget = widget->parentWidget())
    if (auto it = Sites().find(widget); it != Sites().end()) return it->second;
  return nullptr;
}

USHORT OperationOfKeys(Qt::KeyboardModifiers keys) {
  bool ctrl = keys & Qt::ControlModifier, shift = keys & Qt::ShiftModifier;
  // Both keys are tested first, since either single test would match as well.
  if (ctrl && shift) return DO_LINK;
  if (ctrl) return DO_COPY;
  if (shift) return DO_MOVE;
  return DO_DEFAULT;
}

// Blocks until the drag has ended, which is why the session can live on the stack. When it refuses
// to start, an action from OnNextDragStart stays waiting for the next drag.
HWND RunDrag(HWND hwndSource, PDRAGINFO pdinfo, const QPixmap &image) {
  if (g_session != nullptr || !pm::HaveGui() || !pm::IsGuiThread() || !IsLiveDraginfo(pdinfo)) return NULLHANDLE;
  pdinfo->hwndSource = hwndSource;
  DragSession session(hwndSource, pdinfo, image);
  return session.Run();
}

void OnNextDragStart(std::function<void()> action) { g_startAction = std::move(action); }

bool DragRunning() { return g_session != nullptr; }
bool DragShowsNoDrop() { return g_session != nullptr && g_session->NoDrop(); }

}  // namespace zarvel::drg

using namespace zarvel::drg;

// Of the images only the first is looked at, and only when it is an icon; otherwise the pixmap
// stays null and Pointer() falls back to the system's drag cursor.
HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg, LONG /*vkTerminate*/,
             PVOID /*pRsvd*/) {
  if (!zarvel::pm::IsWindowOfThisThread(hwndSource)) return NULLHANDLE;
  QPixmap image;
  if (pdimg != nullptr && cdimg > 0 && (pdimg->fl & DRG_ICON) && pdimg->hImage != NULLHANDLE)
    image = zarvel::pm::PointerPixmap(pdimg->hImage, 32);
  return RunDrag(hwndSource, pdinfo, image);
}

// PmWidget: user input on frames and dialogs becomes PM messages.
#include "pmwidget.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "pm_internal.h"

namespace zarvel::pm {

PmWidget::PmWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  setAutoFillBackground(true);
}

void PmWidget::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (HWND hwnd = HwndOfWidget(this)) SyncFromWidget(hwnd);
}

void PmWidget::moveEvent(QMoveEvent *event) {
  QWidget::moveEvent(event);
  if (HWND hwnd = HwndOfWidget(this)) SyncFromWidget(hwnd);
}

// The title-bar close button and Alt+F4: the client decides what happens
// (a dialog without client hears it itself).
void PmWidget::closeEvent(QCloseEvent *event) {
  event->ignore();
  HWND hwnd = HwndOfWidget(this);
  if (hwnd == NULLHANDLE) return;
  HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  WinSendMsg(client != NULLHANDLE ? client : hwnd, WM_CLOSE, nullptr, nullptr);
}

// Enter presses the default button of a dialog, Escape cancels it. Child
// dialogs (notebook pages) leave the keys to their parent.
void PmWidget::keyPressEvent(QKeyEvent *event) {
  HWND hwnd = HwndOfWidget(this);
  auto w = FindWindow(hwnd);
  bool dialog = false;
  if (w) {
    std::lock_guard lock(TableMutex());
    dialog = w->isDialog && w->parent == HWND_DESKTOP;
  }
  if (!dialog || event->modifiers() & ~(Qt::KeypadModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Escape:
      PostCommand(hwnd, DID_CANCEL, CMDSRC_OTHER, FALSE);
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (HWND button = DefaultButton(hwnd)) {
        WinSendMsg(button, BM_CLICK, MPFROMSHORT(FALSE), nullptr);
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zarvel::pm

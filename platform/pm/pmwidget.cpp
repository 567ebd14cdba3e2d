// PmWidget: user input on frames and dialogs becomes PM messages.
#include "pmwidget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>

#include <algorithm>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// A window of a class the program registered (not a frame, dialog or control).
bool IsProgramWindow(HWND hwnd, const QWidget *widget) {
  auto w = FindWindow(hwnd);
  return w && w->cls && !w->cls->control && w->widget == widget;
}

USHORT VirtualKey(int key) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<USHORT>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACKSPACE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Backtab: return VK_BACKTAB;
    case Qt::Key_Return: return VK_NEWLINE;
    case Qt::Key_Enter: return VK_ENTER;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CTRL;
    case Qt::Key_Alt: return VK_ALT;
    case Qt::Key_Escape: return VK_ESC;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PAGEUP;
    case Qt::Key_PageDown: return VK_PAGEDOWN;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// WM_CHAR for a key going down or up; true when the window took it.
bool SendChar(HWND hwnd, const QKeyEvent *event, bool up) {
  USHORT fs = KC_SCANCODE;
  Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) fs |= KC_SHIFT;
  if (mods & Qt::ControlModifier) fs |= KC_CTRL;
  if (mods & Qt::AltModifier) fs |= KC_ALT;
  if (up) fs |= KC_KEYUP;
  if (event->isAutoRepeat()) fs |= KC_PREVDOWN;
  USHORT vk = VirtualKey(event->key());
  if (vk) fs |= KC_VIRTUALKEY;
  UCHAR ch = 0;
  if ((mods & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
    ch = static_cast<UCHAR>('a' + (event->key() - Qt::Key_A));
  } else if (std::string text = QStringToText(event->text()); zarvel::dos::CutAtCharacter(text, 1) == 1) {
    // One byte: in 1208 a character of more bytes has no place in WM_CHAR.
    ch = static_cast<UCHAR>(text[0]);
  }
  if (ch) fs |= KC_CHAR;
  ULONG repeat = static_cast<ULONG>(std::clamp(event->count(), 1, 255));
  ULONG scan = event->nativeScanCode() & 0xFF;
  MPARAM mp1 = MPFROMLONG(fs | (repeat << 16) | (scan << 24));
  return WinSendMsg(hwnd, WM_CHAR, mp1, MPFROM2SHORT(ch, vk)) != nullptr;
}

}  // namespace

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
// (a dialog without client hears it itself). During a modal loop of another
// window the request is queued and waits for the loop to end.
void PmWidget::closeEvent(QCloseEvent *event) {
  event->ignore();
  HWND hwnd = HwndOfWidget(this);
  if (hwnd == NULLHANDLE || PostHeldClose(hwnd)) return;
  WinSendMsg(CloseTarget(hwnd), WM_CLOSE, nullptr, nullptr);
}

// Enter presses the default button of a dialog, Escape cancels it. Child
// dialogs (notebook pages) leave the keys to their parent.
void PmWidget::keyPressEvent(QKeyEvent *event) {
  HWND hwnd = HwndOfWidget(this);
  if (IsProgramWindow(hwnd, this)) {
    if (SendChar(hwnd, event, false))
      event->accept();
    else
      QWidget::keyPressEvent(event);
    return;
  }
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

void PmWidget::keyReleaseEvent(QKeyEvent *event) {
  HWND hwnd = HwndOfWidget(this);
  if (IsProgramWindow(hwnd, this) && SendChar(hwnd, event, true)) {
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

// A click gives a window of the program the keyboard.
void PmWidget::mousePressEvent(QMouseEvent *event) {
  if (IsProgramWindow(HwndOfWidget(this), this)) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void PmWidget::paintEvent(QPaintEvent *event) {
  HWND hwnd = HwndOfWidget(this);
  if (IsProgramWindow(hwnd, this)) PaintWindow(hwnd, this, event->rect());
}

}  // namespace zarvel::pm

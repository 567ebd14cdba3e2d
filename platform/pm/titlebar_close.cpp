// The close button of a frame's title bar (and Alt+F4): the window manager
// asks the window to close. Qt hands the request on as a close event, except
// to a window that a modal window blocks: there it drops it. Such a request
// is caught here before Qt sees it, on X as the WM_DELETE_WINDOW message of
// the window manager, and posted as WM_CLOSE; the queue holds it until the
// modal loop has ended, as it holds the close of a signal.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

xcb_atom_t InternAtom(xcb_connection_t *connection, const char *name) {
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
  xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The top-level frame whose native window has this id; 0 for none.
HWND FrameOfNativeWindow(WId id) {
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (widget->internalWinId() == id) return HwndOfWidget(widget);
  return NULLHANDLE;
}

class WindowManagerCloseFilter : public QAbstractNativeEventFilter {
 public:
  WindowManagerCloseFilter(xcb_atom_t protocols, xcb_atom_t deleteWindow)
      : protocols_(protocols), deleteWindow_(deleteWindow) {}

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
    if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
    auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    auto *cm = static_cast<const xcb_client_message_event_t *>(message);
    if (cm->format != 32 || cm->type != protocols_ || cm->data.data32[0] != deleteWindow_) return false;
    HWND frame = FrameOfNativeWindow(cm->window);
    return frame != NULLHANDLE && PostHeldClose(frame);
  }

 private:
  xcb_atom_t protocols_, deleteWindow_;
};

}  // namespace

HWND CloseTarget(HWND hwndFrame) {
  HWND client = WinWindowFromID(hwndFrame, FID_CLIENT);
  return client != NULLHANDLE ? client : hwndFrame;
}

bool PostHeldClose(HWND hwndFrame) {
  HWND target = CloseTarget(hwndFrame);
  if (!CloseIsHeld(target)) return false;
  WinPostMsg(target, WM_CLOSE, nullptr, nullptr);
  return true;
}

void InstallWindowManagerClose() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (qApp == nullptr || QGuiApplication::platformName() != "xcb") return;
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS");
  xcb_atom_t deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
  if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) return;
  qApp->installNativeEventFilter(new WindowManagerCloseFilter(protocols, deleteWindow));
}

}  // namespace zarvel::pm

// The frame window (WC_FRAME) and WinCreateStdWindow: a top-level frame
// whose title bar, system menu, border and buttons follow the FCF_ flags,
// with the client window (FID_CLIENT) filling it.
#include <utility>

#include "text_codepage.h"
#include "pm_internal.h"
#include "pmwidget.h"

namespace zarvel::pm {
namespace {

// CustomizeWindowHint switches off Qt's default decorations, so only what the FCF_ flags name is
// asked for. FCF_TITLEBAR with FCF_SYSMENU gives a title and a close button but no minimize
// button; flags of 0 give a frameless window.
Qt::WindowFlags FlagsOfFrame(ULONG flFrame, bool dialog) {
  Qt::WindowFlags flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if (flFrame & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
  if (flFrame & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (flFrame & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (flFrame & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
  if (!(flFrame & (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER)))
    flags |= Qt::FramelessWindowHint;
  return flags;
}

MainWindowHook g_mainWindowHook = nullptr;

// The hook is taken out before it runs, so it runs once for each setting, and a standard window
// made inside it does not call it again.
void RunMainWindowHook(HWND frame) {
  if (MainWindowHook hook = std::exchange(g_mainWindowHook, nullptr)) hook(frame);
}

// Answers TRUE, which stops the creation, when the window is unknown. Without frame data the flags
// count as 0. Only a frame on the desktop gets window flags, title and icon.
MRESULT FRAME_Create(HWND hwnd, const FRAMECDATA *fcd) {
  auto w = FindWindow(hwnd);
  if (!w) return ToMr(TRUE);
  ULONG flFrame = fcd ? fcd->flCreateFlags : 0;
  bool topLevel;
  {
    std::lock_guard lock(TableMutex());
    w->isFrame = true;
    w->flFrame = flFrame;
    topLevel = w->parent == HWND_DESKTOP;
  }
  QWidget *widget = w->widget;
  if (widget && topLevel) {
    widget->setWindowFlags(FlagsOfFrame(flFrame, false));
    widget->setWindowTitle(TextToQString(StoredText(hwnd)));
    if (fcd && fcd->idResources != 0)
      if (HPOINTER icon = PointerFromResource(fcd->idResources)) widget->setWindowIcon(PointerIcon(icon));
  }
  return nullptr;
}

MRESULT EXPENTRY FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      // The frame data given to WinCreateWindow arrives in mp1.
      return FRAME_Create(hwnd, static_cast<const FRAMECDATA *>(mp1));
    default:
      return FrameDefault(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateFrameWidget(HWND /*hwnd*/, ULONG /*flStyle*/, QWidget *parent) {
  return new PmWidget(parent, parent ? Qt::Widget : Qt::Window);
}

}  // namespace

void SetMainWindowHook(MainWindowHook hook) { g_mainWindowHook = hook; }

// WinDefDlgProc ends here too, so a change to this default reaches dialogs as well as plain
// frames.
MRESULT FrameDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void FRAME_Register() { RegisterSystemClass(WC_FRAME, FrameWndProc, CreateFrameWidget); }

// Frames made by WinLoadDlg become dialogs: Qt's dialog window kind.
void MakeDialogFrame(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return;
  ULONG flFrame;
  bool topLevel;
  {
    std::lock_guard lock(TableMutex());
    w->isDialog = true;
    // FRAME_Create stored these flags; they are worked out anew with the dialog kind in place of
    // the plain window.
    flFrame = w->flFrame;
    topLevel = w->parent == HWND_DESKTOP;
  }
  // Qt hides a visible window whose flags change, so this belongs before the showing, where
  // LoadDialog calls it.
  if (QWidget *widget = w->widget; widget && topLevel) widget->setWindowFlags(FlagsOfFrame(flFrame, true));
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

// Makes the frame, then the client, then sets the size, and shows the frame last. If either window
// fails, the result is NULLHANDLE and *phwndClient stays NULLHANDLE.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                        PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient, HMODULE hmod,
                        ULONG idResources, PHWND phwndClient) {
  if (phwndClient) *phwndClient = NULLHANDLE;
  FRAMECDATA fcd{};
  fcd.cb = sizeof fcd;
  fcd.flCreateFlags = pflCreateFlags ? *pflCreateFlags : 0;
  fcd.hmodResources = static_cast<USHORT>(hmod);
  fcd.idResources = static_cast<USHORT>(idResources);
  HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, 0, 0, 0, 0,
                               NULLHANDLE, HWND_TOP, idResources, &fcd, nullptr);
  if (frame == NULLHANDLE) return NULLHANDLE;
  // A frame without a client class is allowed; it gets no FID_CLIENT child and does not run the
  // main window hook.
  if (pszClientClass != nullptr && *pszClientClass != '\0') {
    HWND client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0,
                                  frame, HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
    if (client == NULLHANDLE) {
      // A frame without the client it was asked for is of no use, and the caller gets no handle to
      // destroy it with.
      WinDestroyWindow(frame);
      return NULLHANDLE;
    }
    if (phwndClient) *phwndClient = client;
  }
  if (fcd.flCreateFlags & FCF_SHELLPOSITION) {
    LONG cx, cy;
    ScreenSize(cx, cy);
    // Centred at 640 by 480: a screen of 1920 by 1080 gives the place 640, 300.
    WinSetWindowPos(frame, HWND_TOP, (cx - 640) / 2, (cy - 480) / 2, 640, 480, SWP_MOVE | SWP_SIZE);
  }
  if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
  // Comes last, so the hook meets a frame that has its client, its place and its visibility.
  if (hwndParent == HWND_DESKTOP && pszClientClass != nullptr && *pszClientClass != '\0') RunMainWindowHook(frame);
  return frame;
}

// What the parts of the PM layer share among themselves: the window record
// and its table, window classes, message queues, the Qt thread and the
// helpers that run a call on a window's own thread. Never seen by the program;
// what the other libraries of the platform use of it is in pm_bridge.h.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pm.h"
#include "resource.h"
#include "pm_bridge.h"

namespace zarvel::pm {

// ---- window classes ---------------------------------------------------------
// Builds the Qt widget of a new window of a class; null means a plain PmWidget.
using WidgetFactory = QWidget *(*)(HWND hwnd, ULONG flStyle, QWidget *parent);

struct WindowClass {
  std::string name;
  PFNWP pfnwp = nullptr;
  ULONG flStyle = 0;
  ULONG cbWindowData = 0;
  WidgetFactory createWidget = nullptr;
  bool control = false;  // a predefined control: has window words for QWL_USER
};

std::shared_ptr<WindowClass> FindClass(PCSZ pszName);
// The controls of this layer call this at start-up for their "#n" class.
void RegisterSystemClass(PCSZ pszName, PFNWP pfnwp, WidgetFactory factory, ULONG flStyle = 0);
void RegisterSystemClasses();  // once, from WinInitialize

// Registration functions of the predefined classes, one per control file.
void FRAME_Register();
void STATIC_Register();
void BUTTON_Register();
void ENTRYFIELD_Register();
void LISTBOX_Register();
void COMBOBOX_Register();
void SPINBUTTON_Register();
void CONTAINER_Register();
void NOTEBOOK_Register();

// ---- message queues -----------------------------------------------------------
struct MsgQueue;

// A message sent from another thread, waiting for its answer. `call`, when
// set, replaces the window procedure: it carries an API call that must run
// on the window's own thread.
struct SentMsg {
  HWND hwnd = NULLHANDLE;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  std::function<MRESULT()> call;
  std::shared_ptr<MsgQueue> sender;
  MRESULT result = nullptr;  // under sender->mutex
  bool done = false;         // under sender->mutex
};

struct MsgQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<QMSG> posted;
  std::deque<std::shared_ptr<SentMsg>> sent;
  bool alive = true;  // under mutex
  bool registered = false;
  bool gui = false;
  std::thread::id thread;
  HMQ hmq = NULLHANDLE;
};

std::shared_ptr<MsgQueue> CurrentQueue();       // null when the thread has none
std::shared_ptr<MsgQueue> GuiQueue();           // the Qt thread's queue, or null
bool ServeOneSent(MsgQueue &q);                 // true when one was served
void ServeAllSent(MsgQueue &q);
// Wakes a thread that waits for messages (the Qt thread through its loop).
void WakeQueue(MsgQueue &q);
// Dispatches the first posted message other than WM_QUIT; false when none.
bool DispatchOnePosted(MsgQueue &q);
// True while a modal loop runs on this thread and hwnd lies outside its
// window: a WM_CLOSE for hwnd then waits in the queue until the loop has
// ended, since the dialog may still use what the close would free.
bool CloseIsHeld(HWND hwnd);

// ---- the Qt thread -------------------------------------------------------------
void EnsureApplication();  // creates the QApplication on the first call
// From the Qt thread's first queue on, SIGTERM, SIGINT and SIGHUP post
// WM_CLOSE to the main window's client.
void InstallShutdownSignals();
// True while a signal's close request waits for a tool run to end.
bool CloseRequestHeld();
// The main window: the first top-level frame that has a task-list entry.
HWND ProgramMainFrame();
// On X, the loss of the display closes the main window as SIGHUP does,
// then ends the process.
void InstallDisplayLostClose();
// Where a close request to a frame goes: its client, or the frame itself
// when it has none (a dialog).
HWND CloseTarget(HWND hwndFrame);
// A close request to a frame outside the running modal loop: posted as
// WM_CLOSE, held in the queue until the loop has ended. False when no modal
// loop holds it (the caller delivers it at once).
bool PostHeldClose(HWND hwndFrame);
// On X, the close request of the window manager to a frame that a modal
// window blocks (which Qt would drop) becomes such a held close.
void InstallWindowManagerClose();

// Appends a window text to the file ZARVEL_PM_TRACE names, when set (read at
// the first text).
void TraceWindowText(HWND hwnd, const std::string &text);
ULONG AlarmCount();  // WinAlarm calls so far
ULONG MessageTime();

// ---- windows -------------------------------------------------------------------
struct Window {
  HWND hwnd = NULLHANDLE;
  std::shared_ptr<WindowClass> cls;
  std::shared_ptr<MsgQueue> queue;  // the thread that owns the window; fixed

  // Guarded by TableMutex():
  PFNWP pfnwp = nullptr;
  ULONG flStyle = 0;
  USHORT id = 0;
  HWND parent = NULLHANDLE;  // HWND_DESKTOP, HWND_OBJECT or a window
  HWND owner = NULLHANDLE;
  std::vector<HWND> children;  // z-order, topmost first
  std::string text;            // the process code page
  LONG x = 0, y = 0, cx = 0, cy = 0;  // PM coordinates in the parent
  std::vector<uint8_t> words;
  std::string font;  // PP_FONTNAMESIZE; empty: inherited
  bool hasForeground = false, hasBackground = false;
  ULONG rgbForeground = 0, rgbBackground = 0;
  ULONG flFrame = 0;  // FCF_* of a frame
  bool isFrame = false;
  bool isDialog = false;
  bool dismissed = false;
  ULONG dlgResult = 0;
  bool destroying = false;

  // Owner thread only:
  QPointer<QWidget> widget;
};

std::mutex &TableMutex();
std::shared_ptr<Window> FindWindow(HWND hwnd);
std::shared_ptr<Window> FindWindowLocked(HWND hwnd);  // under TableMutex
HWND AddWindow(const std::shared_ptr<Window> &w);
void RemoveWindow(HWND hwnd);
std::vector<std::shared_ptr<Window>> AllWindows();
// Top-level windows (parent HWND_DESKTOP) and object windows, topmost first.
std::vector<HWND> &DesktopChildren();  // under TableMutex
std::vector<HWND> &ObjectChildren();   // under TableMutex
std::vector<HWND> *ChildListLocked(HWND parent);  // under TableMutex

bool IsOwnerThread(const Window &w);
// Runs call on the queue's thread and returns its result; 0 when that
// thread's queue is gone.
MRESULT CallOnQueue(const std::shared_ptr<MsgQueue> &q, std::function<MRESULT()> call);
// Runs call on the window's thread (directly when that is this one) and
// returns its result; 0 when that thread's queue is gone.
MRESULT CallOnOwner(const std::shared_ptr<Window> &w, std::function<MRESULT()> call);

template <class T>
MRESULT ToMr(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<MRESULT>(v);
  else
    return reinterpret_cast<MRESULT>(static_cast<uintptr_t>(static_cast<intptr_t>(v)));
}
template <class T>
T FromMr(MRESULT mr) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(mr);
  else
    return static_cast<T>(reinterpret_cast<uintptr_t>(mr));
}

// Used at the top of an API function that needs the window's own thread:
// from another thread the same call is made there and its result returned.
#define PM_ON_OWNER_THREAD(w, RetType, call)                                         \
  do {                                                                               \
    if (!::zarvel::pm::IsOwnerThread(*(w)))                                          \
      return ::zarvel::pm::FromMr<RetType>(::zarvel::pm::CallOnOwner(                \
          (w), [&]() -> MRESULT { return ::zarvel::pm::ToMr<RetType>(call); }));     \
  } while (0)

MRESULT CallWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
int ProcedureDepth();  // window procedures running on this thread

void SetWidgetHwnd(QWidget *widget, HWND hwnd);

// Widgets of destroyed windows wait here until no window procedure runs.
void BuryWidget(QWidget *widget);
void FlushGraveyard();

// Messages to a control's owner.
MRESULT NotifyOwner(HWND hwndControl, USHORT usCode, MPARAM mp2);
BOOL PostCommand(HWND hwndTo, USHORT cmd, USHORT source, BOOL fPointer);

// ---- texts -----------------------------------------------------------------------
// The defaults of WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS on the stored text.
MRESULT StoreWindowParams(HWND hwnd, PWNDPARAMS p);
// The answer copies at most cchText - 1 bytes, never ending inside a character.
MRESULT AnswerWindowParams(const std::string &text, PWNDPARAMS p);
std::string StoredText(HWND hwnd);
std::string CopyText(PCSZ psz);  // "" for null
// "~Ok" -> "&Ok" (and "&" -> "&&") for Qt's mnemonics.
QString MnemonicText(const std::string &text);

// ---- positions ---------------------------------------------------------------------
// Places the widget where the window's PM rectangle says.
void ApplyGeometry(HWND hwnd);
// Called when a window's size changed by any road: lays out its children and
// sends WM_SIZE.
void SizeChanged(HWND hwnd, LONG cxOld, LONG cyOld);
// Sets the PM rectangle of a top-level window from where Qt has put it.
void SyncFromWidget(HWND hwnd);

// ---- painting ------------------------------------------------------------------------
// WM_PAINT to a window of the program's classes, from its widget's paint event.
void PaintWindow(HWND hwnd, QWidget *widget, const QRect &rect);

// ---- presentation parameters ----------------------------------------------------------
QFont FontFromName(const std::string &fontNameSize);
LONG AverageCharWidth(const QFont &font);  // FONTMETRICS.lAveCharWidth
std::string EffectiveFontName(HWND hwnd);
QFont EffectiveFont(HWND hwnd);
void ApplyPresParams(HWND hwnd);  // font and colours onto the widget
extern const char *const kDefaultFont;

// ---- dialogs -----------------------------------------------------------------------
// Pixels of dialog units in the given font.
void DialogUnitSize(const QFont &font, LONG &cxUnit4, LONG &cyUnit8);
LONG DluToPixelsX(const QFont &font, LONG dlu);
LONG DluToPixelsY(const QFont &font, LONG dlu);
MRESULT FrameDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void MakeDialogFrame(HWND hwnd);
HWND DefaultButton(HWND hwndDlg);

// ---- resources ----------------------------------------------------------------------
// The program's dialog template with its texts in the process code page;
// null when there is no such resource.
const PMDIALOGTEMPLATE *LoadedDialogTemplate(ULONG id);

// ---- pointers and icons --------------------------------------------------------------
HPOINTER PointerFromResource(ULONG id);
QIcon PointerIcon(HPOINTER hptr);

}  // namespace zarvel::pm

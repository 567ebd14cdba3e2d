// Window bookkeeping: creation and destruction, parents, owners, ids,
// z-order, window words, styles, subclassing, and the widget of a window.
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "text_codepage.h"
#include "pm_internal.h"
#include "pmwidget.h"

namespace zarvel::pm {
namespace {

// Keeps the window records and the Qt widgets that show them in step. Creation checks the handles,
// moves to the owning thread, links a new record into its parent's child list, makes the widget
// and only then sends WM_CREATE and WM_SIZE. Destruction marks a record first, takes the children
// before the window itself, and buries widgets that may still be in use. Child lists and window
// words are reached under TableMutex, which is released before a window procedure is called. A
// widget carries its handle as a property and the record points back at the widget.
constexpr const char *kHwndProperty = "zarvelHwnd";

// Allocated once and never freed, so it outlasts the destruction of statics at exit. A QPointer
// turns null if Qt deletes the widget first, for instance along with its parent.
std::vector<QPointer<QWidget>> &Graveyard() {
  static auto *graves = new std::vector<QPointer<QWidget>>;
  return *graves;
}

// Under TableMutex: puts hwnd into its parent's child list where
// hwndInsertBehind says (topmost first).
void LinkChildLocked(HWND parent, HWND hwnd, HWND hwndInsertBehind) {
  auto *list = ChildListLocked(parent);
  if (!list) return;
  if (hwndInsertBehind == HWND_BOTTOM) {
    list->push_back(hwnd);
    return;
  }
  // With the list {5, 7}, putting 9 behind 5 gives {5, 9, 7}. HWND_TOP, or a handle that is not in
  // the list, puts it in front: {9, 5, 7}.
  auto it = std::find(list->begin(), list->end(), hwndInsertBehind);
  if (hwndInsertBehind != HWND_TOP && it != list->end())
    list->insert(it + 1, hwnd);
  else
    list->insert(list->begin(), hwnd);
}

void UnlinkChildLocked(HWND parent, HWND hwnd) {
  auto *list = ChildListLocked(parent);
  if (list) list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
}

// Children first, then the window itself hears WM_DESTROY and its handle
// goes. Widgets inside rootWidget go with it; others are buried alone.
void DestroyTree(const std::shared_ptr<Window> &w, QWidget *rootWidget) {
  std::vector<HWND> children;
  {
    std::lock_guard lock(TableMutex());
    // A copy is walked because each nested DestroyTree unlinks its window from this very list, and
    // because the lock cannot be held while window procedures run.
    children = w->children;
  }
  for (HWND child : children) {
    auto cw = FindWindow(child);
    // The WM_DESTROY handler of an earlier sibling may already have destroyed this one.
    if (!cw) continue;
    {
      std::lock_guard lock(TableMutex());
      // Testing and setting the flag under one lock lets only one caller destroy a window; a child
      // already marked is left to whoever marked it.
      if (cw->destroying) continue;
      cw->destroying = true;
    }
    DestroyTree(cw, rootWidget);
  }
  // The procedure can still use its handle, widget and parent here, but its children are already
  // gone.
  CallWindowProc(w->hwnd, WM_DESTROY, nullptr, nullptr);
  {
    std::lock_guard lock(TableMutex());
    UnlinkChildLocked(w->parent, w->hwnd);
  }
  if (QWidget *widget = w->widget) {
    SetWidgetHwnd(widget, NULLHANDLE);
    // Qt deletes descendants of the root widget together with it, and WinDestroyWindow buries the
    // root itself. With no root widget, as for an object window, each widget found is buried here.
    if (widget != rootWidget && !(rootWidget && rootWidget->isAncestorOf(widget))) {
      widget->hide();
      BuryWidget(widget);
    }
  }
  RemoveWindow(w->hwnd);
}

Qt::WindowFlags TopLevelFlags() { return Qt::Window | Qt::FramelessWindowHint; }

// The record of a window WinCreateWindow makes, before it has a handle.
std::shared_ptr<Window> NewWindowRecord(const CREATESTRUCT &cs, const std::shared_ptr<WindowClass> &cls,
                                        const std::shared_ptr<MsgQueue> &home) {
  auto w = std::make_shared<Window>();
  w->cls = cls;
  w->queue = home;
  w->pfnwp = cls->pfnwp;
  w->flStyle = cs.flStyle;
  // Ids keep 16 bits: 0x10005 is stored as 5, and WinWindowFromID cuts its argument the same way.
  w->id = static_cast<USHORT>(cs.id);
  w->parent = cs.hwndParent;
  w->owner = cs.hwndOwner;
  w->text = CopyText(cs.pszText);
  w->x = cs.x;
  w->y = cs.y;
  w->cx = std::max<LONG>(cs.cx, 0);
  w->cy = std::max<LONG>(cs.cy, 0);
  // A control gets room for at least one pointer even if its class asks for less; the larger of
  // the two sizes counts, not their sum. The words start as zero.
  w->words.assign(std::max<ULONG>(cls->cbWindowData, cls->control ? sizeof(void *) : 0), 0);
  return w;
}

// A new widget goes where hwndInsertBehind says among its siblings.
void StackNewWidget(QWidget *widget, QWidget *parentWidget, HWND hwndInsertBehind) {
  // Follows the same choices as LinkChildLocked, so that Qt's stacking agrees with the child list.
  // A handle whose widget is not a sibling falls through to the top.
  if (hwndInsertBehind == HWND_BOTTOM) {
    widget->lower();
  } else if (QWidget *sibling = WidgetOf(hwndInsertBehind); sibling && sibling->parentWidget() == parentWidget) {
    widget->stackUnder(sibling);
  } else {
    widget->raise();
  }
}

// The widget of a new window that is no object window: the class's own or a
// plain one, a top-level window when there is no parent widget, hidden until
// the window is shown.
void CreateWidget(Window &w, HWND hwnd, const CREATESTRUCT &cs, QWidget *parentWidget) {
  const WindowClass &cls = *w.cls;
  QWidget *widget = cls.createWidget ? cls.createWidget(hwnd, cs.flStyle, parentWidget) : nullptr;
  if (widget == nullptr) widget = new PmWidget(parentWidget, parentWidget ? Qt::Widget : TopLevelFlags());
  if (parentWidget == nullptr && !widget->isWindow()) widget->setWindowFlags(TopLevelFlags());
  // Both links, widget to handle and record to widget, must exist before ApplyPresParams and
  // ApplyGeometry, which are given only the handle.
  SetWidgetHwnd(widget, hwnd);
  w.widget = widget;
  if (parentWidget == nullptr) widget->setWindowTitle(TextToQString(w.text));
  if (parentWidget) StackNewWidget(widget, parentWidget, cs.hwndInsertBehind);
  widget->setEnabled((cs.flStyle & WS_DISABLED) == 0);
  // An explicit hide keeps Qt from showing a child together with its parent; SizeAndShowCreated
  // shows it later if the style still asks for it.
  widget->setVisible(false);
  ApplyPresParams(hwnd);
  ApplyGeometry(hwnd);
}

// After WM_CREATE the window hears its size and shows if WS_VISIBLE says so;
// NULLHANDLE when it went meanwhile.
HWND SizeAndShowCreated(HWND hwnd) {
  auto alive = FindWindow(hwnd);
  if (!alive) return NULLHANDLE;
  // What WM_CREATE left of the size and the style.
  LONG ncx, ncy;
  ULONG style;
  {
    std::lock_guard lock(TableMutex());
    std::tie(ncx, ncy, style) = std::tuple(alive->cx, alive->cy, alive->flStyle);
  }
  // A window of 0 by 0 hears no WM_SIZE, while one of 0 by 20 does.
  if (ncx != 0 || ncy != 0) WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(ncx, ncy));
  if (QWidget *widget = alive->widget; widget && (style & WS_VISIBLE)) widget->show();
  // Looked up again because the WM_SIZE handler may have destroyed the window.
  return FindWindow(hwnd) ? hwnd : NULLHANDLE;
}

}  // namespace

HWND HwndOfWidget(const QWidget *widget) {
  // Climbs to the nearest widget with a handle, so an inner part, such as the entry field of a
  // spin box, answers with its control's window.
  for (; widget != nullptr; widget = widget->parentWidget()) {
    QVariant v = widget->property(kHwndProperty);
    // A stored zero is a valid property and ends the climb. The parts of a destroyed window
    // therefore give NULLHANDLE and not the handle of the window around it.
    if (v.isValid()) return v.toUInt();
  }
  return NULLHANDLE;
}

QWidget *WidgetOf(HWND hwnd) {
  auto w = FindWindow(hwnd);
  // Another thread gets nullptr even for a living window, since widgets may be touched only on the
  // thread that owns them.
  return w && IsOwnerThread(*w) ? w->widget.data() : nullptr;
}

bool IsWindowOfThisThread(HWND hwnd) {
  auto w = FindWindow(hwnd);
  return w && IsOwnerThread(*w);
}

bool IsControlWindow(HWND hwnd) {
  auto w = FindWindow(hwnd);
  return w && w->cls && w->cls->control;
}

void SetWidgetHwnd(QWidget *widget, HWND hwnd) { widget->setProperty(kHwndProperty, QVariant::fromValue<uint>(hwnd)); }

void BuryWidget(QWidget *widget) {
  // Inside a window procedure, code further up the stack may still be using the widget, so it is
  // only set aside until FlushGraveyard.
  if (ProcedureDepth() == 0) {
    delete widget;
    return;
  }
  Graveyard().push_back(widget);
}

void FlushGraveyard() {
  // The list is emptied before anything is deleted: a destructor that buries another widget then
  // adds to the fresh list, not to the one being walked.
  auto graves = std::move(Graveyard());
  Graveyard().clear();
  for (auto &widget : graves) delete widget.data();
}

std::string CopyText(PCSZ psz) { return psz ? std::string(psz) : std::string(); }

}  // namespace zarvel::pm

using namespace zarvel::pm;

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                     LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                     ULONG id, PVOID pCtlData, PVOID pPresParams) {
  if (!HaveGui()) return NULLHANDLE;
  if (hwndParent == NULLHANDLE) hwndParent = HWND_DESKTOP;
  auto cls = FindClass(pszClass);
  if (!cls) return NULLHANDLE;
  std::shared_ptr<Window> parent;
  if (hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT) {
    parent = FindWindow(hwndParent);
    if (!parent) return NULLHANDLE;
  }
  // The desktop and the object window count as no owner.
  if (hwndOwner == HWND_DESKTOP || hwndOwner == HWND_OBJECT) hwndOwner = NULLHANDLE;
  if (hwndOwner != NULLHANDLE && !FindWindow(hwndOwner)) return NULLHANDLE;
  const bool object = hwndParent == HWND_OBJECT;

  // A window is created on the thread that owns it: the parent's, or for
  // windows with a widget the Qt thread.
  std::shared_ptr<MsgQueue> home = parent ? parent->queue : object ? CurrentQueue() : GuiQueue();
  // An object window created on a thread without a message queue fails here.
  if (!home) return NULLHANDLE;
  if (home->thread != std::this_thread::get_id()) {
    // The owning thread runs the whole function again, checks included, and finds itself at home.
    // The lambda borrows this call's arguments, which works because CallOnQueue hands back the
    // result before they go.
    return FromMr<HWND>(CallOnQueue(home, [&]() -> MRESULT {
      return ToMr(WinCreateWindow(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner,
                                  hwndInsertBehind, id, pCtlData, pPresParams));
    }));
  }

  // Filled by position, in the reverse order of this function's parameters: cy before cx and y
  // before x. A swap of these would compile without complaint.
  CREATESTRUCT cs{pPresParams, pCtlData, id, hwndInsertBehind, hwndOwner, cy, cx, y, x, flStyle,
                  pszName, pszClass, hwndParent};
  auto w = NewWindowRecord(cs, cls, home);
  HWND hwnd = AddWindow(w);
  if (hwnd == NULLHANDLE) return NULLHANDLE;
  {
    std::lock_guard lock(TableMutex());
    LinkChildLocked(hwndParent, hwnd, hwndInsertBehind);
  }
  if (!object) CreateWidget(*w, hwnd, cs, parent ? parent->widget.data() : nullptr);

  // Any answer other than null refuses the window. Destroying it the normal way undoes the link,
  // the widget and the handle, and the procedure hears WM_DESTROY.
  if (CallWindowProc(hwnd, WM_CREATE, pCtlData, &cs) != nullptr) {
    WinDestroyWindow(hwnd);
    return NULLHANDLE;
  }
  return SizeAndShowCreated(hwnd);
}

BOOL WinDestroyWindow(HWND hwnd) {
  auto w = FindWindow(hwnd);
  if (!w) return FALSE;
  PM_ON_OWNER_THREAD(w, BOOL, WinDestroyWindow(hwnd));
  {
    std::lock_guard lock(TableMutex());
    // A second call during destruction, for instance from the WM_DESTROY handler, reports success
    // and does nothing more.
    if (w->destroying) return TRUE;
    w->destroying = true;
  }
  QWidget *root = w->widget;
  // Hiding the root first makes the whole tree vanish at once, not child by child.
  if (root) root->hide();
  DestroyTree(w, root);
  if (root) BuryWidget(root);
  return TRUE;
}

BOOL WinIsWindow(HAB /*hab*/, HWND hwnd) { return FindWindow(hwnd) ? TRUE : FALSE; }

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  std::lock_guard lock(TableMutex());
  auto *list = ChildListLocked(hwndParent);
  if (!list) return NULLHANDLE;
  for (HWND child : *list) {
    auto w = FindWindowLocked(child);
    // When ids repeat, the topmost child wins, as the list starts at the top. A child being
    // destroyed is passed over although its handle still exists.
    if (w && w->id == static_cast<USHORT>(id) && !w->destroying) return child;
  }
  return NULLHANDLE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  std::lock_guard lock(TableMutex());
  if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) {
    auto *list = ChildListLocked(hwnd);
    if (cmd == QW_TOP) return list->empty() ? NULLHANDLE : list->front();
    if (cmd == QW_BOTTOM) return list->empty() ? NULLHANDLE : list->back();
    return NULLHANDLE;
  }
  auto w = FindWindowLocked(hwnd);
  if (!w) return NULLHANDLE;
  switch (cmd) {
    case QW_PARENT:
      return w->parent;
    case QW_OWNER:
    case QW_FRAMEOWNER:
      return w->owner;
    case QW_TOP:
      return w->children.empty() ? NULLHANDLE : w->children.front();
    case QW_BOTTOM:
      return w->children.empty() ? NULLHANDLE : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
      auto *siblings = ChildListLocked(w->parent);
      if (!siblings) return NULLHANDLE;
      auto it = std::find(siblings->begin(), siblings->end(), hwnd);
      if (it == siblings->end()) return NULLHANDLE;
      // Next means one place further down: in {5, 9, 7} the next of 9 is 7, and 5 has no previous.
      if (cmd == QW_NEXT) return it + 1 == siblings->end() ? NULLHANDLE : *(it + 1);
      return it == siblings->begin() ? NULLHANDLE : *(it - 1);
    }
    default:
      return NULLHANDLE;
  }
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  if (!w) return 0;
  if (index == QWS_ID) return w->id;
  // With 4 bytes of words, index 2 is the last that fits a USHORT. The sign is tested first
  // because the cast would turn a negative index into a huge one.
  if (index < 0 || static_cast<size_t>(index) + sizeof(USHORT) > w->words.size()) return 0;
  USHORT v;
  // Copied bytewise, since an index need not be aligned for the type.
  std::memcpy(&v, w->words.data() + index, sizeof v);
  return v;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->flStyle;
  if (index < 0 || static_cast<size_t>(index) + sizeof(ULONG) > w->words.size()) return 0;
  ULONG v;
  std::memcpy(&v, w->words.data() + index, sizeof v);
  return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  ULONG changed = 0;
  {
    std::lock_guard lock(TableMutex());
    auto w = FindWindowLocked(hwnd);
    if (!w) return FALSE;
    if (index == QWL_STYLE) {
      changed = (w->flStyle ^ ul) & (WS_VISIBLE | WS_DISABLED);
      // The visible and disabled bits keep their old values here, and the other bits are replaced
      // at once. The XOR above notes which of the two differ, and the calls after the lock is
      // released bring those about.
      w->flStyle = (w->flStyle & (WS_VISIBLE | WS_DISABLED)) | (ul & ~(WS_VISIBLE | WS_DISABLED));
    } else {
      if (index < 0 || static_cast<size_t>(index) + sizeof(ULONG) > w->words.size()) return FALSE;
      std::memcpy(w->words.data() + index, &ul, sizeof ul);
      return TRUE;
    }
  }
  // Visibility and enabling go through their own calls so the widget follows.
  if (changed & WS_VISIBLE) WinShowWindow(hwnd, (ul & WS_VISIBLE) ? TRUE : FALSE);
  if (changed & WS_DISABLED) WinEnableWindow(hwnd, (ul & WS_DISABLED) ? FALSE : TRUE);
  return TRUE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  if (!w) return nullptr;
  if (index == QWP_PFNWP) return reinterpret_cast<PVOID>(w->pfnwp);
  if (index < 0 || static_cast<size_t>(index) + sizeof(PVOID) > w->words.size()) return nullptr;
  PVOID p;
  std::memcpy(&p, w->words.data() + index, sizeof p);
  return p;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  if (index == QWP_PFNWP) {
    w->pfnwp = reinterpret_cast<PFNWP>(p);
    return TRUE;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(PVOID) > w->words.size()) return FALSE;
  std::memcpy(w->words.data() + index, &p, sizeof p);
  return TRUE;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  std::lock_guard lock(TableMutex());
  auto w = FindWindowLocked(hwnd);
  // Null means that nothing was replaced. Otherwise the caller gets the old procedure and must
  // keep it to pass messages on.
  if (!w || pfnwp == nullptr) return nullptr;
  PFNWP old = w->pfnwp;
  w->pfnwp = pfnwp;
  return old;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM /*mp2*/) {
  switch (msg) {
    case WM_CLOSE:
      // Closing by default ends the message loop through WM_QUIT; the window is not destroyed
      // here.
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      return nullptr;
    case WM_SETWINDOWPARAMS:
      return StoreWindowParams(hwnd, static_cast<PWNDPARAMS>(mp1));
    case WM_QUERYWINDOWPARAMS:
      return AnswerWindowParams(StoredText(hwnd), static_cast<PWNDPARAMS>(mp1));
    default:
      // For WM_CREATE this null lets WinCreateWindow go on.
      return nullptr;
  }
}

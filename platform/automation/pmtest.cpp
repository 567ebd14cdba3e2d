// The automation interface: QTest input on the widgets of PM windows. Mouse
// input goes through the top-level window, as the window system delivers it,
// so that it reaches whatever widget lies under the point.
#define QTEST_QPA_MOUSE_HANDLING
#include "pmtest.h"
#include "pmtest_keys.h"
#include "pmtest_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "pm/text_codepage.h"
#include "pm/pm_internal.h"

using namespace zarvel::pm;

namespace {

QWidget *Widget(HWND hwnd) { return WidgetOf(hwnd); }

// A combo box is driven through its own list and entry field.
HWND ListPart(HWND hwnd) {
  // A window without such a child stands for itself, so the callers serve plain list boxes and
  // combo boxes alike.
  HWND list = WinWindowFromID(hwnd, CBID_LIST);
  return list ? list : hwnd;
}
HWND EntryPart(HWND hwnd) {
  HWND entry = WinWindowFromID(hwnd, CBID_EDIT);
  return entry ? entry : hwnd;
}

bool ClickItem(HWND hwndList, LONG index, bool twice) {
  auto *list = dynamic_cast<QListWidget *>(Widget(ListPart(hwndList)));
  if (!list || index < 0 || index >= list->count() || !list->isVisible()) return false;
  QListWidgetItem *item = list->item(static_cast<int>(index));
  // Scrolling comes first, because visualItemRect depends on the scroll position; the rectangle is
  // in the viewport's coordinates, hence the click on the viewport.
  list->scrollToItem(item);
  QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  if (twice) QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  PmtProcessMessages();
  return true;
}

// Qt gives no input, the close included, to a window that a modal window
// blocks: every window but the modal one and those inside it.
bool BlockedByModal(const QWidget *w) {
  QWidget *modal = QApplication::activeModalWidget();
  return modal != nullptr && modal != w && !modal->isAncestorOf(w);
}

// What a window manager does on a click on the close button: it sends the
// window the WM_DELETE_WINDOW message of the WM_PROTOCOLS it announced.
bool SendDeleteWindow(WId window) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    // Even a connection in error has to be disconnected, to free what xcb_connect allocated.
    xcb_disconnect(c);
    return false;
  }
  auto atom = [c](const char *name) -> xcb_atom_t {
    // The reply is allocated by xcb and freed here; a failed request gives a null reply and so
    // XCB_ATOM_NONE.
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  // Format 32 has the data read as 32-bit words: the first names the protocol, the second is the
  // time stamp.
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window.
  // The call only queues the request; waiting for the reply below also flushes it out.
  xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
  // A round trip: the server has passed the message on when it answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return true;
}

}  // namespace

void PmtProcessMessages() {
  auto q = CurrentQueue();
  // Each round serves Qt's events, then at most one sent and one posted message, and the loop ends
  // once neither was there. The limit of 1000 rounds keeps messages that post new ones from
  // holding the caller for ever. A thread without a queue gets a single round of Qt events.
  for (int round = 0; round < 1000; round++) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    bool busy = false;
    if (q) {
      busy = ServeOneSent(*q);
      // The call stands left of the || so that a posted message is dispatched even when a sent one
      // was just served.
      busy = DispatchOnePosted(*q) || busy;
    }
    if (!busy) break;
  }
  // Skipped when called from inside a window procedure; a later call at depth zero does it.
  if (ProcedureDepth() == 0) FlushGraveyard();
}

bool PmtWaitUntil(const std::function<bool()> &done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so one that comes true during the last sleep still
  // counts. It runs on the calling thread, between rounds of messages, and the short sleep gives
  // other threads time to work.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    PmtProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool PmtClick(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  if (!w || !w->isVisible()) return false;
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  PmtProcessMessages();
  return true;
}

bool PmtToggleCheck(HWND hwndCheckBox) {
  auto *box = dynamic_cast<QCheckBox *>(Widget(hwndCheckBox));
  if (!box || !box->isVisible()) return false;
  QStyleOptionButton opt;
  opt.initFrom(box);
  // Qt's check box answers clicks on its indicator and label only, so the centre of a wide box
  // with a short label could miss.
  QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
  PmtProcessMessages();
  return true;
}

bool PmtSelectItem(HWND hwndList, LONG index) { return ClickItem(hwndList, index, false); }

bool PmtDoubleClickItem(HWND hwndList, LONG index) { return ClickItem(hwndList, index, true); }

bool PmtType(HWND hwnd, const char *pszText, bool replace) {
  QWidget *w = Widget(EntryPart(hwnd));
  if (!w || !w->isVisible() || pszText == nullptr) return false;
  w->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
  // Replacing takes all of the old text away first: an empty text empties.
  if (replace) {
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
  }
  // The bytes are converted by TextToQString, unlike in PmtTypeUtf8, which takes UTF-8. Without
  // replace the keys go in where the cursor stands.
  PmtTypeKeys(w, TextToQString(pszText, std::strlen(pszText)));
  PmtProcessMessages();
  return true;
}

// The line edit that takes keys inside hwnd: the focused one (an in-place
// edit of a container), else the entry part of hwnd itself.
static QLineEdit *TypingTarget(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  if (!w) return nullptr;
  auto *focused = dynamic_cast<QLineEdit *>(QApplication::focusWidget());
  // An edit inside hwnd that already has the focus wins and keeps its cursor and selection; only
  // the fallback below moves the focus.
  if (focused && w->isAncestorOf(focused)) return focused;
  auto *entry = dynamic_cast<QLineEdit *>(Widget(EntryPart(hwnd)));
  if (!entry) {
    // A spin box is no line edit itself; its edit is a child widget of Qt's without being the
    // entry part looked up above.
    auto *spin = dynamic_cast<QSpinBox *>(w);
    entry = spin ? spin->findChild<QLineEdit *>() : nullptr;
  }
  if (!entry || !entry->isVisible()) return nullptr;
  entry->activateWindow();
  entry->setFocus(Qt::OtherFocusReason);
  return entry;
}

bool PmtTypeUtf8(HWND hwnd, const char *pszUtf8) {
  QLineEdit *e = TypingTarget(hwnd);
  if (!e || pszUtf8 == nullptr) return false;
  PmtTypeKeys(e, QString::fromUtf8(pszUtf8));
  PmtProcessMessages();
  return true;
}

bool PmtPasteUtf8(HWND hwnd, const char *pszUtf8) {
  QLineEdit *e = TypingTarget(hwnd);
  if (!e || pszUtf8 == nullptr) return false;
  // Replaces what the clipboard held and does not put it back. The text then enters by Ctrl+V,
  // through the edit's own paste handling, not as single keys.
  QApplication::clipboard()->setText(QString::fromUtf8(pszUtf8));
  QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
  PmtProcessMessages();
  return true;
}

bool PmtPressKey(HWND hwnd, PmtKey key) {
  QWidget *w = Widget(hwnd);
  if (!w) return false;
  QWidget *target = QApplication::focusWidget();
  // The key goes to the focused widget only if that is hwnd's widget or lies inside it; otherwise
  // hwnd's own widget gets it, so that no other window receives the key.
  if (target == nullptr || (target != w && !w->isAncestorOf(target))) target = w;
  switch (key) {
    case PMTKEY_ENTER:
      QTest::keyClick(target, Qt::Key_Return);
      break;
    case PMTKEY_ESCAPE:
      QTest::keyClick(target, Qt::Key_Escape);
      break;
    case PMTKEY_TAB:
      QTest::keyClick(target, Qt::Key_Tab);
      break;
    case PMTKEY_UP:
      QTest::keyClick(target, Qt::Key_Up);
      break;
    case PMTKEY_DOWN:
      QTest::keyClick(target, Qt::Key_Down);
      break;
    case PMTKEY_F4_ALT:
      QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
      break;
  }
  PmtProcessMessages();
  return true;
}


bool PmtClose(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  if (!w || !w->isWindow()) return false;
  // Under X11 the request goes by way of the server and returns as an ordinary window system
  // event, so a caller that needs the window gone has to wait for that. On other platforms
  // QWidget::close would act even on a window blocked by a modal one, hence the separate branch
  // for it.
  if (QGuiApplication::platformName() == "xcb") {
    if (!SendDeleteWindow(w->winId())) return false;
  } else if (BlockedByModal(w)) {
    // No window manager here: the request takes the road that the close
    // message of a window manager to a blocked window takes.
    PostHeldClose(hwnd);
  } else {
    w->close();
  }
  PmtProcessMessages();
  return true;
}

bool PmtResizeByUser(HWND hwnd, LONG cx, LONG cy) {
  QWidget *w = Widget(hwnd);
  if (!w || !w->isWindow()) return false;
  // The size limits would clamp the resize, so they are lifted first, and they stay lifted
  // afterwards. The size given is that of the window without its frame.
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  w->resize(static_cast<int>(cx), static_cast<int>(cy));
  PmtProcessMessages();
  return true;
}

ULONG PmtAlarms() { return AlarmCount(); }

std::string PmtShownText(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  if (!w) return {};
  // The title comes first, as a top-level window has no label of its own to show. The result is
  // UTF-8 in every case, while PmtText hands back the bytes of the PM window text.
  if (w->isWindow()) return w->windowTitle().toStdString();
  if (auto *b = dynamic_cast<QAbstractButton *>(w)) return b->text().toStdString();
  if (auto *e = dynamic_cast<QLineEdit *>(w)) return e->text().toStdString();
  if (auto *s = dynamic_cast<QAbstractSpinBox *>(w)) return s->text().toStdString();
  char cls[8];
  WinQueryClassName(hwnd, sizeof cls, cls);
  // "#5" is the PM class of static controls. A longer class name is cut to fit the buffer but
  // cannot become equal to it.
  if (std::string(cls) == "#5") {
    ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    std::string text = PmtText(hwnd);
    return ((style & DT_MNEMONIC) ? MnemonicText(text) : TextToQString(text)).toStdString();
  }
  return {};
}

namespace {

// Whether a button's label is wider than the room its style gives it.
bool ButtonLabelCut(QAbstractButton *b) {
  if (b->text().isEmpty()) return false;
  QStyleOptionButton option;
  option.initFrom(b);
  option.text = b->text();
  // Whatever is neither a check box nor a radio button is measured as a push button.
  bool push = !dynamic_cast<QCheckBox *>(b) && !dynamic_cast<QRadioButton *>(b);
  QStyle::SubElement room = push ? QStyle::SE_PushButtonContents
                            : dynamic_cast<QCheckBox *>(b) ? QStyle::SE_CheckBoxContents
                                                            : QStyle::SE_RadioButtonContents;
  QRect contents = b->style()->subElementRect(room, &option, b);
  // The huge rectangle keeps the measure from being limited by the button, and the mnemonic flag
  // keeps the & from counting as width.
  QRect need = QFontMetrics(b->font()).boundingRect(QRect(0, 0, 100000, 100000), Qt::TextShowMnemonic, b->text());
  // One pixel of excess height is allowed: with 15 pixels of room a label of 16 passes and one of
  // 17 counts as cut.
  return need.width() > contents.width() || need.height() > contents.height() + 1;
}

}  // namespace

bool PmtTextCut(HWND hwndStatic) {
  QWidget *w = Widget(hwndStatic);
  if (!w) return false;
  if (auto *b = dynamic_cast<QAbstractButton *>(w)) return ButtonLabelCut(b);
  ULONG style = WinQueryWindowULong(hwndStatic, QWL_STYLE);
  // The low four bits of the style hold the kind of static control; kinds other than text answer
  // false.
  if ((style & 0x0F) != SS_TEXT) return false;
  QString shown = QString::fromStdString(PmtShownText(hwndStatic));
  int flags = (style & DT_WORDBREAK) ? Qt::TextWordWrap : Qt::TextSingleLine;
  if (style & DT_MNEMONIC) flags |= Qt::TextShowMnemonic;
  // Measured at the control's width with ample height: wrapped text shows its excess in the
  // height, single-line text in the width. The width also catches a single word too long to wrap.
  QRect need = QFontMetrics(w->font()).boundingRect(QRect(0, 0, w->width(), 100000), flags, shown);
  // The measure rounds the line height up by a pixel, which the blank
  // below the last line's descenders gives.
  return need.height() > w->height() + 1 || need.width() > w->width();
}

void PmtSetApplicationFontSize(int points) {
  // Taken once, at the first call, before the font is changed here. Each size starts from it, and
  // zero or less brings it back.
  static const QFont original = QApplication::font();
  QFont font = original;
  if (points > 0) font.setPointSize(points);
  QApplication::setFont(font);
  PmtProcessMessages();
}

QWidget *PmtWidget(HWND hwnd) { return Widget(hwnd); }

std::string PmtText(HWND hwnd) {
  LONG n = WinQueryWindowTextLength(hwnd);
  // The extra byte is for the terminating null, which the resize to the copied length drops again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  LONG got = WinQueryWindowText(hwnd, n + 1, text.data());
  text.resize(static_cast<size_t>(got));
  return text;
}

std::string PmtItemText(HWND hwndList, LONG index) {
  // Made signed before the test, so that an error answer can show as negative; it gives an empty
  // string. A text of 5 bytes gets a buffer of 6 and is cut back to 5.
  LONG n = static_cast<LONG>(LONGFROMMR(WinSendMsg(hwndList, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(index), nullptr)));
  if (n < 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  WinSendMsg(hwndList, LM_QUERYITEMTEXT, MPFROM2SHORT(index, n + 1), text.data());
  text.resize(static_cast<size_t>(n));
  return text;
}

LONG PmtItemCount(HWND hwndList) {
  return static_cast<LONG>(LONGFROMMR(WinSendMsg(hwndList, LM_QUERYITEMCOUNT, nullptr, nullptr)));
}

LONG PmtSelection(HWND hwndList) {
  // Asks for the first selected item, so of several selected ones only that is told.
  return static_cast<LONG>(LONGFROMMR(WinSendMsg(hwndList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr)));
}

ULONG PmtCheckState(HWND hwndButton) { return SHORT1FROMMR(WinSendMsg(hwndButton, BM_QUERYCHECK, nullptr, nullptr)); }

bool PmtIsShown(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  return w && w->isVisible();
}

bool PmtHasFocus(HWND hwnd) {
  // Focus changes may still wait in the queues, so they are worked off before asking.
  PmtProcessMessages();
  QWidget *w = Widget(hwnd);
  QWidget *focus = QApplication::focusWidget();
  // The focus may lie on an inner Qt widget of the control. HwndOfWidget must still name hwnd
  // itself, so that focus in a child window with a handle of its own does not count for the
  // parent.
  return w && focus && (focus == w || w->isAncestorOf(focus)) && HwndOfWidget(focus) == hwnd;
}

bool PmtQtGeometry(HWND hwnd, LONG *x, LONG *y, LONG *cx, LONG *cy) {
  QWidget *w = Widget(hwnd);
  if (!w) return false;
  // These are Qt's coordinates: origin at the top left, relative to the parent widget, or to the
  // screen for a top-level window, and without its frame.
  QRect g = w->geometry();
  if (x) *x = g.x();
  if (y) *y = g.y();
  if (cx) *cx = g.width();
  if (cy) *cy = g.height();
  return true;
}

bool PmtFontIsFixedPitch(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  return w && QFontInfo(w->font()).fixedPitch();
}

LONG PmtFontPixelSize(HWND hwnd) {
  QWidget *w = Widget(hwnd);
  // QFontInfo tells of the font found by matching, which can differ from the one the widget asked
  // for.
  return w ? QFontInfo(w->font()).pixelSize() : 0;
}

bool PmtGrab(HWND hwnd, const char *pszPngPath) {
  QWidget *w = Widget(hwnd);
  if (!w || pszPngPath == nullptr) return false;
  // Lets waiting changes reach the widget before its picture is taken.
  PmtProcessMessages();
  return w->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG");
}

LONG PmtDistinctColours(const char *pszPngPath) {
  QImage image;
  // An unreadable picture gives -1, which sets it apart from a blank one: a picture of a single
  // colour gives 1.
  if (pszPngPath == nullptr || !image.load(QString::fromLocal8Bit(pszPngPath))) return -1;
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++) colours.insert(image.pixel(x, y));
  return static_cast<LONG>(colours.size());
}

namespace {

// Watches for a window shown modally (a dialog in WinProcessDlg, a message
// box) and runs the next waiting action inside its modal loop, once the
// loop takes Qt's events; the message loop itself knows nothing of tests.
class ModalWatcher : public QObject {
 public:
  // Served in the order added, one for each modal window shown. An action whose window never comes
  // stays waiting and goes to the next one that does.
  std::deque<std::function<void(HWND)>> actions;

 protected:
  bool eventFilter(QObject *object, QEvent *event) override {
    // Installed on the application, the filter sees the events of every object there, so it leaves
    // early, and it returns false throughout so that none is swallowed.
    if (event->type() != QEvent::Show || actions.empty()) return false;
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->isWindow() || widget->windowModality() == Qt::NonModal) return false;
    HWND hwnd = HwndOfWidget(widget);
    // A modal window without a PM handle leaves the action waiting for the next.
    if (hwnd == NULLHANDLE) return false;
    auto action = std::move(actions.front());
    // Removed before it runs, so that an action which opens another modal window meets the next
    // entry and not itself.
    actions.pop_front();
    // The show event comes before the modal loop runs, hence the timer of zero. With the widget as
    // context, the action is dropped if the widget is destroyed first.
    QTimer::singleShot(0, widget, [hwnd, action = std::move(action)] { action(hwnd); });
    return false;
  }
};

}  // namespace

void PmtOnNextModal(std::function<void(HWND)> action) {
  // Created at the first call and kept to the end of the process; the application object must
  // exist by then.
  static ModalWatcher *watcher = [] {
    auto *w = new ModalWatcher;
    qApp->installEventFilter(w);
    return w;
  }();
  watcher->actions.push_back(std::move(action));
}

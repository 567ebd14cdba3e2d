// The button control (WC_BUTTON): push buttons post WM_COMMAND to their
// owner; check boxes and radio buttons send WM_CONTROL BN_CLICKED, the
// automatic kinds changing their own state first.
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "text_codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Gives the button window class its behaviour by pairing a Qt button widget with a window
// procedure. The style's type bits choose the widget when it is created and, read again at each
// click, decide whether the owner gets a posted command or a BN_CLICKED notification. Mouse clicks
// arrive through Qt's clicked signal and meet Enter and BM_CLICK in one function. The check state
// lives in the widget alone, while the text and the default flag are kept in the window's data as
// well and have to be changed together with the widget.
constexpr ULONG kTypeMask = 0x000F;

bool IsPushButton(ULONG style) { return (style & kTypeMask) == BS_PUSHBUTTON; }
bool IsAutomatic(ULONG style) {
  ULONG type = style & kTypeMask;
  return type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_AUTO3STATE;
}

void BUTTON_Clicked(HWND hwnd, BOOL fPointer);

// Enter on a focused push button presses it, as Space does.
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent *e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // Reports the press as not made by the pointer, and returns without the base class, whose
      // own handling of Enter could click a default button and post a second command.
      if (HWND hwnd = HwndOfWidget(this)) BUTTON_Clicked(hwnd, FALSE);
      return;
    }
    QPushButton::keyPressEvent(e);
  }
};

// A check box that changes its state only when it is an automatic one; a
// three-state box goes unchecked, checked, indeterminate, unchecked.
class CheckBox : public QCheckBox {
 public:
  CheckBox(QWidget *parent, bool automatic) : QCheckBox(parent), automatic_(automatic) {}

 protected:
  // Qt calls this during a click before it emits clicked, so the owner already finds the new state
  // of an automatic box; for the other kinds the state stays as it was until BM_SETCHECK.
  void nextCheckState() override {
    if (!automatic_) return;
    if (!isTristate()) {
      QCheckBox::nextCheckState();
      return;
    }
    Qt::CheckState s = checkState();
    // Spelled out because Qt's own cycle goes from unchecked to partially checked first.
    setCheckState(s == Qt::Unchecked ? Qt::Checked : s == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
  }

 private:
  bool automatic_;
};

class RadioButton : public QRadioButton {
 public:
  RadioButton(QWidget *parent, bool automatic) : QRadioButton(parent), automatic_(automatic) {
    // With auto-exclusion Qt would uncheck sibling radio buttons by itself and refuse to uncheck
    // the checked one, so BM_SETCHECK with 0 would have no effect.
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override {
    // Sets rather than toggles: a second click leaves the button checked.
    if (automatic_) setChecked(true);
  }

 private:
  bool automatic_;
};

QAbstractButton *ButtonOf(HWND hwnd) { return dynamic_cast<QAbstractButton *>(WidgetOf(hwnd)); }

void BUTTON_Clicked(HWND hwnd, BOOL fPointer) {
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  if (IsPushButton(style)) {
    // Without an owner the click is dropped.
    if (HWND owner = WinQueryWindow(hwnd, QW_OWNER))
      PostCommand(owner, WinQueryWindowUShort(hwnd, QWS_ID), CMDSRC_PUSHBUTTON, fPointer);
    return;
  }
  NotifyOwner(hwnd, BN_CLICKED, MPFROMHWND(hwnd));
}

MRESULT BUTTON_Create(HWND hwnd, const CREATESTRUCT *cs) {
  QAbstractButton *b = ButtonOf(hwnd);
  if (!b || !cs) return nullptr;
  b->setText(MnemonicText(CopyText(cs->pszText)));
  b->setFocusPolicy((cs->flStyle & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  if (auto *push = dynamic_cast<QPushButton *>(b)) {
    // Otherwise Qt may make a push button in a dialog the default one when it gets the focus.
    push->setAutoDefault(false);
    push->setDefault((cs->flStyle & BS_DEFAULT) != 0);
  }
  return nullptr;
}

MRESULT BUTTON_SetText(HWND hwnd, PWNDPARAMS p) {
  // Stored first, because the label is then built from the stored text, not from the caller's
  // parameters.
  MRESULT r = StoreWindowParams(hwnd, p);
  if (QAbstractButton *b = ButtonOf(hwnd)) b->setText(MnemonicText(StoredText(hwnd)));
  return r;
}

// Returns the state before the change: setting 2 on an unchecked box returns 0, and a later query
// gives 2. Setting a state does not emit clicked, so the owner is not notified.
MRESULT BUTTON_SetCheck(HWND hwnd, USHORT state) {
  QAbstractButton *b = ButtonOf(hwnd);
  if (!b) return nullptr;
  USHORT old;
  if (auto *check = dynamic_cast<QCheckBox *>(b)) {
    old = static_cast<USHORT>(check->checkState() == Qt::Checked ? 1 : check->checkState() == Qt::PartiallyChecked ? 2 : 0);
    if (state == 2) check->setTristate(true);
    check->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
  } else {
    old = b->isChecked() ? 1 : 0;
    // Two-state buttons take any nonzero value as checked.
    b->setChecked(state != 0);
  }
  return MRFROMSHORT(old);
}

MRESULT BUTTON_QueryCheck(HWND hwnd) {
  QAbstractButton *b = ButtonOf(hwnd);
  if (!b) return nullptr;
  if (auto *check = dynamic_cast<QCheckBox *>(b))
    return MRFROMSHORT(check->checkState() == Qt::Checked ? 1 : check->checkState() == Qt::PartiallyChecked ? 2 : 0);
  return MRFROMSHORT(b->isChecked() ? 1 : 0);
}

// BM_CLICK: what a click does, the automatic state change included.
MRESULT BUTTON_Click(HWND hwnd) {
  QAbstractButton *b = ButtonOf(hwnd);
  if (!b || !b->isEnabled()) return nullptr;
  // A push button skips click(), since the clicked signal would report the pointer as the source.
  // The others need click() because it runs nextCheckState before the notification.
  if (IsPushButton(WinQueryWindowULong(hwnd, QWL_STYLE)))
    BUTTON_Clicked(hwnd, FALSE);
  else
    b->click();
  return nullptr;
}

MRESULT BUTTON_SetDefault(HWND hwnd, BOOL fDefault) {
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  // The style bit changes even when there is no push button widget to update.
  WinSetWindowULong(hwnd, QWL_STYLE, fDefault ? (style | BS_DEFAULT) : (style & ~BS_DEFAULT));
  if (auto *push = dynamic_cast<QPushButton *>(ButtonOf(hwnd))) push->setDefault(fDefault != FALSE);
  return ToMr(TRUE);
}

MRESULT BUTTON_SetHilite(HWND hwnd, BOOL fHilite) {
  QAbstractButton *b = ButtonOf(hwnd);
  if (!b) return nullptr;
  BOOL old = b->isDown() ? TRUE : FALSE;
  // Changes only the pressed look; Qt emits neither pressed nor clicked for it.
  b->setDown(fHilite != FALSE);
  return ToMr(old);
}

MRESULT BUTTON_QueryHilite(HWND hwnd) {
  QAbstractButton *b = ButtonOf(hwnd);
  return ToMr(b && b->isDown() ? TRUE : FALSE);
}

MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      return BUTTON_Create(hwnd, static_cast<const CREATESTRUCT *>(mp2));
    case WM_SETWINDOWPARAMS:
      return BUTTON_SetText(hwnd, static_cast<PWNDPARAMS>(mp1));
    case BM_SETCHECK:
      return BUTTON_SetCheck(hwnd, SHORT1FROMMP(mp1));
    case BM_QUERYCHECK:
      return BUTTON_QueryCheck(hwnd);
    case BM_CLICK:
      return BUTTON_Click(hwnd);
    case BM_SETDEFAULT:
      return BUTTON_SetDefault(hwnd, SHORT1FROMMP(mp1));
    case BM_SETHILITE:
      return BUTTON_SetHilite(hwnd, SHORT1FROMMP(mp1));
    case BM_QUERYHILITE:
      return BUTTON_QueryHilite(hwnd);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateButtonWidget(HWND, ULONG style, QWidget *parent) {
  QAbstractButton *b;
  switch (style & kTypeMask) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
      auto *check = new CheckBox(parent, IsAutomatic(style));
      ULONG type = style & kTypeMask;
      check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
      b = check;
      break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      b = new RadioButton(parent, IsAutomatic(style));
      break;
    // Types that are neither check box nor radio button get a push button widget, yet only
    // BS_PUSHBUTTON posts a command when clicked.
    default:
      b = new PushButton(parent);
      break;
  }
  // The button is also the context object, so the connection ends with it and the captured pointer
  // cannot outlive it.
  QObject::connect(b, &QAbstractButton::clicked, b, [b] {
    if (HWND hwnd = HwndOfWidget(b)) BUTTON_Clicked(hwnd, TRUE);
  });
  return b;
}

}  // namespace

void BUTTON_Register() { RegisterSystemClass(WC_BUTTON, ButtonWndProc, CreateButtonWidget); }

}  // namespace zarvel::pm

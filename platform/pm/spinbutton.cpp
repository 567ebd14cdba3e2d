// The spin button (WC_SPINBUTTON), numeric kind: a value between limits,
// shown in an entry part with arrows. SPBM_QUERYVALUE reads what is typed;
// changes made by the user are reported with WM_CONTROL SPBN_CHANGE.
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>

#include "text_codepage.h"
#include "dos/codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// A key the user types that would make the text something other than a
// number within the limits (a letter, a digit too many) is refused: the
// field keeps its text and the desktop's alarm sounds. The text limit
// (SPBM_SETTEXTLIMIT) counts bytes of the process code page: in 850 it is
// the entry part's maximum length; in 1208 a change beyond it is refused
// whole, and without the alarm, as a key beyond the limit is in 850.
class SpinButton : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  bool quiet = false;  // the program's own changes are not reported
  int byteLimit = -1;  // in 1208, once SPBM_SETTEXTLIMIT has set one
  QLineEdit *Edit() const { return lineEdit(); }
  QString TextOf(int v) const { return textFromValue(v); }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    typing_ = true;
    refused_ = false;
    QSpinBox::keyPressEvent(event);
    typing_ = false;
    if (refused_) WinAlarm(HWND_DESKTOP, WA_ERROR);
  }
  QValidator::State validate(QString &input, int &pos) const override {
    QValidator::State state = QSpinBox::validate(input, pos);
    if (typing_ && state == QValidator::Invalid) refused_ = true;
    if (byteLimit >= 0 && TextBytes(input) > static_cast<size_t>(byteLimit)) return QValidator::Invalid;
    return state;
  }

 private:
  bool typing_ = false;
  mutable bool refused_ = false;
};

// Null when the window has no widget, has one of another class, or belongs to another thread (see
// WidgetOf). Each handler below tests for this before it touches the widget.
SpinButton *SpinOf(HWND hwnd) { return dynamic_cast<SpinButton *>(WidgetOf(hwnd)); }

// Silences SPBN_CHANGE for one scope. It puts back the earlier value and not false, so an inner
// guard does not end the silence of an outer one. The spin button must outlive the guard.
struct Quiet {
  explicit Quiet(SpinButton *s) : spin(s), was(s->quiet) { s->quiet = true; }
  ~Quiet() { spin->quiet = was; }
  SpinButton *spin;
  bool was;
};

LONG LongArg(MPARAM mp) { return static_cast<LONG>(LONGFROMMP(mp)); }

MRESULT SPINBUTTON_Create(HWND hwnd, const CREATESTRUCT *cs) {
  SpinButton *s = SpinOf(hwnd);
  if (!s || !cs) return nullptr;
  ULONG style = cs->flStyle;
  // SPBS_JUSTCENTER serves as the mask and is itself one of the values, so it is compared as a
  // whole; a plain bit test would take right-justified for centred.
  ULONG just = style & SPBS_JUSTCENTER;
  s->setAlignment(just == SPBS_JUSTCENTER ? Qt::AlignHCenter : just == SPBS_JUSTRIGHT ? Qt::AlignRight : Qt::AlignLeft);
  s->setReadOnly((style & SPBS_READONLY) != 0);
  s->setAccelerated((style & SPBS_FASTSPIN) != 0);
  s->setButtonSymbols((style & SPBS_MASTER) ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
  s->setFrame(!(style & SPBS_NOBORDER));
  s->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  return nullptr;
}

MRESULT SPINBUTTON_SetLimits(HWND hwnd, LONG upper, LONG lower) {
  SpinButton *s = SpinOf(hwnd);
  // Crossed limits are refused here because Qt would accept them and make the lower one the sole
  // legal value. setRange also moves the current value inside the new limits: 50 becomes 10 when
  // they are set to 0 and 10.
  if (!s || lower > upper) return ToMr(FALSE);
  Quiet quiet(s);
  s->setRange(lower, upper);
  return ToMr(TRUE);
}

MRESULT SPINBUTTON_QueryLimits(HWND hwnd, PLONG upper, PLONG lower) {
  SpinButton *s = SpinOf(hwnd);
  if (!s) return ToMr(FALSE);
  if (upper) *upper = s->maximum();
  if (lower) *lower = s->minimum();
  return ToMr(TRUE);
}

MRESULT SPINBUTTON_SetCurrentValue(HWND hwnd, LONG value) {
  SpinButton *s = SpinOf(hwnd);
  if (!s) return ToMr(FALSE);
  Quiet quiet(s);
  s->setValue(value);
  // Qt has already clamped the value: with limits 0 to 99, a value of 150 leaves 99 in the field,
  // and FALSE tells the program that its number was not taken as given.
  return ToMr(value >= s->minimum() && value <= s->maximum() ? TRUE : FALSE);
}

// mp2 = MPFROM2SHORT(cch, SPBQ_*): the typed number is taken when it is a
// number within the limits; SPBQ_DONOTUPDATE leaves the shown text alone.
MRESULT SPINBUTTON_QueryValue(HWND hwnd, PLONG value, USHORT how) {
  SpinButton *s = SpinOf(hwnd);
  if (!s) return ToMr(FALSE);
  bool ok = false;
  // Parsed as 64 bits, so that a number too large for a LONG fails the limit test and does not
  // wrap into it. With limits 10 to 99, value 42 and "5" typed, the result is 42 and the answer
  // FALSE.
  qlonglong typed = s->cleanText().trimmed().toLongLong(&ok);
  ok = ok && typed >= s->minimum() && typed <= s->maximum();
  LONG result = ok ? static_cast<LONG>(typed) : s->value();
  if (value) *value = result;
  if (how == SPBQ_ALWAYSUPDATE || (how == SPBQ_UPDATEIFVALID && ok)) {
    Quiet quiet(s);
    // The field then shows the number in its normal form: "07" becomes "7". Under
    // SPBQ_ALWAYSUPDATE, text that is no valid number gives way to the current value.
    s->setValue(result);
    s->Edit()->setText(s->TextOf(result));
  }
  return ToMr(ok ? TRUE : FALSE);
}

MRESULT SPINBUTTON_Spin(HWND hwnd, LONG steps) {
  SpinButton *s = SpinOf(hwnd);
  if (!s) return ToMr(FALSE);
  Quiet quiet(s);
  // stepBy stops at a limit: 5 steps up from 98, with an upper limit of 99, end at 99. A negative
  // count steps down, which is how SPBM_SPINDOWN uses this handler.
  s->stepBy(steps);
  return ToMr(TRUE);
}

MRESULT SPINBUTTON_SetTextLimit(HWND hwnd, USHORT limit) {
  SpinButton *s = SpinOf(hwnd);
  if (!s) return ToMr(FALSE);
  if (zarvel::dos::ProcessIsUtf8())
    s->byteLimit = limit;
  else
    s->Edit()->setMaxLength(limit);
  return ToMr(TRUE);
}

MRESULT SPINBUTTON_SetText(HWND hwnd, PWNDPARAMS p) {
  SpinButton *s = SpinOf(hwnd);
  if (!s || !p || !(p->fsStatus & WPM_TEXT)) return ToMr(FALSE);
  StoreWindowParams(hwnd, p);
  bool ok = false;
  LONG v = static_cast<LONG>(TextToQString(StoredText(hwnd)).trimmed().toLong(&ok));
  if (ok) {
    Quiet quiet(s);
    s->setValue(v);
  }
  return ToMr(ok ? TRUE : FALSE);
}

MRESULT SPINBUTTON_QueryText(HWND hwnd, PWNDPARAMS p) {
  SpinButton *s = SpinOf(hwnd);
  return AnswerWindowParams(s ? QStringToText(s->Edit()->text()) : std::string(), p);
}

MRESULT EXPENTRY SpinButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      return SPINBUTTON_Create(hwnd, static_cast<const CREATESTRUCT *>(mp2));
    case SPBM_SETLIMITS:
      return SPINBUTTON_SetLimits(hwnd, LongArg(mp1), LongArg(mp2));
    case SPBM_QUERYLIMITS:
      return SPINBUTTON_QueryLimits(hwnd, static_cast<PLONG>(mp1), static_cast<PLONG>(mp2));
    case SPBM_SETCURRENTVALUE:
      return SPINBUTTON_SetCurrentValue(hwnd, LongArg(mp1));
    case SPBM_QUERYVALUE:
      return SPINBUTTON_QueryValue(hwnd, static_cast<PLONG>(mp1), SHORT2FROMMP(mp2));
    case SPBM_SPINUP:
      return SPINBUTTON_Spin(hwnd, LongArg(mp1));
    case SPBM_SPINDOWN:
      return SPINBUTTON_Spin(hwnd, -LongArg(mp1));
    case SPBM_SETTEXTLIMIT:
      return SPINBUTTON_SetTextLimit(hwnd, SHORT1FROMMP(mp1));
    case WM_SETWINDOWPARAMS:
      return SPINBUTTON_SetText(hwnd, static_cast<PWNDPARAMS>(mp1));
    case WM_QUERYWINDOWPARAMS:
      return SPINBUTTON_QueryText(hwnd, static_cast<PWNDPARAMS>(mp1));
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateSpinButtonWidget(HWND, ULONG, QWidget *parent) {
  auto *s = new SpinButton(parent);
  // Qt's own default is 0 to 99, which would clamp a value the program sets before it has set
  // limits.
  s->setRange(INT_MIN + 1, INT_MAX);
  s->setValue(0);
  // Connected after the first setRange and setValue, so those two report nothing. Once DestroyTree
  // has set the widget's handle to 0, later changes are silent too.
  QObject::connect(s, &QSpinBox::valueChanged, s, [s] {
    HWND hwnd = HwndOfWidget(s);
    if (hwnd && !s->quiet) NotifyOwner(hwnd, SPBN_CHANGE, MPFROMHWND(hwnd));
  });
  return s;
}

}  // namespace

void SPINBUTTON_Register() { RegisterSystemClass(WC_SPINBUTTON, SpinButtonWndProc, CreateSpinButtonWidget); }

}  // namespace zarvel::pm

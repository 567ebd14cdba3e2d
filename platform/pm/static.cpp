// The static control (WC_STATIC): text aligned by its DT_ flags, with word
// break and "~" mnemonics; group box; icon ("#id" of an icon resource or
// SM_SETHANDLE). Statics take neither focus nor mouse input.
#include <QPainter>
#include <QFontMetrics>

#include "text_codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Draws plain text, group boxes and icons from the style and text kept in the window record, so
// the widget itself holds only an icon handle. StaticWndProc passes each message it knows to a
// helper that changes the record or the icon and then asks for a repaint. The paint handler reads
// style and text afresh each time, and the low four style bits decide which of the three kinds it
// draws.
constexpr ULONG kTypeMask = 0x000F;

class StaticWidget : public QWidget {
 public:
  explicit StaticWidget(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  HPOINTER icon = NULLHANDLE;

 protected:
  void paintEvent(QPaintEvent *) override;
};

int AlignmentOf(ULONG style) {
  // The first match wins: with both DT_CENTER and DT_RIGHT set the text is centred, and with
  // neither it is left-aligned.
  int flags = (style & DT_CENTER) ? Qt::AlignHCenter : (style & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  flags |= (style & DT_VCENTER) ? Qt::AlignVCenter : (style & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  if (style & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (style & DT_MNEMONIC) flags |= Qt::TextShowMnemonic;
  return flags;
}

void StaticWidget::paintEvent(QPaintEvent *) {
  HWND hwnd = HwndOfWidget(this);
  // DestroyTree sets a widget's handle to NULLHANDLE, after which there is no record to take style
  // and text from.
  if (hwnd == NULLHANDLE) return;
  ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
  std::string text = StoredText(hwnd);
  switch (style & kTypeMask) {
    case SS_GROUPBOX: {
      // An etched frame whose top edge runs through the middle of the title.
      QPainter painter(this);
      QFontMetrics fm(font());
      QString title = TextToQString(text);
      int top = title.isEmpty() ? 0 : fm.height() / 2;
      // The 2 taken off leaves room for the light copy, shifted by one pixel. At a width of 100
      // the dark outline runs from x 0 to 98 and the light one from 1 to 99, the last column.
      QRect frame(0, top, width() - 2, height() - top - 2);
      painter.setPen(palette().color(QPalette::Dark));
      painter.drawRect(frame);
      painter.setPen(palette().color(QPalette::Light));
      painter.drawRect(frame.translated(1, 1));
      if (!title.isEmpty()) {
        QRect label(6, 0, fm.horizontalAdvance(title) + 4, fm.height());
        // Wipes the frame lines behind the title, so it must come after both outlines and before
        // the text. The 4 extra pixels leave 2 on each side of the centred title.
        painter.fillRect(label, palette().color(QPalette::Window));
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(label, Qt::AlignCenter, title);
      }
      return;
    }
    case SS_ICON: {
      // The icon is a centred square: a 40 by 20 window gives size 20, drawn at x 10, y 0.
      int size = std::min(width(), height());
      QPixmap pixmap = PointerPixmap(icon, size);
      if (pixmap.isNull()) return;
      QPainter painter(this);
      painter.drawPixmap((width() - size) / 2, (height() - size) / 2, size, size, pixmap);
      return;
    }
    default: {
      QPainter painter(this);
      painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
      // The same DT_MNEMONIC bit chooses the conversion here and Qt::TextShowMnemonic in
      // AlignmentOf, so the two tests must stay in step.
      QString shown = (style & DT_MNEMONIC) ? MnemonicText(text) : TextToQString(text);
      painter.drawText(rect(), AlignmentOf(style), shown);
      return;
    }
  }
}

StaticWidget *StaticOf(HWND hwnd) { return dynamic_cast<StaticWidget *>(WidgetOf(hwnd)); }

// An icon static names its icon by "#id".
void STATIC_LoadIconFromText(HWND hwnd, const std::string &text) {
  StaticWidget *s = StaticOf(hwnd);
  if (!s || text.size() < 2 || text[0] != '#') return;
  ULONG id = std::strtoul(text.c_str() + 1, nullptr, 10);
  // When no icon is found for the id, the one already shown stays.
  if (HPOINTER icon = PointerFromResource(id)) s->icon = icon;
}

MRESULT STATIC_Create(HWND hwnd, const CREATESTRUCT *cs) {
  if (cs && (cs->flStyle & kTypeMask) == SS_ICON) STATIC_LoadIconFromText(hwnd, CopyText(cs->pszText));
  return nullptr;
}

MRESULT STATIC_SetText(HWND hwnd, PWNDPARAMS p) {
  MRESULT r = StoreWindowParams(hwnd, p);
  // The text is read back from the record, so this has to follow StoreWindowParams.
  if ((WinQueryWindowULong(hwnd, QWL_STYLE) & kTypeMask) == SS_ICON) STATIC_LoadIconFromText(hwnd, StoredText(hwnd));
  // A visible static shows its new text at once, even while the program is
  // busy and not reading messages (a status line during start-up).
  if (StaticWidget *s = StaticOf(hwnd)) s->isVisible() ? s->repaint() : s->update();
  return r;
}

MRESULT STATIC_SetHandle(HWND hwnd, HPOINTER hptr) {
  StaticWidget *s = StaticOf(hwnd);
  if (!s) return ToMr(FALSE);
  s->icon = hptr;
  s->update();
  return ToMr(TRUE);
}

MRESULT STATIC_QueryHandle(HWND hwnd) {
  StaticWidget *s = StaticOf(hwnd);
  return ToMr(s ? s->icon : NULLHANDLE);
}

MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      return STATIC_Create(hwnd, static_cast<const CREATESTRUCT *>(mp2));
    case WM_SETWINDOWPARAMS:
      return STATIC_SetText(hwnd, static_cast<PWNDPARAMS>(mp1));
    case SM_SETHANDLE:
      return STATIC_SetHandle(hwnd, LONGFROMMP(mp1));
    case SM_QUERYHANDLE:
      return STATIC_QueryHandle(hwnd);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateStaticWidget(HWND, ULONG, QWidget *parent) { return new StaticWidget(parent); }

}  // namespace

void STATIC_Register() { RegisterSystemClass(WC_STATIC, StaticWndProc, CreateStaticWidget); }

}  // namespace zarvel::pm

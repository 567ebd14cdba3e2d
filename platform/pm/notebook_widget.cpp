// The notebook's Qt widget: where page area, sheet, tabs, status line and
// arrows lie, how they are painted, and the clicks and keys that scroll the
// tabs and turn pages (through the control, so that the owner hears of it).
#include "notebook_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOption>

#include <algorithm>

#include "text_codepage.h"
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Layout, painting and input of the widget, with no cached geometry. PageInsets sets the borders
// from the style bits, the font and the tab dimensions; page area, sheet, status line, buttons and
// tabs are derived from it in turn, and painting and hit tests call the same methods, so a click
// lands on what was drawn. TabbedPages picks the tabs that exist for the current top page, and
// VisibleTabs lays them out from the scroll position. Input changes only that position here; page
// turns go out through NotebookTurnTo.
constexpr int kSpiralBind = 18;
constexpr int kSolidBind = 6;
constexpr int kBackPages = 8;
constexpr int kMargin = 6;  // between the sheet's edge and the page area
constexpr int kTabGap = 3;

// The state is set by hand, so the button looks raised and its enabled look follows the argument,
// not the widget's own state.
void DrawArrow(QPainter &p, const QWidget *w, const QRect &r, QStyle::PrimitiveElement arrow, bool enabled) {
  QStyleOption opt;
  opt.initFrom(w);
  opt.rect = r;
  opt.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
  w->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, w);
  opt.rect = r.adjusted(3, 3, -3, -3);
  w->style()->drawPrimitive(arrow, &opt, &p, w);
}

}  // namespace

NotebookWidget::NotebookWidget(ULONG fl, QWidget *parent) : QWidget(parent), flStyle(fl) {
  // With WS_TABSTOP the Tab key reaches the notebook as well as a click; without it, only a click
  // does.
  setFocusPolicy((fl & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  // Holds only as long as paintEvent fills the whole rectangle, since Qt no longer clears the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Alt+PgDn and Alt+PgUp turn pages from anywhere inside the notebook.
  for (bool next : {true, false}) {
    // Owned by the widget and destroyed with it, so the captured this stays valid for the lambda.
    auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | (next ? Qt::Key_PageDown : Qt::Key_PageUp)), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, this, [this, next] { TurnBy(next ? 1 : -1, false); });
  }
}

// Gives -1 for 0 and for an unknown id. Callers test for that before indexing the list.
int NotebookWidget::IndexOf(ULONG id) const {
  if (id == 0) return -1;
  for (size_t i = 0; i < pages.size(); i++)
    if (pages[i].id == id) return static_cast<int>(i);
  return -1;
}

int NotebookWidget::StatusHeight() const { return fontMetrics().height() + 8; }

// At least 14 pixels, so the arrows stay large enough to hit with a small font.
int NotebookWidget::ArrowSize() const { return std::max(14, fontMetrics().height()); }

// Classic tabs stand in a column on the right, so their thickness is their
// width; tabbed-dialog tabs stand in a row along the top.
int NotebookWidget::TabThickness() const {
  QFontMetrics fm = fontMetrics();
  if (Tabbed()) return majorTab.height() > 0 ? majorTab.height() : fm.height() + 10;
  return majorTab.width() > 0 ? majorTab.width() : 20 * fm.averageCharWidth();
}

int NotebookWidget::TabLength(size_t index) const {
  QFontMetrics fm = fontMetrics();
  bool minor = (pages[index].style & BKA_MINOR) != 0;
  // Minor tabs use their own size only if both its parts are above 0, and the major size
  // otherwise.
  const QSize &dims = minor && minorTab.isValid() && !minorTab.isEmpty() ? minorTab : majorTab;
  // The 20 extra pixels cover the 6 that PaintTabs keeps free at either end of the text, with 8 to
  // spare.
  if (Tabbed()) return dims.width() > 0 ? dims.width() : fm.horizontalAdvance(TabShown(index)) + 20;
  return dims.height() > 0 ? dims.height() : fm.height() * 3 / 2 + 4;
}

// Listed as left, top, right, bottom. The tabs take room at the top in the tabbed look and on the
// right in the classic one. A spiral binding with back pages gives 24 on the left and, at a font
// height of 16, 8 + 4 + 28 = 40 at the bottom.
NotebookWidget::Insets NotebookWidget::PageInsets() const {
  int status = StatusHeight() + 4;
  if (Tabbed()) return {4 + kMargin, 4 + TabThickness() + kMargin, 4 + kMargin, 4 + status};
  int bind = (flStyle & BKS_SPIRALBIND) ? kSpiralBind : kSolidBind;
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  return {bind + kMargin, 6 + kMargin, TabThickness() + back + kMargin, back + 4 + status};
}

QRect NotebookWidget::PageRect() const {
  Insets in = PageInsets();
  // Clamped at 0, so a widget smaller than its borders gets an empty page area and not a negative
  // size.
  return QRect(in.left, in.top, std::max(0, width() - in.left - in.right), std::max(0, height() - in.top - in.bottom));
}

QRect NotebookWidget::SheetRect() const {
  QRect page = PageRect();
  return QRect(page.left() - kMargin, page.top() - kMargin, page.width() + 2 * kMargin,
               page.height() + kMargin + StatusHeight() + 4);
}

QRect NotebookWidget::StatusRect() const {
  QRect page = PageRect();
  // Starts 2 pixels below the page area, and SheetRect allows 4 more than the status height, so
  // the line stays inside the sheet.
  return QRect(page.left(), page.top() + page.height() + 2, page.width(), StatusHeight());
}

QRect NotebookWidget::PageButtonRect(bool next) const {
  QRect status = StatusRect();
  int size = status.height() - 4;
  int x = status.right() - size + 1 - (next ? 0 : size + 2);
  return QRect(x, status.top() + 2, size, size);
}

std::vector<size_t> NotebookWidget::TabbedPages() const {
  // Minor tabs are shown for the section of the top page only.
  int topIndex = IndexOf(top);
  // The section is the nearest major tab at or before the top page, or -1 if there is none; in
  // that case the minor tabs in front of the first major one are listed.
  int section = -1;
  for (int i = topIndex; i >= 0; i--)
    if (pages[static_cast<size_t>(i)].style & BKA_MAJOR) {
      section = i;
      break;
    }
  std::vector<size_t> out;
  int current = -1;
  for (size_t i = 0; i < pages.size(); i++) {
    if (pages[i].style & BKA_MAJOR) current = static_cast<int>(i);
    // With pages major, minor, major, minor and the top page at index 1, the list is 0, 1, 2.
    // Turning to index 2 makes it 0, 2, 3, so positions in this list hold only until the top page
    // changes.
    if ((pages[i].style & BKA_MAJOR) || ((pages[i].style & BKA_MINOR) && current == section)) out.push_back(i);
  }
  return out;
}

// Must not call VisibleTabs, which asks this method whether the tabs scroll and where they have to
// end.
QRect NotebookWidget::ScrollArrowRect(bool forward) const {
  std::vector<size_t> tabs = TabbedPages();
  QRect sheet = SheetRect();
  int arrow = ArrowSize();
  int total = 0;
  for (size_t i : tabs) total += TabLength(i) + kTabGap;
  if (Tabbed()) {
    int room = sheet.width() - 4;
    if (total <= room) return {};
    // With the sheet's right() at 395 and arrows of 16, the back arrow starts at 361 and the
    // forward one at 379.
    int x = sheet.right() - 2 * arrow - 2 + (forward ? arrow + 2 : 0);
    return QRect(x, 4 + (TabThickness() - arrow) / 2, arrow, arrow);
  }
  int room = sheet.bottom() - (sheet.top() + 8) - 4;
  if (total <= room) return {};
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  int x0 = sheet.right() + 1 + back;
  int half = std::max(arrow, TabThickness() / 2 - 1);
  return QRect(x0 + (forward ? TabThickness() - half : 0), sheet.bottom() - arrow - 4, half, arrow);
}

std::vector<std::pair<size_t, QRect>> NotebookWidget::VisibleTabs() const {
  std::vector<size_t> tabs = TabbedPages();
  QRect sheet = SheetRect();
  bool scrolling = !ScrollArrowRect(true).isEmpty();
  int lastTab = std::max<int>(0, static_cast<int>(tabs.size()) - 1);
  // Clamped again here, because the list may have become shorter since firstTab was set.
  size_t first = scrolling ? static_cast<size_t>(std::clamp<int>(firstTab, 0, lastTab)) : 0;
  std::vector<std::pair<size_t, QRect>> out;
  int thick = TabThickness();
  if (Tabbed()) {
    int x = sheet.left() + 2;
    int end = scrolling ? ScrollArrowRect(false).left() - 2 : sheet.right() - 2;
    for (size_t k = first; k < tabs.size(); k++) {
      int len = TabLength(tabs[k]);
      // Stops before the first tab that would be cut off, unless nothing is laid out yet; that one
      // is shortened to the room left.
      if (x + len > end && !out.empty()) break;
      out.push_back({tabs[k], QRect(x, 4, std::min(len, end - x), thick)});
      x += len + kTabGap;
    }
    return out;
  }
  int back = (flStyle & BKS_BACKPAGESBR) ? kBackPages : 0;
  int x0 = sheet.right() + 1 + back;
  int y = sheet.top() + 8;
  int end = scrolling ? ScrollArrowRect(false).top() - 4 : sheet.bottom() - 4;
  for (size_t k = first; k < tabs.size(); k++) {
    int len = TabLength(tabs[k]);
    if (y + len > end && !out.empty()) break;
    // Minor tabs start 6 pixels further right but end on the same line as the major ones, since
    // the thickness shrinks by as much.
    int indent = (pages[tabs[k]].style & BKA_MINOR) ? 6 : 0;
    out.push_back({tabs[k], QRect(x0 + indent, y, thick - indent, std::min(len, end - y))});
    y += len + kTabGap;
  }
  return out;
}

QString NotebookWidget::TabShown(size_t index) const { return TextToQString(pages[index].tab); }

QString NotebookWidget::StatusShown() const {
  int i = IndexOf(top);
  if (i < 0 || !(pages[static_cast<size_t>(i)].style & BKA_STATUSTEXTON)) return {};
  return TextToQString(pages[static_cast<size_t>(i)].status);
}

// Call it after the top page, the tabs or the size have changed. A top page without a tab leaves
// the scroll position alone.
void NotebookWidget::EnsureTopTabVisible() {
  std::vector<size_t> tabs = TabbedPages();
  int topIndex = IndexOf(top);
  auto it = std::find(tabs.begin(), tabs.end(), static_cast<size_t>(std::max(topIndex, 0)));
  if (topIndex < 0 || it == tabs.end()) return;
  int k = static_cast<int>(it - tabs.begin());
  if (k < firstTab) firstTab = k;
  // Moves on one tab at a time, because lengths differ and only VisibleTabs knows what fits. It
  // ends once the tab shows or is the first in view.
  for (int guard = 0; guard < static_cast<int>(tabs.size()); guard++) {
    auto shown = VisibleTabs();
    auto isTop = [&](const auto &tab) { return tab.first == static_cast<size_t>(topIndex); };
    bool visible = std::any_of(shown.begin(), shown.end(), isTop);
    if (visible || firstTab >= k) break;
    firstTab++;
  }
}

void NotebookWidget::ScrollTabs(int delta) {
  int count = static_cast<int>(TabbedPages().size());
  // Stops at the last tab, so at least one stays in view; the top page is not touched.
  firstTab = std::clamp(firstTab + delta, 0, std::max(0, count - 1));
  update();
}

void NotebookWidget::TurnBy(int delta, bool tabsOnly) {
  HWND hwnd = HwndOfWidget(this);
  int i = IndexOf(top);
  // Without a window handle there is no control to turn the page, and without a top page no place
  // to count from.
  if (hwnd == NULLHANDLE || i < 0) return;
  if (tabsOnly) {
    std::vector<size_t> tabs = TabbedPages();
    auto it = std::find(tabs.begin(), tabs.end(), static_cast<size_t>(i));
    int k = it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
    // From tab 1 of 4, a step of 1 gives 2, and a step of 10 is cut to 3. If the result is the
    // current tab, nothing is turned.
    int n = std::clamp(k + delta, 0, static_cast<int>(tabs.size()) - 1);
    if (!tabs.empty() && n != k) NotebookTurnTo(hwnd, this, pages[tabs[static_cast<size_t>(n)]].id);
    return;
  }
  int n = i + delta;
  if (n >= 0 && n < static_cast<int>(pages.size())) NotebookTurnTo(hwnd, this, pages[static_cast<size_t>(n)].id);
}

void NotebookWidget::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QPoint at = event->position().toPoint();
  HWND hwnd = HwndOfWidget(this);
  // Arrows, then page buttons, then tabs; the first hit ends the search, and a click on none of
  // them goes to the base class.
  for (bool forward : {false, true})
    if (ScrollArrowRect(forward).contains(at)) {
      ScrollTabs(forward ? 1 : -1);
      return;
    }
  for (bool next : {false, true})
    if (PageButtonRect(next).contains(at)) {
      TurnBy(next ? 1 : -1, false);
      return;
    }
  for (const auto &[index, rect] : VisibleTabs())
    if (rect.contains(at)) {
      if (hwnd) NotebookTurnTo(hwnd, this, pages[index].id);
      return;
    }
  QWidget::mousePressEvent(event);
}

// With the focus on the notebook, the arrow keys move between tabs, Home
// and End go to the first and last one.
void NotebookWidget::keyPressEvent(QKeyEvent *event) {
  // Other modifiers are left to the base class, so key combinations do not also move between tabs.
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      TurnBy(-1, true);
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      TurnBy(1, true);
      break;
    case Qt::Key_Home:
      // Stepping by the number of pages is enough to pass every tab; TurnBy cuts it to the first
      // one, and End likewise to the last.
      TurnBy(-static_cast<int>(pages.size()), true);
      break;
    case Qt::Key_End:
      TurnBy(static_cast<int>(pages.size()), true);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}


// Works from back to front: back pages, then the sheet over them, then the rings over the sheet's
// left edge.
void NotebookWidget::PaintSheet(QPainter &p, const Colours &colours) const {
  QRect sheet = SheetRect();
  if (!Tabbed() && (flStyle & BKS_BACKPAGESBR))
    for (int k = 3; k >= 1; k--) {
      QRect back = sheet.translated(2 * k + 1, 2 * k + 1);
      p.fillRect(back, colours.sheet.darker(100 + 3 * k));
      p.setPen(colours.edge);
      // A one-pixel pen draws a rectangle one pixel wider and higher than given, so it is shrunk
      // to keep the outline inside the filled area.
      p.drawRect(back.adjusted(0, 0, -1, -1));
    }
  p.fillRect(sheet, colours.sheet);
  p.setPen(colours.edge);
  p.drawRect(sheet.adjusted(0, 0, -1, -1));

  if (!Tabbed() && (flStyle & BKS_SPIRALBIND)) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 96), 2));
    // A ring every 11 pixels, as long as one still ends above the sheet's lower edge. Each has a
    // hole punched 5 pixels inside the sheet.
    for (int y = sheet.top() + 8; y + 6 < sheet.bottom(); y += 11) {
      p.drawArc(QRect(sheet.left() - 12, y, 18, 7), 90 * 16, 180 * 16);
      p.setBrush(colours.ground.darker(150));
      p.drawEllipse(QPoint(sheet.left() + 5, y + 4), 2, 2);
      // Reset so that the hole's fill does not carry over into later drawing.
      p.setBrush(Qt::NoBrush);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
  }
}

// The top page's tab shares the sheet's colour and joins it.
void NotebookWidget::PaintTabs(QPainter &p, const Colours &colours) const {
  QRect sheet = SheetRect();
  int topIndex = IndexOf(top);
  int align = (flStyle & BKS_TABTEXTCENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  for (const auto &[index, r] : VisibleTabs()) {
    bool isTop = static_cast<int>(index) == topIndex;
    p.fillRect(r, isTop ? colours.sheet : colours.sheet.darker(106));
    p.setPen(colours.edge);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The strip wipes out the border between tab and sheet. In the classic look it also bridges
    // the 8 pixels of the back pages: with those, it is 11 wide, from just inside the sheet to the
    // tab's first column.
    if (isTop) {
      if (Tabbed())
        p.fillRect(QRect(r.left() + 1, r.bottom() - 1, r.width() - 2, sheet.top() - r.bottom() + 2), colours.sheet);
      else
        p.fillRect(QRect(sheet.right() - 1, r.top() + 1, r.left() - sheet.right() + 2, r.height() - 2), colours.sheet);
    }
    QRect textRect = r.adjusted(6, 0, -6, 0);
    QString text = fontMetrics().elidedText(TabShown(index), Qt::ElideRight, textRect.width());
    p.setPen(palette().color(QPalette::WindowText));
    QFont f = font();
    f.setBold(isTop);
    p.setFont(f);
    p.drawText(textRect, align | Qt::AlignVCenter, text);
    // Back to the plain font, as the painter is shared with the steps that follow.
    p.setFont(font());
    if (isTop && hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = textRect.adjusted(-2, 2, 2, -2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  }
  for (bool forward : {false, true}) {
    QRect r = ScrollArrowRect(forward);
    // No arrows are drawn while all tabs fit.
    if (r.isEmpty()) continue;
    QStyle::PrimitiveElement arrow = Tabbed()
                                         ? (forward ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowLeft)
                                         : (forward ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowUp);
    DrawArrow(p, this, r, arrow, true);
  }
}

// The status line and the page buttons.
void NotebookWidget::PaintStatusLine(QPainter &p) const {
  QPalette pal = palette();
  int topIndex = IndexOf(top);
  QRect status = StatusRect();
  p.setPen(pal.color(QPalette::Mid));
  p.drawLine(status.left(), status.top() - 1, status.right(), status.top() - 1);
  // Ends short of both page buttons, each 4 pixels less than the status line's height; long text
  // is elided there.
  QRect textRect = status.adjusted(2, 0, -(2 * status.height() + 4), 0);
  p.setPen(pal.color(QPalette::WindowText));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(StatusShown(), Qt::ElideRight, textRect.width()));
  DrawArrow(p, this, PageButtonRect(false), QStyle::PE_IndicatorArrowLeft, topIndex > 0);
  DrawArrow(p, this, PageButtonRect(true), QStyle::PE_IndicatorArrowRight,
            topIndex >= 0 && topIndex + 1 < static_cast<int>(pages.size()));
}

void NotebookWidget::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QPalette pal = palette();
  Colours colours;
  colours.sheet = pal.color(QPalette::Window);
  colours.ground = colours.sheet.darker(118);
  colours.edge = pal.color(QPalette::Dark).darker(120);
  p.fillRect(rect(), colours.ground);
  // The sheet has to come before the tabs, because the top tab's strip paints over the sheet's
  // edge to join them.
  PaintSheet(p, colours);
  PaintTabs(p, colours);
  PaintStatusLine(p);
}

}  // namespace zarvel::pm

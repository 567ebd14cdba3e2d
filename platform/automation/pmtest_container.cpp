// The automation interface for containers: what the title, the headings and
// the panes show, and the mouse and keyboard input a person gives to rows,
// the split bar and the in-place entry field.
#define QTEST_QPA_MOUSE_HANDLING
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <cstring>

#include "pm/container_internal.h"
#include "pm/text_codepage.h"
#include "pmtest.h"
#include "pmtest_keys.h"

using namespace zarvel::pm;

namespace {

// The lookup for functions that begin mouse or key input: null for a handle that is no container
// and for a container that is not visible, so their callers return false. Functions that read call
// ContainerOf themselves and can answer for a hidden container.
Container *Cnr(HWND hwnd) {
  Container *c = ContainerOf(hwnd);
  return c && c->isVisible() ? c : nullptr;
}

CnrPane *Pane(Container *c, PmtPane pane) { return pane == PMTPANE_RIGHT ? c->right() : c->left(); }

// The shown columns of a pane, left to right.
std::vector<int> ShownColumns(CnrPane *pane) {
  std::vector<int> columns;
  // A pane that is not visible counts as having no columns, so PmtCnrRows gives one empty vector
  // per row for it, not an empty result.
  if (!pane->isVisible()) return columns;
  QHeaderView *h = pane->header();
  // The walk goes by visual position and stores logical indexes: with the columns standing as 2,
  // 0, 1 and column 0 hidden, the result is 2, 1.
  for (int v = 0; v < h->count(); v++) {
    int logical = h->logicalIndex(v);
    if (!pane->isColumnHidden(logical)) columns.push_back(logical);
  }
  return columns;
}

// Where a row is, in the viewport of the pane that shows the column (the
// first shown column when column is -1), scrolled into view: the middle of
// the part of the cell that shows.
bool CellPoint(Container *c, LONG row, LONG column, CnrPane **pane, QPoint *at) {
  if (row < 0 || row >= c->model()->rowCount()) return false;
  CnrPane *p = column >= 0 ? c->PaneOfColumn(column) : c->left();
  if (column < 0) {
    std::vector<int> shown = ShownColumns(p);
    if (shown.empty()) return false;
    column = shown.front();
  }
  if (column >= c->model()->columnCount() || p->isColumnHidden(static_cast<int>(column))) return false;
  QModelIndex index = c->model()->index(static_cast<int>(row), static_cast<int>(column));
  // Scrolling and the messages it causes come before the measuring, because visualRect is in
  // viewport coordinates and changes with the scroll position.
  p->scrollTo(index);
  PmtProcessMessages();
  // A cell wider than the pane is clicked where it shows, as a person would.
  QRect r = p->visualRect(index).intersected(p->viewport()->rect());
  // The part in view decides the point: a cell from x 0 to 399 in a viewport 100 pixels wide is
  // clicked at x 49, not at 199 outside the pane. When nothing of the cell is in view there is no
  // point to click.
  if (r.isEmpty()) return false;
  *pane = p;
  *at = r.center();
  return true;
}

// A point below the last row, inside the left pane.
bool EmptyPoint(Container *c, QPoint *at) {
  CnrPane *p = c->left();
  int rows = c->model()->rowCount();
  // Without rows the point lies 4 pixels below the top of the viewport.
  int y = 4;
  if (rows > 0) {
    std::vector<int> shown = ShownColumns(p);
    if (shown.empty()) return false;
    QModelIndex last = c->model()->index(rows - 1, shown.front());
    p->scrollTo(last);
    PmtProcessMessages();
    // Three rows of 20 pixels from the top end at y 59, so the point is at y 63.
    y = p->visualRect(last).bottom() + 4;
  }
  // Rows that fill the viewport leave no empty space, even with the last one scrolled into view;
  // the callers then return false without any input.
  if (y >= p->viewport()->height()) return false;
  *at = QPoint(std::min(10, p->viewport()->width() - 1), y);
  return true;
}

bool RowOrEmptyPoint(Container *c, LONG row, CnrPane **pane, QPoint *at) {
  // A negative row of any value stands for the empty space, not just -1.
  if (row >= 0) return CellPoint(c, row, -1, pane, at);
  *pane = c->left();
  return EmptyPoint(c, at);
}

}  // namespace

std::string PmtCnrTitle(HWND hwndCnr) {
  Container *c = ContainerOf(hwndCnr);
  // The label's isVisible is also false while the container or one of its parents is hidden, so
  // the title then reads as empty.
  return c && c->titleLabel()->isVisible() ? c->titleLabel()->text().toStdString() : std::string();
}

std::vector<std::string> PmtCnrHeadings(HWND hwndCnr, PmtPane pane) {
  std::vector<std::string> out;
  Container *c = ContainerOf(hwndCnr);
  if (!c || !Pane(c, pane)->header()->isVisible()) return out;
  for (int column : ShownColumns(Pane(c, pane)))
    out.push_back(c->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  return out;
}

std::vector<std::vector<std::string>> PmtCnrRows(HWND hwndCnr, PmtPane pane) {
  std::vector<std::vector<std::string>> out;
  Container *c = ContainerOf(hwndCnr);
  if (!c) return out;
  std::vector<int> columns = ShownColumns(Pane(c, pane));
  // Rows come from the model, so those scrolled out of view are included and nothing is scrolled
  // to read them.
  for (int row = 0; row < c->model()->rowCount(); row++) {
    std::vector<std::string> cells;
    for (int column : columns) cells.push_back(c->model()->index(row, column).data().toString().toStdString());
    out.push_back(std::move(cells));
  }
  return out;
}

LONG PmtCnrSplitPos(HWND hwndCnr) {
  Container *c = ContainerOf(hwndCnr);
  if (!c || !c->right()->isVisible()) return -1;
  PmtProcessMessages();
  // The point just right of the left pane, in the container's coordinates: a pane 150 pixels wide
  // that starts at x 2 gives 152.
  return c->left()->mapTo(c, QPoint(c->left()->width(), 0)).x();
}

bool PmtCnrDragSplit(HWND hwndCnr, LONG x) {
  Container *c = Cnr(hwndCnr);
  if (!c || !c->right()->isVisible()) return false;
  // QSplitter numbers its handles by the widget to their right; handle 0 is hidden, so the bar
  // between the two panes is handle 1.
  QSplitterHandle *handle = c->splitter()->handle(1);
  // For a handle 6 pixels wide the grip is at x 2; a drag to x 200 then moves the pointer to 202
  // and puts the handle's left edge at 200.
  QPoint grip = handle->rect().center();
  // The grip keeps its place under the pointer; the handle moves with it.
  QPoint global = c->mapToGlobal(QPoint(static_cast<int>(x) + grip.x(), 0));
  // The height is taken from the handle, so the pointer moves sideways only.
  global.setY(handle->mapToGlobal(grip).y());
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(handle, handle->mapFromGlobal(global));
  // The target is mapped again because the handle may have moved since the mouseMove, which
  // changes its local coordinates; the desktop point stays the same. True means the drag was made;
  // where the bar came to rest is for PmtCnrSplitPos to tell.
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(global));
  PmtProcessMessages();
  return true;
}

LONG PmtCnrTopRow(HWND hwndCnr, PmtPane pane) {
  Container *c = ContainerOf(hwndCnr);
  if (!c || !Pane(c, pane)->isVisible()) return -1;
  PmtProcessMessages();
  return Pane(c, pane)->RowAt(QPoint(1, 1));
}

bool PmtCnrRowPoint(HWND hwndCnr, LONG row, POINTL *pptlDesktop) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  if (!c || pptlDesktop == nullptr || !CellPoint(c, row, -1, &pane, &at)) return false;
  QPoint global = pane->viewport()->mapToGlobal(at);
  LONG cx, cy;
  ScreenSize(cx, cy);
  pptlDesktop->x = global.x();
  // PM counts y upwards from the bottom of the screen, Qt downwards from the top: on a screen 1080
  // pixels high, Qt's y 0 becomes 1079 and 1079 becomes 0.
  pptlDesktop->y = cy - 1 - global.y();
  return true;
}

// True means the click was delivered; PmtCnrSelectedRow tells whether the row became selected.
bool PmtCnrSelectRow(HWND hwndCnr, LONG row) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  if (!c || !CellPoint(c, row, -1, &pane, &at)) return false;
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  PmtProcessMessages();
  return true;
}

LONG PmtCnrSelectedRow(HWND hwndCnr) {
  Container *c = ContainerOf(hwndCnr);
  if (!c) return -1;
  // The answer comes from the left pane's selection model, and selectedRows lists only rows
  // selected in all their columns.
  QModelIndexList rows = c->left()->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

static bool PressKey(HWND hwndCnr, Qt::Key key) {
  Container *c = Cnr(hwndCnr);
  if (!c) return false;
  // The right pane gets the key only if it already has the focus; otherwise the left pane takes
  // the focus and the key.
  CnrPane *pane = c->right()->hasFocus() ? c->right() : c->left();
  pane->activateWindow();
  pane->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(pane, key);
  PmtProcessMessages();
  return true;
}

bool PmtCnrPressEnter(HWND hwndCnr) { return PressKey(hwndCnr, Qt::Key_Return); }
bool PmtCnrPressDelete(HWND hwndCnr) { return PressKey(hwndCnr, Qt::Key_Delete); }

bool PmtCnrDoubleClick(HWND hwndCnr, LONG row) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  if (!c || !RowOrEmptyPoint(c, row, &pane, &at)) return false;
  // A plain click at the same point goes first, so the row has been clicked before the double
  // click arrives.
  QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  PmtProcessMessages();
  return true;
}

bool PmtCnrContextClick(HWND hwndCnr, LONG row) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  if (!c || !RowOrEmptyPoint(c, row, &pane, &at)) return false;
  QTest::mouseClick(pane->viewport(), Qt::RightButton, Qt::NoModifier, at);
  PmtProcessMessages();
  return true;
}

bool PmtCnrStartDrag(HWND hwndCnr, LONG row, bool button2) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  if (!c || !RowOrEmptyPoint(c, row, &pane, &at)) return false;
  Qt::MouseButton button = button2 ? Qt::RightButton : Qt::LeftButton;
  QWidget *viewport = pane->viewport();
  QTest::mousePress(viewport, button, Qt::NoModifier, at);
  // The end point lies past the distance at which Qt takes a move for a drag: with a distance of
  // 10 the pointer goes 16 pixels to the right, at the same height and so in the same row.
  QPoint to = at + QPoint(QApplication::startDragDistance() + 6, 0);
  QTest::mouseMove(viewport, at + QPoint(2, 0));
  QTest::mouseMove(viewport, to);
  // Messages run while the button is still down, so that what the moves started is handled before
  // the release.
  PmtProcessMessages();
  QTest::mouseRelease(viewport, button, Qt::NoModifier, to);
  PmtProcessMessages();
  return true;
}

bool PmtCnrEditCell(HWND hwndCnr, LONG row, LONG column, bool altClick) {
  Container *c = Cnr(hwndCnr);
  CnrPane *pane;
  QPoint at;
  // A negative column is refused here because CellPoint would take it for the first shown column.
  if (!c || column < 0 || !CellPoint(c, row, column, &pane, &at)) return false;
  if (altClick) {
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::AltModifier, at);
  } else {
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    PmtProcessMessages();
    pane->activateWindow();
    pane->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(pane, Qt::Key_F2);
  }
  PmtProcessMessages();
  // The clicks and keys report nothing themselves; the container's own state says whether a field
  // opened.
  return c->editing();
}

bool PmtCnrEditTitle(HWND hwndCnr) {
  Container *c = Cnr(hwndCnr);
  if (!c || !c->titleLabel()->isVisible()) return false;
  QTest::mouseClick(c->titleLabel(), Qt::LeftButton, Qt::AltModifier, c->titleLabel()->rect().center());
  PmtProcessMessages();
  return c->editing();
}

bool PmtCnrIsEditing(HWND hwndCnr) {
  Container *c = ContainerOf(hwndCnr);
  return c && c->editing();
}

bool PmtCnrTypeEdit(HWND hwndCnr, const char *pszText) {
  Container *c = ContainerOf(hwndCnr);
  if (!c || !c->editing() || pszText == nullptr) return false;
  QLineEdit *e = c->editor();
  // All of the old text goes first, so that an empty text empties the field.
  QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(e, Qt::Key_Delete);
  // The edit is checked before each character, because a keystroke can end it and the field must
  // not be typed into after that. A stop partway returns false with the earlier characters already
  // sent.
  if (!PmtTypeKeys(e, TextToQString(pszText, std::strlen(pszText)), [c] { return c->editing(); })) return false;
  PmtProcessMessages();
  return true;
}

bool PmtCnrEndEdit(HWND hwndCnr, PmtKey key) {
  Container *c = ContainerOf(hwndCnr);
  if (!c || !c->editing() || (key != PMTKEY_ENTER && key != PMTKEY_ESCAPE)) return false;
  QTest::keyClick(c->editor(), key == PMTKEY_ENTER ? Qt::Key_Return : Qt::Key_Escape);
  PmtProcessMessages();
  // False when the field is still open after the key.
  return !c->editing();
}

PmtCnrWork PmtCnrWorkDone(HWND hwndCnr) {
  Container *c = ContainerOf(hwndCnr);
  if (!c) return PmtCnrWork{};
  // Layouts and paints are the sums over both panes, also while the right one is hidden. The
  // counters run on, so the work of one step is the difference of two readings.
  return PmtCnrWork{c->widthRuns(), c->left()->itemLayouts + c->right()->itemLayouts,
                    c->left()->paints + c->right()->paints, static_cast<ULONG>(c->data().respreads)};
}

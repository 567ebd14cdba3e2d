// The details view of the container: a title with its separator, and two
// panes side by side in a splitter (the split bar), sharing one model and
// one selection, scrolling together up and down and each on its own
// sideways. Mouse and keyboard input becomes the CN_ notifications.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "container_internal.h"
#include "text_codepage.h"

namespace zarvel::pm {
namespace {

// Added to measured texts only; a width from cxWidth or from the user is taken as it is.
constexpr int kCellPadding = 12;
constexpr int kSampledRows = 200;  // rows measured for a column's width besides the visible ones
constexpr int kSplitHandle = 5;

// Cells: the default look, and the vertical separator line to the right
// of a column that asks for one.
class CnrDelegate : public QStyledItemDelegate {
 public:
  CnrDelegate(CnrModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The cell is painted first, so that its background, such as that of a selected row, does not
    // cover the line.
    QStyledItemDelegate::paint(painter, option, index);
    PFIELDINFO f = model_->FieldOf(index.column());
    if (f && (f->flData & CFA_SEPARATOR)) {
      painter->save();
      painter->setPen(option.palette.color(QPalette::Mid));
      painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
      painter->restore();
    }
  }

 private:
  CnrModel *model_;
};

// Column titles: flat, aligned as the title flags say, with the line under
// the title (CFA_HORZSEPARATOR) and beside it (CFA_SEPARATOR).
class CnrHeader : public QHeaderView {
 public:
  // Sections can be resized with the mouse but not moved or clicked. The last one is not
  // stretched, since it would then lose the width that ComputeWidths gave it.
  CnrHeader(CnrModel *model, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), model_(model) {
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
  }
  bool userResizing = false;  // the mouse is at work on the header

 protected:
  // The flag goes up before the base class handles the press and comes down after it handled the
  // release, so that resizes made in between count as the user's.
  void mousePressEvent(QMouseEvent *e) override {
    userResizing = true;
    QHeaderView::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent *e) override {
    QHeaderView::mouseReleaseEvent(e);
    userResizing = false;
  }
  // Text and alignment come from flTitle, but both separator lines from flData, the same flags the
  // cells use. The vertical line lies on the last pixel of the section and so continues that of
  // the cells.
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override {
    PFIELDINFO f = model_->FieldOf(logicalIndex);
    if (f == nullptr) return;
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Window));
    painter->setPen(palette().color(QPalette::WindowText));
    painter->drawText(rect.adjusted(4, 0, -4, 0), static_cast<int>(CnrAlignment(f->flTitle)), CnrTitleText(f));
    painter->setPen(palette().color(QPalette::Mid));
    if (f->flData & CFA_HORZSEPARATOR) painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (f->flData & CFA_SEPARATOR) painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
  }

 private:
  CnrModel *model_;
};

bool IsAltClick(const QMouseEvent *e) {
  return e->button() == Qt::LeftButton && (e->modifiers() & Qt::AltModifier);
}

}  // namespace

// Gives null when the widget is not a container.
Container *ContainerOf(HWND hwnd) { return dynamic_cast<Container *>(WidgetOf(hwnd)); }

// ---- CnrPane -------------------------------------------------------------------------

CnrPane::CnrPane(Container *cnr, bool left) : QTreeView(cnr), cnr_(cnr), left_(left) {
  // Container casts header() to CnrHeader without a check, so the pane must keep a header of this
  // class.
  setHeader(new CnrHeader(cnr->model(), this));
  setModel(cnr->model());
  setItemDelegate(new CnrDelegate(cnr->model(), this));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(0);
  // The view measures one row and uses that height for the rest, which keeps the layout of long
  // lists cheap.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Qt then leaves the right button to the mouse handlers, and the notification comes from the
  // release or from a key instead.
  setContextMenuPolicy(Qt::PreventContextMenu);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // The two vertical scroll bars pass their values to each other, so both panes have to count in
  // the same unit.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
}

// Waiting widths are applied first, because they move the sections. A point beyond the last column
// gives -1.
int CnrPane::ColumnAt(const QPoint &pos) const {
  cnr_->EnsureLaidOut();
  int column = header()->logicalIndexAt(pos.x());
  return column >= 0 && !isColumnHidden(column) ? column : -1;
}

int CnrPane::RowAt(const QPoint &pos) const {
  // A row counts across the whole width of the pane, beside the columns too.
  cnr_->EnsureLaidOut();
  int x = pos.x();
  // Beside the columns indexAt finds nothing, so the lookup moves to one pixel inside the first
  // shown column. With columns 100 and 80 wide and no sideways scrolling, a point at x 300 is
  // looked up at x 1. If the pane shows no column, the answer is -1.
  if (header()->logicalIndexAt(x) < 0) {
    for (int v = 0; v < header()->count(); v++) {
      int logical = header()->logicalIndex(v);
      if (!isColumnHidden(logical)) {
        x = header()->sectionViewportPosition(logical) + 1;
        break;
      }
    }
  }
  QModelIndex index = indexAt(QPoint(x, pos.y()));
  return index.isValid() ? index.row() : -1;
}

void CnrPane::doItemsLayout() {
  itemLayouts++;
  QTreeView::doItemsLayout();
}

bool CnrPane::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::Paint) paints++;
  return QTreeView::viewportEvent(event);
}

// Focus alone moves no cursor onto a record (the item view would put it
// on the first one).
void CnrPane::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  viewport()->update();
}

// Keys handled here are accepted and do not reach the tree view. Enter, Delete and the menu keys
// report the cursored record, which is null when there is none.
void CnrPane::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      cnr_->NotifyEnter(cnr_->cursored(), true);
      event->accept();
      return;
    case Qt::Key_F2: {
      QModelIndex current = currentIndex();
      int column = current.column();
      // The panes share one selection model, so the current column may belong to the other pane
      // and be hidden in this one.
      if (column < 0 || isColumnHidden(column)) column = -1;
      // The first editable column of this pane when the cursor names none.
      for (int c = 0; column < 0 && c < cnr_->model()->columnCount(); c++)
        if (!isColumnHidden(c) && CnrColumnEditable(cnr_->model()->FieldOf(c))) column = c;
      if (current.isValid() && column >= 0)
        CnrOpenEdit(cnr_, cnr_->model()->RecordOf(current.row()), cnr_->model()->FieldOf(column), false);
      event->accept();
      return;
    }
    case Qt::Key_Menu:
      cnr_->NotifyContextMenu(cnr_->cursored());
      event->accept();
      return;
    case Qt::Key_Delete:
      // Delete with a modifier goes on to the tree view.
      if (event->modifiers() == Qt::NoModifier) {
        cnr_->NotifyDeleteKey(cnr_->cursored());
        event->accept();
        return;
      }
      break;
    case Qt::Key_F10:
      if (event->modifiers() & Qt::ShiftModifier) {
        cnr_->NotifyContextMenu(cnr_->cursored());
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QTreeView::keyPressEvent(event);
}

void CnrPane::mousePressEvent(QMouseEvent *event) {
  QPoint pos = event->position().toPoint();
  pressButton_ = event->button();
  pressPos_ = pos;
  dragStarted_ = false;
  // Saving the open edit notifies the owner, who may change the rows, so row and column are looked
  // up after this.
  if (cnr_->editing()) CnrCloseEdit(cnr_, true);
  if (IsAltClick(event)) {
    int row = RowAt(pos);
    int column = ColumnAt(pos);
    // Beside the columns an Alt+click still moves the cursor to the row, but keeps the column and
    // opens no editor.
    if (row >= 0) setCurrentIndex(model()->index(row, column >= 0 ? column : currentIndex().column()));
    if (row >= 0 && column >= 0)
      CnrOpenEdit(cnr_, cnr_->model()->RecordOf(row), cnr_->model()->FieldOf(column), false);
    // Without a remembered button, moving the mouse after this press cannot start a drag.
    pressButton_ = Qt::NoButton;
    event->accept();
    return;
  }
  // The tree view does not get this press, so a right click leaves the cursor and the selection
  // where they are.
  if (event->button() == Qt::RightButton) {
    event->accept();  // a right click is a context menu or the start of a drag
    return;
  }
  // The tree view would clear the selection on a press that hits no row, so the pane just takes
  // the focus itself.
  if (RowAt(pos) < 0) {  // empty space keeps the selection
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

// The distance is the sum of both directions: with a start distance of 10, a move of 6 across and
// 4 down starts the drag.
void CnrPane::mouseMoveEvent(QMouseEvent *event) {
  if (pressButton_ != Qt::NoButton && !dragStarted_ && (event->buttons() & pressButton_) &&
      (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    // Button 2 as PM users expect, button 1 as Linux users do.
    dragStarted_ = true;
    // The state changes before the drag begins, so that mouse events arriving during it cannot
    // start a second one. The drag gets the press position, because the mouse may have reached
    // another row by now.
    pressButton_ = Qt::NoButton;
    CnrInitDrag(this, pressPos_);
    event->accept();
    return;
  }
  // The remaining moves are kept from the tree view, which would take them for a selection with
  // the mouse.
  if (dragStarted_) {
    event->accept();
    return;
  }
  QTreeView::mouseMoveEvent(event);
}

void CnrPane::mouseReleaseEvent(QMouseEvent *event) {
  // The state is copied and reset first, as the notification below runs the owner's code. A menu
  // is reported only when the right press was seen here and did not become a drag; over empty
  // space the record is null.
  bool wasDrag = dragStarted_;
  Qt::MouseButton pressed = pressButton_;
  pressButton_ = Qt::NoButton;
  dragStarted_ = false;
  if (event->button() == Qt::RightButton) {
    if (!wasDrag && pressed == Qt::RightButton) {
      int row = RowAt(event->position().toPoint());
      cnr_->NotifyContextMenu(cnr_->model()->RecordOf(row));
    }
    event->accept();
    return;
  }
  if (wasDrag) {
    event->accept();
    return;
  }
  QTreeView::mouseReleaseEvent(event);
}

void CnrPane::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::AltModifier)) {
    event->accept();
    return;
  }
  int row = RowAt(event->position().toPoint());
  // The cursor moves before the owner is told, so the owner finds it on the record. A current
  // column of -1 becomes 0, since an index needs a real column. On empty space CN_ENTER goes out
  // with a null record.
  if (row >= 0) setCurrentIndex(model()->index(row, std::max(0, currentIndex().column())));
  cnr_->NotifyEnter(cnr_->model()->RecordOf(row), false);
  event->accept();
}

// ---- Container -----------------------------------------------------------------------

Container::Container(ULONG flStyle, QWidget *parent) : QFrame(parent), style_(flStyle) {
  // The panes ask for the model in their constructor, so it has to exist before them.
  model_ = new CnrModel(&data_, this);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setFocusPolicy(Qt::NoFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setContentsMargins(4, 2, 4, 2);
  title_->installEventFilter(this);
  title_->hide();
  titleLine_ = new QFrame(this);
  titleLine_->setFrameShape(QFrame::HLine);
  titleLine_->setFrameShadow(QFrame::Plain);
  titleLine_->hide();
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setHandleWidth(kSplitHandle);
  splitter_->setChildrenCollapsible(true);
  splitter_->setOpaqueResize(true);
  left_ = new CnrPane(this, true);
  right_ = new CnrPane(this, false);
  // A selection model fits just views of its own model, so this needs both panes to have theirs
  // set. From here on one cursor and one selection serve both.
  right_->setSelectionModel(left_->selectionModel());
  splitter_->addWidget(left_);
  splitter_->addWidget(right_);
  // When the container grows, the extra width goes to the right pane.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(title_);
  layout->addWidget(titleLine_);
  layout->addWidget(splitter_, 1);
  setFocusProxy(left_);

  // Up and down the panes move together.
  QObject::connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(),
                   &QScrollBar::setValue);
  // The pair of connections does not run in circles: a scroll bar signals only a changed value.
  // Left at 40 sets right to 40, which sets left to 40 again, and there it ends.
  QObject::connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(),
                   &QScrollBar::setValue);
  // The signal comes from moving the bar, not from setSizes, so ApplySplit does not overwrite the
  // wanted position. pos counts from the splitter and is converted to the container's edge: with
  // the splitter at x 1, 150 is stored as 151.
  QObject::connect(splitter_, &QSplitter::splitterMoved, this, [this](int pos, int) {
    if (IsSplit()) split_ = pos + splitter_->mapTo(this, QPoint(0, 0)).x();
  });
  for (CnrPane *pane : {left_, right_}) {
    auto *header = static_cast<CnrHeader *>(pane->header());
    // Only a resize by the user's mouse is remembered, by column and not by position, so it
    // survives columns coming and going before it. Hiding a section reports size 0 and must not
    // count.
    QObject::connect(header, &QHeaderView::sectionResized, this, [this, header](int logical, int, int size) {
      if (!settingWidths_ && header->userResizing && size > 0)
        if (PFIELDINFO f = model_->FieldOf(logical)) userWidths_[f] = size;
    });
  }
  // What the user does to the cursor and the selection becomes the
  // records' emphasis.
  QItemSelectionModel *sel = left_->selectionModel();
  // While syncing_ is set, the change comes from SyncViewSelection and the records already have
  // their emphasis.
  QObject::connect(sel, &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &current, const QModelIndex &) {
                     if (PRECORDCORE p = model_->RecordOf(current.row()); p && !syncing_)
                       SetEmphasis(p, true, CRA_CURSORED, true);
                   });
  QObject::connect(sel, &QItemSelectionModel::selectionChanged, this, [this, sel] {
    if (syncing_) return;
    QModelIndexList rows = sel->selectedRows();
    // No selected row means that the user took the selection away, so the record that had it loses
    // its emphasis.
    if (!rows.isEmpty())
      SetEmphasis(model_->RecordOf(rows.front().row()), true, CRA_SELECTED, true);
    else if (selected_)
      SetEmphasis(selected_, false, CRA_SELECTED, true);
  });
  QObject::connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { ScheduleWidths(); });
  info_.cb = sizeof(CNRINFO);
  info_.flWindowAttr = CV_DETAIL;
  info_.xVertSplitbar = -1;
  // Relayout reads info_ and sets up the title and both panes, so it comes last.
  Relayout();
}

// The editor is deleted directly, without CnrCloseEdit. FreeAll then releases the records and
// columns, inserted or not.
Container::~Container() {
  if (editor_) delete editor_.data();
  data_.FreeAll();
}

// There is a split when the last left column is inserted and another follows it. Of five columns,
// index 2 splits and index 4 does not; null is not found and means unsplit.
bool Container::IsSplit() const {
  long last = data_.ColumnOf(info_.pFieldInfoLast);
  return last >= 0 && static_cast<size_t>(last) + 1 < data_.columns.size();
}

// Positions count from the container's left edge, its frame included. A
// position the program set, or the user dragged the bar to, is answered as
// it is: the layout of a container not shown yet moves the bar in the
// widgets, not where it is meant to stand. Without one, the bar stands
// where the widgets have it.
LONG Container::SplitPosition() const {
  if (!IsSplit()) return -1;
  if (split_ >= 0 || splitter_->width() <= 0) return split_;
  return left_->mapTo(this, QPoint(left_->width(), 0)).x();
}

// A negative x drops the wanted position, and the bar goes back to the width of the left columns.
void Container::SetSplitPosition(LONG x) {
  split_ = x;
  ApplySplit();
}

// The left columns get the room they need, but at most half. Columns of 100, 120 and 90 need 310;
// in a splitter 500 wide the bar stands at 250. The section sizes must be up to date before this
// is called.
int Container::DefaultSplit() const {
  long last = data_.ColumnOf(info_.pFieldInfoLast);
  int x = 0;
  for (long c = 0; c <= last; c++)
    if (!left_->isColumnHidden(static_cast<int>(c))) x += left_->header()->sectionSize(static_cast<int>(c));
  return std::min(x, std::max(0, splitter_->width() / 2));
}

void Container::ApplySplit() {
  if (!IsSplit()) return;
  // The bar's own width is not available to the panes. With a splitter 405 wide and a handle of 5,
  // a wanted 450 is limited to 400 and leaves the right pane nothing. split_ keeps its value, so
  // the bar returns to it when the container grows.
  int total = splitter_->width() - splitter_->handleWidth();
  if (total <= 0) return;
  int x = split_ >= 0 ? static_cast<int>(split_) - splitter_->mapTo(this, QPoint(0, 0)).x() : DefaultSplit();
  x = std::clamp(x, 0, total);
  splitter_->setSizes({x, total - x});
}

void Container::Relayout() {
  const ULONG attr = info_.flWindowAttr;
  title_->setVisible((attr & CA_CONTAINERTITLE) != 0);
  titleLine_->setVisible((attr & CA_CONTAINERTITLE) && (attr & CA_TITLESEPARATOR));
  Qt::Alignment ta = (attr & CA_TITLELEFT) ? Qt::AlignLeft : (attr & CA_TITLERIGHT) ? Qt::AlignRight : Qt::AlignHCenter;
  title_->setAlignment(ta | Qt::AlignVCenter);
  title_->setText(TextToQString(titleText_));

  const bool split = IsSplit();
  // Both panes hold all columns of the shared model and hide those of the other. Of five columns
  // with the last left one at index 2, the left pane shows 0 to 2 and the right 3 and 4. Unsplit,
  // the left pane takes them all.
  const long last = split ? data_.ColumnOf(info_.pFieldInfoLast) : static_cast<long>(data_.columns.size()) - 1;
  for (size_t c = 0; c < data_.columns.size(); c++) {
    bool invisible = (data_.columns[c]->flData & CFA_INVISIBLE) != 0;
    bool inLeft = static_cast<long>(c) <= last;
    left_->setColumnHidden(static_cast<int>(c), invisible || !inLeft);
    right_->setColumnHidden(static_cast<int>(c), invisible || inLeft);
  }
  for (CnrPane *pane : {left_, right_}) pane->header()->setVisible((attr & CA_DETAILSVIEWTITLES) != 0);
  right_->setVisible(split);
  // When split, the right pane's vertical bar scrolls both.
  left_->setVerticalScrollBarPolicy(split ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // A sideways bar in just one pane would make its viewport lower than the other, and the vertical
  // ranges of the two would no longer match. So a split container shows both.
  Qt::ScrollBarPolicy sideways = split ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
  left_->setHorizontalScrollBarPolicy(sideways);
  right_->setHorizontalScrollBarPolicy(sideways);
  ScheduleWidths();
  RepaintRows();
}

// The text is kept as well, because Relayout sets the label from it again.
void Container::SetTitleText(const std::string &text) {
  titleText_ = text;
  title_->setText(TextToQString(titleText_));
}

// The width is stored under the column's address. If it stayed, a later column allocated at that
// address would inherit it. Losing the last left column makes the container unsplit.
void Container::ForgetField(PFIELDINFO f) {
  userWidths_.erase(f);
  if (info_.pFieldInfoLast == f) info_.pFieldInfoLast = nullptr;
}

namespace {
// Posted to the container when work waits; served before the paint, which
// Qt posts at a lower priority.
const QEvent::Type kLayOutEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int kMaxTextWidths = 4096;
}  // namespace

// Many changes share one posted event: a thousand insertions in a row lead to one measurement when
// the event loop runs.
void Container::ScheduleWidths() {
  widthsPending_ = true;
  if (flushPosted_) return;
  flushPosted_ = true;
  QCoreApplication::postEvent(this, new QEvent(kLayOutEvent), Qt::NormalEventPriority);
}

// The order matters: measuring asks for the rows in view and needs the items laid out, and the
// default split adds up the measured widths. RowAt calls back into this method from ComputeWidths,
// which has cleared widthsPending_ by then, so the inner call returns early.
void Container::EnsureLaidOut() {
  for (CnrPane *pane : {left_, right_}) pane->LayOutItems();
  if (!widthsPending_) return;
  ComputeWidths();
  ApplySplit();
}

bool Container::event(QEvent *event) {
  if (event->type() == kLayOutEvent) {
    // Cleared first, so that work turning up during the layout can post a new event. If someone
    // has called EnsureLaidOut meanwhile, no widths are due here.
    flushPosted_ = false;
    EnsureLaidOut();
    return true;
  }
  return QFrame::event(event);
}

// The text alone is the key, so callers must pass the metrics of the container's current font;
// changeEvent empties the cache when the font changes. A full cache is emptied as a whole.
int Container::TextWidth(const QFontMetrics &fm, const QString &text) {
  if (text.isEmpty()) return 0;
  if (auto it = textWidths_.constFind(text); it != textWidths_.constEnd()) return *it;
  if (textWidths_.size() >= kMaxTextWidths) textWidths_.clear();
  int width = fm.horizontalAdvance(text);
  textWidths_.insert(text, width);
  return width;
}

// A column is as wide as its cxWidth, or as the user made it, or else as
// its title and the widest text among the first rows and those in view.
void Container::ComputeWidths() {
  widthsPending_ = false;
  widthRuns_++;
  // Keeps the resizes below from being remembered as the user's.
  settingWidths_ = true;
  const int rows = model_->rowCount();
  std::vector<int> sample;
  for (int r = 0; r < std::min(rows, kSampledRows); r++) sample.push_back(r);
  for (CnrPane *pane : {left_, right_}) {
    int top = pane->RowAt(QPoint(0, 0));
    // A pane without rows or without shown columns adds nothing to the sample.
    if (top < 0) continue;
    // One row is added for the one cut off at the lower edge: a viewport 300 high with rows of 20
    // gives 16. With row 190 on top, rows 200 to 205 are added, as those before 200 are in the
    // sample already.
    int visible = pane->viewport()->height() / std::max(1, pane->sizeHintForRow(top)) + 1;
    for (int r = std::max(top, kSampledRows); r < std::min(rows, top + visible); r++) sample.push_back(r);
  }
  for (size_t c = 0; c < data_.columns.size(); c++) {
    PFIELDINFO f = data_.columns[c];
    int width;
    if (auto it = userWidths_.find(f); it != userWidths_.end()) {
      width = it->second;
    } else if (f->cxWidth > 0) {
      width = static_cast<int>(f->cxWidth);
    } else {
      QFontMetrics fm(font());
      width = TextWidth(fm, CnrTitleText(f));
      for (int r : sample) width = std::max(width, TextWidth(fm, CnrCellText(data_, data_.rows[static_cast<size_t>(r)], f)));
      width += kCellPadding;
    }
    // Both panes get the width, also where the column is hidden. Qt keeps it for a hidden section,
    // so a column that changes panes comes up with the right size.
    for (CnrPane *pane : {left_, right_})
      if (pane->header()->sectionSize(static_cast<int>(c)) != width) pane->header()->resizeSection(static_cast<int>(c), width);

  }
  settingWidths_ = false;
}

// The model keeps no copies, so a repaint is enough to show new values in the caller's records,
// and new titles in the header.
void Container::RepaintRows() {
  for (CnrPane *pane : {left_, right_}) {
    pane->viewport()->update();
    pane->header()->viewport()->update();
  }
}

// With the last left column at index 2, column 2 gives the left pane and column 3 the right one.
CnrPane *Container::PaneOfColumn(long column) const {
  if (!IsSplit()) return left_;
  return column <= data_.ColumnOf(info_.pFieldInfoLast) ? left_ : right_;
}

void Container::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  // The layout gives the splitter its new size first.
  if (layout()) layout()->activate();
  // Puts the bar back at its wanted place, which the splitter's own sharing of the new width may
  // have moved.
  ApplySplit();
}

void Container::changeEvent(QEvent *event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    textWidths_.clear();
    ScheduleWidths();
  }
}

// Alt+click on the title edits it when the title flags allow.
bool Container::eventFilter(QObject *watched, QEvent *event) {
  if (watched == title_ && event->type() == QEvent::MouseButtonPress) {
    auto *e = static_cast<QMouseEvent *>(event);
    if (IsAltClick(e)) {
      // Null record and column with the last argument true stand for the title. The press is then
      // used up and does not reach the label.
      CnrOpenEdit(this, nullptr, nullptr, true);
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// ---- emphasis ------------------------------------------------------------------------

void Container::SyncViewSelection() {
  // The selection signals below would otherwise come back as changes made by the user.
  syncing_ = true;
  QItemSelectionModel *sel = left_->selectionModel();
  long cursorRow = data_.RowOf(cursored_);
  long selRow = data_.RowOf(selected_);
  // The cursor keeps its column when it changes rows. NoUpdate moves it without touching the
  // selection, which is set on its own below.
  int column = std::max(0, sel->currentIndex().column());
  if (cursorRow >= 0)
    sel->setCurrentIndex(model_->index(static_cast<int>(cursorRow), column), QItemSelectionModel::NoUpdate);
  else
    sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  if (selRow >= 0)
    sel->select(model_->index(static_cast<int>(selRow), 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  else
    sel->clearSelection();
  syncing_ = false;
}

BOOL Container::SetEmphasis(PRECORDCORE p, bool on, ULONG attrs, bool fromView) {
  // Also covers null and records allocated but not inserted.
  if (!data_.IsInserted(p)) return FALSE;
  struct Change {
    PRECORDCORE p;
    ULONG mask;
  };
  std::vector<Change> changes;
  // A bit that already has the wanted state is no change and is not reported. Bits of one record
  // are collected: when selection and cursor both move from A to B, the owner gets two
  // notifications, A and then B, each with both bits in its mask.
  auto change = [&](PRECORDCORE r, ULONG bit, bool set) {
    if (r == nullptr || ((r->flRecordAttr & bit) != 0) == set) return;
    r->flRecordAttr = set ? (r->flRecordAttr | bit) : (r->flRecordAttr & ~bit);
    for (auto &c : changes)
      if (c.p == r) {
        c.mask |= bit;
        return;
      }
    changes.push_back({r, bit});
  };
  // Single selection: one selected record and one cursor; the old one
  // loses its emphasis before the new one gets it.
  if (attrs & CRA_SELECTED) {
    if (on && selected_ != p) change(selected_, CRA_SELECTED, false);
    change(p, CRA_SELECTED, on);
    // Taking the emphasis from a record that is not the selected one leaves selected_ alone.
    selected_ = on ? p : (selected_ == p ? nullptr : selected_);
  }
  if (attrs & CRA_CURSORED) {
    if (on && cursored_ != p) change(cursored_, CRA_CURSORED, false);
    change(p, CRA_CURSORED, on);
    cursored_ = on ? p : (cursored_ == p ? nullptr : cursored_);
  }
  for (ULONG bit : {CRA_TARGET, CRA_SOURCE, CRA_INUSE, CRA_PICKED, CRA_DISABLED})
    if (attrs & bit) change(p, bit, on);
  // Records, members and view are brought up to date before the first notification, so an owner
  // who asks from within it gets the new state.
  if (!fromView) SyncViewSelection();
  RepaintRows();
  HWND self = hwnd();
  for (const Change &c : changes) {
    if (!data_.IsInserted(c.p)) continue;  // the owner removed it meanwhile
    NOTIFYRECORDEMPHASIS n{self, c.p, c.mask};
    NotifyOwner(self, CN_EMPHASIS, &n);
  }
  return TRUE;
}

// Writes into the record, so it must be called before the record is freed. The owner gets no
// CN_EMPHASIS for it.
void Container::Forget(PRECORDCORE p) {
  if (selected_ == p) selected_ = nullptr;
  if (cursored_ == p) cursored_ = nullptr;
  if (p) p->flRecordAttr &= ~(CRA_SELECTED | CRA_CURSORED);
}

// ---- notifications ---------------------------------------------------------------------

void Container::NotifyEnter(PRECORDCORE p, bool key) {
  // Without a window handle there is nobody to tell. The structure lives on the stack and is valid
  // only during the call.
  HWND self = hwnd();
  if (!self) return;
  NOTIFYRECORDENTER n{self, key ? 1u : 0u, p};
  NotifyOwner(self, CN_ENTER, &n);
}

void Container::NotifyContextMenu(PRECORDCORE p) {
  if (HWND self = hwnd()) NotifyOwner(self, CN_CONTEXTMENU, p);
}

// The container removes nothing itself; what the key does is up to the owner.
void Container::NotifyDeleteKey(PRECORDCORE p) {
  if (HWND self = hwnd()) NotifyOwner(self, CN_DELETEKEY, p);
}

}  // namespace zarvel::pm

// DragSourceList, DragSourceView: desktop entries dragged with the
// platform's modal drag.
#include "dragsource.h"

#include <QApplication>
#include <QMouseEvent>

#include "drg/drg_bridge.h"

namespace zarvel::wp {

namespace {

void RunEntryDrag(const DRAGITEM &di, const QIcon &icon) {
  PDRAGINFO pdinfo = DrgAllocDraginfo(1);
  if (!pdinfo) return;
  DrgSetDragitem(pdinfo, const_cast<DRAGITEM *>(&di), sizeof di, 0);
  drg::RunDrag(NULLHANDLE, pdinfo, icon.pixmap(32, 32));
  drg::ReleaseDraginfo(pdinfo);
}

bool PastDragDistance(QMouseEvent *event, QPoint pressAt) {
  return (event->buttons() & Qt::LeftButton) &&
         (event->position().toPoint() - pressAt).manhattanLength() >= QApplication::startDragDistance();
}

}  // namespace

DragSourceList::DragSourceList(QWidget *parent, ItemMaker maker) : QListWidget(parent), maker_(std::move(maker)) {
  setDragEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A refresh between the press and the move frees the pressed entry.
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { pressed_ = nullptr; });
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { pressed_ = nullptr; });
}

// The list's model outlives this part of the object and resets while the
// base class goes: its signals must no longer reach the lambdas above.
DragSourceList::~DragSourceList() { disconnect(model(), nullptr, this, nullptr); }

void DragSourceList::mousePressEvent(QMouseEvent *event) {
  QListWidget::mousePressEvent(event);
  pressed_ = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : nullptr;
  pressAt_ = event->position().toPoint();
}

void DragSourceList::mouseMoveEvent(QMouseEvent *event) {
  if (!pressed_ || !PastDragDistance(event, pressAt_)) {
    QListWidget::mouseMoveEvent(event);
    return;
  }
  QListWidgetItem *item = std::exchange(pressed_, nullptr);
  DRAGITEM di{};
  if (maker_(item, di)) RunEntryDrag(di, item->icon());
}

DragSourceView::DragSourceView(QWidget *parent, EntryMaker maker) : QListView(parent), maker_(std::move(maker)) {
  setDragEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void DragSourceView::mousePressEvent(QMouseEvent *event) {
  QListView::mousePressEvent(event);
  pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : QModelIndex();
  pressAt_ = event->position().toPoint();
}

void DragSourceView::mouseMoveEvent(QMouseEvent *event) {
  if (!pressed_.isValid() || !PastDragDistance(event, pressAt_)) {
    QListView::mouseMoveEvent(event);
    return;
  }
  QModelIndex index = std::exchange(pressed_, QPersistentModelIndex());
  DRAGITEM di{};
  if (maker_(index, di)) RunEntryDrag(di, index.data(Qt::DecorationRole).value<QIcon>());
}

}  // namespace zarvel::wp

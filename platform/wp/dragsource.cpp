// DragSourceList: desktop entries dragged with the platform's modal drag.
#include "dragsource.h"

#include <QApplication>
#include <QMouseEvent>

#include "drg/drg_internal.h"

namespace zarvel::wp {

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
  if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) {
    QListWidget::mouseMoveEvent(event);
    return;
  }
  QListWidgetItem *item = std::exchange(pressed_, nullptr);
  DRAGITEM di{};
  if (!maker_(item, di)) return;
  PDRAGINFO pdinfo = DrgAllocDraginfo(1);
  if (!pdinfo) return;
  DrgSetDragitem(pdinfo, &di, sizeof di, 0);
  QPixmap image = item->icon().pixmap(32, 32);
  drg::RunDrag(NULLHANDLE, pdinfo, image);
  drg::ReleaseDraginfo(pdinfo);
}

}  // namespace zarvel::wp

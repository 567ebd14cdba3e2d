// Lists of the desktop whose entries the user drags as PM drag items: a
// press and a move past the drag distance start the platform's modal drag.
// DragSourceList holds its items; DragSourceView shows a model.
#pragma once

#include <QListView>
#include <QListWidget>
#include <QPersistentModelIndex>

#include <functional>

#include "drg/drg.h"

namespace zarvel::wp {

class DragSourceList : public QListWidget {
 public:
  // Fills the drag item of an entry; false when the entry does not drag.
  using ItemMaker = std::function<bool(QListWidgetItem *, DRAGITEM &)>;
  DragSourceList(QWidget *parent, ItemMaker maker);
  ~DragSourceList() override;

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

 private:
  ItemMaker maker_;
  QListWidgetItem *pressed_ = nullptr;
  QPoint pressAt_;
};

class DragSourceView : public QListView {
 public:
  // Fills the drag item of an entry; false when the entry does not drag.
  using EntryMaker = std::function<bool(const QModelIndex &, DRAGITEM &)>;
  DragSourceView(QWidget *parent, EntryMaker maker);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

 private:
  EntryMaker maker_;
  QPersistentModelIndex pressed_;  // follows its entry as the model changes
  QPoint pressAt_;
};

}  // namespace zarvel::wp

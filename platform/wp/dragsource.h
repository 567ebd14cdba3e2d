// A list of the desktop whose entries the user drags as PM drag items: a
// press and a move past the drag distance start the platform's modal drag.
#pragma once

#include <QListWidget>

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

}  // namespace zarvel::wp

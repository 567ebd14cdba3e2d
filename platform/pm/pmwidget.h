// The Qt widget of frames, dialogs and the program's own window classes: it
// turns what the user does to a window (resize, move, close, Enter and
// Escape in a dialog) into PM messages.
#pragma once

#include <QWidget>

namespace zarvel::pm {

class PmWidget : public QWidget {
 public:
  PmWidget(QWidget *parent, Qt::WindowFlags flags);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};

}  // namespace zarvel::pm

// The Qt widget of frames, dialogs and the program's own window classes: it
// turns what the user does to a window (resize, move, close, Enter and
// Escape in a dialog, keys on a window of the program) into PM messages, and
// has windows of the program paint themselves (WM_PAINT).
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
  void keyReleaseEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace zarvel::pm

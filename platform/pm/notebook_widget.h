// The Qt widget of the notebook control: its pages, the layout of page
// area, tabs, status line and arrows, and what it shows (notebook_widget.cpp).
// The automation interface reads it; the notebook's window procedure
// (notebook.cpp) owns it.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "notebook.h"
#include "pm.h"

class QPainter;

namespace zarvel::pm {

struct NotebookPage {
  ULONG id = 0;
  USHORT style = 0;  // BKA_MAJOR, BKA_MINOR, BKA_STATUSTEXTON, BKA_AUTOPAGESIZE
  HWND hwnd = NULLHANDLE;
  std::string tab;     // the process code page
  std::string status;  // the process code page
};

class NotebookWidget : public QWidget {
 public:
  NotebookWidget(ULONG style, QWidget *parent);

  // Distances of the page area from the notebook's edges, in pixels.
  struct Insets {
    int left, top, right, bottom;
  };
  Insets PageInsets() const;
  QRect PageRect() const;  // Qt coordinates
  QRect SheetRect() const;
  QRect StatusRect() const;
  QRect PageButtonRect(bool next) const;
  // The arrows that scroll the tabs; empty while every tab fits.
  QRect ScrollArrowRect(bool forward) const;
  // The tabs drawn now: index into pages and rectangle.
  std::vector<std::pair<size_t, QRect>> VisibleTabs() const;
  // Pages whose tab is shown (scrolled out or not), in page order.
  std::vector<size_t> TabbedPages() const;
  QString StatusShown() const;
  QString TabShown(size_t index) const;

  int IndexOf(ULONG id) const;
  void EnsureTopTabVisible();
  void ScrollTabs(int delta);

  ULONG flStyle;
  std::vector<NotebookPage> pages;
  ULONG top = 0;
  QSize majorTab, minorTab;  // set by BKM_SETDIMENSIONS; 0 = the notebook's own
  int firstTab = 0;          // first of TabbedPages() drawn

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  bool Tabbed() const { return (flStyle & BKS_TABBEDDIALOG) != 0; }
  int StatusHeight() const;
  int TabLength(size_t index) const;  // along the run of tabs
  int TabThickness() const;           // across it
  int ArrowSize() const;
  void TurnBy(int delta, bool tabsOnly);

  // The parts of paintEvent, from the back to the front.
  struct Colours {
    QColor sheet, ground, edge;
  };
  void PaintSheet(QPainter &p, const Colours &colours) const;
  void PaintTabs(QPainter &p, const Colours &colours) const;
  void PaintStatusLine(QPainter &p) const;
};

// Makes page `id` the top page of the notebook hwnd and tells the owner: the
// messages and the widget's clicks and keys turn pages through it.
BOOL NotebookTurnTo(HWND hwnd, NotebookWidget *nb, ULONG id);

}  // namespace zarvel::pm

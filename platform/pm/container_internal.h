// What the files of the container control share: the records and columns
// one container holds, the Qt model over them, the panes of the details
// view, the container widget and the entry points of editing and dragging.
// Never seen by the program.
#pragma once

#include <QAbstractTableModel>
#include <QFrame>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "cnr.h"
#include "pm_internal.h"

class QLabel;

class QSplitter;

namespace zarvel::pm {

// The records and columns of one container. Both are the caller's memory
// to fill, but the container allocated them and knows their sizes: a
// pointer that comes with a message is looked up here before it is used.
//
// The rows carry order keys that grow from the first row to the last, so
// that the row of a record is a binary search and an insertion or a removal
// anywhere renumbers nothing; a new row takes a key between its neighbours'
// (the keys are spread anew when two neighbours leave no room).
struct CnrData {
  struct RecordInfo {
    size_t cb = 0;  // bytes of the allocation, RECORDCORE included
    bool inserted = false;
    uint64_t key = 0;  // order key while inserted
  };
  std::unordered_map<PRECORDCORE, RecordInfo> records;  // allocated here
  std::deque<PRECORDCORE> rows;                          // inserted, in item order
  std::deque<uint64_t> keys;                             // the order key of each row

  std::unordered_map<PFIELDINFO, bool> fields;  // allocated here -> inserted
  std::vector<PFIELDINFO> columns;              // inserted, in order

  // The row of an inserted record, -1 for any other pointer.
  long RowOf(PRECORDCORE p) const;
  bool IsInserted(PRECORDCORE p) const;
  bool IsAllocated(PRECORDCORE p) const { return records.count(p) != 0; }
  long ColumnOf(PFIELDINFO p) const;  // -1 when not inserted here
  // Rows in: the records (allocated here, none inserted) at pos; out: one
  // row, or all of them.
  void InsertRows(size_t pos, const std::vector<PRECORDCORE> &chain);
  void EraseRow(size_t row);
  void ClearRows();
  // How many times the keys were spread anew (for tests of the cost).
  size_t respreads = 0;

  // The address of the value a column shows in a record, when the value
  // lies inside the record's allocation; null otherwise.
  const void *FieldAddress(PRECORDCORE p, PFIELDINFO f, size_t cbValue) const;
  PSZ *TextSlot(PRECORDCORE p, PFIELDINFO f) const;

  PRECORDCORE AllocRecords(ULONG cbExtra, ULONG count);
  void FreeRecord(PRECORDCORE p);
  PFIELDINFO AllocFields(ULONG count);
  void FreeField(PFIELDINFO p);
  void FreeAll();
};

// What a cell and a column title show, read from the caller's memory.
QString CnrCellText(const CnrData &data, PRECORDCORE p, PFIELDINFO f);
QString CnrTitleText(PFIELDINFO f);
Qt::Alignment CnrAlignment(ULONG fl);
bool CnrColumnEditable(PFIELDINFO f);

// The model of the details view: one row per inserted record, one column
// per inserted field. It holds no copies: every call reads the records.
class CnrModel : public QAbstractTableModel {
 public:
  explicit CnrModel(CnrData *data, QObject *parent) : QAbstractTableModel(parent), data_(data) {}

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  PRECORDCORE RecordOf(int row) const;
  PFIELDINFO FieldOf(int column) const;

  void InsertRecords(size_t pos, const std::vector<PRECORDCORE> &records);
  void RemoveRecord(size_t row);
  void RemoveAllRecords();
  void Clear();  // frees every record and column of the container
  void InsertColumns(size_t pos, const std::vector<PFIELDINFO> &fields);
  void RemoveColumn(size_t column);

 private:
  CnrData *data_;
};

class Container;

// One pane of the details view: a flat tree view whose mouse and keyboard
// input becomes the container's notifications.
class CnrPane : public QTreeView {
 public:
  CnrPane(Container *cnr, bool left);
  Container *cnr() const { return cnr_; }
  bool isLeft() const { return left_; }
  // The row under a point of the viewport (whatever the column), -1 for
  // empty space.
  int RowAt(const QPoint &pos) const;
  int ColumnAt(const QPoint &pos) const;  // a shown column of this pane, or -1
  // The rows laid out now if the view waits to do it.
  void LayOutItems() { executeDelayedItemsLayout(); }
  void doItemsLayout() override;
  // What the pane did: item layouts (each walks all rows) and paints.
  ULONG itemLayouts = 0;
  ULONG paints = 0;

 protected:
  void focusInEvent(QFocusEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  Container *cnr_;
  bool left_;
  Qt::MouseButton pressButton_ = Qt::NoButton;
  QPoint pressPos_;
  bool dragStarted_ = false;
};

// The container widget: title, separator and a splitter with two panes.
class Container : public QFrame {
 public:
  Container(ULONG flStyle, QWidget *parent);
  ~Container() override;

  HWND hwnd() const { return HwndOfWidget(this); }
  ULONG style() const { return style_; }
  CnrData &data() { return data_; }
  CnrModel *model() const { return model_; }
  CnrPane *left() const { return left_; }
  CnrPane *right() const { return right_; }
  QSplitter *splitter() const { return splitter_; }
  QLabel *titleLabel() const { return title_; }

  // Container information as CM_SETCNRINFO stored it.
  CNRINFO &info() { return info_; }
  bool IsSplit() const;
  // Where the split bar stands: pixels from the left edge; -1 unsplit.
  LONG SplitPosition() const;
  void SetSplitPosition(LONG x);
  // Applies the container information and the columns to the widgets; the
  // widths and the split bar follow with the next LayOut.
  void Relayout();
  void SetTitleText(const std::string &text);
  void ForgetField(PFIELDINFO f);  // a column leaves the container
  // Column widths follow the titles and the data. Records and columns that
  // come and go, and invalidations, only mark them due: they are measured
  // once, when the event loop next runs, or at once by EnsureLaidOut.
  void ScheduleWidths();
  void RepaintRows();
  // Whatever waits (the panes' item layout, column widths, the split bar)
  // done now: for answers about positions and geometry.
  void EnsureLaidOut();
  ULONG widthRuns() const { return widthRuns_; }
  // The pane that shows a column, and the part id of that pane.
  CnrPane *PaneOfColumn(long column) const;

  // Selection and cursor; each change is reported with CN_EMPHASIS.
  PRECORDCORE selected() const { return selected_; }
  PRECORDCORE cursored() const { return cursored_; }
  // fromView: the change is already shown (the user made it).
  BOOL SetEmphasis(PRECORDCORE p, bool on, ULONG attrs, bool fromView = false);
  void Forget(PRECORDCORE p);       // a record leaves the container
  void SyncViewSelection();

  // Notifications to the owner.
  void NotifyEnter(PRECORDCORE p, bool key);
  void NotifyContextMenu(PRECORDCORE p);
  void NotifyDeleteKey(PRECORDCORE p);

  // In-place editing (container_edit.cpp).
  QLineEdit *editor() const { return editor_; }
  bool editing() const { return editor_ != nullptr; }
  PRECORDCORE EditedRecord() const { return editor_ ? edit_.pRecord : nullptr; }
  PFIELDINFO EditedField() const { return editor_ ? edit_.pFieldInfo : nullptr; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  friend bool CnrOpenEdit(Container *, PRECORDCORE, PFIELDINFO, bool);
  friend bool CnrCloseEdit(Container *, bool);
  void ApplySplit();
  void ComputeWidths();
  int DefaultSplit() const;

  ULONG style_;
  CnrData data_;
  CnrModel *model_;
  QLabel *title_;
  QFrame *titleLine_;
  QSplitter *splitter_;
  CnrPane *left_;
  CnrPane *right_;
  CNRINFO info_{};
  std::string titleText_;
  LONG split_ = -1;  // wanted position; -1: as wide as the left columns
  bool widthsPending_ = false;
  bool flushPosted_ = false;
  bool settingWidths_ = false;
  ULONG widthRuns_ = 0;
  // Measured texts, for the current font: most cells repeat a few texts.
  QHash<QString, int> textWidths_;
  int TextWidth(const QFontMetrics &fm, const QString &text);
  std::unordered_map<PFIELDINFO, int> userWidths_;
  PRECORDCORE selected_ = nullptr;
  PRECORDCORE cursored_ = nullptr;
  bool syncing_ = false;

  // In-place editing.
  QPointer<QLineEdit> editor_;
  CNREDITDATA edit_{};
};

Container *ContainerOf(HWND hwnd);

// In-place editing (container_edit.cpp). Opening sends CN_BEGINEDIT;
// closing with save sends CN_REALLOCPSZ and, when the owner agrees, stores
// the text through the column's pointer; closing always sends CN_ENDEDIT.
bool CnrOpenEdit(Container *c, PRECORDCORE p, PFIELDINFO f, bool title);
bool CnrCloseEdit(Container *c, bool save);

// Direct manipulation (container_drag.cpp).
void CnrInitDrag(CnrPane *pane, const QPoint &viewportPos);
MRESULT CnrDragMessage(Container *c, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace zarvel::pm

// The container with 1,000 and with 10,000 records: inserting them one by
// one at the end, walking them with CM_QUERYRECORD, and one
// CM_INVALIDATEDETAILFIELDINFO with a repaint; beside the same work on a
// plain QTreeView over a table model of the same rows. Run offscreen
// (QT_QPA_PLATFORM=offscreen); --benchmark_repetitions=N for medians.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QTreeView>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os2.h"
#include "pmtest.h"
#include "pmtest_qt.h"

namespace {

// Fills the same rows into two views and times the same three jobs on each. Fill writes each row
// for both sides. The container side sends PM messages: NewContainer sets up the columns,
// InsertOne allocates and inserts one record, and FilledContainer repeats that before the walk and
// repaint loops. The Qt side keeps its rows in a RowModel that a PlainView shows. The benchmarks
// share the one frame from ThePm(), and the Qt ones call it too before they create a widget.
struct ROW {
  RECORDCORE rc;
  PSZ pszName;
  PSZ pszPath;
  ULONG ulError;
  CDATE date;
  CTIME time;
  CHAR szName[32];
  CHAR szPath[48];
};
// CM_ALLOCRECORD takes the bytes wanted beyond a RECORDCORE, so the core has to stay the first
// member of ROW for the cast in InsertOne to hold.
constexpr ULONG kExtra = sizeof(ROW) - sizeof(RECORDCORE);

void Fill(ROW *r, long i) {
  // Limits the number to six digits, so the longest name, "link 999999", fits its buffer with room
  // to spare; row 1000000 would be "link 0" again.
  int k = static_cast<int>(i % 1000000);
  std::snprintf(r->szName, sizeof r->szName, "link %d", k);
  std::snprintf(r->szPath, sizeof r->szPath, "E:\\DATA\\DIR%06d", k);
  // The pointers lead into the same ROW, so they hold only while the row stays where it was
  // filled. A container record is filled in place after allocation.
  r->pszName = r->szName;
  r->pszPath = r->szPath;
  r->ulError = static_cast<ULONG>(i % 7);
  r->date = CDATE{24, 12, 2023};
  r->time = CTIME{13, 5, static_cast<UCHAR>(i % 60), 0};
}

// One frame with a client for the whole run; each benchmark makes its own
// container in it.
struct Pm {
  // The queue is created from hab, so hab has to be declared first: members are initialised in the
  // order of their declaration.
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND client = NULLHANDLE;
  HWND frame = NULLHANDLE;
  Pm() {
    WinRegisterClass(hab, "BenchClient", WinDefWindowProc, 0, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchClient", "bench", 0, NULLHANDLE, 0, &client);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 800, 600, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  }
};
Pm &ThePm() {
  // Created on the first call and kept until the process ends, so the setup falls outside the
  // timed loops as long as each benchmark gets here before its own loop or while timing is paused.
  static Pm pm;
  return pm;
}

HWND NewContainer() {
  Pm &pm = ThePm();
  HWND cnr = WinCreateWindow(pm.client, WC_CONTAINER, "", WS_VISIBLE, 0, 0, 780, 560, pm.client, HWND_TOP, 102,
                             nullptr, nullptr);
  // The message returns a linked list of five column descriptions. The loop below steps through it
  // once per entry of cols, so this 5, the 5 in fii and the length of cols must agree.
  auto first = static_cast<PFIELDINFO>(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(5), nullptr));
  struct Col {
    ULONG fl;
    const char *title;
    size_t off;
  } cols[] = {{CFA_STRING | CFA_LEFT, "Name", offsetof(ROW, pszName)},
              {CFA_STRING | CFA_LEFT, "Path", offsetof(ROW, pszPath)},
              {CFA_ULONG | CFA_RIGHT, "Error", offsetof(ROW, ulError)},
              {CFA_DATE | CFA_CENTER, "Date", offsetof(ROW, date)},
              {CFA_TIME | CFA_CENTER, "Time", offsetof(ROW, time)}};
  PFIELDINFO f = first, left = nullptr;
  for (const Col &c : cols) {
    f->flData = c.fl | CFA_HORZSEPARATOR | CFA_SEPARATOR;
    f->flTitle = CFA_CENTER;
    f->pTitleData = const_cast<char *>(c.title);
    // The container finds a cell's value by this offset from the start of the record. For string
    // columns the offset is that of the PSZ, not of the character array.
    f->offStruct = static_cast<ULONG>(c.off);
    // Remembers the Path column as the last one left of the split bar: Name and Path stand on the
    // left, Error, Date and Time on the right.
    if (left == nullptr && c.off == offsetof(ROW, pszPath)) left = f;
    f = f->pNextFieldInfo;
  }
  FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_FIRST), TRUE, 5};
  WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, first, &fii);
  CNRINFO ci{};
  ci.cb = sizeof ci;
  ci.pFieldInfoLast = left;
  ci.pszCnrTitle = const_cast<char *>("Overview of Links");
  ci.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES;
  ci.xVertSplitbar = 250;
  // Only the CNRINFO fields named in this mask are taken over, so a field set above also needs its
  // CMA_ flag here.
  WinSendMsg(cnr, CM_SETCNRINFO, &ci, MPFROMLONG(CMA_PFIELDINFOLAST | CMA_CNRTITLE | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR));
  return cnr;
}

void InsertOne(HWND cnr, long i) {
  auto *r = static_cast<ROW *>(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(kExtra), MPFROMSHORT(1)));
  Fill(r, i);
  // CMA_END appends the record, the null parent puts it at the top level, and TRUE asks for a
  // redisplay with each insertion, not once for the whole batch.
  RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMA_TOP, 1};
  WinSendMsg(cnr, CM_INSERTRECORD, r, &ri);
}

HWND FilledContainer(long n) {
  HWND cnr = NewContainer();
  for (long i = 0; i < n; i++) InsertOne(cnr, i);
  // Handles the pending messages now, so that work left over from the insertions is not counted in
  // the caller's timed loop.
  PmtProcessMessages();
  return cnr;
}

void Container_InsertAtEnd(benchmark::State &state) {
  const long n = state.range(0);
  for (auto _ : state) {
    // Creating and destroying the container are left out of the time; the insertions and the
    // message processing after them are counted.
    state.PauseTiming();
    HWND cnr = NewContainer();
    PmtProcessMessages();
    state.ResumeTiming();
    for (long i = 0; i < n; i++) InsertOne(cnr, i);
    PmtProcessMessages();  // the view lays the rows out
    state.PauseTiming();
    WinDestroyWindow(cnr);
    PmtProcessMessages();
    state.ResumeTiming();
  }
}

void Container_Walk(benchmark::State &state) {
  HWND cnr = FilledContainer(state.range(0));
  for (auto _ : state) {
    long count = 0;
    MRESULT mr = WinSendMsg(cnr, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    // The walk ends on a null result, meaning no further record, or on -1, the error result. For
    // 1,000 records that makes 1,001 queries, the last of which finds nothing.
    while (mr && LONGFROMMR(mr) != static_cast<ULONG>(-1)) {
      count++;
      mr = WinSendMsg(cnr, CM_QUERYRECORD, mr, MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
    }
    benchmark::DoNotOptimize(count);
  }
  WinDestroyWindow(cnr);
  PmtProcessMessages();
}

void Container_InvalidateRepaint(benchmark::State &state) {
  HWND cnr = FilledContainer(state.range(0));
  QWidget *w = PmtWidget(cnr);
  for (auto _ : state) {
    WinSendMsg(cnr, CM_INVALIDATEDETAILFIELDINFO, nullptr, nullptr);
    // repaint() paints before it returns, so each iteration includes the full drawing without a
    // round of message processing.
    w->repaint();
  }
  WinDestroyWindow(cnr);
  PmtProcessMessages();
}

// ---- the same work on a plain QTreeView ---------------------------------------------

class RowModel : public QAbstractTableModel {
 public:
  std::vector<ROW> rows;
  // A valid parent is a row, and rows have no children. Without the 0 the tree view would find the
  // whole table again beneath each row.
  int rowCount(const QModelIndex &p = QModelIndex()) const override { return p.isValid() ? 0 : int(rows.size()); }
  int columnCount(const QModelIndex &p = QModelIndex()) const override { return p.isValid() ? 0 : 5; }
  QVariant data(const QModelIndex &index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const ROW &r = rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
      // Reads the character arrays, not pszName and pszPath: when the vector grows it moves the
      // rows, and the pointers would still lead to the old storage.
      case 0: return QString::fromLatin1(r.szName);
      case 1: return QString::fromLatin1(r.szPath);
      case 2: return QString::number(r.ulError);
      case 3: return QString("%1.%2.%3").arg(r.date.day).arg(r.date.month).arg(r.date.year);
      default: return QString("%1:%2:%3").arg(r.time.hours).arg(r.time.minutes).arg(r.time.seconds);
    }
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    static const char *titles[] = {"Name", "Path", "Error", "Date", "Time"};
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QString(titles[s])) : QVariant();
  }
  void Append(long i) {
    // Must come before the vector grows, with the first and last new row numbers. With three rows
    // present it announces 3 to 3, and after endInsertRows() the view may ask for row 3.
    beginInsertRows(QModelIndex(), int(rows.size()), int(rows.size()));
    rows.emplace_back();
    Fill(&rows.back(), i);
    endInsertRows();
  }
  // Covers all five columns, 0 to 4, of every row; it needs at least one row for the two corners
  // to be valid.
  void Changed() { emit dataChanged(index(0, 0), index(int(rows.size()) - 1, 4)); }
};

struct PlainView {
  // Declared before the view so that it is destroyed after it; the view never outlives the model
  // it points to.
  RowModel model;
  QTreeView view;
  PlainView() {
    view.setModel(&model);
    view.setRootIsDecorated(false);
    // Lets the view take one row's height for all rows instead of measuring each one.
    view.setUniformRowHeights(true);
    view.resize(780, 560);
    view.show();
  }
};

void QTreeView_InsertAtEnd(benchmark::State &state) {
  ThePm();
  for (auto _ : state) {
    state.PauseTiming();
    auto *p = new PlainView;
    // Reserving the full size up front keeps the vector's reallocations out of the timed
    // insertions.
    p->model.rows.reserve(static_cast<size_t>(state.range(0)));
    QCoreApplication::processEvents();
    state.ResumeTiming();
    for (long i = 0; i < state.range(0); i++) p->model.Append(i);
    QCoreApplication::processEvents();
    state.PauseTiming();
    delete p;
    state.ResumeTiming();
  }
}

void QTreeView_Walk(benchmark::State &state) {
  ThePm();
  PlainView p;
  for (long i = 0; i < state.range(0); i++) p.model.Append(i);
  for (auto _ : state) {
    long count = 0;
    for (int r = 0; r < p.model.rowCount(); r++) {
      QModelIndex index = p.model.index(r, 0);
      // Keeps the compiler from dropping the unused index and with it the work the loop is meant
      // to time.
      benchmark::DoNotOptimize(index);
      count++;
    }
    benchmark::DoNotOptimize(count);
  }
}

void QTreeView_InvalidateRepaint(benchmark::State &state) {
  ThePm();
  PlainView p;
  for (long i = 0; i < state.range(0); i++) p.model.Append(i);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    p.model.Changed();
    p.view.repaint();
  }
}

}  // namespace

BENCHMARK(Container_InsertAtEnd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(QTreeView_InsertAtEnd)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Container_Walk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(QTreeView_Walk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Container_InvalidateRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(QTreeView_InvalidateRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The container control (WC_CONTAINER) in details view: the CM_ messages
// on records, columns and the container information. Records and columns
// are allocated here and filled by the caller; a pointer that comes with a
// message is used only once it is found among what this container made.
// Errors answer 0/FALSE, or -1 where a count or a record is the answer.
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "container_internal.h"

namespace zarvel::pm {
namespace {

// Each container message enters through ContainerWndProc, which unpacks its two parameters and
// passes them to one CNR_ function or straight to the Container. Handlers given records or columns
// look them up in CnrData before changing anything, so a bad argument usually leaves the container
// as it was. Changes to rows and columns then go through CnrModel, which the panes display, and
// not through CnrData's lists. An open edit is ended before its record or column goes, and
// handlers that depend on geometry first have the waiting layout done.
MRESULT Fail() { return ToMr(-1L); }
MRESULT Bool(bool b) { return ToMr(b ? TRUE : FALSE); }
MRESULT Count(size_t n) { return ToMr(static_cast<LONG>(n)); }

// An order argument holds either a real pointer or a small CMA_ constant in the same field. It is
// compared as a number and not dereferenced.
bool IsOrder(const void *p, ULONG cma) { return reinterpret_cast<uintptr_t>(p) == cma; }

// ---- records -----------------------------------------------------------------------

MRESULT CNR_AllocRecord(Container *c, ULONG cbExtra, USHORT count) {
  return ToMr(c->data().AllocRecords(cbExtra, count));
}

// The records of a chain, each allocated here, none inserted, none twice;
// empty when one is not.
std::vector<PRECORDCORE> InsertableChain(CnrData &d, PRECORDCORE first, ULONG count) {
  std::vector<PRECORDCORE> chain;
  std::unordered_set<PRECORDCORE> seen;
  PRECORDCORE p = first;
  for (ULONG i = 0; i < count; i++) {
    // The lookup comes before preccNextRecord is read, so a link is followed only from a record
    // made here. A chain shorter than count fails when its null end is looked up, and a looped one
    // on its first repeat: A, B, A with a count of 3 stops at the third step.
    if (!d.IsAllocated(p) || d.IsInserted(p) || !seen.insert(p).second) return {};
    chain.push_back(p);
    p = p->preccNextRecord;
  }
  return chain;
}

MRESULT CNR_InsertRecord(Container *c, PRECORDCORE first, const RECORDINSERT *ri) {
  CnrData &d = c->data();
  // The size in cb is checked before the other members are read, since a smaller structure might
  // not hold them. A parent is refused because the rows are flat.
  if (ri == nullptr || ri->cb < sizeof(RECORDINSERT) || ri->cRecordsInsert == 0 || ri->pRecordParent != nullptr)
    return nullptr;
  // The whole chain is checked before the position is worked out, and nothing is inserted until
  // both are good. As the count is not 0 here, an empty chain can only mean a refused record.
  std::vector<PRECORDCORE> chain = InsertableChain(d, first, ri->cRecordsInsert);
  if (chain.empty()) return nullptr;
  size_t pos;
  if (IsOrder(ri->pRecordOrder, CMA_END)) {
    pos = d.rows.size();
  } else if (IsOrder(ri->pRecordOrder, CMA_FIRST)) {
    pos = 0;
  } else {
    long after = d.RowOf(ri->pRecordOrder);
    if (after < 0) return nullptr;
    // New rows go below the named one: after row 4 they start at 5, and after the last row the
    // position equals rows.size(), the same as CMA_END.
    pos = static_cast<size_t>(after) + 1;
  }
  c->model()->InsertRecords(pos, chain);
  return Count(d.rows.size());
}

// The records of an array argument, each inserted here and none twice;
// empty when one is not. A count of 0 means every record.
bool InsertedArray(CnrData &d, PRECORDCORE *array, USHORT count, std::vector<PRECORDCORE> &out) {
  // The array is not looked at for a count of 0. The rows are copied, so a caller can remove
  // records while it walks the list. On a false answer out may be partly filled and must not be
  // used.
  if (count == 0) {
    out.assign(d.rows.begin(), d.rows.end());
    return true;
  }
  if (array == nullptr) return false;
  std::unordered_set<PRECORDCORE> seen;
  for (USHORT i = 0; i < count; i++) {
    if (!d.IsInserted(array[i]) || !seen.insert(array[i]).second) return false;
    out.push_back(array[i]);
  }
  return true;
}

// Takes records out of the rows in stages: check them all, end an edit on one of them, note the
// row numbers, remove, and only then free. The answer is the number of records left.
MRESULT CNR_RemoveRecord(Container *c, PRECORDCORE *array, USHORT count, USHORT flags) {
  CnrData &d = c->data();
  std::vector<PRECORDCORE> list;
  if (!InsertedArray(d, array, count, list)) return Fail();
  // Closing without saving still sends CN_ENDEDIT, and the owner may send container messages from
  // there. It is done before any row number is taken, and the loops run over a list of their own.
  for (PRECORDCORE p : list)
    if (c->editing() && c->EditedRecord() == p) CnrCloseEdit(c, false);
  bool all = count == 0;
  std::vector<size_t> gone;
  for (PRECORDCORE p : list) {
    if (!d.IsInserted(p)) continue;  // the end of an edit may have moved it already
    c->Forget(p);
    // All numbers are taken before the first removal, so they describe the same state of the rows.
    // For rows 1 and 3, row 3 goes first and 1 still names the right record; the other way round,
    // the old row 3 would have become 2.
    if (!all) gone.push_back(static_cast<size_t>(d.RowOf(p)));
  }
  // From the last row up, so that each row number still holds.
  std::sort(gone.begin(), gone.end(), std::greater<>());
  for (size_t row : gone) c->model()->RemoveRecord(row);
  if (all) c->model()->RemoveAllRecords();
  // Memory is released only after the rows are gone, because the model keeps no copies and reads
  // the records themselves.
  if (flags & CMA_FREE)
    for (PRECORDCORE p : list)
      if (!d.IsInserted(p)) d.FreeRecord(p);
  if (flags & CMA_INVALIDATE) c->ScheduleWidths();
  return Count(d.rows.size());
}

MRESULT CNR_FreeRecord(Container *c, PRECORDCORE *array, USHORT count) {
  CnrData &d = c->data();
  if (array == nullptr || count == 0) return Bool(false);
  std::unordered_set<PRECORDCORE> seen;
  // Every entry is checked before the first is freed, so a refusal frees none. An inserted record
  // is refused because the model still reads it, and a repeated one because it would be freed
  // twice.
  for (USHORT i = 0; i < count; i++)
    if (!d.IsAllocated(array[i]) || d.IsInserted(array[i]) || !seen.insert(array[i]).second) return Bool(false);
  for (USHORT i = 0; i < count; i++) d.FreeRecord(array[i]);
  return Bool(true);
}

// Null means that there is no such record, as after the last row or in an empty container; -1
// means that p is not inserted here or the command is unknown. CMA_FIRST and CMA_LAST ignore p.
MRESULT CNR_QueryRecord(Container *c, PRECORDCORE p, USHORT cmd) {
  CnrData &d = c->data();
  const size_t n = d.rows.size();
  switch (cmd) {
    case CMA_FIRST:
      return ToMr(n ? d.rows.front() : nullptr);
    case CMA_LAST:
      return ToMr(n ? d.rows.back() : nullptr);
    case CMA_NEXT:
    case CMA_PREV: {
      long row = d.RowOf(p);
      if (row < 0) return Fail();
      long other = cmd == CMA_NEXT ? row + 1 : row - 1;
      // With three rows, the next of row 2 would be 3 and the previous of row 0 would be -1; both
      // answer null.
      return ToMr(other >= 0 && static_cast<size_t>(other) < n ? d.rows[static_cast<size_t>(other)] : nullptr);
    }
    case CMA_PARENT:
    case CMA_FIRSTCHILD:
    case CMA_LASTCHILD:
      return d.IsInserted(p) ? nullptr : Fail();  // the details view has no tree
    default:
      return Fail();
  }
}

// The search begins below the given record, so a caller lists all matches by passing each answer
// back in, starting with CMA_FIRST, until null comes.
MRESULT CNR_QueryRecordEmphasis(Container *c, PRECORDCORE after, USHORT mask) {
  CnrData &d = c->data();
  if (mask == 0) return Fail();
  size_t start = 0;
  if (!IsOrder(after, CMA_FIRST)) {
    long row = d.RowOf(after);
    if (row < 0) return Fail();
    start = static_cast<size_t>(row) + 1;
  }
  // The selection and the cursor are known without a walk.
  if (mask == CRA_SELECTED || mask == CRA_CURSORED) {
    PRECORDCORE p = mask == CRA_SELECTED ? c->selected() : c->cursored();
    // The one selected or cursored record counts only if it lies at or below start. With the
    // selection in row 2, a search after row 3 has start 4 and answers null.
    return ToMr(p && static_cast<size_t>(d.RowOf(p)) >= start ? p : nullptr);
  }
  // A mask of several bits matches only records that have all of them set.
  for (size_t i = start; i < d.rows.size(); i++)
    if ((d.rows[i]->flRecordAttr & mask) == mask) return ToMr(d.rows[i]);
  return nullptr;
}

MRESULT CNR_InvalidateRecord(Container *c, PRECORDCORE *array, USHORT count, USHORT flags) {
  std::vector<PRECORDCORE> list;
  // The list serves only to check the arguments: whichever records are named, all rows are
  // repainted. A count of 0 needs no check.
  if (count != 0 && !InsertedArray(c->data(), array, count, list)) return Bool(false);
  if (flags & CMA_TEXTCHANGED) c->ScheduleWidths();
  c->RepaintRows();  // Qt paints once, when the event loop runs
  return Bool(true);
}

// ---- columns ---------------------------------------------------------------------------

MRESULT CNR_InsertFields(Container *c, PFIELDINFO first, const FIELDINFOINSERT *fii) {
  CnrData &d = c->data();
  if (fii == nullptr || fii->cb < sizeof(FIELDINFOINSERT) || fii->cFieldInfoInsert == 0) return nullptr;
  std::vector<PFIELDINFO> chain;
  std::unordered_set<PFIELDINFO> seen;
  PFIELDINFO f = first;
  for (ULONG i = 0; i < fii->cFieldInfoInsert; i++) {
    auto it = d.fields.find(f);
    // The lookup comes before pNextFieldInfo is read, as with records. The second member of a
    // fields entry tells whether the column is already inserted, and seen catches a chain that
    // loops.
    if (it == d.fields.end() || it->second || !seen.insert(f).second) return nullptr;
    chain.push_back(f);
    f = f->pNextFieldInfo;
  }
  size_t pos;
  if (IsOrder(fii->pFieldInfoOrder, CMA_FIRST)) {
    pos = 0;
  } else if (IsOrder(fii->pFieldInfoOrder, CMA_END)) {
    pos = d.columns.size();
  } else {
    long after = d.ColumnOf(fii->pFieldInfoOrder);
    if (after < 0) return nullptr;
    pos = static_cast<size_t>(after) + 1;
  }
  c->model()->InsertColumns(pos, chain);
  c->Relayout();
  return Count(d.columns.size());
}

MRESULT CNR_RemoveFields(Container *c, PFIELDINFO *array, USHORT count, USHORT flags) {
  CnrData &d = c->data();
  std::vector<PFIELDINFO> list;
  if (count == 0) {
    // A copy, because the loop below shrinks d.columns as it goes.
    list = d.columns;
  } else {
    if (array == nullptr) return Fail();
    std::unordered_set<PFIELDINFO> seen;
    for (USHORT i = 0; i < count; i++) {
      if (d.ColumnOf(array[i]) < 0 || !seen.insert(array[i]).second) return Fail();
      list.push_back(array[i]);
    }
  }
  for (PFIELDINFO f : list)
    if (c->editing() && c->EditedField() == f) CnrCloseEdit(c, false);
  for (PFIELDINFO f : list) {
    // The position is looked up anew each time, since every removal shifts the columns behind it:
    // once column 0 is gone, the former column 2 stands at 1. A column that the owner removed
    // while the edit ended gives -1 and is skipped.
    long column = d.ColumnOf(f);
    if (column < 0) continue;
    c->ForgetField(f);
    c->model()->RemoveColumn(static_cast<size_t>(column));
    // Freed last, when neither the container nor the model needs the column any more.
    if (flags & CMA_FREE) d.FreeField(f);
  }
  c->Relayout();
  return Count(d.columns.size());
}

MRESULT CNR_FreeFields(Container *c, PFIELDINFO *array, USHORT count) {
  CnrData &d = c->data();
  if (array == nullptr || count == 0) return Bool(false);
  std::unordered_set<PFIELDINFO> seen;
  for (USHORT i = 0; i < count; i++) {
    auto it = d.fields.find(array[i]);
    // As with records, one bad entry refuses the whole array before anything is freed.
    if (it == d.fields.end() || it->second || !seen.insert(array[i]).second) return Bool(false);
  }
  for (USHORT i = 0; i < count; i++) d.FreeField(array[i]);
  return Bool(true);
}

// Answers like CNR_QueryRecord: null past either end, -1 for a column not inserted here or an
// unknown command.
MRESULT CNR_QueryField(Container *c, PFIELDINFO f, USHORT cmd) {
  CnrData &d = c->data();
  const size_t n = d.columns.size();
  switch (cmd) {
    case CMA_FIRST:
      return ToMr(n ? d.columns.front() : nullptr);
    case CMA_LAST:
      return ToMr(n ? d.columns.back() : nullptr);
    case CMA_NEXT:
    case CMA_PREV: {
      long column = d.ColumnOf(f);
      if (column < 0) return Fail();
      long other = cmd == CMA_NEXT ? column + 1 : column - 1;
      return ToMr(other >= 0 && static_cast<size_t>(other) < n ? d.columns[static_cast<size_t>(other)] : nullptr);
    }
    default:
      return Fail();
  }
}

// ---- container information ------------------------------------------------------------

MRESULT CNR_SetInfo(Container *c, const CNRINFO *ci, ULONG flags) {
  if (ci == nullptr) return Bool(false);
  // Checked before any member is stored, so a refused call changes nothing. A null pFieldInfoLast
  // is accepted.
  if ((flags & CMA_PFIELDINFOLAST) && ci->pFieldInfoLast != nullptr && c->data().ColumnOf(ci->pFieldInfoLast) < 0)
    return Bool(false);
  CNRINFO &info = c->info();
  if (flags & CMA_PFIELDINFOLAST) info.pFieldInfoLast = ci->pFieldInfoLast;
  if (flags & CMA_PFIELDINFOOBJECT) info.pFieldInfoObject = ci->pFieldInfoObject;
  if (flags & CMA_PSORTRECORD) info.pSortRecord = ci->pSortRecord;
  if (flags & CMA_CNRTITLE) {
    // The caller's pointer is kept beside the displayed copy, because editing the title reads and
    // writes through it. The text must therefore stay valid while it is set here.
    info.pszCnrTitle = ci->pszCnrTitle;
    c->SetTitleText(CopyText(ci->pszCnrTitle));
  }
  if (flags & CMA_FLWINDOWATTR) info.flWindowAttr = ci->flWindowAttr;
  if (flags & CMA_PTLORIGIN) info.ptlOrigin = ci->ptlOrigin;
  if (flags & CMA_DELTA) info.cDelta = ci->cDelta;
  if (flags & CMA_SLBITMAPORICON) info.slBitmapOrIcon = ci->slBitmapOrIcon;
  if (flags & CMA_SLTREEBITMAPORICON) info.slTreeBitmapOrIcon = ci->slTreeBitmapOrIcon;
  if (flags & CMA_LINESPACING) info.cyLineSpacing = ci->cyLineSpacing;
  if (flags & CMA_CXTREEINDENT) info.cxTreeIndent = ci->cxTreeIndent;
  if (flags & CMA_CXTREELINE) info.cxTreeLine = ci->cxTreeLine;
  c->Relayout();
  // The split position comes after Relayout, so that a pFieldInfoLast from the same message is
  // already applied.
  if (flags & CMA_XVERTSPLITBAR) {
    info.xVertSplitbar = ci->xVertSplitbar;
    c->SetSplitPosition(ci->xVertSplitbar);
  }
  return Bool(true);
}

MRESULT CNR_QueryInfo(Container *c, PCNRINFO out, USHORT cb) {
  if (out == nullptr || cb == 0) return ToMr(0L);
  c->EnsureLaidOut();  // the split bar stands where the widths put it
  // The counts and the split position are filled into a local copy, so the stored information
  // stays as the caller set it.
  CNRINFO info = c->info();
  info.cb = sizeof(CNRINFO);
  info.cRecords = static_cast<ULONG>(c->data().rows.size());
  info.cFields = static_cast<ULONG>(c->data().columns.size());
  info.xVertSplitbar = c->SplitPosition();
  // Copies no more than the caller has room for and answers the bytes written: a cb of 20 gets the
  // first 20 bytes, a cb beyond the structure gets just the structure.
  size_t n = std::min<size_t>(cb, sizeof info);
  std::memcpy(out, &info, n);
  return ToMr(static_cast<LONG>(n));
}

// Scrolling is bounded by ranges that follow the rows and the widths.
MRESULT CNR_Scroll(Container *c, USHORT direction, LONG amount) {
  c->EnsureLaidOut();
  // In a split view the vertical amount goes to the right pane, while the horizontal one below
  // always goes to the left pane; CM_HORZSCROLLSPLITWINDOW reaches the right one sideways.
  CnrPane *vertical = c->IsSplit() ? c->right() : c->left();
  if (direction == CMA_VERTICAL) {
    // Qt holds the value within the bar's range, so too large an amount stops at the end and still
    // answers TRUE. That range must be current, hence the layout first.
    vertical->verticalScrollBar()->setValue(vertical->verticalScrollBar()->value() + amount);
    return Bool(true);
  }
  if (direction == CMA_HORIZONTAL) {
    c->left()->horizontalScrollBar()->setValue(c->left()->horizontalScrollBar()->value() + amount);
    return Bool(true);
  }
  return Bool(false);
}

MRESULT CNR_ScrollSplit(Container *c, USHORT pane, LONG amount) {
  CnrPane *p = pane == CMA_LEFT ? c->left() : pane == CMA_RIGHT ? c->right() : nullptr;
  // Without a split the right pane is refused rather than scrolled unseen.
  if (p == nullptr || (p == c->right() && !c->IsSplit())) return Bool(false);
  c->EnsureLaidOut();
  p->horizontalScrollBar()->setValue(p->horizontalScrollBar()->value() + amount);
  return Bool(true);
}

MRESULT CNR_OpenEdit(Container *c, const CNREDITDATA *ed) {
  if (ed == nullptr) return Bool(false);
  // The id only tells the title from a cell. For a cell, CnrOpenEdit finds the pane from the
  // column, whatever other id was given.
  if (ed->id == CID_CNRTITLEWND) return Bool(CnrOpenEdit(c, nullptr, nullptr, true));
  return Bool(CnrOpenEdit(c, ed->pRecord, ed->pFieldInfo, false));
}

MRESULT CNR_Destroy(Container *c) {
  // The edit must end before Clear frees the records and columns, because closing still looks up
  // the edited column and sends CN_ENDEDIT with the record's pointers.
  if (c->editing()) CnrCloseEdit(c, false);
  c->model()->Clear();
  return nullptr;
}

// Messages with an array carry the count in the low half of mp2 and, where they have them, the
// flags in the high half, so one message names at most 65535 entries.
USHORT Lo(MPARAM mp) { return SHORT1FROMMP(mp); }
USHORT Hi(MPARAM mp) { return SHORT2FROMMP(mp); }

MRESULT EXPENTRY ContainerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Container *c = ContainerOf(hwnd);
  if (c == nullptr) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case CM_ALLOCRECORD:
      return CNR_AllocRecord(c, LONGFROMMP(mp1), Lo(mp2));
    case CM_INSERTRECORD:
      return CNR_InsertRecord(c, static_cast<PRECORDCORE>(mp1), static_cast<const RECORDINSERT *>(mp2));
    case CM_REMOVERECORD:
      return CNR_RemoveRecord(c, static_cast<PRECORDCORE *>(mp1), Lo(mp2), Hi(mp2));
    case CM_FREERECORD:
      return CNR_FreeRecord(c, static_cast<PRECORDCORE *>(mp1), Lo(mp2));
    case CM_QUERYRECORD:
      return CNR_QueryRecord(c, static_cast<PRECORDCORE>(mp1), Lo(mp2));
    case CM_QUERYRECORDEMPHASIS:
      return CNR_QueryRecordEmphasis(c, static_cast<PRECORDCORE>(mp1), Lo(mp2));
    case CM_SETRECORDEMPHASIS:
      return c->SetEmphasis(static_cast<PRECORDCORE>(mp1), Lo(mp2) != 0, Hi(mp2)) ? Bool(true) : Bool(false);
    case CM_INVALIDATERECORD:
      return CNR_InvalidateRecord(c, static_cast<PRECORDCORE *>(mp1), Lo(mp2), Hi(mp2));
    case CM_ALLOCDETAILFIELDINFO:
      return ToMr(c->data().AllocFields(Lo(mp1)));
    case CM_INSERTDETAILFIELDINFO:
      return CNR_InsertFields(c, static_cast<PFIELDINFO>(mp1), static_cast<const FIELDINFOINSERT *>(mp2));
    case CM_REMOVEDETAILFIELDINFO:
      return CNR_RemoveFields(c, static_cast<PFIELDINFO *>(mp1), Lo(mp2), Hi(mp2));
    case CM_FREEDETAILFIELDINFO:
      return CNR_FreeFields(c, static_cast<PFIELDINFO *>(mp1), Lo(mp2));
    case CM_QUERYDETAILFIELDINFO:
      return CNR_QueryField(c, static_cast<PFIELDINFO>(mp1), Lo(mp2));
    case CM_INVALIDATEDETAILFIELDINFO:
      // The parameters are not read: any invalidation lays out all columns again.
      c->Relayout();
      return Bool(true);
    case CM_SETCNRINFO:
      return CNR_SetInfo(c, static_cast<const CNRINFO *>(mp1), LONGFROMMP(mp2));
    case CM_QUERYCNRINFO:
      return CNR_QueryInfo(c, static_cast<PCNRINFO>(mp1), Lo(mp2));
    case CM_SCROLLWINDOW:
      // The amount is made signed, so that a negative one scrolls back.
      return CNR_Scroll(c, Lo(mp1), static_cast<LONG>(LONGFROMMP(mp2)));
    case CM_HORZSCROLLSPLITWINDOW:
      return CNR_ScrollSplit(c, Lo(mp1), static_cast<LONG>(LONGFROMMP(mp2)));
    case CM_OPENEDIT:
      return CNR_OpenEdit(c, static_cast<const CNREDITDATA *>(mp1));
    case CM_CLOSEEDIT:
      // Closing by message saves, like the Enter key, and the owner is asked to take the text. The
      // answer is FALSE when no edit is open.
      return Bool(CnrCloseEdit(c, true));
    case DM_DRAGOVER:
    case DM_DRAGLEAVE:
    case DM_DROP:
    case DM_DROPHELP:
      return CnrDragMessage(c, msg, mp1, mp2);
    case WM_DESTROY:
      return CNR_Destroy(c);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

QWidget *CreateContainerWidget(HWND, ULONG style, QWidget *parent) { return new Container(style, parent); }

}  // namespace

// Ties the class name to its window procedure and to the function that makes its widget, so it has
// to run before a WC_CONTAINER window is created.
void CONTAINER_Register() { RegisterSystemClass(WC_CONTAINER, ContainerWndProc, CreateContainerWidget); }

}  // namespace zarvel::pm

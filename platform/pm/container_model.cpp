// The container's records and columns (CnrData) and the Qt model over them:
// cells are read from the caller's records through the column offsets at
// every paint, so the view costs the rows it shows, not all records.
#include <QDate>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "container_internal.h"
#include "text_codepage.h"

namespace zarvel::pm {

namespace {

// A record larger than this is a caller's mistake, not a need.
constexpr ULONG kMaxRecordExtra = 1u << 20;

// The short time format of many locales has no seconds, so they are added behind the minutes:
// "h:mm AP" becomes "h:mm:ss AP". A format that already contains an s is left alone. A time out of
// range, such as hour 25, gives an empty text.
QString TimeText(const CTIME &t) {
  QTime time(t.hours, t.minutes, t.seconds);
  if (!time.isValid()) return {};
  QLocale locale;
  QString format = locale.timeFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1Char('s'))) format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
  return locale.toString(time, format);
}

// A date that does not exist gives an empty text. Records are allocated zeroed, so a date not
// filled in yet (0, 0, 0) shows as an empty cell.
QString DateText(const CDATE &d) {
  QDate date(d.year, d.month, d.day);
  return date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
}

}  // namespace

// ---- CnrData ---------------------------------------------------------------------

namespace {
// Keys start in the middle of their range, a wide step apart, so that rows
// go in before the first and after the last many times before a spread.
constexpr uint64_t kFirstKey = uint64_t{1} << 62;
// One gap of this size takes 32 single insertions at the same spot, each halving what is left,
// before InsertRows has to spread the keys.
constexpr uint64_t kKeyStep = uint64_t{1} << 32;
}  // namespace

// The keys ascend with the rows and the record's own key is also in the keys list, so lower_bound
// lands on its row. The inserted flag has to be tested first: EraseRow and ClearRows leave the old
// key in the record's entry.
long CnrData::RowOf(PRECORDCORE p) const {
  auto it = records.find(p);
  if (it == records.end() || !it->second.inserted) return -1;
  auto at = std::lower_bound(keys.begin(), keys.end(), it->second.key);
  return at != keys.end() && *at == it->second.key ? static_cast<long>(at - keys.begin()) : -1;
}

// An empty chain or a pos behind the last row changes nothing. The chain must hold each record
// once, since a record has one entry and one key.
void CnrData::InsertRows(size_t pos, const std::vector<PRECORDCORE> &chain) {
  const uint64_t count = chain.size();
  if (count == 0 || pos > rows.size()) return;
  // Keys strictly between lo and hi; at the ends the room is the rest of
  // the range, of which each new row takes one step.
  auto room = [&](uint64_t &lo, uint64_t &hi, uint64_t &step) {
    lo = pos > 0 ? keys[pos - 1] : 0;
    hi = pos < keys.size() ? keys[pos] : UINT64_MAX;
    // The gap is cut into count + 1 parts so that room stays before the first and after the last
    // new key. With lo 100, hi 200 and three rows the step is 25 and the keys become 125, 150 and
    // 175. A step of 0 means that the gap is too narrow.
    step = std::min((hi - lo) / (count + 1), kKeyStep);
    return step > 0;
  };
  uint64_t lo, hi, step;
  if (!room(lo, hi, step)) {
    respreads++;
    for (size_t i = 0; i < rows.size(); i++) {
      // Rows from pos on skip count places, which leaves exactly one step for each new row. With
      // four rows, pos 2 and three new ones, the old rows take places 0, 1, 5 and 6 and the new
      // ones 2, 3 and 4.
      keys[i] = kFirstKey + (i + (i >= pos ? count : 0)) * kKeyStep;
      records[rows[i]].key = keys[i];
    }
    room(lo, hi, step);
  }
  std::vector<uint64_t> made(count);
  for (uint64_t i = 0; i < count; i++) {
    // After the last row the keys follow it; before the first they end
    // just below it; between two rows they share the gap.
    if (keys.empty())
      made[i] = kFirstKey + i * kKeyStep;
    else if (pos == 0)
      made[i] = hi - step * (count - i);
    else
      made[i] = lo + step * (i + 1);
    // The key goes both here and into keys; RowOf finds the record only while the two agree.
    auto &info = records[chain[i]];
    info.inserted = true;
    info.key = made[i];
  }
  rows.insert(rows.begin() + static_cast<long>(pos), chain.begin(), chain.end());
  keys.insert(keys.begin() + static_cast<long>(pos), made.begin(), made.end());
}

// The other keys stay as they are, since a gap does not disturb their order. The record remains
// allocated and can be inserted again.
void CnrData::EraseRow(size_t row) {
  if (row >= rows.size()) return;
  records[rows[row]].inserted = false;
  rows.erase(rows.begin() + static_cast<long>(row));
  keys.erase(keys.begin() + static_cast<long>(row));
}

void CnrData::ClearRows() {
  for (PRECORDCORE p : rows) records[p].inserted = false;
  rows.clear();
  keys.clear();
}

bool CnrData::IsInserted(PRECORDCORE p) const {
  auto it = records.find(p);
  return it != records.end() && it->second.inserted;
}

// The pointer is compared but not dereferenced, so null or a column already freed just gives -1.
long CnrData::ColumnOf(PFIELDINFO p) const {
  for (size_t i = 0; i < columns.size(); i++)
    if (columns[i] == p) return static_cast<long>(i);
  return -1;
}

// The pointer is looked up before use, and the size is compared with what remains behind the
// offset, because a sum of offset and size could wrap. In a record of 100 bytes, a value of 8
// bytes at offset 96 gives null, as 4 bytes remain.
const void *CnrData::FieldAddress(PRECORDCORE p, PFIELDINFO f, size_t cbValue) const {
  auto it = records.find(p);
  if (it == records.end() || f == nullptr) return nullptr;
  size_t off = f->offStruct;
  if (off > it->second.cb || cbValue > it->second.cb - off) return nullptr;
  return reinterpret_cast<const char *>(p) + off;
}

// What comes back is the place of the text pointer inside the record, not the text, so a caller
// can replace the pointer there.
PSZ *CnrData::TextSlot(PRECORDCORE p, PFIELDINFO f) const {
  return const_cast<PSZ *>(static_cast<const PSZ *>(FieldAddress(p, f, sizeof(PSZ))));
}

// The records come back as a chain through preccNextRecord; calloc leaves the link of the last one
// null. It is all or nothing: if one allocation fails, those made before it are freed.
PRECORDCORE CnrData::AllocRecords(ULONG cbExtra, ULONG count) {
  if (count == 0 || cbExtra > kMaxRecordExtra) return nullptr;
  size_t cb = sizeof(RECORDCORE) + cbExtra;
  std::vector<PRECORDCORE> made;
  for (ULONG i = 0; i < count; i++) {
    auto *p = static_cast<PRECORDCORE>(std::calloc(1, cb));
    if (p == nullptr) {
      for (PRECORDCORE q : made) FreeRecord(q);
      return nullptr;
    }
    // This cb covers the RECORDCORE part alone. The full size with the extra bytes is kept in
    // records, where FieldAddress takes its limit from.
    p->cb = sizeof(RECORDCORE);
    records[p] = RecordInfo{cb, false, 0};
    if (!made.empty()) made.back()->preccNextRecord = p;
    made.push_back(p);
  }
  return made.front();
}

// A pointer that is not in the map, null or already freed, is ignored. The rows are not touched,
// so an inserted record must be taken out of them first.
void CnrData::FreeRecord(PRECORDCORE p) {
  if (records.erase(p)) std::free(p);
}

// Works like AllocRecords, with the chain through pNextFieldInfo; the columns start out as not
// inserted.
PFIELDINFO CnrData::AllocFields(ULONG count) {
  if (count == 0 || count > 0xFFFF) return nullptr;
  std::vector<PFIELDINFO> made;
  for (ULONG i = 0; i < count; i++) {
    auto *f = static_cast<PFIELDINFO>(std::calloc(1, sizeof(FIELDINFO)));
    if (f == nullptr) {
      for (PFIELDINFO g : made) FreeField(g);
      return nullptr;
    }
    f->cb = sizeof(FIELDINFO);
    fields[f] = false;
    if (!made.empty()) made.back()->pNextFieldInfo = f;
    made.push_back(f);
  }
  return made.front();
}

// As with FreeRecord, the column must have left columns before this call.
void CnrData::FreeField(PFIELDINFO p) {
  if (fields.erase(p)) std::free(p);
}

// The maps hold inserted and waiting allocations alike, so going through them frees both. A second
// call finds them empty.
void CnrData::FreeAll() {
  for (auto &[p, info] : records) std::free(p);
  for (auto &[f, inserted] : fields) std::free(f);
  records.clear();
  fields.clear();
  rows.clear();
  keys.clear();
  columns.clear();
}

// ---- what cells show ------------------------------------------------------------------

QString CnrCellText(const CnrData &data, PRECORDCORE p, PFIELDINFO f) {
  // The first matching type flag decides, strings before numbers, dates and times. A value that
  // does not fit into the record's allocation shows as empty.
  if (f == nullptr) return {};
  ULONG fl = f->flData;
  if (fl & CFA_STRING) {
    auto *slot = static_cast<const PSZ *>(data.FieldAddress(p, f, sizeof(PSZ)));
    if (slot == nullptr || *slot == nullptr) return {};
    return TextToQString(*slot, std::strlen(*slot));
  }
  if (fl & CFA_ULONG) {
    auto *v = static_cast<const ULONG *>(data.FieldAddress(p, f, sizeof(ULONG)));
    return v ? QString::number(*v) : QString();
  }
  if (fl & CFA_DATE) {
    auto *v = static_cast<const CDATE *>(data.FieldAddress(p, f, sizeof(CDATE)));
    return v ? DateText(*v) : QString();
  }
  if (fl & CFA_TIME) {
    auto *v = static_cast<const CTIME *>(data.FieldAddress(p, f, sizeof(CTIME)));
    return v ? TimeText(*v) : QString();
  }
  return {};  // icons and owner-drawn cells show no text
}

// pTitleData is read as a zero-terminated string unless the title flags say that it is a picture.
QString CnrTitleText(PFIELDINFO f) {
  if (f == nullptr || (f->flTitle & CFA_BITMAPORICON) || f->pTitleData == nullptr) return {};
  auto *psz = static_cast<PCSZ>(f->pTitleData);
  return TextToQString(psz, std::strlen(psz));
}

// Centre wins over right and top over bottom when both are set; with none the text stands left and
// vertically centred.
Qt::Alignment CnrAlignment(ULONG fl) {
  Qt::Alignment a = (fl & CFA_CENTER) ? Qt::AlignHCenter : (fl & CFA_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  a |= (fl & CFA_TOP) ? Qt::AlignTop : (fl & CFA_BOTTOM) ? Qt::AlignBottom : Qt::AlignVCenter;
  return a;
}

bool CnrColumnEditable(PFIELDINFO f) {
  return f != nullptr && (f->flData & CFA_STRING) && !(f->flData & CFA_FIREADONLY);
}

// ---- CnrModel ---------------------------------------------------------------------------

int CnrModel::rowCount(const QModelIndex &parent) const {
  // The model is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(data_->rows.size());
}

int CnrModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(data_->columns.size());
}

// Out of range gives null, so a row of -1 from CnrPane::RowAt becomes "no record" without a test
// by the caller.
PRECORDCORE CnrModel::RecordOf(int row) const {
  return row >= 0 && static_cast<size_t>(row) < data_->rows.size() ? data_->rows[static_cast<size_t>(row)] : nullptr;
}

PFIELDINFO CnrModel::FieldOf(int column) const {
  return column >= 0 && static_cast<size_t>(column) < data_->columns.size()
             ? data_->columns[static_cast<size_t>(column)]
             : nullptr;
}

QVariant CnrModel::data(const QModelIndex &index, int role) const {
  PRECORDCORE p = RecordOf(index.row());
  PFIELDINFO f = FieldOf(index.column());
  if (p == nullptr || f == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return CnrCellText(*data_, p, f);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(CnrAlignment(f->flData));
    default:
      return {};
  }
}

QVariant CnrModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  PFIELDINFO f = FieldOf(section);
  if (f == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return CnrTitleText(f);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(CnrAlignment(f->flTitle));
    default:
      return {};
  }
}

// Qt has to hear of the rows before and after the change. Its last row is inclusive: three records
// at 2 are announced as 2 to 4. pos must not exceed the row count, or the announcement would not
// match what CnrData does.
void CnrModel::InsertRecords(size_t pos, const std::vector<PRECORDCORE> &records) {
  if (records.empty()) return;
  int first = static_cast<int>(pos);
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(records.size()) - 1);
  data_->InsertRows(pos, records);
  endInsertRows();
}

void CnrModel::RemoveRecord(size_t row) {
  if (row >= data_->rows.size()) return;
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
  data_->EraseRow(row);
  endRemoveRows();
}

void CnrModel::RemoveAllRecords() {
  beginResetModel();
  data_->ClearRows();
  endResetModel();
}

// Afterwards no record or column pointer of this container is valid, including those the container
// keeps as selected, cursored or last left column.
void CnrModel::Clear() {
  beginResetModel();
  data_->FreeAll();
  endResetModel();
}

// pos may be at most the number of columns; it is not checked here.
void CnrModel::InsertColumns(size_t pos, const std::vector<PFIELDINFO> &fields) {
  if (fields.empty()) return;
  int first = static_cast<int>(pos);
  beginInsertColumns(QModelIndex(), first, first + static_cast<int>(fields.size()) - 1);
  data_->columns.insert(data_->columns.begin() + static_cast<long>(pos), fields.begin(), fields.end());
  for (PFIELDINFO f : fields) data_->fields[f] = true;
  endInsertColumns();
}

void CnrModel::RemoveColumn(size_t column) {
  if (column >= data_->columns.size()) return;
  beginRemoveColumns(QModelIndex(), static_cast<int>(column), static_cast<int>(column));
  // The flag is cleared before the erase, because the pointer is read from the entry that the
  // erase removes.
  data_->fields[data_->columns[column]] = false;
  data_->columns.erase(data_->columns.begin() + static_cast<long>(column));
  endRemoveColumns();
}

}  // namespace zarvel::pm

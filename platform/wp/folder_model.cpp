// FolderModel: the entries of a folder view, merged in as they are read.
#include "folder_model.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

#include "dos/codepage.h"
#include "pm/text_codepage.h"

namespace zarvel::wp {

// Keeps one sorted vector of directory entries behind a Qt list view and merges further batches
// into it while the view is in use. EntryBefore is the single order: Add sorts each batch by it
// and relies on `entries_` being sorted already, which holds because only Add and Clear change the
// vector. A row number is an index into `entries_`, and At turns one out of range into null for
// its callers. Foreign entries have no key, so they compare by their raw bytes.
bool EntryBefore(const FolderEntry &a, const FolderEntry &b) {
  if (a.foreign != b.foreign) return b.foreign;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.foreign) return a.name < b.name;
  return a.key < b.key;
}

FolderModel::FolderModel(QObject *parent) : QAbstractListModel(parent) {
  QStyle *style = QApplication::style();
  up_ = style->standardIcon(QStyle::SP_FileDialogToParent);
  folder_ = style->standardIcon(QStyle::SP_DirIcon);
  file_ = style->standardIcon(QStyle::SP_FileIcon);
}

int FolderModel::rowCount(const QModelIndex &parent) const {
  // A valid parent is an entry of the list, and entries have no children.
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

Qt::ItemFlags FolderModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractListModel::flags(index);
  const FolderEntry *e = At(index.row());
  if (e && e->kind != EntryKind::Up && !e->foreign) f |= Qt::ItemIsDragEnabled;
  return f;
}

QVariant FolderModel::data(const QModelIndex &index, int role) const {
  const FolderEntry *e = At(index.row());
  if (!e || index.parent().isValid()) return {};
  // A foreign entry answers kNameRole with nothing and kDirRole with false, even for a folder, so
  // callers get neither a name to use nor a reason to open it.
  if (e->foreign) {
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(e->name) + kForeignMark;
      case Qt::DecorationRole:
        return e->kind == EntryKind::Folder ? folder_ : file_;
      case Qt::ForegroundRole:
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      case Qt::ToolTipRole:
        if (dos::ProcessIsUtf8()) return QString("Its name is not UTF-8: it cannot be linked.");
        return QString("Its name holds characters that code page 850 lacks: it cannot be linked.");
      case kDirRole:
        return false;
      default:
        return {};
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return e->kind == EntryKind::Up ? QString("..") : pm::TextToQString(e->name);
    case Qt::DecorationRole:
      return e->kind == EntryKind::Up ? up_ : e->kind == EntryKind::Folder ? folder_ : file_;
    case kNameRole:
      // Handed out as bytes, not as a QString, so the name comes back exactly as it is in the
      // process code page.
      return e->kind == EntryKind::Up ? QVariant() : QVariant(QByteArray::fromStdString(e->name));
    case kDirRole:
      return e->kind != EntryKind::File;
    default:
      return {};
  }
}

void FolderModel::Clear() {
  beginResetModel();
  entries_.clear();
  entries_.shrink_to_fit();
  endResetModel();
}

void FolderModel::Add(std::vector<FolderEntry> entries) {
  if (entries.empty()) return;
  if (!std::is_sorted(entries.begin(), entries.end(), EntryBefore))
    std::sort(entries.begin(), entries.end(), EntryBefore);
  // Both sides are sorted, so comparing the batch's first entry with the view's last is enough.
  // With files up to M shown, a batch N, P is appended; a batch K, P has to be merged.
  if (entries_.empty() || !EntryBefore(entries.front(), entries_.back())) {
    // After the last entry (the first batch, or one that sorts behind):
    // plain rows at the end.
    int first = static_cast<int>(entries_.size());
    // Qt takes the last row inclusively: 3 entries added to 5 are rows 5 to 7.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    std::move(entries.begin(), entries.end(), std::back_inserter(entries_));
    endInsertRows();
    return;
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<FolderEntry> merged;
  merged.reserve(entries_.size() + entries.size());
  std::vector<int> moved(entries_.size());  // old row -> new row
  size_t i = 0, j = 0;
  while (i < entries_.size() || j < entries.size()) {
    // On a tie the entry already shown stays first. Rows B, D merged with A, C give A, B, C, D and
    // `moved` = {1, 3}.
    if (j == entries.size() || (i < entries_.size() && !EntryBefore(entries[j], entries_[i]))) {
      moved[i] = static_cast<int>(merged.size());
      merged.push_back(std::move(entries_[i++]));
    } else {
      merged.push_back(std::move(entries[j++]));
    }
  }
  entries_ = std::move(merged);
  // These indexes still carry the old rows, which `moved` translates; without this step a
  // selection would jump to whatever entry now has its old row number.
  QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex &index : from)
    to.push_back(index.row() >= 0 && index.row() < static_cast<int>(moved.size()) ? createIndex(moved[index.row()], 0)
                                                                                  : QModelIndex());
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

const FolderEntry *FolderModel::At(int row) const {
  return row >= 0 && row < static_cast<int>(entries_.size()) ? &entries_[row] : nullptr;
}

// Searches row by row and compares names exactly, letter case included. The up entry has an empty
// name, so ".." is matched by kind; foreign entries are passed over.
int FolderModel::RowOf(const std::string &name) const {
  for (size_t i = 0; i < entries_.size(); i++) {
    const FolderEntry &e = entries_[i];
    if (name == ".." ? e.kind == EntryKind::Up : e.kind != EntryKind::Up && !e.foreign && e.name == name)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zarvel::wp

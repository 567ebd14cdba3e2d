// What a folder view of the desktop shows: the entries of one directory,
// folders first and each part in the order of their names without regard
// to case, and ".." above them below the root. An entry is its name in the
// process code page and its kind; the text shown is made from the name when it is painted, and
// every entry of a kind shows the same icon, so a big folder costs little
// more than its names.
#pragma once

#include <QAbstractListModel>
#include <QIcon>

#include <string>
#include <vector>

namespace zarvel::wp {

enum class EntryKind : unsigned char { Up, Folder, File };

struct FolderEntry {
  std::string name;  // the process code page; empty for ".."; the host's bytes when foreign
  EntryKind kind = EntryKind::File;
  // A name the process code page cannot hold (in 850 one with characters
  // 850 lacks, in 1208 one that is no UTF-8): shown, marked and greyed, so
  // the user sees why it cannot be used, but neither opened nor dragged.
  bool foreign = false;
  std::string key;  // FoldName(name), the order of the view; empty for ".." and when foreign
};

// The order of the view: ".." first, then folders, then files, each in the
// order of their keys; foreign names after all of them.
bool EntryBefore(const FolderEntry &a, const FolderEntry &b);

class FolderModel : public QAbstractListModel {
 public:
  static constexpr int kNameRole = Qt::UserRole + 1;  // the name (QByteArray); none for ".."
  static constexpr int kDirRole = Qt::UserRole + 2;   // whether the entry opens (a folder or "..")
  static constexpr const char *kForeignMark = "  (no OS/2 name)";  // follows a foreign name

  explicit FolderModel(QObject *parent);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  void Clear();
  // Merges entries (in any order) into the view in its order; what the
  // view keeps of its rows (the selection, the current entry, a pressed
  // entry) moves with them.
  void Add(std::vector<FolderEntry> entries);
  const FolderEntry *At(int row) const;
  // The row of an entry by its name ("..": the up entry); -1 for none.
  int RowOf(const std::string &name) const;

 private:
  std::vector<FolderEntry> entries_;
  QIcon up_, folder_, file_;  // shared by all the entries of a kind
};

}  // namespace zarvel::wp

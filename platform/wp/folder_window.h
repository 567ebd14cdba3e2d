// A folder view of the desktop: the entries of one folder of a drive,
// opened by double-click on folders and "..". Small folders are listed at
// once; in a big one the first entries show at once and the rest as a
// reader thread brings them, while the window answers.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dragsource.h"
#include "folder_model.h"
#include "folder_reader.h"

class QTimer;

namespace zarvel::wp {

class FolderWindow : public QWidget {
 public:
  explicit FolderWindow(char letter);
  ~FolderWindow() override;

  char Letter() const { return letter_; }
  std::string Path() const;  // "E:\DATA", the process code page
  QListView *View() const { return view_; }
  FolderModel *Model() const { return model_; }
  bool Complete() const { return complete_; }

  // Lists the folder anew (after the medium changed, or on opening).
  void Fill();

 private:
  // As many entries as are listed before the window shows them; a folder
  // of no more is complete at once.
  static constexpr size_t kListedAtOnce = 256;

  void TakeIn();
  void StopReading();
  void Open(const QModelIndex &index);
  bool MakeItem(const QModelIndex &index, DRAGITEM &di);
  bool StillThere(const std::string &name) const;

  char letter_;
  std::vector<std::string> parts_;
  FolderModel *model_;
  DragSourceView *view_;
  std::unique_ptr<FolderReader> reader_;  // while the listing is not complete
  QTimer *takeIn_;
  bool complete_ = true;
  bool listedPresent_ = false;
  std::optional<uint32_t> listedSerial_;  // of the medium the list shows
};

}  // namespace zarvel::wp

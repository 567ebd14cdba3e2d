// A folder view of the desktop: listing, opening and dragging its entries.
#include "folder_window.h"

#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "dos/dospath.h"
#include "dos/drives.h"
#include "drg/drg_bridge.h"
#include "pm/text_codepage.h"

namespace zarvel::wp {
namespace {

namespace fs = std::filesystem;

std::string ViewPath(char letter, const std::vector<std::string> &parts) {
  std::string path = std::string(1, letter) + ":";
  for (auto &p : parts) path += "\\" + p;
  return parts.empty() ? path + "\\" : path;
}

}  // namespace

FolderWindow::FolderWindow(char letter) : letter_(letter) {
  setWindowTitle(QString("Drive %1:").arg(letter));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  model_ = new FolderModel(this);
  view_ = new DragSourceView(this, [this](const QModelIndex &index, DRAGITEM &di) { return MakeItem(index, di); });
  view_->setViewMode(QListView::ListMode);
  // Every entry is one line of the same height: the view lays out and
  // scrolls by row number, not by measuring every entry.
  view_->setUniformItemSizes(true);
  view_->setModel(model_);
  layout->addWidget(view_);
  connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex &index) { Open(index); });
  // Each turn takes in what the reader gathered: the window answers
  // input between the turns.
  takeIn_ = new QTimer(this);
  takeIn_->setInterval(20);
  connect(takeIn_, &QTimer::timeout, this, [this] { TakeIn(); });
  resize(320, 360);
}

FolderWindow::~FolderWindow() { reader_.reset(); }

std::string FolderWindow::Path() const { return ViewPath(letter_, parts_); }

void FolderWindow::Fill() {
  StopReading();
  model_->Clear();
  setWindowTitle(pm::TextToQString(Path()));
  dos::DriveView view;
  listedPresent_ = dos::DriveRoot(letter_, view) == NO_ERROR;
  if (!listedPresent_) return;  // the medium left: the view stays empty
  listedSerial_ = dos::ViewVolume(view).serial;
  dos::HostPath host;
  if (dos::WalkHostPath(view.root, parts_, true, host) != NO_ERROR || !host.exists) return;
  std::vector<FolderEntry> first;
  if (!parts_.empty()) first.push_back({std::string(), EntryKind::Up});
  std::error_code ec;
  fs::directory_iterator it(host.path, ec);
  bool done = ec || ReadEntries(it, first, kListedAtOnce);
  model_->Add(std::move(first));
  if (done) return;
  complete_ = false;
  reader_ = std::make_unique<FolderReader>(std::move(it));
  takeIn_->start();
}

// What the reader gathered since the last time.
void FolderWindow::TakeIn() {
  if (!reader_) return;
  std::vector<FolderEntry> entries;
  bool done = reader_->Take(entries);
  model_->Add(std::move(entries));
  if (done) StopReading();
}

void FolderWindow::StopReading() {
  takeIn_->stop();
  reader_.reset();
  complete_ = true;
}

void FolderWindow::Open(const QModelIndex &index) {
  const FolderEntry *e = model_->At(index.row());
  if (!e || e->kind == EntryKind::File || e->foreign) return;
  if (e->kind == EntryKind::Up) {
    if (!parts_.empty()) parts_.pop_back();
  } else {
    parts_.push_back(e->name);
  }
  Fill();
}

// Folders drag as folders: the parent drive path with a trailing
// backslash and the name; files as plain objects. An entry whose medium
// left or changed since the listing, or that is gone, does not drag: a
// drop would name a medium that is not there.
bool FolderWindow::MakeItem(const QModelIndex &index, DRAGITEM &di) {
  const FolderEntry *e = model_->At(index.row());
  if (!e || e->kind == EntryKind::Up || e->foreign) return false;
  std::string name = e->name;
  if (!StillThere(name)) return false;
  std::string parent = ViewPath(letter_, parts_);
  if (parent.back() != '\\') parent += '\\';
  if (parent.size() + name.size() > 259) return false;
  bool dir = e->kind == EntryKind::Folder;
  drg::FillItem(di, NULLHANDLE, 0, DRT_UNKNOWN, "<DRM_OS2FILE,DRF_UNKNOWN>", parent, name,
                dir ? DC_CONTAINER : 0, DO_COPYABLE | DO_MOVEABLE);
  return true;
}

bool FolderWindow::StillThere(const std::string &name) const {
  dos::DriveView view;
  if (!listedPresent_ || dos::DriveRoot(letter_, view) != NO_ERROR) return false;
  if (dos::ViewVolume(view).serial != listedSerial_) return false;
  std::vector<std::string> parts = parts_;
  parts.push_back(name);
  dos::HostPath host;
  return dos::WalkHostPath(view.root, parts, true, host) == NO_ERROR && host.exists;
}

}  // namespace zarvel::wp

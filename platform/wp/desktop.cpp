// The desktop of the platform: a window beside the program's with one
// drive object per letter of the drive map (icon, title, the medium's
// label) and one per mounted TVFS drive, the shredder, and folder views
// opened by double-click. Drive
// objects and folders drag as PM drag items; a right click on a simulated
// drive offers Insert (one entry per medium of media/) and Eject. The media
// watch keeps drive objects and the folder view in step with the media.
#include <QApplication>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "desktop.h"
#include "dos/cp850.h"
#include "dos/dospath.h"
#include "dos/drives.h"
#include "dos/mediawatch.h"
#include "dos/tvfsdrive.h"
#include "dos/zarvel_home.h"
#include "dragsource.h"
#include "folder_model.h"
#include "folder_reader.h"
#include "drg/drg_bridge.h"
#include "pm/pm_bridge.h"
#include "shredder.h"

namespace zarvel::wp {
namespace {

namespace fs = std::filesystem;

constexpr int kLetterRole = Qt::UserRole;
constexpr int kTvfsRole = Qt::UserRole + 3;  // a TVFS drive: no Workplace object, does not drag

QString FromCp850(const std::string &s) { return QString::fromStdString(dos::Cp850ToUtf8(s)); }

QIcon DriveIcon(const dos::DriveView &view) {
  QStyle *style = QApplication::style();
  if (view.kind == dos::DriveKind::Tvfs) return style->standardIcon(QStyle::SP_DriveNetIcon);
  if (!view.removable) return style->standardIcon(QStyle::SP_DriveHDIcon);
  if (view.mapped && (view.mapped->source == dos::DriveSource::Path ||
                      view.mapped->source == dos::DriveSource::Under))
    return style->standardIcon(QStyle::SP_DriveFDIcon);
  return style->standardIcon(QStyle::SP_DriveCDIcon);
}

std::string ViewPath(char letter, const std::vector<std::string> &parts) {
  std::string path = std::string(1, letter) + ":";
  for (auto &p : parts) path += "\\" + p;
  return parts.empty() ? path + "\\" : path;
}

// A folder view: the entries of one folder of a drive, opened by
// double-click on folders and "..". Small folders are listed at once; in a
// big one the first entries show at once and the rest as a reader thread
// brings them, while the window answers.
class FolderWindow : public QWidget {
 public:
  FolderWindow(char letter) : letter_(letter) {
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

  ~FolderWindow() override { reader_.reset(); }

  char Letter() const { return letter_; }
  std::string Path() const { return ViewPath(letter_, parts_); }
  QListView *View() const { return view_; }
  FolderModel *Model() const { return model_; }
  bool Complete() const { return complete_; }

  void Fill() {
    StopReading();
    model_->Clear();
    setWindowTitle(FromCp850(Path()));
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

 private:
  // As many entries as are listed before the window shows them; a folder
  // of no more is complete at once.
  static constexpr size_t kListedAtOnce = 256;

  // What the reader gathered since the last time.
  void TakeIn() {
    if (!reader_) return;
    std::vector<FolderEntry> entries;
    bool done = reader_->Take(entries);
    model_->Add(std::move(entries));
    if (done) StopReading();
  }

  void StopReading() {
    takeIn_->stop();
    reader_.reset();
    complete_ = true;
  }

  void Open(const QModelIndex &index) {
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
  bool MakeItem(const QModelIndex &index, DRAGITEM &di) {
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

  bool StillThere(const std::string &name) const {
    dos::DriveView view;
    if (!listedPresent_ || dos::DriveRoot(letter_, view) != NO_ERROR) return false;
    if (dos::ViewVolume(view).serial != listedSerial_) return false;
    std::vector<std::string> parts = parts_;
    parts.push_back(name);
    dos::HostPath host;
    return dos::WalkHostPath(view.root, parts, true, host) == NO_ERROR && host.exists;
  }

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

class DesktopView : public QWidget {
 public:
  DesktopView() {
    setWindowTitle("Desktop");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    drives_ = new DragSourceList(this, [](QListWidgetItem *item, DRAGITEM &di) {
      if (item->data(kTvfsRole).toBool()) return false;
      char letter = static_cast<char>(item->data(kLetterRole).toInt());
      drg::FillItem(di, NULLHANDLE, DriveObjectHandle(letter), "Drive", "<DRM_OBJECT,DRF_OBJECT>", "",
                    drg::DriveObjectTitle(letter), 0, DO_COPYABLE | DO_MOVEABLE | DO_LINKABLE);
      return true;
    });
    drives_->setViewMode(QListView::IconMode);
    drives_->setFlow(QListView::TopToBottom);
    drives_->setMovement(QListView::Static);
    // Laid out again as the window gets its size: laid out once at the
    // size it had before it was shown, the objects stood in a row, most
    // of them beyond the right edge.
    drives_->setResizeMode(QListView::Adjust);
    drives_->setGridSize(QSize(170, 64));
    drives_->setIconSize(QSize(32, 32));
    drives_->setWordWrap(true);
    drives_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(drives_, 1);
    shredder_ = new Shredder(this);
    layout->addWidget(shredder_);
    connect(drives_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
      OpenFolder(static_cast<char>(item->data(kLetterRole).toInt()));
    });
    connect(drives_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
      QListWidgetItem *item = drives_->itemAt(at);
      if (!item) return;
      std::unique_ptr<QMenu> menu(DriveMenu(static_cast<char>(item->data(kLetterRole).toInt())));
      if (menu) menu->exec(drives_->viewport()->mapToGlobal(at));
    });
    Fill();
    // TVFS drives come and go with tvmount and tvumount: their state files
    // in tvfs/ (watched once it is there).
    tvfsWatch_ = new QFileSystemWatcher(this);
    WatchTvfs();
    connect(tvfsWatch_, &QFileSystemWatcher::directoryChanged, this, [this] {
      WatchTvfs();
      FillDrives();
    });
    // Called on the watch's thread; the refresh runs on this one.
    listener_ = dos::AddMediaListener([this](dos::DriveMask changed) {
      QMetaObject::invokeMethod(this, [this, changed] { Refresh(changed); }, Qt::QueuedConnection);
    });
  }

  ~DesktopView() override { dos::RemoveMediaListener(listener_); }

  void Fill() {
    FillDrives();
    if (folder_) folder_->Fill();
  }

  // After a media change: every drive object (the map may have changed
  // too), and the folder view when its drive is among the changed ones.
  void Refresh(dos::DriveMask changed) {
    FillDrives();
    if (folder_ && (changed & (1u << (folder_->Letter() - 'A')))) folder_->Fill();
  }

  // The entries are updated in place while the letters stay the same, so
  // a selection or a press on an entry survives a refresh.
  void WatchTvfs() {
    QString home = QString::fromStdString(dos::ZarvelHome().string());
    QString tvfs = QString::fromStdString(dos::TvfsDir().string());
    if (!tvfsWatch_->directories().contains(home)) tvfsWatch_->addPath(home);
    if (!tvfsWatch_->directories().contains(tvfs) && fs::is_directory(dos::TvfsDir())) tvfsWatch_->addPath(tvfs);
  }

  void FillDrives() {
    std::vector<std::pair<char, bool>> letters;  // and whether a TVFS drive
    for (char letter = 'A'; letter <= 'Z'; letter++)
      if (DriveObjectHandle(letter) != NULLHANDLE)
        letters.emplace_back(letter, false);
      else if (dos::TvfsIsMounted(letter))
        letters.emplace_back(letter, true);
    bool same = static_cast<int>(letters.size()) == drives_->count();
    for (size_t i = 0; same && i < letters.size(); i++)
      same = drives_->item(static_cast<int>(i))->data(kLetterRole).toInt() == letters[i].first &&
             drives_->item(static_cast<int>(i))->data(kTvfsRole).toBool() == letters[i].second;
    if (!same) {
      drives_->clear();
      for (auto [letter, tvfs] : letters) {
        auto *item = new QListWidgetItem;
        item->setData(kLetterRole, static_cast<int>(letter));
        item->setData(kTvfsRole, tvfs);
        drives_->addItem(item);
      }
    }
    bool retitled = false;
    for (int i = 0; i < drives_->count(); i++) {
      QListWidgetItem *item = drives_->item(i);
      char letter = static_cast<char>(item->data(kLetterRole).toInt());
      dos::DriveView view = dos::ViewDrive(letter);
      QString label = view.present ? FromCp850(dos::ViewVolume(view).label) : QString("(no medium)");
      if (view.kind == dos::DriveKind::Tvfs && label.isEmpty()) label = "TVFS";
      QString text = FromCp850(drg::DriveObjectTitle(letter)) + "\n" + label;
      if (item->text() != text) {
        item->setText(text);
        retitled = true;
      }
      item->setIcon(DriveIcon(view));
    }
    // A title of another width moves its entry within the grid cell: the
    // icon view lays the entries out again and paints the whole list, or
    // the old title stays half visible beside the new one.
    if (retitled) {
      drives_->doItemsLayout();
      drives_->viewport()->update();
    }
  }

  void OpenFolder(char letter) {
    if (folder_ && folder_->Letter() != letter) folder_->deleteLater();
    if (!folder_ || folder_->Letter() != letter) {
      folder_ = new FolderWindow(letter);
      folder_->setAttribute(Qt::WA_DeleteOnClose);
      folder_->move(x() - 330 > 0 ? x() - 330 : x() + 40, y() + 40);
    }
    folder_->Fill();  // a view already open is listed anew
    folder_->show();
    folder_->raise();
  }

  QListWidgetItem *DriveItem(char letter) const {
    for (int i = 0; i < drives_->count(); i++)
      if (drives_->item(i)->data(kLetterRole).toInt() == letter) return drives_->item(i);
    return nullptr;
  }

  DragSourceList *drives_;
  Shredder *shredder_;
  QPointer<FolderWindow> folder_;
  QFileSystemWatcher *tvfsWatch_ = nullptr;
  int listener_ = 0;
};

QPointer<DesktopView> g_desktop;

bool DesktopWanted() {
  const char *env = std::getenv("ZARVEL_DESKTOP");
  return env == nullptr || std::strcmp(env, "0") != 0;
}

}  // namespace

bool StartDesktop() {
  if (!DesktopWanted() || !pm::HaveGui() || !pm::IsGuiThread()) return false;
  drg::InstallDropSupport();
  WriteDriveObjectRecords();
  if (g_desktop) {
    g_desktop->Fill();
    g_desktop->show();
    return true;
  }
  g_desktop = new DesktopView;
  LONG cx, cy;
  pm::ScreenSize(cx, cy);
  int width = 190, height = std::min<int>(520, static_cast<int>(cy) - 40);
  g_desktop->setGeometry(static_cast<int>(cx) - width - 4, 24, width, height);
  g_desktop->show();
  return true;
}

void StopDesktop() {
  if (!g_desktop) return;
  if (g_desktop->folder_) delete g_desktop->folder_;
  delete g_desktop;
}

QWidget *DesktopWindow() { return g_desktop; }
QWidget *ShredderWidget() { return g_desktop ? g_desktop->shredder_ : nullptr; }

bool DriveObjectAt(char letter, QWidget **widget, QPoint *at) {
  if (!g_desktop) return false;
  QListWidgetItem *item = g_desktop->DriveItem(letter);
  if (!item) return false;
  g_desktop->drives_->scrollToItem(item);
  *widget = g_desktop->drives_->viewport();
  *at = g_desktop->drives_->visualItemRect(item).center();
  return true;
}

bool DriveObjectShown(char letter) {
  if (!g_desktop) return false;
  QListWidgetItem *item = g_desktop->DriveItem(letter);
  return item && g_desktop->drives_->viewport()->rect().contains(g_desktop->drives_->visualItemRect(item));
}

QWidget *FolderView() { return g_desktop ? g_desktop->folder_.data() : nullptr; }

std::string FolderViewPath() {
  auto *view = static_cast<FolderWindow *>(FolderView());
  return view ? view->Path() : std::string();
}

bool FolderEntryAt(const std::string &cp850Name, QWidget **widget, QPoint *at) {
  auto *view = static_cast<FolderWindow *>(FolderView());
  if (!view) return false;
  int row = view->Model()->RowOf(cp850Name);
  if (row < 0) return false;
  QModelIndex index = view->Model()->index(row);
  view->View()->scrollTo(index);
  *widget = view->View()->viewport();
  *at = view->View()->visualRect(index).center();
  return true;
}

int FolderEntryCount() {
  auto *view = static_cast<FolderWindow *>(FolderView());
  return view ? view->Model()->rowCount() : 0;
}

bool FolderViewComplete() {
  auto *view = static_cast<FolderWindow *>(FolderView());
  return view && view->Complete();
}

std::string FolderEntryName(int row) {
  auto *view = static_cast<FolderWindow *>(FolderView());
  const FolderEntry *e = view ? view->Model()->At(row) : nullptr;
  return !e ? std::string() : e->kind == EntryKind::Up ? std::string("..") : e->name;
}

QMenu *DriveMenu(char letter) {
  dos::DriveView view = dos::ViewDrive(letter);
  if (view.kind != dos::DriveKind::Mapped || !view.mapped || view.mapped->source != dos::DriveSource::Simulated)
    return nullptr;
  auto *menu = new QMenu;
  QMenu *insert = menu->addMenu("Insert");
  for (const std::string &name : dos::ListMedia()) {
    QAction *a = insert->addAction(QString::fromStdString(name));
    a->setCheckable(true);
    a->setChecked(view.medium && view.medium->name == name);
    QObject::connect(a, &QAction::triggered, [letter, name] {
      dos::InsertMedium(letter, name);
      RefreshDesktop();
    });
  }
  insert->setEnabled(!insert->isEmpty());
  QAction *eject = menu->addAction("Eject");
  eject->setEnabled(view.present);
  QObject::connect(eject, &QAction::triggered, [letter] {
    dos::EjectMedium(letter);
    RefreshDesktop();
  });
  return menu;
}

void RefreshDesktop() {
  if (g_desktop) g_desktop->Fill();
}

}  // namespace zarvel::wp

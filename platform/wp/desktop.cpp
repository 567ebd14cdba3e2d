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
#include <QVBoxLayout>

#include <algorithm>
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
#include "drg/drg_internal.h"
#include "pm/pm_internal.h"
#include "shredder.h"

namespace zarvel::wp {
namespace {

namespace fs = std::filesystem;

constexpr int kLetterRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;  // code page 850 name of a folder entry
constexpr int kDirRole = Qt::UserRole + 2;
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

// Follows the name of an entry that has no OS/2 name.
const char *const kForeignMark = "  (no OS/2 name)";

class FolderWindow : public QWidget {
 public:
  FolderWindow(char letter) : letter_(letter) {
    setWindowTitle(QString("Drive %1:").arg(letter));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    list_ = new DragSourceList(this, [this](QListWidgetItem *item, DRAGITEM &di) { return MakeItem(item, di); });
    list_->setViewMode(QListView::ListMode);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { Open(item); });
    resize(320, 360);
    Fill();
  }

  char Letter() const { return letter_; }
  std::string Path() const { return ViewPath(letter_, parts_); }
  QListWidget *List() const { return list_; }

  void Fill() {
    list_->clear();
    setWindowTitle(FromCp850(Path()));
    dos::DriveView view;
    listedPresent_ = dos::DriveRoot(letter_, view) == NO_ERROR;
    if (!listedPresent_) return;  // the medium left: the view stays empty
    listedSerial_ = dos::ViewVolume(view).serial;
    dos::HostPath host;
    if (dos::WalkHostPath(view.root, parts_, true, host) != NO_ERROR || !host.exists) return;
    QStyle *style = QApplication::style();
    if (!parts_.empty()) {
      auto *up = new QListWidgetItem(style->standardIcon(QStyle::SP_FileDialogToParent), "..");
      up->setData(kDirRole, true);
      list_->addItem(up);
    }
    std::vector<std::pair<bool, std::string>> entries, foreign;
    std::error_code ec;
    for (auto it = fs::directory_iterator(host.path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::string hostName = it->path().filename().string();
      auto name = dos::HostNameToOs2(hostName);
      std::error_code dec;
      if (name)
        entries.emplace_back(!it->is_directory(dec), *name);
      else if (!dos::Utf8ToCp850(hostName))  // shown, so that the user sees why it cannot be used
        foreign.emplace_back(!it->is_directory(dec), hostName);
    }
    std::sort(entries.begin(), entries.end(), [](auto &a, auto &b) {
      return a.first != b.first ? a.first < b.first : dos::Cp850FoldCase(a.second) < dos::Cp850FoldCase(b.second);
    });
    for (auto &[file, name] : entries) {
      auto *item = new QListWidgetItem(style->standardIcon(file ? QStyle::SP_FileIcon : QStyle::SP_DirIcon),
                                       FromCp850(name));
      item->setData(kNameRole, QByteArray::fromStdString(name));
      item->setData(kDirRole, !file);
      list_->addItem(item);
    }
    // A name with characters code page 850 lacks has no drive path: marked,
    // greyed, and neither opened nor dragged.
    std::sort(foreign.begin(), foreign.end());
    for (auto &[file, utf8] : foreign) {
      auto *item = new QListWidgetItem(style->standardIcon(file ? QStyle::SP_FileIcon : QStyle::SP_DirIcon),
                                       QString::fromStdString(utf8) + kForeignMark);
      item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
      item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
      item->setToolTip("Its name holds characters that code page 850 lacks: it cannot be linked.");
      list_->addItem(item);
    }
  }

 private:
  void Open(QListWidgetItem *item) {
    if (!item->data(kDirRole).toBool()) return;
    if (item->text() == ".." && !item->data(kNameRole).isValid()) {
      if (!parts_.empty()) parts_.pop_back();
    } else {
      parts_.push_back(item->data(kNameRole).toByteArray().toStdString());
    }
    Fill();
  }

  // Folders drag as folders: the parent drive path with a trailing
  // backslash and the name; files as plain objects. An entry whose medium
  // left or changed since the listing, or that is gone, does not drag: a
  // drop would name a medium that is not there.
  bool MakeItem(QListWidgetItem *item, DRAGITEM &di) {
    if (!item->data(kNameRole).isValid()) return false;
    std::string name = item->data(kNameRole).toByteArray().toStdString();
    if (!StillThere(name)) return false;
    std::string parent = ViewPath(letter_, parts_);
    if (parent.back() != '\\') parent += '\\';
    if (parent.size() + name.size() > 259) return false;
    bool dir = item->data(kDirRole).toBool();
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
  DragSourceList *list_;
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
    folder_->Fill();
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
  QListWidget *list = view->List();
  for (int i = 0; i < list->count(); i++) {
    QListWidgetItem *item = list->item(i);
    QVariant name = item->data(kNameRole);
    if ((name.isValid() && name.toByteArray().toStdString() == cp850Name) ||
        (!name.isValid() && cp850Name == ".." && item->text() == "..")) {
      list->scrollToItem(item);
      *widget = list->viewport();
      *at = list->visualItemRect(item).center();
      return true;
    }
  }
  return false;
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

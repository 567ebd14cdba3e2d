// The desktop of the platform: a window beside the program's with one
// drive object per letter of the drive map (icon, title, the medium's
// label) and one per mounted TVFS drive, the shredder, and folder views
// opened by double-click. Drive
// objects and folders drag as PM drag items; a right click on a simulated
// drive offers Insert (one entry per medium of media/) and Eject. The media
// watch keeps drive objects and the folder view in step with the media.
#include <QApplication>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "desktop.h"
#include "desktop_parts.h"
#include "dos/drives.h"
#include "dos/mediawatch.h"
#include "dos/tvfsdrive.h"
#include "dos/zarvel_home.h"
#include "dragsource.h"
#include "drg/drg_bridge.h"
#include "folder_window.h"
#include "pm/pm_bridge.h"
#include "pm/text_codepage.h"
#include "shredder.h"

namespace zarvel::wp {
namespace {

namespace fs = std::filesystem;


QIcon DriveIcon(const dos::DriveView &view) {
  QStyle *style = QApplication::style();
  if (view.kind == dos::DriveKind::Tvfs) return style->standardIcon(QStyle::SP_DriveNetIcon);
  if (!view.removable) return style->standardIcon(QStyle::SP_DriveHDIcon);
  if (view.mapped && (view.mapped->source == dos::DriveSource::Path ||
                      view.mapped->source == dos::DriveSource::Under))
    return style->standardIcon(QStyle::SP_DriveFDIcon);
  return style->standardIcon(QStyle::SP_DriveCDIcon);
}

QMenu *DriveMenu(char letter);  // below

class DesktopView : public QWidget {
 public:
  DesktopView() {
    setWindowTitle("Desktop");
    setObjectName(kDesktopName);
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
    drives_->setObjectName(kDriveObjectsName);
    layout->addWidget(drives_, 1);
    shredder_ = new Shredder(this);
    shredder_->setObjectName(kShredderName);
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
      QString label = view.present ? pm::TextToQString(dos::ViewVolume(view).label) : QString("(no medium)");
      if (view.kind == dos::DriveKind::Tvfs && label.isEmpty()) label = "TVFS";
      QString text = pm::TextToQString(drg::DriveObjectTitle(letter)) + "\n" + label;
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
    if (folder_ && folder_->Letter() != letter) {
      folder_->setObjectName(QString());
      folder_->deleteLater();
    }
    if (!folder_ || folder_->Letter() != letter) {
      folder_ = new FolderWindow(letter);
      folder_->setObjectName(kFolderViewName);
      folder_->setAttribute(Qt::WA_DeleteOnClose);
      folder_->move(x() - 330 > 0 ? x() - 330 : x() + 40, y() + 40);
    }
    folder_->Fill();  // a view already open is listed anew
    folder_->show();
    folder_->raise();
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

void RefreshDesktop() {
  if (g_desktop) g_desktop->Fill();
}

// The menu a right click on a drive object opens (null for none): "Insert"
// with one entry per medium and "Eject" on a simulated drive.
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

}  // namespace zarvel::wp

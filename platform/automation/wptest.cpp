// The automation of the desktop: its parts are found by the Qt object names
// the desktop gives them, and driven with QTest input through the top-level
// windows, as the window system delivers it.
#define QTEST_QPA_MOUSE_HANDLING
#include "wptest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "drgtest_qt.h"
#include "pmtest.h"
#include "wp/desktop.h"
#include "wp/desktop_parts.h"
#include "wp/folder_window.h"

using namespace zarvel;

namespace {

// Hidden windows are found as well; callers that need a window on the screen must ask isVisible
// themselves.
QWidget *TopLevel(const char *name) {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String(name)) return w;
  return nullptr;
}

QWidget *Desktop() { return TopLevel(wp::kDesktopName); }

QListWidget *DriveObjects() {
  QWidget *desktop = Desktop();
  // The search covers all descendants of the desktop, not just its direct children.
  return desktop ? desktop->findChild<QListWidget *>(wp::kDriveObjectsName) : nullptr;
}

// The letter must match the stored value exactly, so 'c' does not find an item stored as 'C'.
QListWidgetItem *DriveItem(QListWidget *list, char letter) {
  for (int i = 0; i < list->count(); i++)
    if (list->item(i)->data(wp::kLetterRole).toInt() == letter) return list->item(i);
  return nullptr;
}

// Where the drive object of a letter is shown: a widget and a point in it.
bool DriveObjectAt(char letter, QWidget **widget, QPoint *at) {
  QListWidget *list = DriveObjects();
  QListWidgetItem *item = list ? DriveItem(list, letter) : nullptr;
  if (!item) return false;
  // The item is scrolled into view first, because visualItemRect is in viewport coordinates and a
  // point measured earlier would be out of date.
  list->scrollToItem(item);
  *widget = list->viewport();
  *at = list->visualItemRect(item).center();
  return true;
}

// The folder view opened last (by double-click on a drive object).
wp::FolderWindow *FolderView() {
  // No view is reported without a desktop, even if a window of that name exists.
  return Desktop() ? dynamic_cast<wp::FolderWindow *>(TopLevel(wp::kFolderViewName)) : nullptr;
}

bool FolderEntryAt(const std::string &name, QWidget **widget, QPoint *at) {
  wp::FolderWindow *view = FolderView();
  if (!view) return false;
  int row = view->Model()->RowOf(name);
  // A name that the model does not list has a negative row, and the view is then not scrolled.
  if (row < 0) return false;
  QModelIndex index = view->Model()->index(row);
  view->View()->scrollTo(index);
  *widget = view->View()->viewport();
  *at = view->View()->visualRect(index).center();
  return true;
}

bool DoubleClick(const DrgtPoint &p) {
  if (!p.valid) return false;
  QPoint g(p.gx, p.gy);
  // The click goes to whatever lies on top at this point of the screen, so a window that covers
  // the target gets the input, as it would from a person. A point with no widget of the program
  // under it fails.
  QWidget *w = QApplication::widgetAt(g);
  if (!w) return false;
  QWidget *top = w->window();
  // Input is given to the top-level window, so the point must be in that window's coordinates, not
  // in those of the widget found.
  QPoint local = top->mapFromGlobal(g);
  QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, local);
  QTest::mouseDClick(top, Qt::LeftButton, Qt::NoModifier, local);
  PmtProcessMessages();
  return true;
}

// The enabled entry of a menu, or of its submenu when submenu is not empty.
QAction *Entry(QMenu *menu, const QString &submenu, const QString &entry) {
  // Texts must match exactly, including any "&" mnemonic marks. With a submenu named, entries of
  // the menu itself are not considered; without one, submenus are not searched. A disabled entry
  // is passed over and the search goes on.
  for (QAction *a : menu->actions()) {
    if (!submenu.isEmpty() && a->menu() && a->text() == submenu) {
      for (QAction *b : a->menu()->actions())
        if (b->text() == entry && b->isEnabled()) return b;
    } else if (submenu.isEmpty() && a->text() == entry && a->isEnabled()) {
      return a;
    }
  }
  return nullptr;
}

// A right click on the drive object opens its menu; the entry is chosen
// inside the menu's own loop, and the menu closes as a click would close it.
bool Choose(char letter, const QString &submenu, const QString &entry) {
  QWidget *viewport = nullptr;
  QPoint at;
  if (!DriveObjectAt(letter, &viewport, &at)) return false;
  bool chosen = false;
  QObject inMenu;  // drops the choice when no menu opened
  // The timer is set before the menu opens, because sendEvent does not return while the menu's
  // loop runs; that loop fires the timer. The lambda uses local variables by reference, so it must
  // not outlive this call, and its tie to inMenu ensures that.
  QTimer::singleShot(0, &inMenu, [&] {
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu) return;
    QAction *a = Entry(menu, submenu, entry);
    // The menu is closed even when no entry matched, since otherwise its loop would keep waiting
    // and sendEvent would not return. It also closes before the trigger, so the action runs with
    // the menu gone.
    menu->close();
    if (!a) return;
    a->trigger();
    // Set after the trigger returns, so false covers a menu that did not open and an entry that is
    // absent or disabled.
    chosen = true;
  });
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &click);
  PmtProcessMessages();
  return chosen;
}

}  // namespace

DrgtPoint WptShredder() {
  QWidget *desktop = Desktop();
  QWidget *s = desktop ? desktop->findChild<QWidget *>(wp::kShredderName) : nullptr;
  return s ? DrgtWidgetPoint(s, s->rect().center()) : DrgtPoint{};
}

// Asking for the point can scroll the list, so a point taken earlier for another drive may no
// longer fit; take the point right before its use.
DrgtPoint WptDriveObject(char letter) {
  QWidget *w = nullptr;
  QPoint at;
  return DriveObjectAt(letter, &w, &at) ? DrgtWidgetPoint(w, at) : DrgtPoint{};
}

DrgtPoint WptFolderEntry(const char *pszName) {
  QWidget *w = nullptr;
  QPoint at;
  return pszName && FolderEntryAt(pszName, &w, &at) ? DrgtWidgetPoint(w, at) : DrgtPoint{};
}

bool WptStartDesktop() {
  // The messages are processed whether or not the start succeeded, so a caller finds the windows
  // in a settled state.
  bool up = wp::StartDesktop();
  PmtProcessMessages();
  return up;
}

void WptStopDesktop() {
  wp::StopDesktop();
  PmtProcessMessages();
}

bool WptDesktopShown() {
  QWidget *desktop = Desktop();
  return desktop && desktop->isVisible();
}

// Read from the item, without scrolling the desktop to it.
std::string WptDriveObjectText(char letter) {
  QListWidget *list = DriveObjects();
  QListWidgetItem *item = list ? DriveItem(list, letter) : nullptr;
  return item ? item->text().toStdString() : std::string();
}

bool WptDriveObjectShown(char letter) {
  QListWidget *list = DriveObjects();
  QListWidgetItem *item = list ? DriveItem(list, letter) : nullptr;
  // The whole item must be inside the viewport: in one 100 pixels high, an item from y 90 to 109
  // counts as not shown.
  return item && list->viewport()->rect().contains(list->visualItemRect(item));
}

// The double click and its messages come first, so the folder view is looked for only after the
// program has had its chance to open it.
bool WptOpenDrive(char letter) { return DoubleClick(WptDriveObject(letter)) && FolderView() != nullptr; }
// True means only that the double click was made; WptFolderPath tells which folder the view shows
// afterwards.
bool WptOpenFolder(const char *pszName) { return DoubleClick(WptFolderEntry(pszName)); }

std::string WptFolderPath() {
  wp::FolderWindow *view = FolderView();
  return view ? view->Path() : std::string();
}

int WptFolderEntryCount() {
  wp::FolderWindow *view = FolderView();
  // 0 stands both for no view and for a view without entries.
  return view ? view->Model()->rowCount() : 0;
}

bool WptFolderViewComplete() {
  wp::FolderWindow *view = FolderView();
  return view && view->Complete();
}

std::string WptFolderEntryName(int row) {
  wp::FolderWindow *view = FolderView();
  const wp::FolderEntry *e = view ? view->Model()->At(row) : nullptr;
  // The entry that leads up is named ".." here whatever name it carries; a row for which the model
  // has no entry gives an empty text.
  return !e ? std::string() : e->kind == wp::EntryKind::Up ? std::string("..") : e->name;
}

std::vector<WptShownEntry> WptFolderEntries() {
  std::vector<WptShownEntry> out;
  wp::FolderWindow *view = FolderView();
  QAbstractItemModel *model = view ? view->Model() : nullptr;
  if (!model) return out;
  for (int i = 0; i < model->rowCount(); i++) {
    QModelIndex index = model->index(i, 0);
    // Text and drag flag are asked through the general model interface, as a view asks for them,
    // so they are what the user gets and not the raw entry.
    out.push_back({index.data(Qt::DisplayRole).toString().toStdString(),
                   (model->flags(index) & Qt::ItemIsDragEnabled) != 0});
  }
  return out;
}

bool WptInsertMedium(char letter, const char *pszMedium) {
  // A null name is refused before the menu is opened.
  return pszMedium && Choose(letter, "Insert", QString::fromUtf8(pszMedium));
}
// With an empty submenu name, Entry looks among the entries of the menu itself.
bool WptEjectMedium(char letter) { return Choose(letter, QString(), "Eject"); }

bool WptGrabDesktop(const char *pszPngPath) {
  QWidget *d = Desktop();
  if (!d || !pszPngPath) return false;
  // Pending messages go first, so that the image shows the desktop after changes still waiting in
  // the queue.
  PmtProcessMessages();
  return d->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG");
}

bool WptGrabFolderView(const char *pszPngPath) {
  QWidget *v = FolderView();
  if (!v || !pszPngPath) return false;
  PmtProcessMessages();
  return v->grab().save(QString::fromLocal8Bit(pszPngPath), "PNG");
}

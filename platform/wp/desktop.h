// The platform's Workplace objects and desktop, inside the platform: drive
// object handles and their records in the user profile, and the desktop
// window (drive objects, folder views, Insert/Eject of simulated media, the
// shredder) with what the automation needs to reach its parts.
#pragma once

#include <QPoint>
#include <QWidget>

#include <string>

#include "os2def.h"

class QMenu;

namespace zarvel::wp {

// The handle of the drive object of a letter of the drive map; 0 otherwise.
HOBJECT DriveObjectHandle(char letter);
// Writes the record of every drive object into the user profile
// ("PM_Abstract:Objects", key = the handle's low word in hexadecimal, the
// title at byte 69) where it is missing or differs.
void WriteDriveObjectRecords();

// Shows the desktop on the Qt thread; false when ZARVEL_DESKTOP is 0 or
// there is no Qt application. Again: brings it up to date.
bool StartDesktop();
void StopDesktop();
QWidget *DesktopWindow();  // null when it is not up
QWidget *ShredderWidget();
// Where the drive object of a letter is shown: a widget and a point in it.
bool DriveObjectAt(char letter, QWidget **widget, QPoint *at);
// Whether the drive object of a letter is in view as the desktop stands,
// without scrolling to it.
bool DriveObjectShown(char letter);
// The folder view last opened (by double-click on a drive object), and
// where an entry of the folder it shows is.
QWidget *FolderView();
std::string FolderViewPath();  // "E:\DATA", the process code page
bool FolderEntryAt(const std::string &name, QWidget **widget, QPoint *at);
// How many entries the open folder view holds so far (".." included), and
// whether its listing is complete.
int FolderEntryCount();
bool FolderViewComplete();
// The name (process code page) of the entry at a row of the open folder view
// ("..", the up entry); "" past the end.
std::string FolderEntryName(int row);
// The menu a right click on a drive object opens (null for none): "Insert"
// with one entry per medium and "Eject" on a simulated drive.
QMenu *DriveMenu(char letter);
void RefreshDesktop();

}  // namespace zarvel::wp

// Automation of the desktop for tests: its drive objects, folder views,
// Insert/Eject and shredder, reached as a person reaches them (points to
// drag from and to, double-clicks, the drive object's menu).
#pragma once

#include <string>
#include <vector>

#include "drgtest.h"

// Points of the desktop's parts for DrgtDrag.
DrgtPoint WptShredder();
DrgtPoint WptDriveObject(char letter);
// An entry of the open folder view (name in the process code page, ".." for up).
DrgtPoint WptFolderEntry(const char *pszName);

// The desktop: started as the program's main window starts it (honours
// ZARVEL_DESKTOP=0); true when it is up.
bool WptStartDesktop();
void WptStopDesktop();
bool WptDesktopShown();
// What a drive object shows ("Drive E\nLABEL"), "" when there is none.
std::string WptDriveObjectText(char letter);
// Whether that object is in view without scrolling.
bool WptDriveObjectShown(char letter);
// A double-click on a drive object opens its folder view; one on a folder
// entry opens that folder.
bool WptOpenDrive(char letter);
bool WptOpenFolder(const char *pszName);
std::string WptFolderPath();  // "E:\DATA"; "" when no view is open
// How many entries the open folder view holds so far (".." included), and
// whether its listing is complete.
int WptFolderEntryCount();
bool WptFolderViewComplete();
// The name of the entry at a row of the open folder view; "" past the end.
std::string WptFolderEntryName(int row);
// What the open folder view lists, in its order: each entry's text as
// shown (UTF-8) and whether it can be dragged.
struct WptShownEntry {
  std::string text;
  bool draggable;
  bool operator==(const WptShownEntry &) const = default;
};
std::vector<WptShownEntry> WptFolderEntries();
// Insert and Eject chosen from the menu of a simulated drive's object
// (a right click on it); false when the entry is not there or disabled.
bool WptInsertMedium(char letter, const char *pszMedium);
bool WptEjectMedium(char letter);
// Renders the desktop, or the open folder view, into a PNG file.
bool WptGrabDesktop(const char *pszPngPath);
bool WptGrabFolderView(const char *pszPngPath);

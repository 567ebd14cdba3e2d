// Automation of direct manipulation and the desktop for tests: drags with
// the mouse and the keys a person would use, drops of files as a file
// manager makes them, and the desktop's drive objects, folder views,
// Insert/Eject and shredder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "os2def.h"

enum DrgtKeys { DRGT_NONE, DRGT_CTRL, DRGT_SHIFT, DRGT_CTRLSHIFT };
enum DrgtEnd { DRGT_RELEASE, DRGT_ESCAPE };

// A point on the screen a drag passes; valid is false when the thing it
// names is not there.
struct DrgtPoint {
  bool valid = false;
  int gx = 0, gy = 0;  // Qt's global coordinates
};
// A point of a window, in the window's PM coordinates (origin bottom left).
DrgtPoint DrgtWindowPoint(HWND hwnd, LONG x, LONG y);
DrgtPoint DrgtWindowCentre(HWND hwnd);
// A point of the screen where no window lies.
DrgtPoint DrgtEmptySpace();
DrgtPoint DrgtShredder();
DrgtPoint DrgtDriveObject(char letter);
// An entry of the open folder view (code page 850 name, ".." for up).
DrgtPoint DrgtFolderEntry(const char *pszName);

// Presses the left button at from, holds the keys, moves past the drag
// distance and then through path; ends by releasing the button at the last
// point or by Escape there. afterMove(i) runs inside the drag after the
// move to path[i] (to look at what the windows heard so far). True when a
// drag ran; false when the points are invalid or no drag started.
bool DrgtDrag(DrgtPoint from, const std::vector<DrgtPoint> &path, DrgtKeys keys, DrgtEnd end = DRGT_RELEASE,
              const std::function<void(size_t)> &afterMove = {});
// Inside a drag: the keys change to keys (a key pressed or released).
void DrgtChangeKeys(DrgtKeys keys);
bool DrgtDragRunning();
// Inside a drag: the pointer shows the no-drop sign.
bool DrgtPointerShowsNoDrop();

// A file manager drops host paths (UTF-8) at a point of a window with the
// keys held. Answers whether the drop was taken; *pfEntered tells whether
// the window took the drag at all (false: no path made an item).
bool DrgtDropFiles(HWND hwnd, LONG x, LONG y, const std::vector<std::string> &paths, DrgtKeys keys,
                   bool *pfEntered = nullptr);

// The desktop: started as the program's main window starts it (honours
// ZARVEL_DESKTOP=0); true when it is up.
bool DrgtStartDesktop();
void DrgtStopDesktop();
bool DrgtDesktopShown();
// What a drive object shows ("Drive E\nLABEL"), "" when there is none.
std::string DrgtDriveObjectText(char letter);
// Whether that object is in view without scrolling.
bool DrgtDriveObjectShown(char letter);
// A double-click on a drive object opens its folder view; one on a folder
// entry opens that folder.
bool DrgtOpenDrive(char letter);
bool DrgtOpenFolder(const char *pszName);
std::string DrgtFolderPath();  // "E:\DATA"; "" when no view is open
// How many entries the open folder view holds so far (".." included), and
// whether its listing is complete.
int DrgtFolderEntryCount();
bool DrgtFolderViewComplete();
// The name of the entry at a row of the open folder view; "" past the end.
std::string DrgtFolderEntryName(int row);
// What the open folder view lists, in its order: each entry's text as
// shown (UTF-8) and whether it can be dragged.
struct DrgtShownEntry {
  std::string text;
  bool draggable;
  bool operator==(const DrgtShownEntry &) const = default;
};
std::vector<DrgtShownEntry> DrgtFolderEntries();
// Insert and Eject chosen from a simulated drive's menu.
bool DrgtInsertMedium(char letter, const char *pszMedium);
bool DrgtEjectMedium(char letter);
// Renders the desktop, or the open folder view, into a PNG file.
bool DrgtGrabDesktop(const char *pszPngPath);
bool DrgtGrabFolderView(const char *pszPngPath);

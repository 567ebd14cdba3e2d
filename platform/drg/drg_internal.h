// What the parts of direct manipulation share among themselves and with the
// desktop: the life of drag information blocks, drop sites that are not PM
// windows, the modal drag loop and the Qt plumbing of drops from outside.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "drg.h"
#include "pm/pm.h"

namespace zarvel::drg {

// ---- drag information blocks ----------------------------------------------------
bool IsLiveDraginfo(PDRAGINFO pdinfo);
// While a drag or drop delivers a block, a target's DrgFreeDraginfo only
// gives up its access; the block stays for the rest of the conversation.
void BeginDelivery(PDRAGINFO pdinfo);
void EndDelivery(PDRAGINFO pdinfo);
// Frees a block the platform made, with the string handles of its items.
void ReleaseDraginfo(PDRAGINFO pdinfo);
// Fills one item with new string handles (texts in the process code page).
void FillItem(DRAGITEM &item, HWND hwndItem, ULONG ulItemID, const std::string &type, const std::string &rmf,
              const std::string &containerName, const std::string &sourceName, USHORT fsControl,
              USHORT fsSupportedOps);

// ---- drop sites that are not PM windows (the desktop and its shredder) ----------
class DropSite {
 public:
  virtual ~DropSite() = default;
  // The indicator (DOR_*) for the drag over the site.
  virtual USHORT DragOver(PDRAGINFO pdinfo) = 0;
  virtual void DragLeave() {}
  virtual void Drop(PDRAGINFO pdinfo) = 0;
};
// Makes widget (and its children) a drop site; null removes it.
void SetDropSite(QWidget *widget, DropSite *site);
DropSite *DropSiteOf(QWidget *widget);

// ---- the modal drag ------------------------------------------------------------------
// The operation of the keys held: none DO_DEFAULT, Ctrl DO_COPY, Shift
// DO_MOVE, Ctrl+Shift DO_LINK.
USHORT OperationOfKeys(Qt::KeyboardModifiers keys);
// Runs a drag from hwndSource (NULLHANDLE for a drag of the platform's own
// objects) until the button is released or Escape is pressed; returns the
// PM window dropped on, or NULLHANDLE. Runs on the Qt thread only.
HWND RunDrag(HWND hwndSource, PDRAGINFO pdinfo, const QPixmap &image);
bool DragRunning();
// Runs action once, inside the next drag's modal loop, after it has asked
// the window under the pointer; null forgets an action not run yet.
void OnNextDragStart(std::function<void()> action);
// Where the pointer was at the last mouse event, in Qt's global coordinates,
// and the keys held then (known from InstallDropSupport on).
QPoint LastPointer();
Qt::KeyboardModifiers LastKeys();
bool DragShowsNoDrop();  // the pointer shows the no-drop sign

// The title of the drive object of a letter: "Drive E".
std::string DriveObjectTitle(char letter);

// ---- drops from outside ----------------------------------------------------------------
// The items of host paths (UTF-8) dropped by a file manager: one item per
// path that lies on a mapped drive's file system, has valid OS/2 names and
// fits 259 bytes; null when no path qualifies. Why a path was refused goes
// to `refused` (the process code page, one sentence each) where the user
// would not see it otherwise: a path on a file system no drive stands for,
// in code page 850 a name that 850 cannot hold.
PDRAGINFO DraginfoFromHostPaths(const std::vector<std::string> &paths,
                                std::vector<std::string> *refused = nullptr);
// From the first call on: the top-level windows of PM accept drops of
// files, and a press and drag on a program's window sends WM_BEGINDRAG.
void InstallDropSupport();

}  // namespace zarvel::drg

// What direct manipulation lends the Workplace Shell beyond its API: drag
// items of the platform's own objects, drop sites that are not PM windows
// (the desktop's shredder), the drag of such objects and the drops of files
// from outside. Never seen by the program; the parts of direct manipulation
// see it through drg_internal.h.
#pragma once

#include <QPixmap>

#include <string>

#include "drg.h"
#include "pm/pm.h"

class QWidget;

namespace zarvel::drg {

// ---- drag information blocks ----------------------------------------------------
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

// ---- the modal drag ------------------------------------------------------------------
// Runs a drag from hwndSource (NULLHANDLE for a drag of the platform's own
// objects) until the button is released or Escape is pressed; returns the
// PM window dropped on, or NULLHANDLE. Runs on the Qt thread only.
HWND RunDrag(HWND hwndSource, PDRAGINFO pdinfo, const QPixmap &image);

// The title of the drive object of a letter: "Drive E".
std::string DriveObjectTitle(char letter);

// ---- drops from outside ----------------------------------------------------------------
// From the first call on: the top-level windows of PM accept drops of
// files, and a press and drag on a program's window sends WM_BEGINDRAG.
void InstallDropSupport();

}  // namespace zarvel::drg

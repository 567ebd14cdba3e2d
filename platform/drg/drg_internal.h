// What the parts of direct manipulation share among themselves: the life of
// drag information blocks, drop sites that are not PM windows, the modal drag
// loop and the Qt plumbing of drops from outside. What the desktop uses of it
// is in drg_bridge.h.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "drg.h"
#include "drg_bridge.h"
#include "pm/pm.h"

namespace zarvel::drg {

// ---- drag information blocks ----------------------------------------------------
bool IsLiveDraginfo(PDRAGINFO pdinfo);
// While a drag or drop delivers a block, a target's DrgFreeDraginfo only
// gives up its access; the block stays for the rest of the conversation.
void BeginDelivery(PDRAGINFO pdinfo);
void EndDelivery(PDRAGINFO pdinfo);

// ---- drop sites that are not PM windows (the desktop and its shredder) ----------
DropSite *DropSiteOf(QWidget *widget);

// ---- the modal drag ------------------------------------------------------------------
// The operation of the keys held: none DO_DEFAULT, Ctrl DO_COPY, Shift
// DO_MOVE, Ctrl+Shift DO_LINK.
USHORT OperationOfKeys(Qt::KeyboardModifiers keys);
bool DragRunning();
// Runs action once, inside the next drag's modal loop, after it has asked
// the window under the pointer; null forgets an action not run yet.
void OnNextDragStart(std::function<void()> action);
// Where the pointer was at the last mouse event, in Qt's global coordinates,
// and the keys held then (known from InstallDropSupport on).
QPoint LastPointer();
Qt::KeyboardModifiers LastKeys();
bool DragShowsNoDrop();  // the pointer shows the no-drop sign

// ---- drops from outside ----------------------------------------------------------------
// The items of host paths (UTF-8) dropped by a file manager: one item per
// path that lies on a mapped drive's file system, has valid OS/2 names and
// fits 259 bytes; null when no path qualifies. Why a path was refused goes
// to `refused` (the process code page, one sentence each) where the user
// would not see it otherwise: a path on a file system no drive stands for,
// in code page 850 a name that 850 cannot hold.
PDRAGINFO DraginfoFromHostPaths(const std::vector<std::string> &paths,
                                std::vector<std::string> *refused = nullptr);

}  // namespace zarvel::drg

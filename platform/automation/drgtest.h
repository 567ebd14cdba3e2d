// Automation of direct manipulation for tests: drags with the mouse and the
// keys a person would use, and drops of files as a file manager makes them.
// The desktop's part is in wptest.h.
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

// Presses the left button at from, holds the keys, moves past the drag
// distance and then through path; ends by releasing the button at the last
// point or by Escape there. afterMove(i) runs inside the drag after the
// move to path[i] (to look at what the windows heard so far). True when a
// drag ran; false when the points are invalid or no drag started.
bool DrgtDrag(DrgtPoint from, const std::vector<DrgtPoint> &path, DrgtKeys keys, DrgtEnd end = DRGT_RELEASE,
              const std::function<void(size_t)> &afterMove = {});
// Inside a drag: the keys change to keys (a key pressed or released).
void DrgtChangeKeys(DrgtKeys keys);
// Inside a drag: the pointer shows the no-drop sign.
bool DrgtPointerShowsNoDrop();

// A file manager drops host paths (UTF-8) at a point of a window with the
// keys held. Answers whether the drop was taken; *pfEntered tells whether
// the window took the drag at all (false: no path made an item).
bool DrgtDropFiles(HWND hwnd, LONG x, LONG y, const std::vector<std::string> &paths, DrgtKeys keys,
                   bool *pfEntered = nullptr);

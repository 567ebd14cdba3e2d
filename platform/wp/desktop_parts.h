// The Qt object names that the desktop gives its parts, and what the item
// of a drive object holds: how the parts are found from outside the
// desktop's own file, as the automation of tests finds them.
#pragma once

#include <QtCore/qnamespace.h>

namespace zarvel::wp {

inline constexpr char kDesktopName[] = "wpDesktop";            // the desktop's window
inline constexpr char kDriveObjectsName[] = "wpDriveObjects";  // its QListWidget of drive objects
inline constexpr char kShredderName[] = "wpShredder";
// The folder view open now (a FolderWindow); one that another drive's view
// replaces loses the name at once, though Qt deletes it only later.
inline constexpr char kFolderViewName[] = "wpFolderView";

// The roles of a drive object's item: its letter (an int), and whether it
// is a TVFS drive (no Workplace object, does not drag).
inline constexpr int kLetterRole = Qt::UserRole;
inline constexpr int kTvfsRole = Qt::UserRole + 3;

}  // namespace zarvel::wp

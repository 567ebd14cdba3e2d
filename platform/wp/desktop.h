// The platform's Workplace objects and desktop, inside the platform: drive
// object handles and their records in the user profile, and the desktop
// window (drive objects, folder views, Insert/Eject of simulated media, the
// shredder). The names by which its parts are found are in desktop_parts.h.
#pragma once

#include "os2def.h"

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

}  // namespace zarvel::wp

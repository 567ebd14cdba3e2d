// TakeDriveSnapshot: ViewDrive of each letter of the drive map, kept to
// the facts that tell one medium from another.
#include "drivesnapshot.h"

namespace zarvel::dos {

DriveSnapshot TakeDriveSnapshot() {
  DriveSnapshot snap;
  std::shared_ptr<const DriveMap> map = CurrentDriveMap();
  for (int d = 0; d < 26; d++) {
    if (!map->drives[d]) continue;
    DriveView view = ViewDrive(static_cast<char>('A' + d));
    DriveShows &shows = snap[d];
    shows.kind = view.kind;
    shows.present = view.present;
    shows.root = view.root;
    if (view.medium) {
      shows.medium = view.medium->name;
      shows.serial = view.medium->serial;
    }
    if (view.mount) {
      shows.mountId = view.mount->id;
      shows.mountArrival = view.mount->arrival;
      shows.dev = view.mount->dev;
    }
  }
  return snap;
}

uint32_t ChangedDrives(const DriveSnapshot &before, const DriveSnapshot &after) {
  uint32_t mask = 0;
  for (int d = 0; d < 26; d++)
    if (!(before[d] == after[d])) mask |= 1u << d;
  return mask;
}

}  // namespace zarvel::dos

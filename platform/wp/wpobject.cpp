// Workplace drive objects: one per letter of the drive map, found by its
// id "<WP_DRIVE_L>", with its record in the user profile under
// "PM_Abstract:Objects": the object's class at byte 0 and its title
// ("Drive E") from byte 69 on.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "desktop.h"
#include "dos/drivemap.h"
#include "drg/drg_bridge.h"
#include "prf/prf.h"
#include "wp/wp.h"

namespace zarvel::wp {
namespace {

constexpr PCSZ kObjectsApp = "PM_Abstract:Objects";
constexpr size_t kTitleOffset = 69;
constexpr HOBJECT kDriveObjectBase = 0x00030100;  // + drive index

std::string KeyOf(HOBJECT h) {
  char key[8];
  std::snprintf(key, sizeof key, "%X", static_cast<unsigned>(h & 0xFFFF));
  return key;
}

std::vector<char> RecordOf(char letter) {
  std::string title = drg::DriveObjectTitle(letter);
  std::vector<char> record(kTitleOffset + title.size() + 1, '\0');
  std::memcpy(record.data(), "WPDrive", 7);
  record[32] = letter;
  HOBJECT h = kDriveObjectBase + static_cast<HOBJECT>(letter - 'A');
  std::memcpy(record.data() + 64, &h, sizeof h);
  std::memcpy(record.data() + kTitleOffset, title.data(), title.size());
  return record;
}

bool RecordIs(const std::string &key, const std::vector<char> &record) {
  std::vector<char> stored(record.size() + 1);
  ULONG cb = static_cast<ULONG>(stored.size());
  if (!PrfQueryProfileData(HINI_USERPROFILE, kObjectsApp, key.c_str(), stored.data(), &cb)) return false;
  return cb == record.size() && std::memcmp(stored.data(), record.data(), cb) == 0;
}

}  // namespace

HOBJECT DriveObjectHandle(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return NULLHANDLE;
  auto map = dos::CurrentDriveMap();
  if (!map || map->Find(letter) == nullptr) return NULLHANDLE;
  return kDriveObjectBase + static_cast<HOBJECT>(letter - 'A');
}

void WriteDriveObjectRecords() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    HOBJECT h = DriveObjectHandle(letter);
    if (h == NULLHANDLE) continue;
    std::string key = KeyOf(h);
    std::vector<char> record = RecordOf(letter);
    if (!RecordIs(key, record))
      PrfWriteProfileData(HINI_USERPROFILE, kObjectsApp, key.c_str(), record.data(), static_cast<ULONG>(record.size()));
  }
}

}  // namespace zarvel::wp

// "<WP_DRIVE_E>" answers E:'s drive object when E: is in the drive map. Its
// record is made sure of first, so that whoever reads it finds it.
HOBJECT WinQueryObject(PCSZ pszObjectID) {
  if (pszObjectID == nullptr) return NULLHANDLE;
  std::string id = pszObjectID;
  constexpr std::string_view prefix = "<WP_DRIVE_";
  if (id.size() != prefix.size() + 2 || id.compare(0, prefix.size(), prefix) != 0 || id.back() != '>')
    return NULLHANDLE;
  char letter = id[prefix.size()];
  if (letter < 'A' || letter > 'Z') return NULLHANDLE;
  HOBJECT h = zarvel::wp::DriveObjectHandle(letter);
  if (h != NULLHANDLE) zarvel::wp::WriteDriveObjectRecords();
  return h;
}

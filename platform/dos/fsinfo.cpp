// DosQueryFSInfo: the volume serial number and label of a drive. The
// program asks for the serial of every link's drive on every tick, so the
// answer for a simulated or TVFS drive (or for no drive) is kept until
// ZARVEL_HOME reports a change; drives of the host are probed each time
// (their volume facts are cached per mount).
#include <cstring>
#include <mutex>

#include "dos.h"
#include "drives.h"
#include "homewatch.h"

using namespace zarvel::dos;

namespace {

struct Answer {
  APIRET rc = ERROR_INVALID_DRIVE;
  FSINFO info{};
};

struct CachedAnswer {
  uint64_t generation = 0; // 0: nothing cached
  Answer answer;
};

std::mutex g_cacheMutex;
CachedAnswer g_cache[26];

// The answer and whether it depends on ZARVEL_HOME alone.
Answer Probe(char letter, bool &homeOnly) {
  Answer a;
  DriveView drive = ViewDrive(letter);
  homeOnly = drive.kind != DriveKind::Mapped ||
             (drive.mapped && drive.mapped->source == DriveSource::Simulated);
  if (drive.kind == DriveKind::None) return a;
  a.rc = ERROR_NOT_READY;
  if (!drive.present) return a;
  VolumeView vol = ViewVolume(drive);
  if (!vol.serial) return a;
  a.rc = NO_ERROR;
  a.info.ulVSN = *vol.serial;
  a.info.vol.cch = static_cast<BYTE>(vol.label.size());
  std::memcpy(a.info.vol.szVolLabel, vol.label.data(), vol.label.size());
  return a;
}

}  // namespace

APIRET DosQueryFSInfo(ULONG ulDrive, ULONG ulInfoLevel, PVOID pBuf, ULONG cbBuf) {
  if (ulDrive > 26) return ERROR_INVALID_DRIVE;
  if (ulInfoLevel != FSIL_VOLSER) return ERROR_INVALID_LEVEL;
  if (!pBuf) return ERROR_INVALID_PARAMETER;
  if (cbBuf < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;

  char letter = ulDrive == 0 ? 'C' : static_cast<char>('A' + ulDrive - 1);
  CachedAnswer &slot = g_cache[letter - 'A'];
  uint64_t generation = HomeGeneration();
  Answer a;
  bool cached = false;
  if (generation != 0) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (slot.generation == generation) {
      a = slot.answer;
      cached = true;
    }
  }
  if (!cached) {
    bool homeOnly = false;
    a = Probe(letter, homeOnly);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    slot.generation = homeOnly ? generation : 0;
    slot.answer = a;
  }
  if (a.rc == NO_ERROR) std::memcpy(pBuf, &a.info, sizeof a.info);
  return a.rc;
}

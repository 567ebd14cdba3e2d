// DosQuerySysInfo: the system values the program asks for, a ULONG each,
// from index QSV_MAX_PATH_LENGTH to QSV_MAX.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos.h"

namespace {

constexpr ULONG kVersionMajor = 20;
constexpr ULONG kDefaultVersionMinor = 40;

// ZARVEL_OS2_VERSION lets a user or a test pose as another release of the
// system; anything but a plain decimal number is ignored.
ULONG VersionMinor() {
  const char *text = std::getenv("ZARVEL_OS2_VERSION");
  if (text == nullptr || *text == '\0') return kDefaultVersionMinor;
  const char *end = text + std::strlen(text);
  ULONG value = 0;
  auto [rest, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || rest != end) return kDefaultVersionMinor;
  return value;
}

// Milliseconds since boot; the count wraps at 32 bits as it does on OS/2.
ULONG MillisecondsSinceBoot() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                          static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
  return static_cast<ULONG>(ms);
}

// Indices that the personality does not keep read as 0.
ULONG SysValue(ULONG index) {
  switch (index) {
    case QSV_MAX_PATH_LENGTH: return CCHMAXPATH;
    case QSV_VERSION_MAJOR: return kVersionMajor;
    case QSV_VERSION_MINOR: return VersionMinor();
    case QSV_VERSION_REVISION: return 0;
    case QSV_MS_COUNT: return MillisecondsSinceBoot();
    default: return 0;
  }
}

}  // namespace

APIRET DosQuerySysInfo(ULONG ulStart, ULONG ulEnd, PVOID pBuf, ULONG cbBuf) {
  if (ulStart < QSV_MAX_PATH_LENGTH || ulEnd > QSV_MAX || ulStart > ulEnd || pBuf == nullptr)
    return ERROR_INVALID_PARAMETER;
  const unsigned long long needed = (static_cast<unsigned long long>(ulEnd) - ulStart + 1) * sizeof(ULONG);
  if (cbBuf < needed) return ERROR_BUFFER_OVERFLOW;
  auto *out = static_cast<unsigned char *>(pBuf);
  for (ULONG index = ulStart; index <= ulEnd; index++) {
    ULONG value = SysValue(index);
    // The buffer need not be aligned for a ULONG.
    std::memcpy(out + (index - ulStart) * sizeof(ULONG), &value, sizeof value);
  }
  return NO_ERROR;
}

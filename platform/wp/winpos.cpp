// Window positions kept in the user profile: WinStoreWindowPos writes the
// frame's position, size and state under an application and key;
// WinRestoreWindowPos shows the frame where and as large as it was, or
// centred at 640 x 480 when nothing (or nothing sound) is stored.
#include <cstdint>
#include <cstring>

#include "pm/pm.h"
#include "prf/prf.h"
#include "wp/wp.h"

namespace {

// The stored record: little-endian 32-bit fields.
struct StoredPos {
  uint32_t magic;
  int32_t x, y, cx, cy;
  uint32_t flags; // SWP_MINIMIZE / SWP_MAXIMIZE of the frame when stored
};
constexpr uint32_t kMagic = 0x31505757; // "WWP1"
constexpr LONG kDefaultCx = 640, kDefaultCy = 480;

bool Sound(const StoredPos &p) {
  return p.magic == kMagic && p.cx > 0 && p.cy > 0 && p.cx <= 32767 && p.cy <= 32767 &&
         p.x > -32768 && p.x < 32767 && p.y > -32768 && p.y < 32767;
}

}  // namespace

BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  SWP swp;
  if (!pszAppName || !pszKeyName || !WinQueryWindowPos(hwnd, &swp)) return FALSE;
  StoredPos p{kMagic, swp.x, swp.y, swp.cx, swp.cy, swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)};
  return PrfWriteProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, sizeof p);
}

BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  if (!pszAppName || !pszKeyName || !WinIsWindow(NULLHANDLE, hwnd)) return FALSE;
  StoredPos p{};
  ULONG cb = sizeof p;
  BOOL stored = PrfQueryProfileData(HINI_USERPROFILE, pszAppName, pszKeyName, &p, &cb) &&
                cb == sizeof p && Sound(p);
  if (!stored) {
    LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    p.cx = kDefaultCx;
    p.cy = kDefaultCy;
    p.x = cxScreen > kDefaultCx ? (cxScreen - kDefaultCx) / 2 : 0;
    p.y = cyScreen > kDefaultCy ? (cyScreen - kDefaultCy) / 2 : 0;
    p.flags = 0;
  }
  ULONG fl = SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE;
  WinSetWindowPos(hwnd, HWND_TOP, p.x, p.y, p.cx, p.cy, fl);
  if (p.flags & SWP_MINIMIZE) WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
  return stored;
}

// Strings of the program's resources (WinLoadString).
#include <algorithm>
#include <cstring>

#include "pm.h"
#include "resource.h"

// Copies a resource string into the caller's buffer with a closing zero, cut to fit: five bytes
// with cchMax 4 leave three, and 3 is returned.
LONG WinLoadString(HAB /*hab*/, HMODULE /*hmod*/, ULONG id, LONG cchMax, PSZ pchBuffer) {
  if (pchBuffer == nullptr || cchMax <= 0) return 0;
  PCSZ text = PmQueryString(id);
  if (text == nullptr) {
    pchBuffer[0] = '\0';
    return 0;
  }
  size_t n = std::min<size_t>(std::strlen(text), static_cast<size_t>(cchMax - 1));
  std::memcpy(pchBuffer, text, n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

// DosQueryPathInfo: of the levels only the fully qualified name.
#include <cstring>
#include <string>
#include <string_view>

#include "codepage.h"
#include "os2_names.h"
#include "dos.h"
#include "dospath.h"
#include "zarvel_home.h"

using namespace zarvel::dos;

// Builds the full name by one of two routes and copies it out only if it fits: a bare name is
// placed in the ZarvelHome directory, while everything else, the empty name included, goes through
// ParseDosPath.
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  if (ulInfoLevel != FIL_QUERYFULLNAME) return ERROR_INVALID_LEVEL;
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  std::string_view name(pszPathName, strnlen(pszPathName, CCHMAXPATH));
  if (name.size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;

  std::string full;
  if (!name.empty() && name.find_first_of("\\/:") == std::string_view::npos && name != "." &&
      name != "..") {
    if (!IsValidOs2Name(name)) return ERROR_INVALID_NAME;
    std::filesystem::path home = ZarvelHome();
    if (home.empty()) return ERROR_PATH_NOT_FOUND;
    std::optional<std::string> host = Utf8ToText((home / TextToUtf8(name)).string());
    if (!host) return ERROR_INVALID_NAME;  // a host path the process code page cannot spell
    full = *host;
  } else {
    DosPath path;
    if (APIRET rc = ParseDosPath(name, path)) return rc;
    full = std::string(1, path.drive) + ":";
    // Drive C with the parts A and B gives "C:\A\B"; without parts the root still needs its
    // backslash, "C:\".
    for (const std::string &part : path.parts) full += "\\" + part;
    if (path.parts.empty()) full += "\\";
  }
  // The terminating null counts: "C:\A" needs 5 bytes, and with 4 the caller's buffer stays
  // untouched.
  if (full.size() + 1 > cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(pInfoBuf, full.c_str(), full.size() + 1);
  return NO_ERROR;
}

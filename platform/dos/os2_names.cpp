// Which names OS/2 can hold, in the process code page.
#include "os2_names.h"

#include "codepage.h"
#include "homefiles.h"

namespace zarvel::dos {

// Decides which names may pass between the host and the program: typed components are trimmed,
// host names are converted from UTF-8, and both must then satisfy this one check before a caller
// gets the name or its folded key.
bool IsValidOs2Name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.back() == '.' || name.back() == ' ') return false;
  if (ProcessIsUtf8() && !IsValidUtf8(name)) return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20.
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
    switch (b) {
      case '"': case '|': case '<': case '>': case '*': case '?': case ':': case '\\': case '/':
        return false;
      default:
        break;
    }
  }
  return true;
}

APIRET Os2NameOf(std::string_view typed, std::string &out) {
  if (typed.size() > CCHMAXPATHCOMP - 1) return ERROR_FILENAME_EXCED_RANGE;
  // For "ab. ." this is index 1, leaving "ab"; for "..." it is npos, and the empty name fails the
  // check.
  size_t end = typed.find_last_not_of(". ");
  std::string_view name = end == std::string_view::npos ? std::string_view() : typed.substr(0, end + 1);
  if (!IsValidOs2Name(name)) return ERROR_INVALID_NAME;
  out.assign(name);
  return 0;
}

std::optional<std::string> HostNameToOs2(std::string_view utf8) {
  std::optional<std::string> name = Utf8ToText(utf8);
  if (!name || !IsValidOs2Name(*name)) return std::nullopt;
  return name;
}

std::optional<std::string> HostNameKey(std::string_view utf8) {
  std::optional<std::string> name = HostNameToOs2(utf8);
  if (!name) return std::nullopt;
  return FoldName(*name);
}

}  // namespace zarvel::dos

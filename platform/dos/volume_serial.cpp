// The volume serial number made from a UUID: apart from the rest of the
// volume facts, so that the TVFS commands, which never link udev, can use it.
#include "volume_facts.h"

namespace zarvel::dos {

uint32_t SerialFromUuid(std::string_view uuid) {
  auto hex = [](std::string_view s, uint32_t &v) {
    v = 0;
    for (char c : s) {
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  };
  uint32_t hi = 0, lo = 0;
  if (uuid.size() == 9 && uuid[4] == '-' && hex(uuid.substr(0, 4), hi) &&
      hex(uuid.substr(5, 4), lo))
    return hi << 16 | lo;
  if (uuid.size() == 16 && hex(uuid.substr(0, 8), hi) && hex(uuid.substr(8), lo)) return lo;
  uint32_t h = 0x811C9DC5u;
  for (char c : uuid) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  return h == 0 ? 1 : h;
}

}  // namespace zarvel::dos

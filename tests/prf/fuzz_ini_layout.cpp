// Fuzz target of the profile reader: any bytes read without fault, and
// what was read writes back into a sound file that reads the same.
#include <cstdlib>

#include "prf/ini_layout.h"

using namespace zarvel::prf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  IniReadResult read = ParseIni({data, size});
  if (!read.isProfile) return 0;
  Bytes written = SerializeIni(read.profile);
  if (written.size() != read.profile.FileSize()) std::abort();
  // Only records named again, kept for the rewrite, read as damage again.
  bool shadows = !read.profile.ShadowedApps().empty();
  for (const IniApp &app : read.profile.Apps()) shadows = shadows || !app.shadowed.empty();
  IniReadResult again = ParseIni(written);
  if (!again.isProfile || again.damaged != shadows || !(again.profile == read.profile)) std::abort();
  if (SerializeIni(again.profile) != written) std::abort();
  return 0;
}

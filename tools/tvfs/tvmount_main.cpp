// tvmount L: [-c] -- makes L: a TVFS drive. Exit codes: 0; 85 when L: is a
// TVFS drive already; 15 when L: is another drive or not a letter C to Z;
// 87 for any other arguments.
#include <string_view>
#include <vector>

#include "toolargs.h"
#include "tvfs.h"

int main(int argc, char **argv) {
  std::vector<std::string_view> drives;
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    if (w == "-c") continue;  // the cache option; the drive has no cache
    if (!w.empty() && w[0] == '-') return zarvel::tvtools::Usage("tvmount L: [-c]");
    drives.push_back(w);
  }
  if (drives.size() != 1) return zarvel::tvtools::Usage("tvmount L: [-c]");
  char letter = zarvel::tvfs::DriveLetterArg(drives[0]);
  if (!letter) return 15;
  return zarvel::tvfs::Mount(letter);
}

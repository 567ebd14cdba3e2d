// tvumount L: [-f] -- removes every link of L: and ends the TVFS drive;
// plain directories stay. -f does not wait for the daemon of a drive
// mounted as a union: its connection is aborted (through the kernel's FUSE
// control files where they are mounted, else by ending the drive's daemon
// with SIGKILL) and the mount detached. Exit codes: 0; 5 when the drive's
// state cannot be read or something the tools made cannot be removed (the
// drive then stays mounted); 15 when L: is not a TVFS drive; 87 for any
// other arguments.
#include <string_view>
#include <vector>

#include "toolargs.h"
#include "tvfs.h"

int main(int argc, char **argv) {
  std::vector<std::string_view> drives;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    if (w == "-f") {  // a union's daemon is not waited for
      force = true;
      continue;
    }
    if (!w.empty() && w[0] == '-') return zarvel::tvtools::Usage("tvumount L: [-f]");
    drives.push_back(w);
  }
  if (drives.size() != 1) return zarvel::tvtools::Usage("tvumount L: [-f]");
  char letter = zarvel::tvfs::DriveLetterArg(drives[0]);
  if (!letter) return 15;
  return zarvel::tvfs::Unmount(letter, force);
}

// tvfsd L: [--ready-fd=N] -- shows TVFS drive L: as a union mounted over
// its root, until it is unmounted. tvmount starts it; with --ready-fd it
// writes '1' to descriptor N once the union is mounted. Exit codes: 0; 1
// when the union could not be mounted; 87 for other arguments.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuse_daemon.h"
#include "toolargs.h"
#include "tvfs.h"

int main(int argc, char **argv) {
  char letter = 0;
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string_view w = argv[i];
    if (w.starts_with("--ready-fd=")) {
      readyFd = std::atoi(std::string(w.substr(11)).c_str());
    } else if (!letter) {
      letter = zarvel::tvfs::DriveLetterArg(w);
      if (!letter) return zarvel::tvtools::Usage("tvfsd L: [--ready-fd=N]");
    } else {
      return zarvel::tvtools::Usage("tvfsd L: [--ready-fd=N]");
    }
  }
  if (!letter) return zarvel::tvtools::Usage("tvfsd L: [--ready-fd=N]");
  return zarvel::tvfs::RunUnionDaemon(letter, readyFd);
}

// Prints what the file-system calls tell of one drive, for tests that run
// the probes as another user:
//   volume_probe L   ->   "rc=N serial=XXXXXXXX label=TEXT fs=NAME"
#include <cstdio>
#include <cstring>

#include "dos/dos.h"

int main(int argc, char **argv) {
  if (argc != 2 || std::strlen(argv[1]) != 1) {
    std::fprintf(stderr, "usage: volume_probe L\n");
    return 2;
  }
  char letter = argv[1][0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 2;

  FSINFO info{};
  APIRET rc = DosQueryFSInfo(static_cast<ULONG>(letter - 'A' + 1), FSIL_VOLSER, &info, sizeof info);
  char device[3] = {letter, ':', 0};
  alignas(FSQBUFFER2) BYTE buffer[512] = {};
  ULONG cb = sizeof buffer;
  const char *fs = "";
  if (DosQueryFSAttach(device, 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer), &cb) ==
      NO_ERROR) {
    const FSQBUFFER2 *q = reinterpret_cast<const FSQBUFFER2 *>(buffer);
    fs = reinterpret_cast<const char *>(q->szName) + q->cbName + 1;
  }
  std::printf("rc=%lu serial=%08lX label=%.*s fs=%s\n", static_cast<unsigned long>(rc),
              static_cast<unsigned long>(rc == NO_ERROR ? info.ulVSN : 0),
              rc == NO_ERROR ? static_cast<int>(info.vol.cch) : 0, info.vol.szVolLabel, fs);
  return 0;
}

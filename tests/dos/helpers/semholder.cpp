// A second process for the semaphore-name tests.
//   semholder hold NAME   creates the mutex NAME, prints "create RC" and
//                         keeps it until its standard input ends
//   semholder try NAME    prints "create RC" and "open RC" for NAME
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "dos/dos.h"

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const char *name = argv[2];
  HMTX hmtx = NULLHANDLE;
  if (std::strcmp(argv[1], "hold") == 0) {
    std::printf("create %u\n", DosCreateMutexSem(name, &hmtx, DC_SEM_SHARED, FALSE));
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    DosCloseMutexSem(hmtx);
    return 0;
  }
  if (std::strcmp(argv[1], "try") == 0) {
    APIRET rcCreate = DosCreateMutexSem(name, &hmtx, DC_SEM_SHARED, FALSE);
    if (rcCreate == NO_ERROR) DosCloseMutexSem(hmtx);
    HMTX hmtxOpen = NULLHANDLE;
    APIRET rcOpen = DosOpenMutexSem(name, &hmtxOpen);
    if (rcOpen == NO_ERROR) DosCloseMutexSem(hmtxOpen);
    std::printf("create %u\nopen %u\n", rcCreate, rcOpen);
    return 0;
  }
  return 2;
}

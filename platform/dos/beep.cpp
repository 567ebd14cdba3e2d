// DosBeep: the terminal bell on the controlling terminal. The bell has its
// own pitch and length, so the call returns at once; without a terminal it
// does nothing and still succeeds.
#include <fcntl.h>
#include <unistd.h>

#include "dos.h"

APIRET DosBeep(ULONG frequency, ULONG duration) {
  (void)frequency;
  (void)duration;
  // Non-blocking, so a stopped or full terminal never holds the caller.
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NO_ERROR;
  ssize_t written = write(fd, "\a", 1);
  (void)written;
  close(fd);
  return NO_ERROR;
}

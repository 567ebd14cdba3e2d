// DosBeep: the terminal bell on the controlling terminal. The bell has its
// own pitch and length, so the call returns at once; without a terminal it
// does nothing and still succeeds.
#include <fcntl.h>
#include <unistd.h>

#include "dos.h"
#include "unique_fd.h"

using zarvel::UniqueFd;

APIRET DosBeep(ULONG frequency, ULONG duration) {
  (void)frequency;
  (void)duration;
  // Non-blocking, so a stopped or full terminal never holds the caller.
  UniqueFd fd(open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return NO_ERROR;
  ssize_t written = write(fd.get(), "\a", 1);
  (void)written;
  return NO_ERROR;
}

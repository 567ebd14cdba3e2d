// A trace of what the program shows, for tests that run the whole program
// in another process: when ZARVEL_PM_TRACE names a file, every window text
// the program sets is appended to it as "text ID TEXT".
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pm.h"
#include "pm_internal.h"

namespace zarvel::pm {

void TraceWindowText(HWND hwnd, const std::string &text) {
  const char *path = std::getenv("ZARVEL_PM_TRACE");
  if (!path || !*path) return;
  std::string line = "text " + std::to_string(WinQueryWindowUShort(hwnd, QWS_ID)) + " " + text + "\n";
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace zarvel::pm

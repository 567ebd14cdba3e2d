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
namespace {

// Read once, at the first window text: the switch holds for the whole run,
// and window texts are set often.
const std::string &TracePath() {
  static const std::string path = [] {
    const char *env = std::getenv("ZARVEL_PM_TRACE");
    return std::string(env ? env : "");
  }();
  return path;
}

}  // namespace

void TraceWindowText(HWND hwnd, const std::string &text) {
  const std::string &path = TracePath();
  if (path.empty()) return;
  std::string line = "text " + std::to_string(WinQueryWindowUShort(hwnd, QWS_ID)) + " " + text + "\n";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

}  // namespace zarvel::pm

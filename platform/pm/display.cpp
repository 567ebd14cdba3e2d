// Whether the windows the program makes reach a person: a display the
// window system can use, not the offscreen platform that tests use.
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

bool Set(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != 0;
}

bool Shown(const char *platform) {
  if (std::strncmp(platform, "xcb", 3) == 0) return Set("DISPLAY");
  if (std::strncmp(platform, "wayland", 7) == 0) return Set("WAYLAND_DISPLAY");
  return false;  // offscreen, minimal, ...
}

}  // namespace
}  // namespace zarvel::pm

using namespace zarvel::pm;

BOOL WinDisplayPresent(void) {
  if (HaveGui()) return Shown(QGuiApplication::platformName().toUtf8().constData()) ? TRUE : FALSE;
  // Before the Qt application exists: what it would choose.
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != 0) return Shown(platform) ? TRUE : FALSE;
  return (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) ? TRUE : FALSE;
}

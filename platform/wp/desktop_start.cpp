// Linked into the program only: when its main window has been created,
// drops of files from outside are accepted and the desktop starts beside it.
#include "desktop.h"
#include "drg/drg_bridge.h"
#include "pm/pm_bridge.h"

namespace {

void OnMainWindow(HWND /*hwndFrame*/) {
  zarvel::drg::InstallDropSupport();
  zarvel::wp::StartDesktop();
}

const bool g_registered = (zarvel::pm::SetMainWindowHook(&OnMainWindow), true);

}  // namespace

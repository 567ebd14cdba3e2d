// Window classes: the program's own (WinRegisterClass) and the predefined
// "#n" classes of the controls, which register themselves at start-up.
#include <algorithm>
#include <cstring>
#include <map>

#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Guards the map for lookups as well as for changes; the functions above the map take it
// themselves, so their callers must not hold it.
std::mutex g_classMutex;
// Made at first use and not deleted, so it does not depend on the order in which static objects
// are built or destroyed.
std::map<std::string, std::shared_ptr<WindowClass>> &Classes() {
  static auto *classes = new std::map<std::string, std::shared_ptr<WindowClass>>;
  return *classes;
}

void Register(const std::shared_ptr<WindowClass> &cls) {
  std::lock_guard lock(g_classMutex);
  // A second class of the same name replaces the first. Windows already created hold their class
  // by shared pointer and keep the old one.
  Classes()[cls->name] = cls;
}

}  // namespace

std::shared_ptr<WindowClass> FindClass(PCSZ pszName) {
  if (pszName == nullptr) return nullptr;
  std::lock_guard lock(g_classMutex);
  auto it = Classes().find(pszName);
  return it == Classes().end() ? nullptr : it->second;
}

void RegisterSystemClass(PCSZ pszName, PFNWP pfnwp, WidgetFactory factory, ULONG flStyle) {
  auto cls = std::make_shared<WindowClass>();
  cls->name = pszName;
  cls->pfnwp = pfnwp;
  cls->flStyle = flStyle;
  cls->createWidget = factory;
  // Makes WinCreateWindow reserve window words for at least one pointer, even though no size is
  // given here.
  cls->control = true;
  Register(cls);
}

// Has to run before a control is created, since WinCreateWindow fails for a class it cannot find.
void RegisterSystemClasses() {
  FRAME_Register();
  STATIC_Register();
  BUTTON_Register();
  ENTRYFIELD_Register();
  LISTBOX_Register();
  COMBOBOX_Register();
  SPINBUTTON_Register();
  CONTAINER_Register();
  NOTEBOOK_Register();
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

BOOL WinRegisterClass(HAB /*hab*/, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData) {
  // Names with "#" belong to the predefined controls; refusing them keeps a program from replacing
  // one.
  if (pszClassName == nullptr || *pszClassName == '\0' || *pszClassName == '#') return FALSE;
  if (cbWindowData > 0x10000) return FALSE;
  auto cls = std::make_shared<WindowClass>();
  cls->name = pszClassName;
  cls->pfnwp = pfnWndProc;
  cls->flStyle = flStyle;
  cls->cbWindowData = cbWindowData;
  Register(cls);
  return TRUE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCHAR pch) {
  if (pch == nullptr || cchMax <= 0) return 0;
  pch[0] = '\0';
  auto w = FindWindow(hwnd);
  if (!w || !w->cls) return 0;
  // cchMax counts the closing zero: a name of 10 characters with cchMax 8 is cut to 7, and 7 is
  // returned.
  size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(cchMax - 1));
  std::memcpy(pch, w->cls->name.data(), n);
  pch[n] = '\0';
  return static_cast<LONG>(n);
}

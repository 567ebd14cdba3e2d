// Pointers and icons (HPOINTER): the program's icon resources and the
// system's pointers, as handles into a small table of images.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>

#include <map>

#include "pm_internal.h"
#include "resource.h"

namespace zarvel::pm {
namespace {

// Handles of system pointers are their SPTR_ number with this tag; handles
// of resource icons count up from kFirstResourcePointer.
constexpr HPOINTER kSystemPointerTag = 0x50000000;
// The top byte 0x51 differs from the system tag's 0x50, which is how PointerIcon tells the two
// kinds apart.
constexpr HPOINTER kFirstResourcePointer = 0x51000001;

std::mutex g_pointerMutex;
// The two maps mirror each other and are filled together.
std::map<ULONG, HPOINTER> g_byResource;  // under g_pointerMutex
std::map<HPOINTER, ULONG> g_resourceOf;  // under g_pointerMutex
HPOINTER g_nextPointer = kFirstResourcePointer;

QStyle::StandardPixmap StandardPixmapOf(LONG iptr) {
  switch (iptr) {
    case SPTR_FILE:
      return QStyle::SP_FileIcon;
    case SPTR_FOLDER:
      return QStyle::SP_DirIcon;
    case SPTR_APPICON:
      return QStyle::SP_ComputerIcon;
    case SPTR_ICONERROR:
      return QStyle::SP_MessageBoxCritical;
    case SPTR_ICONWARNING:
      return QStyle::SP_MessageBoxWarning;
    case SPTR_ICONINFORMATION:
      return QStyle::SP_MessageBoxInformation;
    default:
      // System pointers without a picture of their own here show an arrow.
      return QStyle::SP_ArrowRight;
  }
}

bool IsSystemPointer(LONG iptr) { return iptr >= SPTR_ARROW && iptr <= SPTR_ICONINFORMATION; }

}  // namespace

HPOINTER PointerFromResource(ULONG id) {
  const PMICONRESOURCE *icon = PmQueryIcon(id);
  // Icons without usable pixels get no handle.
  if (icon == nullptr || icon->pArgb == nullptr || icon->cx <= 0 || icon->cy <= 0) return NULLHANDLE;
  std::lock_guard lock(g_pointerMutex);
  auto it = g_byResource.find(id);
  // Asking for the same icon again gives the same handle, so the table doesn't grow with repeated
  // calls.
  if (it != g_byResource.end()) return it->second;
  HPOINTER hptr = g_nextPointer++;
  g_byResource[id] = hptr;
  g_resourceOf[hptr] = id;
  return hptr;
}

QIcon PointerIcon(HPOINTER hptr) {
  if ((hptr & 0xFF000000) == kSystemPointerTag) {
    // The low bits give back the SPTR_ number that WinQuerySysPointer put there.
    LONG iptr = static_cast<LONG>(hptr & 0xFFFF);
    return QApplication::style()->standardIcon(StandardPixmapOf(iptr));
  }
  ULONG id;
  {
    // The lock covers only the lookup; the image is built after it is released.
    std::lock_guard lock(g_pointerMutex);
    auto it = g_resourceOf.find(hptr);
    if (it == g_resourceOf.end()) return QIcon();
    id = it->second;
  }
  const PMICONRESOURCE *icon = PmQueryIcon(id);
  if (icon == nullptr) return QIcon();
  // Pixels lie row after row without padding: with cx 32, row 2 and column 5 are at index 69.
  QImage image(icon->cx, icon->cy, QImage::Format_ARGB32);
  for (LONG row = 0; row < icon->cy; row++)
    for (LONG col = 0; col < icon->cx; col++)
      image.setPixel(col, row, icon->pArgb[row * icon->cx + col]);
  return QIcon(QPixmap::fromImage(image));
}

QPixmap PointerPixmap(HPOINTER hptr, int size) {
  QIcon icon = PointerIcon(hptr);
  // An unknown handle gives a null pixmap.
  return icon.isNull() ? QPixmap() : icon.pixmap(size, size);
}

}  // namespace zarvel::pm

using namespace zarvel::pm;

HPOINTER WinQuerySysPointer(HWND /*hwndDesktop*/, LONG iptr, BOOL /*fLoad*/) {
  // Numbers outside the range are refused, so they can't spill into the tag bits.
  if (!IsSystemPointer(iptr)) return NULLHANDLE;
  return kSystemPointerTag | static_cast<HPOINTER>(iptr);
}

// Direct manipulation on the container: a drag that starts on it is offered
// to the owner (CN_INITDRAG, which starts DrgDrag itself), and the drag
// messages a target receives become CN_DRAGOVER, CN_DRAGLEAVE, CN_DROP and
// CN_DROPHELP with the record under the pointer.
#include <QScrollBar>

#include "container_internal.h"

namespace zarvel::pm {
namespace {

// Desktop coordinates count from the bottom left corner of the screen.
POINTL DesktopFromGlobal(const QPoint &global) {
  LONG cx, cy;
  ScreenSize(cx, cy);
  return POINTL{global.x(), cy - 1 - global.y()};
}

QPoint GlobalFromDesktop(LONG x, LONG y) {
  LONG cx, cy;
  ScreenSize(cx, cy);
  return QPoint(static_cast<int>(x), static_cast<int>(cy - 1 - y));
}

PRECORDCORE RecordAtDesktop(Container *c, LONG x, LONG y) {
  QPoint global = GlobalFromDesktop(x, y);
  for (CnrPane *pane : {c->left(), c->right()}) {
    if (!pane->isVisible()) continue;
    QPoint at = pane->viewport()->mapFromGlobal(global);
    if (pane->viewport()->rect().contains(at)) return c->model()->RecordOf(pane->RowAt(at));
  }
  return nullptr;
}

}  // namespace

void CnrInitDrag(CnrPane *pane, const QPoint &viewportPos) {
  Container *c = pane->cnr();
  HWND self = c->hwnd();
  if (!self) return;
  int row = pane->RowAt(viewportPos);
  CNRDRAGINIT init{};
  init.hwndCnr = self;
  init.pRecord = c->model()->RecordOf(row);
  POINTL ptl = DesktopFromGlobal(pane->viewport()->mapToGlobal(viewportPos));
  init.x = ptl.x;
  init.y = ptl.y;
  if (init.pRecord) {
    // The pointer's offset from the record's origin, its bottom left corner.
    QRect r;
    for (int column = 0; r.isEmpty() && column < c->model()->columnCount(); column++)
      if (!pane->isColumnHidden(column)) r = pane->visualRect(c->model()->index(row, column));
    init.cx = viewportPos.x() + pane->horizontalScrollBar()->value();
    init.cy = r.isEmpty() ? 0 : r.bottom() - viewportPos.y();
  }
  NotifyOwner(self, CN_INITDRAG, &init);
}

MRESULT CnrDragMessage(Container *c, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND self = c->hwnd();
  auto *pdinfo = static_cast<PDRAGINFO>(mp1);
  if (!self || pdinfo == nullptr) return msg == DM_DRAGOVER ? MRFROM2SHORT(DOR_NEVERDROP, 0) : nullptr;
  // The pointer: mp2 of DM_DRAGOVER; the drop position of the drag
  // information for the others.
  LONG x = static_cast<SHORT>(mp2 ? SHORT1FROMMP(mp2) : static_cast<USHORT>(pdinfo->xDrop));
  LONG y = static_cast<SHORT>(mp2 ? SHORT2FROMMP(mp2) : static_cast<USHORT>(pdinfo->yDrop));
  CNRDRAGINFO info{pdinfo, nullptr};
  switch (msg) {
    case DM_DRAGOVER:
      info.pRecord = RecordAtDesktop(c, x, y);
      return NotifyOwner(self, CN_DRAGOVER, &info);
    case DM_DRAGLEAVE:
      NotifyOwner(self, CN_DRAGLEAVE, &info);
      return nullptr;
    case DM_DROP:
      info.pRecord = RecordAtDesktop(c, x, y);
      NotifyOwner(self, CN_DROP, &info);
      return nullptr;
    case DM_DROPHELP:
      info.pRecord = RecordAtDesktop(c, x, y);
      NotifyOwner(self, CN_DROPHELP, &info);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace zarvel::pm

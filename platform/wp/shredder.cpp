// The shredder: accepts a drag when every item offers DRM_DISCARD under the
// default or the move operation, and on the drop sends DM_DISCARDOBJECT to
// the window of each item (its hwndItem, else the drag's source window).
#include "shredder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "pm/pm.h"

namespace zarvel::wp {

Shredder::Shredder(QWidget *parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  auto *layout = new QHBoxLayout(this);
  auto *icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_TrashIcon).pixmap(32, 32));
  layout->addWidget(icon);
  layout->addWidget(new QLabel("Shredder", this), 1);
  drg::SetDropSite(this, this);
}

Shredder::~Shredder() { drg::SetDropSite(this, nullptr); }

USHORT Shredder::DragOver(PDRAGINFO pdinfo) {
  ULONG n = DrgQueryDragitemCount(pdinfo);
  if (n == 0) return DOR_NEVERDROP;
  for (ULONG i = 0; i < n; i++)
    if (!DrgVerifyRMF(DrgQueryDragitemPtr(pdinfo, i), DRM_DISCARD, nullptr)) return DOR_NEVERDROP;
  if (pdinfo->usOperation != DO_DEFAULT && pdinfo->usOperation != DO_MOVE) return DOR_NODROPOP;
  return DOR_DROP;
}

void Shredder::Drop(PDRAGINFO pdinfo) {
  ULONG n = DrgQueryDragitemCount(pdinfo);
  for (ULONG i = 0; i < n; i++) {
    PDRAGITEM item = DrgQueryDragitemPtr(pdinfo, i);
    if (item == nullptr) break;  // the source freed the drag meanwhile
    HWND to = WinIsWindow(NULLHANDLE, item->hwndItem) ? item->hwndItem : pdinfo->hwndSource;
    if (WinIsWindow(NULLHANDLE, to)) WinSendMsg(to, DM_DISCARDOBJECT, MPFROMP(pdinfo), nullptr);
  }
}

}  // namespace zarvel::wp

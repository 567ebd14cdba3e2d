// The shredder of the desktop: takes items that offer the discard
// mechanism and has the source of each dispose of it (DM_DISCARDOBJECT).
#pragma once

#include <QFrame>

#include "drg/drg_bridge.h"

namespace zarvel::wp {

class Shredder : public QFrame, public drg::DropSite {
 public:
  explicit Shredder(QWidget *parent);
  ~Shredder() override;

  USHORT DragOver(PDRAGINFO pdinfo) override;
  void Drop(PDRAGINFO pdinfo) override;
};

}  // namespace zarvel::wp

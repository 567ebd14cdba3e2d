// The Qt side of the automation interface, for tests that look at pixels.
#pragma once

#include <QWidget>

#include "pm/pm.h"

// The widget that shows a window (null for object windows and bad handles).
QWidget *PmtWidget(HWND hwnd);

// The Qt side of the automation of drags, for the automation of what lies
// above it (the desktop's widgets are no PM windows).
#pragma once

#include <QPoint>
#include <QWidget>

#include "drgtest.h"

// The point local of a widget on the screen; invalid when the widget is
// null or not shown.
DrgtPoint DrgtWidgetPoint(QWidget *widget, QPoint local);

// What the PM layer lends the other libraries of the platform that build on
// it (direct manipulation, the Workplace Shell) beyond its API: the Qt
// thread, the widgets that show windows, the modal loop and the main
// window's start. Never seen by the program; the layer's own parts see it
// through pm_internal.h.
#pragma once

#include <QPixmap>

#include <functional>

#include "pm.h"

class QWidget;

namespace zarvel::pm {

// ---- the Qt thread -------------------------------------------------------------
bool HaveGui();
bool IsGuiThread();
// Runs Qt and PM messages until done() holds; used by modal dialogs,
// message boxes and drags. Close requests for windows outside hwndModal
// wait until it has ended.
void ModalLoop(HWND hwndModal, const std::function<bool()> &done);
// Called once, after the first top-level frame with a client window has
// been created (the program's main window): the platform's desktop starts.
using MainWindowHook = void (*)(HWND hwndFrame);
void SetMainWindowHook(MainWindowHook hook);

// ---- windows and their widgets ---------------------------------------------------
// True when hwnd is a window of this thread.
bool IsWindowOfThisThread(HWND hwnd);
// True when hwnd is a window of a predefined control class (which starts
// its drags itself).
bool IsControlWindow(HWND hwnd);
// The window of a widget (walking up to the nearest one that has a window).
HWND HwndOfWidget(const QWidget *widget);
// The widget of a window of this thread; null otherwise.
QWidget *WidgetOf(HWND hwnd);
void ScreenSize(LONG &cx, LONG &cy);

// ---- pointers and icons --------------------------------------------------------------
QPixmap PointerPixmap(HPOINTER hptr, int size);

}  // namespace zarvel::pm

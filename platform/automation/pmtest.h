// Automation of the PM layer for tests: find windows, and act on them with
// the mouse and keyboard input a person would give (Qt's test input), then
// let the program's message handling run; read what the windows show; grab
// them into images; act inside the next modal dialog or message box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pm/pm.h"

// What the message loop would do now: Qt's pending events, sent messages and
// posted messages of this thread (a WM_QUIT stays queued).
void PmtProcessMessages();
// Processes messages until done() holds or timeoutMs pass; true when done.
bool PmtWaitUntil(const std::function<bool()> &done, int timeoutMs = 10000);

// A left click in the middle of the window (a push button, a check box).
bool PmtClick(HWND hwnd);
// A click on the box of a check box.
bool PmtToggleCheck(HWND hwndCheckBox);
// A click on item index of a list box or of the list of a combo box.
bool PmtSelectItem(HWND hwndList, LONG index);
bool PmtDoubleClickItem(HWND hwndList, LONG index);
// Types a text of the process code page into an entry field, a spin button or the entry
// field of a combo box; replace selects what is there first.
bool PmtType(HWND hwnd, const char *pszText, bool replace = true);
// Types UTF-8 text, character by character as a keyboard delivers it, or
// pastes it whole from the clipboard, at the cursor of the focused entry
// field inside hwnd (an in-place edit) or of hwnd's own entry field.
bool PmtTypeUtf8(HWND hwnd, const char *pszUtf8);
bool PmtPasteUtf8(HWND hwnd, const char *pszUtf8);

enum PmtKey { PMTKEY_ENTER, PMTKEY_ESCAPE, PMTKEY_TAB, PMTKEY_UP, PMTKEY_DOWN, PMTKEY_F4_ALT };
// A key press to the focused window inside hwnd (to hwnd when none is).
bool PmtPressKey(HWND hwnd, PmtKey key);
// The title-bar close button of a top-level window.
bool PmtClose(HWND hwnd);
// The user drags the border of a top-level window to this size.
bool PmtResizeByUser(HWND hwnd, LONG cx, LONG cy);

// Reading what the user sees.
std::string PmtText(HWND hwnd);
// What the widget shows, in UTF-8: a frame's title, a button's or static's
// label (with Qt's "&" mnemonic marks), an entry field's or spin button's text.
std::string PmtShownText(HWND hwnd);
// Whether the text of a text static or the label of a button needs more
// room than the control has (lines below its bottom, or a word wider than
// it), in the font it shows.
bool PmtTextCut(HWND hwndStatic);
// The application's font, as a desktop sets it, by its size in points; 0
// goes back to the size it had.
void PmtSetApplicationFontSize(int points);
// How many times WinAlarm has sounded since the start.
ULONG PmtAlarms();
std::string PmtItemText(HWND hwndList, LONG index);
LONG PmtItemCount(HWND hwndList);
LONG PmtSelection(HWND hwndList);
ULONG PmtCheckState(HWND hwndButton);
bool PmtIsShown(HWND hwnd);  // on the screen: shown with all its parents
bool PmtHasFocus(HWND hwnd);
// The widget's rectangle in Qt terms: relative to its parent, y down.
bool PmtQtGeometry(HWND hwnd, LONG *x, LONG *y, LONG *cx, LONG *cy);
bool PmtFontIsFixedPitch(HWND hwnd);
LONG PmtFontPixelSize(HWND hwnd);

// Renders the window into a PNG file; true when written.
bool PmtGrab(HWND hwnd, const char *pszPngPath);
// Distinct colours of a PNG file (-1 when it cannot be read).
LONG PmtDistinctColours(const char *pszPngPath);

// Runs action once the next modal dialog or message box of this thread is
// up, inside its modal loop, with the handle of its frame.
void PmtOnNextModal(std::function<void(HWND)> action);

// ---- containers (WC_CONTAINER, details view) ---------------------------------
// Rows count in item order from 0; columns are the container's columns in
// their order, both panes counted, hidden ones included.
enum PmtPane { PMTPANE_LEFT, PMTPANE_RIGHT };
// The container title as shown (UTF-8); empty when none is shown.
std::string PmtCnrTitle(HWND hwndCnr);
// The column headings a pane shows, left to right (UTF-8).
std::vector<std::string> PmtCnrHeadings(HWND hwndCnr, PmtPane pane);
// The rows as a pane shows them: per row the texts of its shown cells (UTF-8).
std::vector<std::vector<std::string>> PmtCnrRows(HWND hwndCnr, PmtPane pane);
// Where the split bar stands, in pixels from the container's left edge;
// -1 when the view has one pane.
LONG PmtCnrSplitPos(HWND hwndCnr);
// The user drags the split bar to x pixels from the container's left edge.
bool PmtCnrDragSplit(HWND hwndCnr, LONG x);
// The first row a pane shows at its top (-1 when it shows none).
LONG PmtCnrTopRow(HWND hwndCnr, PmtPane pane);
// The middle of a row in desktop coordinates (for DM_DRAGOVER and DM_DROP).
bool PmtCnrRowPoint(HWND hwndCnr, LONG row, POINTL *pptlDesktop);
// A click on a row; the row the view shows selected (-1 for none).
bool PmtCnrSelectRow(HWND hwndCnr, LONG row);
LONG PmtCnrSelectedRow(HWND hwndCnr);
// The Enter key in the container.
bool PmtCnrPressEnter(HWND hwndCnr);
// The Delete key in the container.
bool PmtCnrPressDelete(HWND hwndCnr);
// A double click on a row; row -1 double-clicks the empty space below the rows.
bool PmtCnrDoubleClick(HWND hwndCnr, LONG row);
// A click with mouse button 2 on a row (-1: the empty space below the rows).
bool PmtCnrContextClick(HWND hwndCnr, LONG row);
// Presses mouse button 1 (or 2) on a row and moves the pointer: the start of
// a drag (-1: from the empty space below the rows).
bool PmtCnrStartDrag(HWND hwndCnr, LONG row, bool button2 = false);
// Starts an in-place edit of a cell: a click on it and F2, or Alt+click.
// True when an entry field opened.
bool PmtCnrEditCell(HWND hwndCnr, LONG row, LONG column, bool altClick = false);
// Alt+click on the container title; true when an entry field opened.
bool PmtCnrEditTitle(HWND hwndCnr);
bool PmtCnrIsEditing(HWND hwndCnr);
// Types a text of the process code page into the open entry field, replacing its text.
bool PmtCnrTypeEdit(HWND hwndCnr, const char *pszText);
// Ends the edit with PMTKEY_ENTER or PMTKEY_ESCAPE.
bool PmtCnrEndEdit(HWND hwndCnr, PmtKey key);
// The work a container has done since it was made: measurements of its
// column widths, layouts of the rows by its panes (each walks every row),
// paints of its panes, and spreads of its row order keys (each walks every
// row). All zero for a window that is no container.
struct PmtCnrWork {
  ULONG cWidths;
  ULONG cItemLayouts;
  ULONG cPaints;
  ULONG cKeySpreads;
};
PmtCnrWork PmtCnrWorkDone(HWND hwndCnr);

// ---- notebooks (WC_NOTEBOOK) ---------------------------------------------------
// Turns to a page by clicking its tab, first scrolling the tabs with their
// arrows until the tab is in view; false when the page has no tab.
bool PmtNotebookClickTab(HWND hwndNotebook, ULONG ulPageId);
// One click on the page buttons beside the status line.
bool PmtNotebookClickPageButton(HWND hwndNotebook, bool fNext);
// Alt+PgDn (next page) or Alt+PgUp to the focused window inside the notebook.
bool PmtNotebookTurnByKey(HWND hwndNotebook, bool fNext);
// What the notebook shows: its top page, the texts (UTF-8) of its tabs in
// page order (only those in view with fVisibleOnly) and the status line.
ULONG PmtNotebookTopPage(HWND hwndNotebook);
std::vector<std::string> PmtNotebookTabTexts(HWND hwndNotebook, bool fVisibleOnly = false);
std::string PmtNotebookStatusText(HWND hwndNotebook);

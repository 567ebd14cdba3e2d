// Presentation Manager (PMWIN, PMGPI) of the OS/2 personality, on Qt 6
// Widgets: anchor blocks and queues, windows, messages, dialogs from the
// program's resources, the basic controls and a little GPI.
#pragma once

#include "os2def.h"

// ---- anchor blocks, queues, messages ------------------------------------
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

// One queue entry as WinGetMsg and WinPeekMsg fill it in. The loop hands the same record to
// WinDispatchMsg, which calls the procedure of hwnd with msg, mp1 and mp2.
typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

// Calls nest: WinInitialize gives the anchor block, WinCreateMsgQueue needs it, and windows need
// the queue. Shutdown runs the other way, windows first, then WinDestroyMsgQueue, then
// WinTerminate.
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
BOOL WinCancelShutdown(HMQ hmq, BOOL fCancelAlways);

// Posting queues the message and returns at once, so mp1 and mp2 must not point at the caller's
// locals. Sending returns only when the window procedure has answered, so such pointers stay
// valid, and the MRESULT is that procedure's answer.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Waits for a message and answers FALSE for WM_QUIT, which is what ends the usual get-and-dispatch
// loop. A filter range of 0 to 0 lets every message through.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
               ULONG msgFilterLast);
#define PM_REMOVE 0x0001
#define PM_NOREMOVE 0x0000
// Does not wait: FALSE means that no matching message was there. With PM_NOREMOVE the message
// stays queued, so a loop that only peeks this way sees the same one again.
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);

// Like DosRequestMutexSem and DosWaitEventSem, but messages sent to the
// calling thread's windows are served while it waits.
APIRET WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET WinWaitEventSem(HEV hev, ULONG ulTimeout);

// A window timer posts WM_TIMER (mp1: the timer's id) to its window every
// dtTimeout milliseconds; only the thread that owns the windows starts one.
// WinStartTimer answers the id, or 0 when it could not start the timer.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- window messages -------------------------------------------------------
#define WM_NULL 0x0000
// The list is not in numeric order (WM_SETWINDOWPARAMS, 0x000B, follows WM_QUIT, 0x002A), so look
// through all of it before adding a number.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ADJUSTWINDOWPOS 0x0008
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_SETWINDOWPARAMS 0x000B
#define WM_QUERYWINDOWPARAMS 0x000C
// Carries a control's notification to its owner: the control's id in the low half of mp1, the code
// (BN_, EN_, LN_, CBN_, SPBN_) in the high half. Codes repeat between classes, 1 being both
// BN_CLICKED and LN_SELECT, so the id must be checked first.
#define WM_CONTROL 0x0030
#define WM_INITDLG 0x003B
#define WM_PRESPARAMCHANGED 0x0036
#define WM_CHAR 0x007A
// Private messages of a program start here. The controls' own messages (BM_, EM_, LM_, SPBM_) all
// lie below it, so a private number cannot collide with them.
#define WM_USER 0x1000

// WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS carry a WNDPARAMS in mp1.
#define WPM_TEXT 0x0001
// These bits go into fsStatus and say which WNDPARAMS fields count. They can be combined: text and
// its length together are WPM_TEXT | WPM_CCHTEXT, 0x0009.
#define WPM_CTLDATA 0x0002
#define WPM_PRESPARAMS 0x0004
#define WPM_CCHTEXT 0x0008
#define WPM_CBCTLDATA 0x0010
#define WPM_CBPRESPARAMS 0x0020
typedef struct _WNDPARAMS {
  ULONG fsStatus;
  ULONG cchText;
  PSZ pszText;
  ULONG cbPresParams;
  PVOID pPresParams;
  ULONG cbCtlData;
  PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;

// mp2 of WM_CREATE.
typedef struct _CREATESTRUCT {
  // The fields run in exactly the reverse order of WinCreateWindow's parameters, from pPresParams
  // back to hwndParent. Code that fills the record by position must keep to this, cy before cx and
  // y before x.
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PCSZ pszText;
  PCSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

// Sources of WM_COMMAND (SHORT1FROMMP(mp2))
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_OTHER 0

// ---- windows ---------------------------------------------------------------
#define HWND_DESKTOP ((HWND)1)
// Small integers that stand in for handles, so no real window may be given the values 1 to 4.
// HWND_TOP and HWND_BOTTOM make sense only as hwndInsertBehind, where they give a place in the
// z-order.
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

// The WS_ bits fill the upper half of the style and leave the lower 16 bits to the window class. A
// visible check box that takes the Tab key is WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
// 0x80020002.
#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

// Class styles, given to WinRegisterClass and shared by the windows of that class, whereas WS_
// bits belong to a single window.
#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_SYNCPAINT 0x02000000UL

// Creation flags for a standard window, passed through pflCreateFlags or FRAMECDATA's
// flCreateFlags. They are not interchangeable with the FS_ styles below: FCF_TASKLIST is 0x800,
// which as a frame style means FS_SIZEBORDER.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX (FCF_MINBUTTON | FCF_MAXBUTTON)
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_ICON 0x00004000UL

#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL
#define FS_NOBYTEALIGN 0x00000010UL
#define FS_NOMOVEWITHOWNER 0x00000020UL
#define FS_SYSMODAL 0x00000040UL
#define FS_DLGBORDER 0x00000080UL
#define FS_BORDER 0x00000100UL
#define FS_SCREENALIGN 0x00000200UL
#define FS_MOUSEALIGN 0x00000400UL
#define FS_SIZEBORDER 0x00000800UL

// pCtlData of a frame created with WinCreateWindow(WC_FRAME).
typedef struct _FRAMECDATA {
  // Size of the structure in bytes, set by the caller before the record is passed as pCtlData.
  USHORT cb;
  ULONG flCreateFlags;
  USHORT hmodResources;
  USHORT idResources;
} FRAMECDATA, *PFRAMECDATA;

// Fixed ids of the frame's own children: WinWindowFromID(hwndFrame, FID_CLIENT) finds the client
// window. A program's controls placed directly in a frame should avoid them.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5
#define QW_NEXTTOP 6
#define QW_PREVTOP 7
#define QW_FRAMEOWNER 8

// WinSetWindowPos looks only at the arguments whose flag is set: x and y with SWP_MOVE, cx and cy
// with SWP_SIZE, hwndInsertBehind with SWP_ZORDER. Without its flag a value is ignored, not
// applied as zero.
#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

typedef struct _SWP {
  // Heights and vertical positions come before widths and horizontal ones, the opposite of
  // WinSetWindowPos's arguments, so set the fields by name.
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

// cbWindowData reserves bytes in each window of the class for the program's own data, reached by
// the WinQueryWindow... and WinSetWindow... calls with an index from 0 up. It must be large enough
// for the widest value stored, such as a whole pointer.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);
// x and y place the lower left corner, measured from the parent's lower left corner with y growing
// upwards. The parent clips and positions the window; the owner receives its notifications.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                     LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                     ULONG id, PVOID pCtlData, PVOID pPresParams);
// Answers the frame; the client window comes back separately through phwndClient. Sizing and
// showing act on the frame, drawing on the client.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                        PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                        HMODULE hmod, ULONG idResources, PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
// The class name of a window ("#3" for a button); returns its length.
LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCHAR pch);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
// Negative indexes name values that the system keeps for a window (id, style, procedure); indexes
// from 0 up address the program's own window data.
#define QWS_ID (-1)
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWL_USER 0
// Answers the procedure that was in place before. The new one has to pass on to it whatever it
// does not handle, or the control loses its normal behaviour.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
// cchBufferMax counts the terminating null, so a buffer for the whole text needs
// WinQueryWindowTextLength plus one.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                     ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
// The rectangle is in the window's own coordinates, so its lower left corner is 0,0. Where the
// window lies in its parent comes from WinQueryWindowPos.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
#define SV_CXSCREEN 20
#define SV_CYSCREEN 21

#define PP_FOREGROUNDCOLOR 1
#define PP_BACKGROUNDCOLOR 3
#define PP_FONTNAMESIZE 15
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
// Looks for id1 and then id2, and *pulId tells which one was found. The result is the length of
// the value, 0 when there is none.
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf,
                        PVOID pbBuf, ULONG fs);

// A window procedure ends in WinDefWindowProc for messages it leaves alone, a dialog procedure in
// WinDefDlgProc. Mixing them up costs a dialog its standard handling, such as being dismissed by a
// button.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- dialogs, resources, message boxes ---------------------------------
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

// Only creates the dialog. WinProcessDlg then runs it until WinDismissDlg supplies the result, and
// the caller still has to destroy the window; WinDlgBox does all of these steps in one call.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                ULONG idDlg, PVOID pCreateParams);
ULONG WinProcessDlg(HWND hwndDlg);
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                ULONG idDlg, PVOID pCreateParams);
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

// A message box style is one button set plus one icon. The icons are values, not single bits:
// MB_INFORMATION, 0x0030, includes the bit of MB_WARNING, 0x0020, so mask the icon field and
// compare it whole.
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_NOICON 0x0000
#define MB_ICONHAND 0x0040
#define MB_ERROR MB_ICONHAND
#define MB_ICONEXCLAMATION 0x0020
#define MB_WARNING MB_ICONEXCLAMATION
#define MB_INFORMATION 0x0030
#define MB_MOVEABLE 0x4000
#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ERROR 0xFFFF
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                    ULONG idWindow, ULONG flStyle);
// TRUE when windows reach a person: a display is there, as opposed to the
// offscreen platform or no window system at all. May be asked before
// WinInitialize.
BOOL WinDisplayPresent(void);


// ---- window classes of the controls ----------------------------------------
// Predefined classes are named by these strings (OS/2's "#n" atoms).
#define WC_FRAME ((PCSZ) "#1")
// Class names are strings here, so compare their characters and not their addresses. Compare to
// the end as well, because "#3" is also the start of "#32" and "#37".
#define WC_COMBOBOX ((PCSZ) "#2")
#define WC_BUTTON ((PCSZ) "#3")
#define WC_MENU ((PCSZ) "#4")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX ((PCSZ) "#7")
#define WC_SCROLLBAR ((PCSZ) "#8")
#define WC_TITLEBAR ((PCSZ) "#9")
#define WC_MLE ((PCSZ) "#10")
#define WC_SPINBUTTON ((PCSZ) "#32")
#define WC_CONTAINER ((PCSZ) "#37")
#define WC_NOTEBOOK ((PCSZ) "#40")

// static
#define SS_TEXT 0x0001
// The SS_ kinds are numbers, not bits: SS_ICON, 3, equals SS_TEXT | SS_GROUPBOX. The DT_ values
// are flags combined with SS_TEXT.
#define SS_GROUPBOX 0x0002
#define SS_ICON 0x0003
#define SS_BITMAP 0x0004
#define DT_LEFT 0x0000
#define DT_QUERYEXTENT 0x0002
#define DT_UNDERSCORE 0x0010
#define DT_STRIKEOUT 0x0020
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_TOP 0x0000
#define DT_VCENTER 0x0400
#define DT_BOTTOM 0x0800
#define DT_HALFTONE 0x1000
#define DT_MNEMONIC 0x2000
#define DT_WORDBREAK 0x4000
#define SM_SETHANDLE 0x0100
#define SM_QUERYHANDLE 0x0101

// buttons
#define BS_PUSHBUTTON 0
// The button kind is a number in the low bits, to be masked out before comparing; BS_HELP and
// BS_DEFAULT are flags added to it. The AUTO kinds change their own check state on a click, the
// plain ones leave that to the owner.
#define BS_CHECKBOX 1
#define BS_AUTOCHECKBOX 2
#define BS_RADIOBUTTON 3
#define BS_AUTORADIOBUTTON 4
#define BS_3STATE 5
#define BS_AUTO3STATE 6
#define BS_DEFAULT 0x0400
#define BS_HELP 0x0100
#define BM_CLICK 0x0120
#define BM_QUERYCHECKINDEX 0x0121
#define BM_QUERYHILITE 0x0122
#define BM_SETHILITE 0x0123
#define BM_QUERYCHECK 0x0124
#define BM_SETCHECK 0x0125
#define BM_SETDEFAULT 0x0126
#define BN_CLICKED 1
#define BN_DBLCLICKED 2

// entry field
#define ES_LEFT 0x00000000
#define ES_CENTER 0x00000001
#define ES_RIGHT 0x00000002
#define ES_AUTOSCROLL 0x00000004
#define ES_MARGIN 0x00000008
#define ES_AUTOTAB 0x00000010
#define ES_READONLY 0x00000020
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004

// list box
#define LS_MULTIPLESEL 0x00000001
#define LS_OWNERDRAW 0x00000002
#define LS_NOADJUSTPOS 0x00000004
#define LS_HORZSCROLL 0x00000008
// One number has several meanings depending on where it is used: -1 is LIT_NONE as a result,
// LIT_FIRST as a starting point and LIT_END as an insert position. Likewise -3 is an error as a
// result but descending order for LM_INSERTITEM.
#define LIT_MEMERROR (-2)
#define LIT_ERROR (-3)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004
// Item indexes count from 0, and removing an item moves the later ones down, so delete several by
// index from the last to the first.
#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SEARCHSTRING 0x016B
#define LM_DELETEALL 0x016E
#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

// combo box
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0004
// Similar to the list box codes but numbered differently: Enter is 7 here and 5 as LN_ENTER.
#define CBN_EFCHANGE 1
#define CBN_EFSCROLL 2
#define CBN_MEMERROR 3
#define CBN_LBSELECT 4
#define CBN_LBSCROLL 5
#define CBN_SHOWLIST 6
#define CBN_ENTER 7
// Ids of the combo box's own entry field and list box.
#define CBID_LIST 0x029A
#define CBID_EDIT 0x029B

// spin button
#define SPBS_ALLCHARACTERS 0x00000000
#define SPBS_NUMERICONLY 0x00000001
#define SPBS_READONLY 0x00000002
#define SPBS_MASTER 0x00000010
#define SPBS_SERVANT 0x00000000
#define SPBS_JUSTDEFAULT 0x00000000
// Justification is a two-bit field: SPBS_JUSTCENTER, 0x0C, is the left and right values together,
// so test for it before testing either bit alone.
#define SPBS_JUSTLEFT 0x00000008
#define SPBS_JUSTRIGHT 0x00000004
#define SPBS_JUSTCENTER 0x0000000C
#define SPBS_NOBORDER 0x00000020
#define SPBS_FASTSPIN 0x00000100
#define SPBM_OVERRIDESETLIMITS 0x0200
#define SPBM_QUERYLIMITS 0x0201
#define SPBM_SETTEXTLIMIT 0x0202
#define SPBM_SPINUP 0x0203
#define SPBM_SPINDOWN 0x0204
#define SPBM_QUERYVALUE 0x0205
#define SPBM_SETARRAY 0x0206
#define SPBM_SETLIMITS 0x0207
#define SPBM_SETCURRENTVALUE 0x0208
#define SPBM_SETMASTER 0x0209
#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3
// These continue the numbers of the SPBM_ messages but are notification codes that arrive inside
// WM_CONTROL.
#define SPBN_UPARROW 0x20A
#define SPBN_DOWNARROW 0x20B
#define SPBN_ENDSPIN 0x20C
#define SPBN_CHANGE 0x20D
#define SPBN_SETFOCUS 0x20E
#define SPBN_KILLFOCUS 0x20F

// ---- GPI -------------------------------------------------------------------
HPS WinGetPS(HWND hwnd);
// Each WinGetPS needs one WinReleasePS; a space from WinBeginPaint is given back with WinEndPaint
// instead.
BOOL WinReleasePS(HPS hps);

#define FACESIZE 32
typedef struct _FONTMETRICS {
  CHAR szFamilyname[FACESIZE];
  CHAR szFacename[FACESIZE];
  USHORT idRegistry;
  USHORT usCodePage;
  LONG lEmHeight;
  LONG lXHeight;
  LONG lMaxAscender;
  LONG lMaxDescender;
  LONG lLowerCaseAscent;
  LONG lLowerCaseDescent;
  LONG lInternalLeading;
  LONG lExternalLeading;
  LONG lAveCharWidth;
  LONG lMaxCharInc;
  LONG lEmInc;
  LONG lMaxBaselineExt;
} FONTMETRICS, *PFONTMETRICS;

// lMetricsLength is the size of the caller's buffer, normally sizeof(FONTMETRICS), and limits how
// much is filled in.
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

// Indexes into the points GpiQueryTextBox fills in. An array of TXTBOX_COUNT points holds the four
// corners and, at TXTBOX_CONCAT, the place where following text would start.
#define TXTBOX_TOPLEFT 0
#define TXTBOX_BOTTOMLEFT 1
#define TXTBOX_TOPRIGHT 2
#define TXTBOX_BOTTOMRIGHT 3
#define TXTBOX_CONCAT 4
#define TXTBOX_COUNT 5
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCSZ pchString, LONG lCount2, PPOINTL aptlPoints);

#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_FILE 19
#define SPTR_FOLDER 20
#define SPTR_APPICON 24
#define SPTR_ICONERROR 25
#define SPTR_ICONWARNING 26
#define SPTR_ICONINFORMATION 27
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad);

// ---- painting --------------------------------------------------------------
// Inside WM_PAINT: a presentation space that draws on the window, clipped to
// what needs painting, and that rectangle (PM coordinates) in *prclPaint.
// Elsewhere the space draws nothing and the rectangle is empty.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);

#define CLR_BACKGROUND 0
#define CLR_BLUE 1
#define CLR_RED 2
#define CLR_PINK 3
#define CLR_GREEN 4
#define CLR_CYAN 5
#define CLR_YELLOW 6
#define CLR_NEUTRAL 7
#define CLR_DARKGRAY 8
#define CLR_DARKBLUE 9
#define CLR_DARKRED 10
#define CLR_DARKPINK 11
#define CLR_DARKGREEN 12
#define CLR_DARKCYAN 13
#define CLR_BROWN 14
#define CLR_PALEGRAY 15
// Negative, so a colour cannot be used as a table index before these two are dealt with.
#define CLR_WHITE (-2)
#define CLR_BLACK (-1)
// The left and bottom edges are filled, the right and top edges are not, so rectangles that share
// an edge do not overlap.
BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor);

// ---- keyboard: WM_CHAR -------------------------------------------------------
// mp1: KC_ flags in the low 16 bits, the repeat count in byte 2, the scan
// code in byte 3; mp2: the character low (a one-byte character of the process
// code page; none for a longer one), the VK_ key high.
#define KC_CHAR 0x0001
// The flags say which parts of the message are valid: read the VK_ key only with KC_VIRTUALKEY and
// the character only with KC_CHAR. Releases arrive as WM_CHAR too, so a handler that skips the
// KC_KEYUP test acts twice for one keystroke.
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
// For an mp1 of 0x1E010001, CHAR3FROMMP gives the repeat count 0x01 and CHAR4FROMMP the scan code
// 0x1E, while the low half is KC_CHAR.
#define CHAR3FROMMP(mp) ((UCHAR)(((uintptr_t)(mp)) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)(((uintptr_t)(mp)) >> 24))

// Presentation Manager's own numbering, which matches neither ASCII nor the Windows VK_ codes. The
// main Enter key is VK_NEWLINE and the one on the number pad VK_ENTER, so code that waits for
// Enter has to test both.
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
// The function keys are consecutive, so key n is VK_F1 + n - 1; for F12 that is 0x20 + 11, or
// 0x2B.
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// The notebook control (WC_NOTEBOOK): its styles, the BKM_ messages with
// their BKA_ attributes, and the BKN_ notification with its record.
#pragma once

#include "os2def.h"

// Notebook styles. Styles worth 0 name the default look.
#define BKS_BACKPAGESBR 0x00000001UL     // back pages at the bottom right
#define BKS_MAJORTABRIGHT 0x00000010UL   // major tabs on the right edge
#define BKS_SQUARETABS 0x00000000UL
#define BKS_SOLIDBIND 0x00000000UL
#define BKS_SPIRALBIND 0x00000400UL
#define BKS_TABBEDDIALOG 0x00000800UL    // tabs across the top, as a tabbed dialog
#define BKS_STATUSTEXTLEFT 0x00000000UL
#define BKS_TABTEXTLEFT 0x00000000UL
#define BKS_TABTEXTCENTER 0x00008000UL

// Messages.
#define BKM_CALCPAGERECT 0x0353
#define BKM_DELETEPAGE 0x0354
#define BKM_INSERTPAGE 0x0355
#define BKM_TURNTOPAGE 0x0357
#define BKM_QUERYPAGEID 0x0359
#define BKM_SETDIMENSIONS 0x035F
#define BKM_SETPAGEWINDOWHWND 0x0361
#define BKM_SETSTATUSLINETEXT 0x0362
#define BKM_SETTABTEXT 0x0365

// Page styles: low 16 bits of BKM_INSERTPAGE's mp2; BKA_MAJOR and BKA_MINOR
// also filter BKM_QUERYPAGEID (high 16 bits of its mp2).
#define BKA_STATUSTEXTON 0x0001
#define BKA_MAJOR 0x0040
#define BKA_MINOR 0x0080
#define BKA_AUTOPAGESIZE 0x0100

// Page order: high 16 bits of BKM_INSERTPAGE's mp2 and low 16 bits of
// BKM_QUERYPAGEID's mp2. BKA_NEXT and BKA_PREV are relative to mp1's page.
#define BKA_FIRST 0x0001
#define BKA_LAST 0x0002
#define BKA_NEXT 0x0004
#define BKA_PREV 0x0008
#define BKA_TOP 0x0010

// BKM_DELETEPAGE's mp2: the page alone, the page with the pages of its tab
// (up to the next tab of the same or a higher level), or every page.
#define BKA_SINGLE 0x0001
#define BKA_TAB 0x0002
#define BKA_ALL 0x0004

// BKM_SETDIMENSIONS's mp2: which tabs mp1 = MPFROM2SHORT(cx, cy) sizes.
#define BKA_MAJORTAB 0x0001
#define BKA_MINORTAB 0x0002

// Notification (WM_CONTROL, high 16 bits of mp1): another page is on top.
// mp2 points to a PAGESELECTNOTIFY; ulPageIdCur is 0 when no page was.
#define BKN_PAGESELECTED 130

typedef struct _PAGESELECTNOTIFY {
  HWND hwndBook;
  ULONG ulPageIdCur;
  ULONG ulPageIdNew;
} PAGESELECTNOTIFY, *PPAGESELECTNOTIFY;

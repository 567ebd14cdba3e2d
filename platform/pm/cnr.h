// The container control (WC_CONTAINER): its records and columns, the CM_
// messages with their CMA_ arguments, the attributes of records (CRA_),
// columns (CFA_) and the container (CV_, CA_), and the CN_ notifications
// with the records they carry.
#pragma once

#include "os2def.h"
#include "drg/drg.h"

typedef struct _CDATE {
  UCHAR day;
  UCHAR month;
  USHORT year;
} CDATE, *PCDATE;

typedef struct _CTIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR ucReserved;
} CTIME, *PCTIME;

typedef struct _TREEITEMDESC *PTREEITEMDESC;

typedef struct _RECORDCORE {
  ULONG cb;
  ULONG flRecordAttr;
  POINTL ptlIcon;
  struct _RECORDCORE *preccNextRecord;
  PSZ pszIcon;
  ULONG hptrIcon;
  ULONG hptrMiniIcon;
  ULONG hbmBitmap;
  ULONG hbmMiniBitmap;
  PTREEITEMDESC pTreeItemDesc;
  PSZ pszText;
  PSZ pszName;
  PSZ pszTree;
} RECORDCORE, *PRECORDCORE;

#define CM_ALLOCDETAILFIELDINFO 0x0330
#define CM_ALLOCRECORD 0x0331
#define CM_ARRANGE 0x0332
#define CM_ERASERECORD 0x0333
#define CM_FILTER 0x0334
#define CM_FREEDETAILFIELDINFO 0x0335
#define CM_FREERECORD 0x0336
#define CM_HORZSCROLLSPLITWINDOW 0x0337
#define CM_INSERTDETAILFIELDINFO 0x0338
#define CM_INSERTRECORD 0x0339
#define CM_INVALIDATEDETAILFIELDINFO 0x033A
#define CM_INVALIDATERECORD 0x033B
#define CM_PAINTBACKGROUND 0x033C
#define CM_QUERYCNRINFO 0x033D
#define CM_QUERYDETAILFIELDINFO 0x033E
#define CM_QUERYDRAGIMAGE 0x033F
#define CM_QUERYRECORD 0x0340
#define CM_QUERYRECORDEMPHASIS 0x0341
#define CM_QUERYRECORDFROMRECT 0x0342
#define CM_QUERYRECORDRECT 0x0343
#define CM_QUERYVIEWPORTRECT 0x0344
#define CM_REMOVEDETAILFIELDINFO 0x0345
#define CM_REMOVERECORD 0x0346
#define CM_SCROLLWINDOW 0x0347
#define CM_SEARCHSTRING 0x0348
#define CM_SETCNRINFO 0x0349
#define CM_SETRECORDEMPHASIS 0x034A
#define CM_SORTRECORD 0x034B
#define CM_OPENEDIT 0x034C
#define CM_CLOSEEDIT 0x034D

#define CMA_FIRST 0x0010
#define CMA_LAST 0x0020
#define CMA_END 0x0040
#define CMA_PREV 0x0080
#define CMA_NEXT 0x0100
#define CMA_TOP 0x0001
#define CMA_BOTTOM 0x0002
#define CMA_ITEMORDER 0x0001
#define CMA_FREE 0x0001
#define CMA_REPOSITION 0x0002
#define CMA_INVALIDATE 0x0004
#define CMA_NOREPOSITION 0x0008
#define CMA_TEXTCHANGED 0x0010
#define CMA_ERASE 0x0010

// ---- container styles (class style bits of WC_CONTAINER) --------------------
#define CCS_EXTENDSEL 0x00000001UL
#define CCS_MULTIPLESEL 0x00000002UL
#define CCS_SINGLESEL 0x00000004UL
#define CCS_AUTOPOSITION 0x00000008UL
#define CCS_VERIFYPOINTERS 0x00000010UL
#define CCS_READONLY 0x00000020UL
#define CCS_MINIRECORDCORE 0x00000040UL

// ---- CM_QUERYRECORD, CM_QUERYDETAILFIELDINFO: relations ---------------------
#define CMA_PARENT 0x0001
#define CMA_FIRSTCHILD 0x0002
#define CMA_LASTCHILD 0x0004
#define CMA_WINDOW 0x0002
#define CMA_WORKSPACE 0x0004
#define CMA_ZORDER 0x0008
// CM_SCROLLWINDOW, CM_HORZSCROLLSPLITWINDOW
#define CMA_LEFT 0x0004
#define CMA_RIGHT 0x0008
#define CMA_HORIZONTAL 0x0200
#define CMA_VERTICAL 0x0400

// ---- CM_SETCNRINFO: which fields of the CNRINFO to take -----------------------
#define CMA_PSORTRECORD 0x00000001UL
#define CMA_PFIELDINFOLAST 0x00000002UL
#define CMA_PFIELDINFOOBJECT 0x00000004UL
#define CMA_CB 0x00000008UL
#define CMA_CNRTITLE 0x00000010UL
#define CMA_FLWINDOWATTR 0x00000020UL
#define CMA_PTLORIGIN 0x00000040UL
#define CMA_DELTA 0x00000080UL
#define CMA_SLBITMAPORICON 0x00000100UL
#define CMA_XVERTSPLITBAR 0x00000200UL
#define CMA_TREEICON 0x00000400UL
#define CMA_TREEBITMAP 0x00000800UL
#define CMA_CXTREEINDENT 0x00001000UL
#define CMA_CXTREELINE 0x00002000UL
#define CMA_SLTREEBITMAPORICON 0x00004000UL
#define CMA_LINESPACING 0x00008000UL

// ---- views (flWindowAttr, low bits) -------------------------------------------
#define CV_TEXT 0x00000001UL
#define CV_NAME 0x00000002UL
#define CV_ICON 0x00000004UL
#define CV_DETAIL 0x00000008UL
#define CV_FLOW 0x00000010UL
#define CV_MINI 0x00000020UL
#define CV_TREE 0x00000040UL
#define CV_GRID 0x00000080UL
#define CV_EXACTLENGTH 0x10000000UL

// ---- container attributes (flWindowAttr) ----------------------------------------
#define CA_MIXEDTARGETEMPH 0x00000100UL
#define CA_CONTAINERTITLE 0x00000200UL
#define CA_TITLESEPARATOR 0x00000400UL
#define CA_TITLELEFT 0x00000800UL
#define CA_TITLERIGHT 0x00001000UL
#define CA_TITLECENTER 0x00002000UL
#define CA_OWNERDRAW 0x00004000UL
#define CA_DETAILSVIEWTITLES 0x00008000UL
#define CA_ORDEREDTARGETEMPH 0x00010000UL
#define CA_DRAWBITMAP 0x00020000UL
#define CA_DRAWICON 0x00040000UL
#define CA_TITLEREADONLY 0x00080000UL
#define CA_OWNERPAINTBACKGROUND 0x00100000UL
#define CA_TREELINE 0x00400000UL

// ---- record attributes (flRecordAttr; emphasis of CM_SETRECORDEMPHASIS) ----------
#define CRA_SELECTED 0x00000001UL
#define CRA_TARGET 0x00000002UL
#define CRA_CURSORED 0x00000004UL
#define CRA_INUSE 0x00000008UL
#define CRA_FILTERED 0x00000010UL
#define CRA_DROPONABLE 0x00000020UL
#define CRA_RECORDREADONLY 0x00000040UL
#define CRA_EXPANDED 0x00000080UL
#define CRA_COLLAPSED 0x00000100UL
#define CRA_PICKED 0x00000200UL
#define CRA_SOURCE 0x00004000UL
#define CRA_DISABLED 0x00001000UL

// ---- column attributes (FIELDINFO flData and flTitle) -------------------------------
#define CFA_LEFT 0x00000001UL
#define CFA_RIGHT 0x00000002UL
#define CFA_CENTER 0x00000004UL
#define CFA_TOP 0x00000008UL
#define CFA_VCENTER 0x00000010UL
#define CFA_BOTTOM 0x00000020UL
#define CFA_INVISIBLE 0x00000040UL
#define CFA_BITMAPORICON 0x00000100UL
#define CFA_SEPARATOR 0x00000200UL
#define CFA_HORZSEPARATOR 0x00000400UL
#define CFA_STRING 0x00000800UL
#define CFA_OWNER 0x00001000UL
#define CFA_DATE 0x00002000UL
#define CFA_TIME 0x00004000UL
#define CFA_FIREADONLY 0x00008000UL
#define CFA_FITITLEREADONLY 0x00010000UL
#define CFA_ULONG 0x00020000UL

// ---- notifications (WM_CONTROL, high word of mp1) --------------------------------------
#define CN_DRAGAFTER 101
#define CN_DRAGLEAVE 102
#define CN_DRAGOVER 103      // mp2 PCNRDRAGINFO; answer MRFROM2SHORT(DOR_*, DO_*)
#define CN_DROP 104          // mp2 PCNRDRAGINFO
#define CN_DROPHELP 105
#define CN_ENTER 106         // mp2 PNOTIFYRECORDENTER
#define CN_INITDRAG 107      // mp2 PCNRDRAGINIT
#define CN_EMPHASIS 108      // mp2 PNOTIFYRECORDEMPHASIS
#define CN_KILLFOCUS 109
#define CN_SCROLL 110
#define CN_QUERYDELTA 111
#define CN_SETFOCUS 112
#define CN_REALLOCPSZ 113    // mp2 PCNREDITDATA; answer TRUE to have the text stored
#define CN_BEGINEDIT 114     // mp2 PCNREDITDATA
#define CN_ENDEDIT 115       // mp2 PCNREDITDATA
#define CN_COLLAPSETREE 116
#define CN_EXPANDTREE 117
#define CN_HELP 118
#define CN_CONTEXTMENU 119   // mp2 the record under the pointer, or null
// This container's own: the Delete key pressed on the records (the owner
// acts on the selected ones); mp2 the cursored record, or null. Far from
// the numbers above, which the container may still grow.
#define CN_DELETEKEY 250

// ---- ids of the parts of a container (CNREDITDATA id) ------------------------------------
#define CID_LEFTCOLTITLEWND 0x7FF0
#define CID_RIGHTCOLTITLEWND 0x7FF1
#define CID_BLANKBOX 0x7FF2
#define CID_HSCROLL 0x7FF3
#define CID_RIGHTHSCROLL 0x7FF4
#define CID_CNRTITLEWND 0x7FF5
#define CID_LEFTDVWND 0x7FF7
#define CID_RIGHTDVWND 0x7FF8
#define CID_VSCROLL 0x7FF9
#define CID_MLE 0x7FFA

// ---- columns of the details view -----------------------------------------------------------
// Allocated by CM_ALLOCDETAILFIELDINFO (a chain through pNextFieldInfo),
// filled by the caller and read at every paint. offStruct is the offset of
// the shown field from the start of the record.
typedef struct _FIELDINFO {
  ULONG cb;
  ULONG flData;
  ULONG flTitle;
  PVOID pTitleData;
  ULONG offStruct;
  PVOID pUserData;
  struct _FIELDINFO *pNextFieldInfo;
  ULONG cxWidth;  // 0: as wide as the title and the data need
} FIELDINFO, *PFIELDINFO;

// mp2 of CM_INSERTDETAILFIELDINFO. pFieldInfoOrder: (PFIELDINFO)CMA_FIRST,
// (PFIELDINFO)CMA_END or the column after which to insert.
typedef struct _FIELDINFOINSERT {
  ULONG cb;
  PFIELDINFO pFieldInfoOrder;
  ULONG fInvalidateFieldInfo;
  ULONG cFieldInfoInsert;
} FIELDINFOINSERT, *PFIELDINFOINSERT;

// mp2 of CM_INSERTRECORD. pRecordOrder: (PRECORDCORE)CMA_END,
// (PRECORDCORE)CMA_FIRST or the record after which to insert.
typedef struct _RECORDINSERT {
  ULONG cb;
  PRECORDCORE pRecordOrder;
  PRECORDCORE pRecordParent;
  ULONG fInvalidateRecord;
  ULONG zOrder;  // CMA_TOP or CMA_BOTTOM
  ULONG cRecordsInsert;
} RECORDINSERT, *PRECORDINSERT;

// CM_SETCNRINFO (mp2: the CMA_ flags of the fields to take) and
// CM_QUERYCNRINFO (mp2: the size of the caller's buffer).
typedef struct _CNRINFO {
  ULONG cb;
  PVOID pSortRecord;
  PFIELDINFO pFieldInfoLast;  // last column of the left pane; null: one pane
  PFIELDINFO pFieldInfoObject;
  PSZ pszCnrTitle;
  ULONG flWindowAttr;
  POINTL ptlOrigin;
  ULONG cDelta;
  ULONG cRecords;
  SIZEL slBitmapOrIcon;
  SIZEL slTreeBitmapOrIcon;
  HBITMAP hbmExpanded;
  HBITMAP hbmCollapsed;
  HPOINTER hptrExpanded;
  HPOINTER hptrCollapsed;
  LONG cyLineSpacing;
  LONG cxTreeIndent;
  LONG cxTreeLine;
  ULONG cFields;
  LONG xVertSplitbar;  // pixels from the container's left edge; -1: default
} CNRINFO, *PCNRINFO;

// CN_BEGINEDIT, CN_REALLOCPSZ, CN_ENDEDIT and CM_OPENEDIT. ppszText points
// at the text pointer of the edited field (inside the record, or the
// title's); cbText is the length of the text without its terminator. For
// the container title pRecord and pFieldInfo are null and id is
// CID_CNRTITLEWND.
typedef struct _CNREDITDATA {
  ULONG cb;
  HWND hwndCnr;
  PRECORDCORE pRecord;
  PFIELDINFO pFieldInfo;
  PSZ *ppszText;
  ULONG cbText;
  ULONG id;
} CNREDITDATA, *PCNREDITDATA;

// CN_ENTER: fKey is TRUE for the Enter key, FALSE for a double click;
// pRecord is null over empty space.
typedef struct _NOTIFYRECORDENTER {
  HWND hwndCnr;
  ULONG fKey;
  PRECORDCORE pRecord;
} NOTIFYRECORDENTER, *PNOTIFYRECORDENTER;

// CN_EMPHASIS: the record whose emphasis changed and which (CRA_).
typedef struct _NOTIFYRECORDEMPHASIS {
  HWND hwndCnr;
  PRECORDCORE pRecord;
  ULONG fEmphasisMask;
} NOTIFYRECORDEMPHASIS, *PNOTIFYRECORDEMPHASIS;

// CN_DRAGOVER, CN_DROP: the drag and the record under the pointer (null
// over empty space).
typedef struct _CNRDRAGINFO {
  PDRAGINFO pDragInfo;
  PRECORDCORE pRecord;
} CNRDRAGINFO, *PCNRDRAGINFO;

// CN_INITDRAG: the record under the pointer (null over empty space), the
// pointer in desktop coordinates and its offset from the record's origin.
typedef struct _CNRDRAGINIT {
  HWND hwndCnr;
  PRECORDCORE pRecord;
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
} CNRDRAGINIT, *PCNRDRAGINIT;

// The container control's records and messages. The control itself comes
// with the notebook; the record layouts are what the program's link records
// are built on.
#pragma once

#include "os2def.h"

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

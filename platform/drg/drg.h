// Direct manipulation (PMDRAG): drag information and drag items, string
// handles, the modal drag and the messages a target receives during it.
#pragma once

#include "os2def.h"

// ---- string handles ----------------------------------------------------------
HSTR DrgAddStrHandle(PCSZ psz);
BOOL DrgDeleteStrHandle(HSTR hstr);
// Copies the text of hstr into pszBuffer (at most cbBuffer - 1 bytes and a
// terminator); returns the number of bytes copied, 0 for a bad handle.
ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer);
ULONG DrgQueryStrNameLen(HSTR hstr);

// ---- drag items and drag information ------------------------------------------
typedef struct _DRAGITEM {
  HWND hwndItem;           // the window that answers for the object
  ULONG ulItemID;          // the source's own identification of the object
  HSTR hstrType;           // "Plain Text", "TVFS_DIRECTORY", ...
  HSTR hstrRMF;            // rendering mechanisms and formats
  HSTR hstrContainerName;  // the folder that holds the object ("E:\" ...)
  HSTR hstrSourceName;     // the object's own name
  HSTR hstrTargetName;     // suggested name at the target
  SHORT cxOffset;          // offset of the item's image from the pointer
  SHORT cyOffset;
  USHORT fsControl;        // DC_*
  USHORT fsSupportedOps;   // DO_COPYABLE | DO_MOVEABLE | DO_LINKABLE
} DRAGITEM, *PDRAGITEM;

// The drag items follow the DRAGINFO in one block; reach them with
// DrgQueryDragitemPtr.
typedef struct _DRAGINFO {
  ULONG cbDraginfo;    // size of the DRAGINFO itself
  USHORT cbDragitem;   // size of one DRAGITEM
  USHORT usOperation;  // DO_* chosen by the keys held
  HWND hwndSource;     // the window the drag started from
  SHORT xDrop;         // pointer position in desktop coordinates
  SHORT yDrop;
  USHORT cditem;       // number of drag items
  USHORT usReserved;
} DRAGINFO, *PDRAGINFO;

typedef struct _SIZEL_DRG {
  LONG cx;
  LONG cy;
} DRGSIZEL;

typedef struct _DRAGIMAGE {
  USHORT cb;            // sizeof(DRAGIMAGE)
  USHORT cptl;          // points of a polygon image
  LHANDLE hImage;       // a pointer (DRG_ICON) or bitmap (DRG_BITMAP)
  DRGSIZEL sizlStretch; // size when DRG_STRETCH
  ULONG fl;             // DRG_*
  SHORT cxOffset;       // offset of the image from the pointer
  SHORT cyOffset;
} DRAGIMAGE, *PDRAGIMAGE;

// The drag information of a drag with cditem items, zero-filled; null
// when cditem is 0 or memory runs out.
PDRAGINFO DrgAllocDraginfo(ULONG cditem);
// Gives the caller access to a drag information it received; FALSE when
// it was freed or is no drag information.
BOOL DrgAccessDraginfo(PDRAGINFO pdinfo);
// Releases a target's access, or the drag information itself when no drag
// or drop is delivering it. FALSE for freed or unknown pointers.
BOOL DrgFreeDraginfo(PDRAGINFO pdinfo);
// Deletes the string handles held by every item.
BOOL DrgDeleteDraginfoStrHandles(PDRAGINFO pdinfo);
PDRAGITEM DrgQueryDragitemPtr(PDRAGINFO pdinfo, ULONG i);
ULONG DrgQueryDragitemCount(PDRAGINFO pdinfo);
BOOL DrgSetDragitem(PDRAGINFO pdinfo, PDRAGITEM pditem, ULONG cbBuffer, ULONG iItem);
BOOL DrgQueryDragitem(PDRAGINFO pdinfo, ULONG cbBuffer, PDRAGITEM pditem, ULONG iItem);

// Runs the drag modally: DM_DRAGOVER to the window under the pointer,
// DM_DRAGLEAVE when the pointer leaves it, DM_DROP on release of the
// button when the last answer allowed a drop. Messages sent to the
// caller's windows are served meanwhile. Escape cancels. Returns the
// window dropped on, NULLHANDLE when nothing was dropped.
HWND DrgDrag(HWND hwndSource, PDRAGINFO pdinfo, PDRAGIMAGE pdimg, ULONG cdimg,
             LONG vkTerminate, PVOID pRsvd);

// TRUE when the item offers the mechanism and format (either may be null:
// any). "(DRM_DISCARD)x(DRF_UNKNOWN)" and "<DRM_OS2FILE,DRF_TEXT>" forms.
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt);
BOOL DrgVerifyType(PDRAGITEM pditem, PCSZ pszType);
MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- messages of direct manipulation --------------------------------------------
// mp1 = PDRAGINFO; mp2 = pointer position (x, y) in desktop coordinates for
// DM_DRAGOVER and DM_DROP.
#define DM_DROP 0x0500
#define DM_DRAGOVER 0x0501
#define DM_DRAGLEAVE 0x0502
#define DM_DROPHELP 0x0503
#define DM_ENDCONVERSATION 0x0504
#define DM_PRINT 0x0505
#define DM_RENDER 0x0506
#define DM_RENDERCOMPLETE 0x0507
#define DM_RENDERPREPARE 0x0508
#define DM_DRAGFILECOMPLETE 0x0509
#define DM_EMPHASIZETARGET 0x050A
#define DM_DRAGERROR 0x050B
#define DM_FILERENDERED 0x050C
#define DM_RENDERFILE 0x050D
#define DM_DRAGOVERNOTIFY 0x050E
#define DM_PRINTOBJECT 0x050F
// Sent by the shredder to hwndItem's window, mp1 = PDRAGINFO; the answer is
// DRR_SOURCE (the source disposed of it), DRR_TARGET or DRR_ABORT.
#define DM_DISCARDOBJECT 0x0510

// The answer of DM_DRAGOVER: indicator in the low, operation in the high word.
#define DOR_NODROP 0x0000
#define DOR_DROP 0x0001
#define DOR_NODROPOP 0x0002
#define DOR_NEVERDROP 0x0003

// Answers of DM_DISCARDOBJECT and DM_PRINTOBJECT.
#define DRR_SOURCE 1
#define DRR_TARGET 2
#define DRR_ABORT 3

// usOperation: no key DO_DEFAULT, Ctrl DO_COPY, Shift DO_MOVE,
// Ctrl+Shift DO_LINK.
#define DO_DEFAULT 0x0100
#define DO_UNKNOWN 0x0101
#define DO_COPY 0x0110
#define DO_MOVE 0x0120
#define DO_LINK 0x0130
#define DO_CREATE 0x0140

// fsSupportedOps
#define DO_COPYABLE 0x0001
#define DO_MOVEABLE 0x0002
#define DO_LINKABLE 0x0004
#define DO_CREATEABLE 0x0008

// fsControl
#define DC_OPEN 0x0001
#define DC_REF 0x0002
#define DC_GROUP 0x0004
#define DC_CONTAINER 0x0008
#define DC_PREPARE 0x0010
#define DC_REMOVEABLEMEDIA 0x0020

// DRAGIMAGE.fl
#define DRG_ICON 0x00000001
#define DRG_BITMAP 0x00000002
#define DRG_POLYGON 0x00000004
#define DRG_STRETCH 0x00000008
#define DRG_TRANSPARENT 0x00000010
#define DRG_CLOSED 0x00000020

// Types, mechanisms and formats (texts of string handles).
#define DRT_UNKNOWN "UNKNOWN"
#define DRT_TEXT "Plain Text"
#define DRT_BINDATA "Binary Data"
#define DRM_OS2FILE "DRM_OS2FILE"
#define DRM_DISCARD "DRM_DISCARD"
#define DRM_PRINT "DRM_PRINT"
#define DRF_UNKNOWN "DRF_UNKNOWN"
#define DRF_TEXT "DRF_TEXT"

// Sent to a window of the program when the user presses the drag button on
// it and moves the pointer: mp1 = pointer position (x, y) in the window.
#ifndef WM_BEGINDRAG
#define WM_BEGINDRAG 0x0520
#endif

// The key that ends a drag: the release of the drag button.
#ifndef VK_ENDDRAG
#define VK_ENDDRAG 0x0032
#endif

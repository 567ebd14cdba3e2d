// The program's resources as the PM layer reads them: dialog templates,
// the string table and icons. They are text in resources/, translated into
// these tables at build time (library zarvel_resources). Texts are code
// page 850 bytes.
#pragma once

#include "os2def.h"

typedef struct _PMCONTROLTEMPLATE {
  ULONG id;
  PCSZ pszClass;   // WC_* ("#5") or a registered class name
  PCSZ pszText;    // "" when none
  LONG x, y, cx, cy; // dialog units, from the dialog's bottom left corner
  ULONG flStyle;   // WS_* | class styles
  PCSZ pszFont;    // "8.Courier"; null: the dialog's font
  BOOL fForeground;
  ULONG rgbForeground;
  BOOL fBackground;
  ULONG rgbBackground;
} PMCONTROLTEMPLATE;

typedef struct _PMDIALOGTEMPLATE {
  ULONG id;
  PCSZ pszTitle;   // frame text
  LONG x, y, cx, cy; // dialog units
  ULONG flStyle;   // WS_* | FS_*
  ULONG flFrame;   // FCF_* of the frame (title bar, system menu, border)
  PCSZ pszFont;    // "8.Helv"
  BOOL fForeground;
  ULONG rgbForeground;
  BOOL fBackground;
  ULONG rgbBackground;
  const PMCONTROLTEMPLATE *pControls;
  ULONG cControls;
} PMDIALOGTEMPLATE;

typedef struct _PMICONRESOURCE {
  ULONG id;
  LONG cx, cy;
  const uint32_t *pArgb; // cx * cy pixels, rows from the top, 0xAARRGGBB
} PMICONRESOURCE;

// Null when the program has no such resource.
const PMDIALOGTEMPLATE *PmQueryDialogTemplate(ULONG id);
PCSZ PmQueryString(ULONG id);
const PMICONRESOURCE *PmQueryIcon(ULONG id);

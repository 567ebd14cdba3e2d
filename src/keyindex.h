// KEYINDEX: positions of the records of a table found by a key, in an
// open-addressed hash table. The table's owner computes each record's hash
// and says whether a record matches; the index keeps only positions.
#pragma once

#include "os2def.h"

typedef struct _KEYINDEX {
  ULONG cSlots;    // a power of two; 0 before the first add
  ULONG cUsed;     // slots holding a position
  PULONG aulPos;   // position + 1 per slot, 0 when the slot is free
  PULONG aulHash;  // the hash of the record a slot names
} KEYINDEX;

// Compares the record at a position with the key being looked for.
typedef BOOL (*PFNKEYMATCH)(ULONG pos, const void *pKey);

ULONG KeyHash(PCSZ psz);
// The position of a matching record, or -1.
LONG IndexFind(const KEYINDEX *pix, ULONG ulHash, PFNKEYMATCH pfnMatch, const void *pKey);
// FALSE when there was no memory for it: the index is then incomplete.
BOOL IndexAdd(KEYINDEX *pix, ULONG ulHash, ULONG pos);
// The record at pos left its table and every later record moved one down.
void IndexDel(KEYINDEX *pix, ULONG ulHash, ULONG pos);
void IndexKill(KEYINDEX *pix);

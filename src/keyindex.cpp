// KEYINDEX: linear probing over a power-of-two table kept at most half
// full; a removal shifts the following slots of its run back, so that no
// tombstone is left.
#include "keyindex.h"

#include <cstdlib>
#include <cstring>

// The low bits of a hash give its home slot, and probing steps on from there, wrapping at the end,
// until it meets a free slot. Keeping each hash beside its position lets growth and removal work
// without the records or their keys. The slots left free are what ends a probe.
ULONG KeyHash(PCSZ psz) {
  ULONG h = 2166136261u;  // FNV-1a
  for (; *psz; psz++) h = (h ^ static_cast<UCHAR>(*psz)) * 16777619u;
  return h;
}

LONG IndexFind(const KEYINDEX *pix, ULONG ulHash, PFNKEYMATCH pfnMatch, const void *pKey) {
  if (!pix->cSlots) return -1;
  ULONG mask = pix->cSlots - 1;
  for (ULONG s = ulHash & mask; pix->aulPos[s]; s = (s + 1) & mask)
    if (pix->aulHash[s] == ulHash && pfnMatch(pix->aulPos[s] - 1, pKey)) return static_cast<LONG>(pix->aulPos[s] - 1);
  return -1;
}

static void Place(PULONG aulPos, PULONG aulHash, ULONG cSlots, ULONG ulHash, ULONG ulPos1) {
  ULONG mask = cSlots - 1, s = ulHash & mask;
  while (aulPos[s]) s = (s + 1) & mask;
  aulPos[s] = ulPos1;
  aulHash[s] = ulHash;
}

BOOL IndexAdd(KEYINDEX *pix, ULONG ulHash, ULONG pos) {
  // With 64 slots the 32nd add still fits (2 * 32 = 64); the 33rd doubles the table to 128.
  if (2 * (pix->cUsed + 1) > pix->cSlots) {
    ULONG cNew = pix->cSlots ? 2 * pix->cSlots : 64;
    PULONG aulPos = static_cast<PULONG>(calloc(cNew, sizeof(ULONG)));
    PULONG aulHash = static_cast<PULONG>(calloc(cNew, sizeof(ULONG)));
    // The index is still untouched here, so a failure leaves the old table usable.
    if (!aulPos || !aulHash) {
      free(aulPos);
      free(aulHash);
      return FALSE;
    }
    for (ULONG s = 0; s < pix->cSlots; s++)
      if (pix->aulPos[s]) Place(aulPos, aulHash, cNew, pix->aulHash[s], pix->aulPos[s]);
    free(pix->aulPos);
    free(pix->aulHash);
    pix->aulPos = aulPos;
    pix->aulHash = aulHash;
    pix->cSlots = cNew;
  }
  Place(pix->aulPos, pix->aulHash, pix->cSlots, ulHash, pos + 1);
  pix->cUsed++;
  return TRUE;
}

void IndexDel(KEYINDEX *pix, ULONG ulHash, ULONG pos) {
  if (!pix->cSlots) return;
  ULONG mask = pix->cSlots - 1, s = ulHash & mask;
  while (pix->aulPos[s] && pix->aulPos[s] != pos + 1) s = (s + 1) & mask;
  if (pix->aulPos[s]) {
    pix->aulPos[s] = 0;
    pix->cUsed--;
    // Every later slot of the run whose home lies cyclically outside
    // (s, t] moves into the hole.
    for (ULONG t = (s + 1) & mask; pix->aulPos[t]; t = (t + 1) & mask) {
      ULONG home = pix->aulHash[t] & mask;
      // With 64 slots, the hole at 62 and t = 1, homes 63 and 0 stay, while home 60 moves, since
      // its probe would stop at the hole.
      BOOL bStays = s <= t ? (s < home && home <= t) : (s < home || home <= t);
      if (bStays) continue;
      pix->aulPos[s] = pix->aulPos[t];
      pix->aulHash[s] = pix->aulHash[t];
      pix->aulPos[t] = 0;
      s = t;
    }
  }
  // This must follow the search above: lowered first, the next record would also carry pos + 1,
  // and its slot could be cleared instead.
  for (ULONG k = 0; k < pix->cSlots; k++)
    if (pix->aulPos[k] > pos + 1) pix->aulPos[k]--;
}

void IndexKill(KEYINDEX *pix) {
  free(pix->aulPos);
  free(pix->aulHash);
  memset(pix, 0, sizeof *pix);
}

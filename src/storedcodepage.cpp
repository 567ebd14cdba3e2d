// The code page of a stored link: a link stored in another code page than
// the process's is converted to it when every name converts and fits its
// field; one that does not is kept as it is stored, and its cells show
// stand-ins for its names.
#include <cstddef>
#include <cstring>

#include "zarvel.h"

typedef struct _NAMEFIELD {
  size_t off;
  size_t cb;
} NAMEFIELD;

static const NAMEFIELD aNameFields[] = {
    {offsetof(INI_ITEM, szTVFSDir), sizeof(INI_ITEM::szTVFSDir)},
    {offsetof(INI_ITEM, szLinkDir), sizeof(INI_ITEM::szLinkDir)},
    {offsetof(INI_ITEM, szMediaName), sizeof(INI_ITEM::szMediaName)},
    {offsetof(INI_ITEM, szParam), sizeof(INI_ITEM::szParam)},
};

static PCHAR NameField(INI_ITEM *item, const NAMEFIELD *f) { return reinterpret_cast<PCHAR>(item) + f->off; }

ULONG ProcessCp(void) {
  // The process's code page comes first; that the list goes on is no error here.
  ULONG aulCp[1] = {850}, cb = 0;
  DosQueryCp(sizeof aulCp, aulCp, &cb);
  return aulCp[0];
}

// The link is sound (StoredLinkIsSound): each name ends inside its field.
BOOL ConvertStoredLink(STORED_LINK *link) {
  ULONG ulCp = ProcessCp();
  if (link->ulCodepage == ulCp) return TRUE;
  INI_ITEM item = link->item;
  for (const NAMEFIELD &f : aNameFields) {
    PCHAR pchField = NameField(&item, &f);
    CHAR szName[sizeof item.szTVFSDir];
    if (DosConvertText(link->ulCodepage, pchField, ulCp, 0, szName, f.cb) != NO_ERROR) return FALSE;
    strncpy(pchField, szName, f.cb);
  }
  link->item = item;
  link->ulCodepage = ulCp;
  return TRUE;
}

// A character that the process's code page lacks shows as '?', which no
// path may hold, so that a stand-in is never taken for a name. A name that
// would not fit its field shows each byte beyond ASCII as '?': as long as
// it is stored, so it fits, and it is never cut.
void StandInNames(const STORED_LINK *link, INI_ITEM *shown) {
  ULONG ulCp = ProcessCp();
  INI_ITEM stored = link->item;
  memset(shown, 0, sizeof *shown);
  for (const NAMEFIELD &f : aNameFields) {
    CHAR szStored[sizeof stored.szTVFSDir];
    CopyText(szStored, f.cb, NameField(&stored, &f));
    PCHAR pchShown = NameField(shown, &f);
    if (DosConvertText(link->ulCodepage, szStored, ulCp, '?', pchShown, f.cb) == NO_ERROR) continue;
    for (size_t i = 0; szStored[i]; i++)
      pchShown[i] = static_cast<UCHAR>(szStored[i]) < 0x80 ? szStored[i] : '?';
  }
}

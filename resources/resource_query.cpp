// PmQueryDialogTemplate, PmQueryString and PmQueryIcon: lookups by id in the
// generated resource tables.
#include <algorithm>

#include "resource_tables.h"

namespace {

// Binary-searches a table by id for the three queries below, which hand out pointers into the
// tables themselves, so callers must not free them.
template <typename Record>
const Record *FindById(std::span<const Record> table, ULONG id) {
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const Record &r, ULONG wanted) { return r.id < wanted; });
  // The search stops at the first id not below the wanted one: with ids 10 and 30, asking for 20
  // lands on 30, and this test makes it null.
  return it != table.end() && it->id == id ? &*it : nullptr;
}

}  // namespace

const PMDIALOGTEMPLATE *PmQueryDialogTemplate(ULONG id) {
  return FindById(zarvel::resources::dialogs, id);
}

PCSZ PmQueryString(ULONG id) {
  const auto *s = FindById(zarvel::resources::strings, id);
  return s ? s->pszText : nullptr;
}

const PMICONRESOURCE *PmQueryIcon(ULONG id) { return FindById(zarvel::resources::icons, id); }

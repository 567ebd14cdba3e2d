// The tables that zarvel_rc generates from the text resources and that the
// queries of pm/resource.h search: dialogs, strings and icons, each sorted
// by id with every id once.
#pragma once

#include <span>

#include "pm/resource.h"

namespace zarvel::resources {

struct StringResource {
  ULONG id;
  PCSZ pszText;  // code page 850
};

extern const std::span<const PMDIALOGTEMPLATE> dialogs;
extern const std::span<const StringResource> strings;
extern const std::span<const PMICONRESOURCE> icons;

}  // namespace zarvel::resources

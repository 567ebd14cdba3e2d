// Checks across all sources: every dialog, string and icon id is defined
// once. Sorts each table by id, the order the lookups rely on.
#pragma once

#include "model.h"

void CheckAndSort(ResourceSet &set);

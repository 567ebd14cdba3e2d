// Duplicate ids across the source files, and the id order of the tables.
#include "check.h"

#include <algorithm>
#include <string>

#include "rc_error.h"

namespace {

// Sorts each of the three tables by id in place and throws RcError at the first id found twice,
// since equal ids end up side by side.
template <typename Def>
void SortUnique(std::vector<Def> &defs, const char *what) {
  // Stable, so equal ids keep the order they were read in and the error lands on the later one,
  // naming the earlier.
  std::stable_sort(defs.begin(), defs.end(),
                   [](const Def &a, const Def &b) { return a.id < b.id; });
  for (size_t i = 1; i < defs.size(); i++) {
    if (defs[i].id != defs[i - 1].id) continue;
    const SourcePlace &first = defs[i - 1].place;
    throw RcError(defs[i].place.file, defs[i].place.line,
                  std::string(what) + " " + std::to_string(defs[i].id) + " is already defined at " +
                      first.file + ":" + std::to_string(first.line));
  }
}

}  // namespace

void CheckAndSort(ResourceSet &set) {
  SortUnique(set.dialogs, "dialog");
  SortUnique(set.strings, "string");
  SortUnique(set.icons, "icon");
}

// Shared pieces of the TVFS operations.
#include "tvcommon.h"

#include "dos/dospath.h"

namespace zarvel::tvfs {

int ParseTarget(const std::string &text, char &letter, std::vector<std::string> &parts) {
  if (text.size() < 2 || text[1] != ':') return ERROR_INVALID_DRIVE;
  dos::DosPath path;
  APIRET rc = dos::ParseDosPath(text, path);
  if (rc) return static_cast<int>(rc);
  // `letter` and `parts` are written only past this check, so a refused target leaves the caller's
  // values alone.
  if (path.drive < 'C' || path.drive > 'Z') return ERROR_INVALID_DRIVE;
  letter = path.drive;
  parts = std::move(path.parts);
  return 0;
}

std::string NormalSource(char drive, const std::vector<std::string> &parts) {
  std::string out(1, drive);
  // The backslash after the colon is part of the root, so no components give "E:\" and separators
  // are needed only between components.
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

bool CarryOut(DriveStore &store, Directory &d, int dirFd, const UnionPlan &plan) {
  // Permissions about to be cleared are kept on disk first, so that no run
  // cut short leaves a directory without them.
  bool noted = NoteWritesOff(dirFd, d);
  if (plan.remove.empty() && plan.create.empty()) {
    d.madeLinks = plan.keep;
    if (noted && !store.Save(Durability::Synced)) return false;
    KeepWritesOff(dirFd, d);
    return store.Save(Durability::Written);
  }
  RecordIntent(d, plan);
  if (!store.Save(plan.create.empty() && !noted ? Durability::Written : Durability::Synced)) return false;
  ApplyPlan(dirFd, d, plan);
  return store.Save(Durability::Written);
}

bool Rebuild(DriveStore &store, const TvfsDir &dir) {
  Directory &d = store.state.dirs[dir.rel];
  return CarryOut(store, d, dir.fd.get(), PlanUnion(dir.fd.get(), d));
}

}  // namespace zarvel::tvfs

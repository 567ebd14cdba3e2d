// Shared pieces of the TVFS operations.
#include "tvcommon.h"

#include "dos/dospath.h"
#include "tvunion.h"

namespace zarvel::tvfs {

int ParseTarget(const std::string &text, char &letter, std::vector<std::string> &parts) {
  if (text.size() < 2 || text[1] != ':') return ERROR_INVALID_DRIVE;
  dos::DosPath path;
  APIRET rc = dos::ParseDosPath(text, path);
  if (rc) return static_cast<int>(rc);
  if (path.drive < 'C' || path.drive > 'Z') return ERROR_INVALID_DRIVE;
  letter = path.drive;
  parts = std::move(path.parts);
  return 0;
}

std::string NormalSource(char drive, const std::vector<std::string> &parts) {
  std::string out(1, drive);
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

bool Rebuild(const std::filesystem::path &stateFile, DriveState &state, const TvfsDir &dir) {
  Directory &d = state.dirs[dir.rel];
  UnionPlan plan = PlanUnion(dir.fd.get(), d);
  if (plan.remove.empty() && plan.create.empty()) {
    d.madeLinks = plan.keep;
    return SaveState(stateFile, state);
  }
  RecordIntent(d, plan);
  if (!SaveState(stateFile, state)) return false;
  ApplyPlan(dir.fd.get(), d, plan);
  return SaveState(stateFile, state);
}

}  // namespace zarvel::tvfs

// Bringing back a drive whose daemon died.
#include "tvrevive.h"

#include "dos/tvfsdrive.h"
#include "fuse_control.h"
#include "tvstore.h"
#include "tvunion.h"

namespace zarvel::tvfs {

namespace {

// Whether the drive's daemon is gone: its socket is there with nothing
// listening, or it is not there although the drive's state says the
// drive is a union.
bool DaemonGone(char letter) {
  if (UnionSocketPresent(letter)) return UnionDaemonDead(letter);
  DriveStore store;
  return store.Open(letter) && store.state.unionMounted;
}

}  // namespace

APIRET ReviveDrive(char letter) {
  if (!DaemonGone(letter)) return NO_ERROR;
  if (RestartUnion(letter)) return NO_ERROR;

  // Back to links: nothing of the union is left, and every directory with
  // links gets its symbolic links, recorded before they are made.
  if (!StopUnion(letter, true)) return ERROR_ACCESS_DENIED;
  DriveStore store;
  if (!store.Open(letter) || !store.LoadAll()) return ERROR_ACCESS_DENIED;
  DriveState &state = store.state;
  state.unionMounted = false;
  std::map<std::string, UnionPlan> plans;
  for (auto &[rel, d] : state.dirs) {
    if (d.links.empty()) continue;
    TvfsDir dir;
    if (OpenTvfsDirByKey(letter, rel, dir) != NO_ERROR) continue;
    UnionPlan &plan = plans[rel] = PlanUnion(dir.fd.get(), d);
    RecordIntent(d, plan);
    NoteWritesOff(dir.fd.get(), d);
  }
  if (!store.Save(Durability::Synced)) return ERROR_ACCESS_DENIED;
  for (auto &[rel, plan] : plans) {
    TvfsDir dir;
    if (OpenTvfsDirByKey(letter, rel, dir) == NO_ERROR) ApplyPlan(dir.fd.get(), state.dirs[rel], plan);
  }
  ForgetRestarts(letter);
  return store.Save(Durability::Written) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

}  // namespace zarvel::tvfs

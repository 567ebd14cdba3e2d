// Removing one link, or every link, of a TVFS directory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "dos/codepage.h"
#include "dos/dospath.h"
#include "tvrevive.h"
#include "tvcommon.h"
#include "tvfs.h"
#include "dos/tvfsdrive.h"
#include "fuse_control.h"
#include "tvlock.h"

namespace zarvel::tvfs {

// Takes one link, or without `source` all of them, out of a directory's record, then has Rebuild
// work from what is left. Target and source are parsed before the lock is taken; the drive's state
// is opened, changed and saved under it. Without `source`, a directory that cannot be opened or
// has no record counts as success, since it has no link to lose.
int UnlinkDirectory(const std::string &target, const std::optional<std::string> &source,
                    std::optional<unsigned> position, bool removeDir) {
  char letter = 0;
  std::vector<std::string> parts;
  if (int rc = ParseTarget(target, letter, parts)) return rc;
  if (!dos::TvfsIsMounted(letter)) return ERROR_INVALID_DRIVE;

  std::string normal;
  if (source) {
    if (source->empty()) return ERROR_INVALID_PARAMETER;
    dos::DosPath path;
    if (dos::ParseDosPath(*source, path)) return ERROR_FILE_NOT_FOUND;
    normal = NormalSource(path.drive, path.parts);
  }

  StateLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  // Asked again under the lock: the drive may have been unmounted while this call waited for it.
  if (!dos::TvfsIsMounted(letter)) return ERROR_INVALID_DRIVE;
  if (ReviveDrive(letter) != NO_ERROR) return ERROR_ACCESS_DENIED;
  DriveStore store;
  if (!store.Open(letter)) return ERROR_ACCESS_DENIED;
  DriveState &state = store.state;

  TvfsDir dir;
  if (OpenTvfsDir(letter, parts, {}, dir) != NO_ERROR) return source ? ERROR_FILE_NOT_FOUND : 0;
  if (!store.LoadDir(dir.rel)) return ERROR_ACCESS_DENIED;
  if (!state.dirs.count(dir.rel)) return source ? ERROR_FILE_NOT_FOUND : 0;

  Directory &d = state.dirs[dir.rel];
  if (source) {
    // Without a position the first link with this source goes, and only that one, even when others
    // share it.
    auto it = std::find_if(d.links.begin(), d.links.end(), [&](const Link &l) {
      return (!position || l.position == *position) && !l.sourceForeign && dos::NamesEqualNoCase(l.source, normal);
    });
    if (it == d.links.end()) return ERROR_FILE_NOT_FOUND;
    d.links.erase(it);
  } else {
    d.links.clear();
  }
  if (!Rebuild(store, dir)) return ERROR_ACCESS_DENIED;

  Directory &after = state.dirs[dir.rel];
  if (removeDir && after.made && after.links.empty() && after.madeLinks.empty() && dir.parent) {
    dir.fd = UniqueFd();
    int parent = dir.parent.get();
    // AT_REMOVEDIR fails on a directory that still holds something; its record then stays, still
    // marked as made.
    if (WithWriteAccess(parent, [&] { return unlinkat(parent, dir.name.c_str(), AT_REMOVEDIR) == 0; }))
      state.dirs.erase(dir.rel);
  } else if (after.Empty()) {
    state.dirs.erase(dir.rel);
  }
  return store.Save(Durability::Written) && TellUnion(letter, &store.Asked()) ? 0 : ERROR_ACCESS_DENIED;
}

}  // namespace zarvel::tvfs

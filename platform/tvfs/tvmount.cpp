// Mounting and unmounting TVFS drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "dos/drivemap.h"
#include "dos/homefiles.h"
#include "tvcommon.h"
#include "tvfs.h"
#include "dos/tvfsdrive.h"
#include "fuse_control.h"
#include "tvlock.h"

namespace zarvel::tvfs {

namespace {

uint32_t NewSerial() {
  std::random_device rd;
  uint64_t mix = (uint64_t(rd()) << 32) ^ rd() ^
                 uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  uint32_t serial = static_cast<uint32_t>(mix ^ (mix >> 32));
  return serial ? serial : 1;
}

size_t Depth(const std::string &rel) {
  return rel.empty() ? 0 : 1 + std::count(rel.begin(), rel.end(), '/');
}

}  // namespace

char DriveLetterArg(std::string_view word) {
  return dos::DriveLetterWord(word, 'C');
}

int Mount(char letter) {
  if (letter < 'C' || letter > 'Z') return ERROR_INVALID_DRIVE;
  StateLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  if (dos::TvfsIsMounted(letter)) return ERROR_ALREADY_ASSIGNED;
  if (dos::CurrentDriveMap()->Find(letter)) return ERROR_INVALID_DRIVE;

  DriveState state;
  std::filesystem::path root = dos::TvfsRoot(letter);
  struct stat st {};
  if (lstat(root.c_str(), &st) == 0) {
    // What an earlier mount left (plain directories) is used again.
    if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  } else {
    if (mkdir(root.c_str(), 0777) != 0) return ERROR_ACCESS_DENIED;
    state.rootMade = true;
  }
  state.serial = NewSerial();
  std::filesystem::path stateFile = dos::TvfsStateFile(letter);
  if (!DriveStore::Create(stateFile, state)) return ERROR_ACCESS_DENIED;

  // A socket left by a daemon that was killed would send the tools to it.
  if (UnionSocketPresent(letter)) unlink(UnionSocketPath(letter).c_str());
  ForgetRestarts(letter);
  UnionMode mode = UnionModeFromEnv();
  if (mode == UnionMode::Links) return 0;
  std::string why;
  if (StartUnion(letter, &why)) {
    state.unionMounted = true;
    if (DriveStore::Create(stateFile, state)) {
      // The daemon saw the state file change after it read it: told, it
      // does not read the whole state again a moment later on its own (in
      // the middle of whatever the drive is used for first).
      TellUnion(letter);
      return 0;
    }
    StopUnion(letter, true);
    why = "its state cannot be written";
  }
  if (mode == UnionMode::Auto) {
    // The drive shows its links as symbolic links; the user is told why,
    // and so is whoever reads its state later.
    std::fprintf(stderr, "tvmount: %c: shows its links as symbolic links, not as a union: %s\n", letter,
                 why.c_str());
    state.linksWhy = why;
    DriveStore::Create(stateFile, state);
    return 0;
  }
  std::fprintf(stderr, "tvmount: %c: cannot be mounted as a union: %s\n", letter, why.c_str());
  DriveStore::Remove(stateFile);
  if (state.rootMade) rmdir(root.c_str());
  return ERROR_ACCESS_DENIED;
}

int Unmount(char letter, bool force) {
  if (letter < 'C' || letter > 'Z') return ERROR_INVALID_DRIVE;
  StateLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  std::filesystem::path stateFile = dos::TvfsStateFile(letter);
  // The union goes first: below it are only the directories the tools made
  // and the user's own entries, which the rest takes care of as for links.
  bool wasUnion = UnionSocketPresent(letter);
  if (wasUnion && !StopUnion(letter, force)) return ERROR_ACCESS_DENIED;
  if (!dos::TvfsIsMounted(letter)) {
    // An unmount cut short after its root went, before its state did:
    // nothing of the drive is left but the state, and that goes now.
    struct stat st {};
    if (lstat(dos::TvfsRoot(letter).c_str(), &st) != 0 && errno == ENOENT &&
        lstat(stateFile.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return DriveStore::Remove(stateFile) ? 0 : ERROR_ACCESS_DENIED;
    return ERROR_INVALID_DRIVE;
  }
  DriveStore store;
  // Without its state nothing on the drive can be told from the user's own
  // entries: keep everything, as link and unlink do.
  if (!store.Open(stateFile) || !store.LoadAll()) return ERROR_ACCESS_DENIED;
  DriveState &state = store.state;
  if (state.unionMounted && !wasUnion && !StopUnion(letter, true)) return ERROR_ACCESS_DENIED;
  state.unionMounted = false;

  // Deepest directories first, so that a made directory is empty when its
  // turn comes.
  std::vector<std::string> keys;
  for (const auto &[rel, dir] : state.dirs) keys.push_back(rel);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string &a, const std::string &b) { return Depth(a) > Depth(b); });
  bool left = false;
  for (const std::string &rel : keys) {
    Directory &d = state.dirs[rel];
    d.links.clear();
    TvfsDir dir;
    APIRET rc = OpenTvfsDirByKey(letter, rel, dir);
    if (rc == NO_ERROR) {
      UnionPlan plan = PlanUnion(dir.fd.get(), d);
      ApplyPlan(dir.fd.get(), d, plan);  // leaves the made links that did not go
      if (d.made && dir.parent && d.madeLinks.empty()) {
        dir.fd = UniqueFd();
        int parent = dir.parent.get();
        if (WithWriteAccess(parent, [&] { return unlinkat(parent, dir.name.c_str(), AT_REMOVEDIR) == 0; }) ||
            errno == ENOENT)
          d.made = false;
      }
    } else if (rc == ERROR_PATH_NOT_FOUND) {
      // Gone, or never made by a run that stopped after recording it.
      d.made = false;
      d.madeLinks.clear();
    }
    if (d.made || !d.madeLinks.empty()) left = true;
  }

  if (left) {
    // What the tools made and could not remove stays known: the drive stays
    // mounted, its state naming exactly what is left, for another try.
    std::erase_if(state.dirs, [](const auto &entry) { return entry.second.Empty(); });
    store.Save(Durability::Written);
    return ERROR_ACCESS_DENIED;
  }
  // The root before the state: a run killed in between leaves a state
  // without a root, which the next tvumount ends and tvmount replaces,
  // never a root that no state says the tools made.
  // A root that holds entries of the user's stays, as a plain directory.
  if (state.rootMade) rmdir(dos::TvfsRoot(letter).c_str());
  ForgetRestarts(letter);
  return DriveStore::Remove(stateFile) ? 0 : ERROR_ACCESS_DENIED;
}

}  // namespace zarvel::tvfs

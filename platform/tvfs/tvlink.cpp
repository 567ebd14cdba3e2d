// Linking a source directory into a TVFS directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "dos/codepage.h"
#include "dos/dospath.h"
#include "dos/drives.h"
#include "tvrevive.h"
#include "tvcommon.h"
#include "tvfs.h"
#include "dos/tvfsdrive.h"
#include "fuse_control.h"
#include "tvlock.h"

namespace zarvel::tvfs {

namespace {

std::filesystem::path Real(const std::filesystem::path &p) {
  char *r = realpath(p.c_str(), nullptr);
  if (!r) return p.lexically_normal();
  std::filesystem::path out = r;
  std::free(r);
  return out;
}

bool Inside(const std::filesystem::path &inner, const std::filesystem::path &outer) {
  auto rel = inner.lexically_relative(outer);
  return !rel.empty() && *rel.begin() != "..";
}

bool InsideOrSame(const std::filesystem::path &inner, const std::filesystem::path &outer) {
  return inner == outer || Inside(inner, outer);
}

// The host path a target names, as the tools will reach it: each existing
// component found as OS/2 finds it (without regard to case), the rest
// appended as given; resolved as far as it exists.
std::filesystem::path TargetHost(char letter, const std::vector<std::string> &parts) {
  std::filesystem::path path = dos::TvfsRoot(letter);
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t k = 0;
  for (; k < parts.size() && fd; ++k) {
    std::optional<std::string> host = dos::FindHostNameAt(fd.get(), parts[k]);
    if (!host) break;
    fd.reset(openat(fd.get(), host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    path /= *host;
  }
  fd.reset();
  path = Real(path);
  for (; k < parts.size(); ++k) path /= dos::TextToUtf8(parts[k]);
  return path;
}

// Finds the source directory on the host, resolved. Results: 0, 3 (not
// there), 5 (it holds the TVFS directory), 123, 206; `onTvfs` tells whether
// it lies on a TVFS drive.
int ResolveSource(const std::string &text, std::string &normal, std::filesystem::path &host,
                  std::filesystem::path &real, bool &onTvfs, uint64_t &device) {
  dos::DosPath path;
  APIRET rc = dos::ParseDosPath(text, path);
  if (rc == ERROR_INVALID_NAME || rc == ERROR_FILENAME_EXCED_RANGE) return static_cast<int>(rc);
  if (rc) return ERROR_PATH_NOT_FOUND;
  dos::DriveView drive;
  if (dos::DriveRoot(path.drive, drive)) return ERROR_PATH_NOT_FOUND;
  host = drive.root;
  if (!path.parts.empty()) {
    dos::HostPath hp;
    if (dos::WalkHostPath(drive.root, path.parts, true, hp) || !hp.exists)
      return ERROR_PATH_NOT_FOUND;
    host = hp.path;
  }
  struct stat st {};
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  device = st.st_dev;
  normal = NormalSource(path.drive, path.parts);
  real = Real(host);
  std::filesystem::path tvfs = Real(dos::TvfsDir());
  // A source that holds the TVFS directory, however it is reached, would
  // link every TVFS drive into itself.
  if (Inside(tvfs, real)) return ERROR_ACCESS_DENIED;
  // A source counts as TVFS when it is on a TVFS drive or anywhere below
  // the TVFS directory, however it is reached.
  onTvfs = drive.kind == dos::DriveKind::Tvfs || InsideOrSame(real, tvfs);
  return 0;
}

}  // namespace

int LinkDirectory(const LinkRequest &request) {
  char letter = 0;
  std::vector<std::string> parts;
  if (int rc = ParseTarget(request.target, letter, parts)) return rc;
  if (!dos::TvfsIsMounted(letter)) return ERROR_INVALID_DRIVE;
  // An empty source names nothing, never the root of C: by default.
  if (request.source.empty()) return ERROR_INVALID_PARAMETER;

  std::string source;
  std::filesystem::path sourceHost, sourceReal;
  bool onTvfs = false;
  uint64_t device = 0;
  if (int rc = ResolveSource(request.source, source, sourceHost, sourceReal, onTvfs, device)) return rc;
  bool allowTvfs = request.options.find('t') != std::string::npos;
  if (onTvfs && !allowTvfs) return ERROR_ACCESS_DENIED;

  StateLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  if (!dos::TvfsIsMounted(letter)) return ERROR_INVALID_DRIVE;
  if (ReviveDrive(letter) != NO_ERROR) return ERROR_ACCESS_DENIED;
  DriveStore store;
  if (!store.Open(letter)) return ERROR_ACCESS_DENIED;
  DriveState &state = store.state;

  // A source that holds the target would link the target into itself.
  if (onTvfs && InsideOrSame(TargetHost(letter, parts), sourceReal)) return ERROR_ACCESS_DENIED;

  auto addLink = [&](Directory &d) {
    auto same = std::find_if(d.links.begin(), d.links.end(), [&](const Link &l) {
      return l.position == request.position && !l.sourceForeign && dos::NamesEqualNoCase(l.source, source);
    });
    if (same == d.links.end()) {
      Link l;
      l.seq = state.nextSeq++;
      l.position = request.position;
      d.links.push_back(l);
      same = d.links.end() - 1;
    }
    same->options = request.options;
    same->source = source;
    same->sourceHost = sourceHost.string();
    // The device of a medium's directory: once the medium leaves, the
    // directory it was mounted on (left empty) is on another, and the link
    // brings nothing. Not of a TVFS drive: its union is mounted anew on
    // another device whenever its daemon starts, and it is no medium.
    same->device = onTvfs ? 0 : device;
  };

  // A directory still to be made is empty: its union is planned before it
  // exists, so that one synced batch records the directories, the link
  // and every symbolic link the run will make.
  std::optional<UnionPlan> plan;
  TvfsDir dir;
  APIRET rc = OpenTvfsDir(
      letter, parts,
      [&](const std::vector<std::string> &rels) -> APIRET {
        for (const std::string &rel : rels) {
          if (!store.LoadDir(rel)) return ERROR_ACCESS_DENIED;
          state.dirs[rel].made = true;
        }
        Directory &d = state.dirs[rels.back()];
        addLink(d);
        plan = PlanUnion(-1, d);
        RecordIntent(d, *plan);
        return store.Save(Durability::Synced) ? NO_ERROR : ERROR_ACCESS_DENIED;
      },
      dir);
  if (rc) return rc == ERROR_FILENAME_EXCED_RANGE ? static_cast<int>(rc) : ERROR_ACCESS_DENIED;

  if (!plan) {
    if (!store.LoadDir(dir.rel)) return ERROR_ACCESS_DENIED;
    addLink(state.dirs[dir.rel]);
    return Rebuild(store, dir) && TellUnion(letter, &store.Asked()) ? 0 : ERROR_ACCESS_DENIED;
  }
  ApplyPlan(dir.fd.get(), state.dirs[dir.rel], *plan);
  return store.Save(Durability::Written) && TellUnion(letter, &store.Asked()) ? 0 : ERROR_ACCESS_DENIED;
}

}  // namespace zarvel::tvfs

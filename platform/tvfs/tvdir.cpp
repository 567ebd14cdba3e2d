// Opening directories of a TVFS drive without following links.
#include "tvdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "dos/codepage.h"
#include "dos/dospath.h"
#include "dos/tvfsdrive.h"
#include "fuse_control.h"
#include "tvstate.h"
#include "tvunion.h"

namespace zarvel::tvfs {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

thread_local bool tRootServedByUnion = false;

APIRET OpenRoot(char letter, TvfsDir &out) {
  out = TvfsDir();
  out.fd = UniqueFd(OpenDriveRootFd(letter, tRootServedByUnion));
  return out.fd ? NO_ERROR : ERROR_PATH_NOT_FOUND;
}

// Steps from `dir` into its child `host`; false with rc set on failure.
APIRET Descend(TvfsDir &dir, const std::string &host) {
  int fd = openat(dir.fd.get(), host.c_str(), kDirFlags);
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  dir.parent = std::move(dir.fd);
  dir.fd = UniqueFd(fd);
  dir.name = host;
  dir.rel = Join(dir.rel, host);
  return NO_ERROR;
}

// Whether the union of drive `letter` shows `name` in its directory `rel`.
bool ShownByUnion(char letter, const std::string &rel, const std::string &name) {
  // The entries beneath are searched already: the daemon tells what the
  // links bring without the union listing the directory.
  if (int brings = UnionBrings(letter, rel, name); brings >= 0) return brings == 1;
  std::filesystem::path dir = dos::TvfsRoot(letter);
  if (!rel.empty()) dir /= rel;
  UniqueFd fd(open(dir.c_str(), kDirFlags));
  return fd && dos::FindHostNameAt(fd.get(), name).has_value();
}

}  // namespace

bool RootServedByUnion() { return tRootServedByUnion; }

APIRET OpenTvfsDir(char letter, const std::vector<std::string> &parts,
                   const BeforeCreate &beforeCreate, TvfsDir &out) {
  if (APIRET rc = OpenRoot(letter, out)) return rc;
  size_t k = 0;
  for (; k < parts.size(); ++k) {
    std::optional<std::string> host = dos::FindHostNameAt(out.fd.get(), parts[k]);
    if (!host) break;
    if (APIRET rc = Descend(out, *host)) return rc;
  }
  if (k == parts.size()) return NO_ERROR;
  if (!beforeCreate) return ERROR_PATH_NOT_FOUND;
  // Beneath a union, a name a link brings is missing; made here, the
  // directory would be made in place of a link, which nothing may be.
  if (tRootServedByUnion && ShownByUnion(letter, out.rel, parts[k])) return ERROR_ACCESS_DENIED;

  std::vector<std::string> hosts, rels;
  for (size_t i = k; i < parts.size(); ++i) {
    std::string host = dos::TextToUtf8(parts[i]);
    // A valid OS/2 name may need more bytes in UTF-8 than the host allows.
    if (host.size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
    rels.push_back(Join(rels.empty() ? out.rel : rels.back(), host));
    hosts.push_back(std::move(host));
  }
  // Announced first, so that a run killed right after a mkdir still leaves
  // only directories that the state knows.
  if (APIRET rc = beforeCreate(rels)) return rc;
  for (const std::string &host : hosts) {
    int parent = out.fd.get();
    if (!WithWriteAccess(parent, [&] { return mkdirat(parent, host.c_str(), 0777) == 0; }))
      return errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED;
    if (APIRET rc = Descend(out, host)) return rc;
  }
  return NO_ERROR;
}

APIRET OpenTvfsDirByKey(char letter, const std::string &rel, TvfsDir &out) {
  if (APIRET rc = OpenRoot(letter, out)) return rc;
  for (const std::string &part : KeyParts(rel)) {
    if (part.empty() || part == "." || part == "..") return ERROR_PATH_NOT_FOUND;
    if (APIRET rc = Descend(out, part)) return rc;
  }
  return NO_ERROR;
}

}  // namespace zarvel::tvfs

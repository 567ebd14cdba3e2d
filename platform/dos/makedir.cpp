// DosCreateDir and DosDeleteDir through the drive map. On a TVFS drive
// neither passes through a symbolic link: what a link brings in belongs to
// its source and is never changed from here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos.h"
#include "dospath.h"
#include "drives.h"

using namespace zarvel::dos;

namespace {

// Parses the path and walks it down to its last component.
APIRET Locate(PCSZ pszDir, bool &isRoot, HostPath &hp) {
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  DosPath path;
  if (APIRET rc = ParseDosPath(pszDir, path)) return rc;
  DriveView drive;
  if (APIRET rc = DriveRoot(path.drive, drive)) return rc;
  isRoot = path.parts.empty();
  if (isRoot) return NO_ERROR;
  if (drive.readOnly) return ERROR_ACCESS_DENIED;
  return WalkHostPath(drive.root, path.parts, drive.kind != DriveKind::Tvfs, hp);
}

}  // namespace

APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 /*peaop2*/) {
  bool isRoot = false;
  HostPath hp;
  if (APIRET rc = Locate(pszDirName, isRoot, hp)) return rc;
  if (isRoot || hp.exists) return ERROR_ACCESS_DENIED;
  if (mkdir(hp.path.c_str(), 0777) != 0) return ErrorFromErrno(errno);
  return NO_ERROR;
}

APIRET DosDeleteDir(PCSZ pszDir) {
  bool isRoot = false;
  HostPath hp;
  if (APIRET rc = Locate(pszDir, isRoot, hp)) return rc;
  if (isRoot) return ERROR_CURRENT_DIRECTORY;
  if (!hp.exists) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (lstat(hp.path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;  // a file or a link
  if (rmdir(hp.path.c_str()) != 0) return ErrorFromErrno(errno);
  return NO_ERROR;
}

// DosOpen and DosClose for files of the system directory. Deny-modes are
// kept with flock() on the open file, so they hold between processes: an
// exclusive lock for OPEN_SHARE_DENYREADWRITE, a shared one otherwise.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "codepage.h"
#include "os2_names.h"
#include "dos.h"
#include "dospath.h"
#include "handle_table.h"
#include "unique_fd.h"
#include "zarvel_home.h"

using namespace zarvel::dos;

namespace {

struct OpenFile {
  zarvel::UniqueFd fd;  // its close lets the deny-mode lock go
};

HandleTable<OpenFile> &Files() {
  static HandleTable<OpenFile> *files = new HandleTable<OpenFile>(HandleKind::File);
  return *files;
}

// A bare file name: no drive, no separator.
bool IsBareName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
         name != "." && name != "..";
}

}  // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG /*cbFile*/,
               ULONG /*ulAttribute*/, ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 /*peaop2*/) {
  if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
  const ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
  if ((fsOpenFlags & ~0xFFUL) != 0 || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
      (ifNew != 0 && ifNew != OPEN_ACTION_CREATE_IF_NEW) || fsOpenFlags == 0)
    return ERROR_INVALID_PARAMETER;
  const ULONG access = fsOpenMode & 0x07, share = fsOpenMode & 0x70;
  if (access > OPEN_ACCESS_READWRITE) return ERROR_INVALID_ACCESS;
  if (share < OPEN_SHARE_DENYREADWRITE) return ERROR_INVALID_PARAMETER;
  if ((fsOpenMode & ~0xFFUL) != 0 || (fsOpenMode & 0x08) != 0) return ERROR_INVALID_PARAMETER;

  std::string_view name(pszFileName, strnlen(pszFileName, CCHMAXPATH));
  if (name.size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
  if (!IsBareName(name)) return ERROR_PATH_NOT_FOUND;
  if (!IsValidOs2Name(name)) return ERROR_INVALID_NAME;
  std::filesystem::path home = ZarvelHome();
  if (home.empty()) return ERROR_PATH_NOT_FOUND;
  std::filesystem::path file = home / TextToUtf8(name);
  if (ifNew == OPEN_ACTION_CREATE_IF_NEW) {
    // The platform's own directory: made on the first start.
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
  }

  int mode = access == OPEN_ACCESS_READONLY    ? O_RDONLY
             : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                               : O_RDWR;
  mode |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  ULONG action = FILE_EXISTED;
  zarvel::UniqueFd fd;
  for (int attempt = 0; !fd && attempt < 8; ++attempt) {
    if (ifNew == OPEN_ACTION_CREATE_IF_NEW) {
      fd.reset(open(file.c_str(), mode | O_CREAT | O_EXCL, 0644));
      if (fd) {
        action = FILE_CREATED;
        break;
      }
      if (errno != EEXIST) return ErrorFromErrno(errno);
      if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    }
    fd.reset(open(file.c_str(), mode));
    if (!fd && errno == ENOENT && ifNew == OPEN_ACTION_CREATE_IF_NEW) continue;  // gone again
    if (!fd) return errno == ENOENT ? ERROR_OPEN_FAILED : ErrorFromErrno(errno);
  }
  if (!fd) return ERROR_OPEN_FAILED;

  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  // The share check comes before any change to the file: a refused opener
  // never truncates what another copy holds.
  int lock = share == OPEN_SHARE_DENYREADWRITE ? LOCK_EX : LOCK_SH;
  while (flock(fd.get(), lock | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED;
  }
  if (action == FILE_EXISTED && ifExists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    if (access == OPEN_ACCESS_READONLY || ftruncate(fd.get(), 0) != 0) return ERROR_ACCESS_DENIED;
    action = FILE_TRUNCATED;
  }
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  auto entry = std::make_shared<OpenFile>();
  entry->fd = std::move(fd);
  *phf = Files().Add(std::move(entry));
  *pulAction = action;
  return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
  return Files().Remove(hFile) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

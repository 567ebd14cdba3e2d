// The tools' lock file.
#include "tvlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dos/tvfsdrive.h"

namespace zarvel::tvfs {

StateLock::StateLock() {
  std::filesystem::path file = dos::TvfsLockFile();
  if (file.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // tvfs/ must be a directory of its own: through a symbolic link the
  // drives, their state and every removal would land wherever it points.
  UniqueFd dir(open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dir) return;
  fd_.reset(openat(dir.get(), file.filename().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  dir.reset();
  if (!fd_) return;
  while (flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      fd_.reset();
      return;
    }
  }
}

StateLock::~StateLock() = default;  // closing fd_ releases the lock

}  // namespace zarvel::tvfs

// Reading a profile file whole, and replacing it by write, sync and rename.
#include "profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace zarvel::prf {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(size_t(n));
  }
  return true;
}

std::filesystem::path TempNameBeside(const std::filesystem::path &target) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

}  // namespace

FileRead ReadWholeFile(const std::filesystem::path &path, Bytes &out) {
  out.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      uint64_t(st.st_size) > kMaxFileSize) {
    return FileRead::Failed;
  }
  out.resize(size_t(st.st_size));
  size_t have = 0;
  for (;;) {
    // One byte of room beyond the expected size tells a file that grew.
    if (have == out.size()) {
      if (out.size() > kMaxFileSize) return FileRead::Failed;
      out.resize(out.size() + 4096);
    }
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileRead::Failed;
    if (n == 0) break;
    have += size_t(n);
  }
  if (have > kMaxFileSize) return FileRead::Failed;
  out.resize(have);
  return FileRead::Ok;
}

bool WriteFileAtomically(const std::filesystem::path &target, std::span<const uint8_t> bytes) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::filesystem::path temp;
  int rawFd = -1;
  for (int attempt = 0; attempt < 16 && rawFd < 0; attempt++) {
    temp = TempNameBeside(target);
    rawFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (rawFd < 0 && errno != EEXIST) return false;
  }
  if (rawFd < 0) return false;
  Fd fd(rawFd);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd.get(), old.st_mode & 07777);
    // A privileged writer gives the new file to the old one's owner; any
    // other writer cannot, and owns it.
    [[maybe_unused]] int given = ::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  bool ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is done; syncing the directory makes it durable. Some file
  // systems refuse fsync on directories, which changes nothing here.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

}  // namespace zarvel::prf

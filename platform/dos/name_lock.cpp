// Claims and probes system-wide semaphore names through flock() on lock
// files. The holder removes its file before it lets the lock go, so a
// process that locked a file must check that the file still carries the
// name before it trusts the lock.
#include "name_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fnv1a.h"
#include "runtime_dir.h"

namespace zarvel::dos {

namespace {

// A prober holds a shared lock for a moment only; a creator that finds the
// file locked asks again a few times before it reports the name as taken.
constexpr int kBusyRetries = 3;
constexpr int kMaxRounds = 100;
constexpr size_t kMaxEncoded = 180;

bool SafeChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// True when fd is the file that currently carries fileName in dirFd.
bool StillNamed(int dirFd, int fd, const std::string &fileName) {
  struct stat opened{}, named{};
  if (fstat(fd, &opened) != 0) return false;
  if (fstatat(dirFd, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int FlockNoWait(int fd, int operation) {
  int rc;
  do rc = flock(fd, operation | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::string LockFileName(const std::string &canonicalName) {
  std::string encoded;
  for (unsigned char c : canonicalName) {
    if (SafeChar(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  if (encoded.size() > kMaxEncoded) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(canonicalName)));
    encoded.resize(kMaxEncoded);
    encoded += hash;
  }
  return "mutex." + encoded + ".lock";
}

NameLock::NameLock(UniqueFd dirFd, UniqueFd fd, std::string fileName)
    : dirFd_(std::move(dirFd)), fd_(std::move(fd)), fileName_(std::move(fileName)) {}

NameLock::~NameLock() {
  // The file goes while the lock is held; closing it then lets the lock go.
  unlinkat(dirFd_.get(), fileName_.c_str(), 0);
  fd_.reset();
  dirFd_.reset();
}

APIRET NameLock::Claim(const std::string &canonicalName, std::unique_ptr<NameLock> &held) {
  UniqueFd dirFd;
  if (APIRET rc = OpenRuntimeDir(dirFd); rc != NO_ERROR) return rc;
  const std::string fileName = LockFileName(canonicalName);
  int busy = 0;
  for (int round = 0; round < kMaxRounds; round++) {
    UniqueFd fd(openat(dirFd.get(), fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EINTR) continue;
      return ERROR_ACCESS_DENIED;
    }
    if (FlockNoWait(fd.get(), LOCK_EX) != 0) {
      const int error = errno;
      fd.reset();
      if (error != EWOULDBLOCK) return ERROR_ACCESS_DENIED;
      if (++busy > kBusyRetries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (StillNamed(dirFd.get(), fd.get(), fileName)) {
      held.reset(new NameLock(std::move(dirFd), std::move(fd), fileName));
      return NO_ERROR;
    }
    // The file was given up while we opened it: take the new one.
  }
  return ERROR_DUPLICATE_NAME;
}

APIRET NameLock::Probe(const std::string &canonicalName) {
  UniqueFd dirFd;
  if (APIRET rc = OpenRuntimeDir(dirFd); rc != NO_ERROR) return rc;
  const std::string fileName = LockFileName(canonicalName);
  APIRET result = ERROR_SEM_NOT_FOUND;
  for (int round = 0; round < kMaxRounds; round++) {
    UniqueFd fd(openat(dirFd.get(), fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno == EINTR) continue;
      break;  // no file: nobody holds the name
    }
    if (FlockNoWait(fd.get(), LOCK_SH) != 0) {
      if (errno == EWOULDBLOCK) result = NO_ERROR;
      break;
    }
    if (StillNamed(dirFd.get(), fd.get(), fileName)) break;  // unlocked and current: nobody holds the name
  }
  return result;
}

}  // namespace zarvel::dos

// HomeGeneration: one inotify descriptor on ZARVEL_HOME and its slots/,
// media/ and tvfs/ directories, drained without blocking at every call.
#include "homewatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "unique_fd.h"
#include "zarvel_home.h"

namespace zarvel::dos {

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr const char *kSubdirs[] = {"slots", "media", "tvfs"};

class HomeWatch {
 public:
  uint64_t Generation() {
    std::filesystem::path home = ZarvelHome();
    if (home.empty()) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    if (!fd_ || home != home_) {
      Reset(home);
      return fd_ ? generation_ : 0;
    }
    if (Drain()) generation_++;
    if (rewatch_) AddWatches();
    return generation_;
  }

 private:
  void Reset(const std::filesystem::path &home) {
    fd_.reset();
    home_ = home;
    generation_++;
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd_) AddWatches();
  }

  // Watches on directories that do not exist yet are added when the home
  // reports their creation.
  void AddWatches() {
    rewatch_ = false;
    if (inotify_add_watch(fd_.get(), home_.c_str(), kMask) < 0) {
      fd_.reset();
      return;
    }
    for (const char *sub : kSubdirs) inotify_add_watch(fd_.get(), (home_ / sub).c_str(), kMask);
  }

  // True when at least one event was queued.
  bool Drain() {
    alignas(inotify_event) char buf[4096];
    bool any = false;
    for (;;) {
      ssize_t n = read(fd_.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) any = true; // cannot tell: count it as a change
        break;
      }
      if (n == 0) break;
      any = true;
      for (ssize_t off = 0; off < n;) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
        if (ev->mask & (IN_CREATE | IN_MOVED_TO | IN_IGNORED | IN_Q_OVERFLOW)) rewatch_ = true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return any;
  }

  std::mutex mu_;
  UniqueFd fd_;
  std::filesystem::path home_;
  uint64_t generation_ = 0;
  bool rewatch_ = false;
};

}  // namespace

uint64_t HomeGeneration() {
  static HomeWatch *watch = new HomeWatch; // lives until the process ends
  return watch->Generation();
}

}  // namespace zarvel::dos

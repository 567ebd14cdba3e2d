// The media watch's thread waits (poll) on the mount table, udev's block
// events, and inotify on ZARVEL_HOME, slots/ and media/. An event opens a
// short window that further events extend (but never beyond kLongest from
// the first); when the window closes the drives are looked at once, and
// only a change of what a mapped drive shows fires the timers and the
// listeners.
#include "mediawatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "drivesnapshot.h"
#include "mount_settle.h"
#include "timer_service.h"
#include "udevwatch.h"
#include "unique_fd.h"
#include "zarvel_home.h"

namespace zarvel::dos {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A burst settles after kQuiet without events, or kLongest after its first.
constexpr Clock::duration kQuiet = 100ms;
constexpr Clock::duration kLongest = 300ms;

constexpr uint32_t kInotifyMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

class WatchThread {
 public:
  using Fire = std::function<void(DriveMask)>;

  // Everything is opened, and the first snapshot taken, before the
  // constructor returns: a change made after it is always seen.
  explicit WatchThread(Fire fire) : fire_(std::move(fire)) {
    SetMountSettleWatched(true);
    stopFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    mountFd_.reset(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (mountFd_) {
      // The first poll reports the table as changed; that one is not news.
      pollfd p{mountFd_.get(), POLLPRI, 0};
      poll(&p, 1, 0);
    }
    home_ = ZarvelHome();
    inotifyFd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotifyFd_ && !home_.empty()) {
      homeWd_ = inotify_add_watch(inotifyFd_.get(), home_.c_str(), kInotifyMask);
      AddSubdirWatches();
    }
    base_ = TakeDriveSnapshot();
    thread_ = std::thread(&WatchThread::Run, this);
  }

  ~WatchThread() {
    uint64_t one = 1;
    if (!stopFd_ || write(stopFd_.get(), &one, sizeof one) != sizeof one) stop_ = true;
    thread_.join();
    stopFd_.reset();
    mountFd_.reset();
    inotifyFd_.reset();
    SetMountSettleWatched(false);
  }

  WatchThread(const WatchThread &) = delete;
  WatchThread &operator=(const WatchThread &) = delete;

 private:
  void AddSubdirWatches() {
    if (slotsWd_ < 0) slotsWd_ = inotify_add_watch(inotifyFd_.get(), (home_ / "slots").c_str(), kInotifyMask);
    if (mediaWd_ < 0) mediaWd_ = inotify_add_watch(inotifyFd_.get(), (home_ / "media").c_str(), kInotifyMask);
  }

  void Run() {
    bool pending = false;
    Clock::time_point first, last;
    std::optional<Clock::time_point> lookedAtSettled;
    while (!stop_) {
      int timeout = -1;
      std::optional<Clock::time_point> wake;
      if (pending) wake = std::min(last + kQuiet, first + kLongest);
      // A drive that waits to show its new mount is looked at again once
      // it may: it then changes.
      std::optional<Clock::time_point> settles = NextMountSettles();
      if (settles == lookedAtSettled) settles.reset();  // a drive no longer mapped waits for nothing
      if (settles && (!wake || *settles < *wake)) wake = settles;
      if (wake) {
        Clock::duration left = *wake - Clock::now();
        timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      }
      // A descriptor of -1 is left out by poll; without the stop descriptor
      // the thread looks at stop_ at least every 50 ms.
      pollfd fds[4] = {{stopFd_.get(), POLLIN, 0}, {mountFd_.get(), POLLPRI, 0},
                       {inotifyFd_.get(), POLLIN, 0}, {udev_.Fd(), POLLIN, 0}};
      if (!stopFd_ && (timeout < 0 || timeout > 50)) timeout = 50;
      int n = poll(fds, 4, timeout);
      if (n < 0 && errno != EINTR) {
        // Should not happen; do not spin.
        std::this_thread::sleep_for(50ms);
        continue;
      }
      if (n > 0 && fds[0].revents) return;
      bool event = false;
      if (n > 0) {
        if (fds[1].revents & (POLLPRI | POLLERR)) event = true;
        if (fds[2].revents & POLLIN) event |= DrainInotify();
        if (fds[3].revents & POLLIN) event |= udev_.Receive();
        // A descriptor the kernel no longer serves is dropped (it is not
        // open: there is nothing to close).
        if (fds[1].revents & POLLNVAL) mountFd_.release();
        if (fds[2].revents & POLLNVAL) inotifyFd_.release();
      }
      Clock::time_point now = Clock::now();
      if (event) {
        if (!pending) first = now;
        pending = true;
        last = now;
      }
      if ((pending && now >= std::min(last + kQuiet, first + kLongest)) || (settles && now >= *settles)) {
        if (settles && now >= *settles) lookedAtSettled = settles;
        pending = false;
        Settle();
      }
    }
  }

  // True when an event concerns the drives: the drive map, the slots,
  // the media (a medium in no slot changes no snapshot, so no filter is
  // needed there).
  bool DrainInotify() {
    alignas(inotify_event) char buf[4096];
    bool relevant = false;
    for (;;) {
      ssize_t n = read(inotifyFd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          relevant = true;
          continue;
        }
        if (ev->mask & IN_IGNORED) {
          if (ev->wd == slotsWd_) slotsWd_ = -1;
          if (ev->wd == mediaWd_) mediaWd_ = -1;
          relevant = true;
          continue;
        }
        if (ev->wd != homeWd_) {
          relevant = true;
          continue;
        }
        std::string_view name = ev->len > 0 ? std::string_view(ev->name) : std::string_view();
        if (name == "drives") relevant = true;
        if (name == "slots" || name == "media") {
          relevant = true;
          if (ev->mask & (IN_CREATE | IN_MOVED_TO)) AddSubdirWatches();
        }
      }
    }
    return relevant;
  }

  void Settle() {
    DriveSnapshot now = TakeDriveSnapshot();
    DriveMask changed = ChangedDrives(base_, now);
    base_ = now;
    if (changed != 0) fire_(changed);
  }

  Fire fire_;
  fs::path home_;
  UniqueFd stopFd_, mountFd_, inotifyFd_;
  int homeWd_ = -1, slotsWd_ = -1, mediaWd_ = -1;
  std::atomic<bool> stop_ = false;
  UdevBlockEvents udev_;
  DriveSnapshot base_;
  std::thread thread_;
};

class MediaWatch {
 public:
  void Update() {
    std::lock_guard lock(lifeMutex_);
    bool wanted = AnyRepeatingTimer() || HasListeners();
    if (wanted && !thread_)
      thread_ = std::make_unique<WatchThread>([this](DriveMask changed) { Fire(changed); });
    else if (!wanted && thread_)
      thread_.reset();
  }

  int Add(MediaListener listener) {
    int id;
    {
      std::lock_guard lock(listenerMutex_);
      do id = nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
      while (listeners_.count(id) != 0);
      listeners_.emplace(id, std::move(listener));
    }
    Update();
    return id;
  }

  void Remove(int id) {
    {
      std::lock_guard lock(listenerMutex_);
      listeners_.erase(id);
    }
    Update();
  }

 private:
  bool HasListeners() {
    std::lock_guard lock(listenerMutex_);
    return !listeners_.empty();
  }

  void Fire(DriveMask changed) {
    PostRepeatingTimersNow();
    std::lock_guard lock(listenerMutex_);
    for (auto &[id, listener] : listeners_) listener(changed);
  }

  std::mutex lifeMutex_;  // held while the thread starts or stops
  std::unique_ptr<WatchThread> thread_;
  std::mutex listenerMutex_;
  std::map<int, MediaListener> listeners_;
  int nextId_ = 0;
};

// Never destroyed: a timer or listener may outlive static destruction.
MediaWatch &Watch() {
  static auto *watch = new MediaWatch;
  return *watch;
}

}  // namespace

void MediaWatchUpdate() { Watch().Update(); }
int AddMediaListener(MediaListener listener) { return Watch().Add(std::move(listener)); }
void RemoveMediaListener(int id) { Watch().Remove(id); }

}  // namespace zarvel::dos

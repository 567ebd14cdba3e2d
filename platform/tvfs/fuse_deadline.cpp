// Source calls under deadlines of silence, on a pool of worker threads per
// device.
#include "fuse_deadline.h"

#include <sys/sysmacros.h>
#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dos/mountinfo.h"

namespace zarvel::tvfs {

namespace {

using Clock = std::chrono::steady_clock;

// How long a device that passed a deadline fails at once (unless one of
// its calls answers before).
constexpr std::chrono::seconds kFailFast {30};
// The workers of one device. Workers stuck in a device stay; past this
// many, its calls wait for one of them.
constexpr int kWorkersPerDevice = 4;
// Calls that may wait for a worker of a device whose workers are all busy
// and silent; more answer EIO at once, so that a stuck device never holds
// more than a few of the threads that serve the union.
constexpr size_t kWaitingWhenSilent = 4;
// A device whose calls started, got on or ended within this while is not
// silent. Short: a stuck device is told from a busy one before a burst of
// calls on it takes up the threads that serve the union.
constexpr std::chrono::milliseconds kSilentAfter {50};

std::atomic<void (*)()> gWorkerStart {nullptr};
std::atomic<void (*)()> gRecovered {nullptr};

int64_t Now() { return Clock::now().time_since_epoch().count(); }

struct Task {
  std::function<int()> call;
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool cancelled = false;  // given up before it started: never run
  bool done = false;
  int result = 0;
  std::atomic<int64_t> progress {0};  // the last time it got on (Clock ticks)
};

thread_local Task *tCurrent = nullptr;

class Device {
 public:
  explicit Device(std::string name) : name_(std::move(name)) {}

  // False when the call cannot be taken now (EIO): every worker is busy
  // and silent, and enough calls wait already.
  bool Submit(const std::shared_ptr<Task> &task) {
    std::lock_guard lock(mutex_);
    if (idle_ <= static_cast<int>(queue_.size())) {
      if (workers_ < kWorkersPerDevice) {
        ++workers_;
        std::thread([this] { Work(); }).detach();
      } else if (queue_.size() >= kWaitingWhenSilent && Silent()) {
        return false;
      }
    }
    task->progress = Now();
    queue_.push_back(task);
    cv_.notify_one();
    return true;
  }

  // When the device last got on: a call started, progressed or ended.
  int64_t Activity() const { return activity_.load(); }

  void MarkFailing() {
    std::lock_guard lock(failMutex_);
    if (!failing_) syslog(LOG_WARNING, "source device %s does not answer: its links answer EIO", name_.c_str());
    failing_ = true;
    failingFlag_ = true;
    failingUntil_ = Clock::now() + kFailFast;
  }
  bool Failing() {
    std::lock_guard lock(failMutex_);
    if (!failing_) return false;
    if (Clock::now() < failingUntil_) return true;
    // Tried again from now on; it is not known to answer.
    failingUntil_ = Clock::time_point::min();
    return false;
  }

 private:
  bool Silent() const { return Now() - activity_.load() > Clock::duration(kSilentAfter).count(); }

  void Work() {
    if (void (*start)() = gWorkerStart.load()) start();
    for (;;) {
      std::shared_ptr<Task> task;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        cv_.wait(lock, [&] { return !queue_.empty(); });
        --idle_;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      {
        std::lock_guard lock(task->mutex);
        if (task->cancelled) continue;
        task->started = true;
      }
      activity_ = Now();
      task->progress = Now();
      tCurrent = task.get();
      int result = task->call();
      tCurrent = nullptr;
      activity_ = Now();
      Answered();
      {
        std::lock_guard lock(task->mutex);
        task->result = result;
        task->done = true;
      }
      task->cv.notify_all();
    }
  }

  // A call ended: a device that failed answers again.
  void Answered() {
    if (!failingFlag_.load()) return;
    {
      std::lock_guard lock(failMutex_);
      if (!failing_) return;
      failing_ = false;
      failingFlag_ = false;
      syslog(LOG_NOTICE, "source device %s answers again", name_.c_str());
    }
    if (void (*recovered)() = gRecovered.load()) recovered();
  }

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Task>> queue_;
  int idle_ = 0;
  int workers_ = 0;
  std::atomic<int64_t> activity_ {0};
  std::mutex failMutex_;
  bool failing_ = false;
  std::atomic<bool> failingFlag_ {false};  // failing_, read without the lock
  Clock::time_point failingUntil_ {};
};

bool AtOrBelow(const std::string &path, const std::string &dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

// The devices, and which device each source directory is on. Never
// destroyed: the workers outlive every other object.
class Devices {
 public:
  Device &Of(const std::string &root) {
    std::lock_guard lock(mutex_);
    auto known = byRoot_.find(root);
    if (known != byRoot_.end()) return *known->second;
    if (!mountsRead_) ReadMounts();
    // The last mount at or above the root is the one on top.
    std::string device = "?";
    size_t longest = 0;
    for (const auto &[point, dev] : mounts_)
      if (AtOrBelow(root, point) && point.size() >= longest) {
        longest = point.size();
        device = dev;
      }
    std::unique_ptr<Device> &d = devices_[device];
    if (!d) d = std::make_unique<Device>(device + " (" + root + ")");
    // Bounded: a table of many links forgets its roots with the next
    // change of the mount table, or when it grows past this.
    if (byRoot_.size() > 100000) byRoot_.clear();
    byRoot_[root] = d.get();
    return *d;
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    byRoot_.clear();
    mountsRead_ = false;
  }

 private:
  // Read from /proc as it is now, never through a mount point: a source
  // that hangs must not hang the lookup of its device.
  void ReadMounts() {
    mounts_.clear();
    for (const dos::MountEntry &m : dos::ReadMountInfo())
      mounts_.emplace_back(m.mountPoint.string(), std::to_string(major(m.dev)) + ":" + std::to_string(minor(m.dev)));
    mountsRead_ = true;
  }

  std::mutex mutex_;
  bool mountsRead_ = false;
  std::vector<std::pair<std::string, std::string>> mounts_;  // mount point, device
  std::map<std::string, std::unique_ptr<Device>> devices_;    // by "major:minor"
  std::map<std::string, Device *> byRoot_;
};

Devices &TheDevices() {
  static Devices *devices = new Devices;
  return *devices;
}

}  // namespace

std::chrono::milliseconds SourceBudget(SourceCall kind) {
  return std::chrono::milliseconds(kind == SourceCall::Metadata ? 2000 : 10000);
}

bool SourceFailing(const std::string &root) { return TheDevices().Of(root).Failing(); }

void SourceProgress() {
  if (tCurrent) tCurrent->progress = Now();
}

void ForgetSourceDevices() { TheDevices().Forget(); }

int OnSource(const std::string &root, SourceCall kind, const std::function<int()> &call) {
  Device &device = TheDevices().Of(root);
  if (device.Failing()) return EIO;
  auto task = std::make_shared<Task>();
  task->call = call;
  if (!device.Submit(task)) return EIO;
  const int64_t budget = Clock::duration(SourceBudget(kind)).count();
  std::unique_lock lock(task->mutex);
  for (;;) {
    // Waiting for a worker, the device's own activity counts: a call
    // queued behind slow ones that get on is not stuck.
    int64_t last = task->started ? task->progress.load() : std::max(task->progress.load(), device.Activity());
    Clock::time_point until {Clock::duration(last + budget)};
    if (task->cv.wait_until(lock, until, [&] { return task->done; })) return task->result;
    int64_t now = task->started ? task->progress.load() : std::max(task->progress.load(), device.Activity());
    if (now == last) break;
  }
  task->cancelled = !task->started;
  lock.unlock();
  device.MarkFailing();
  return EIO;
}

void SetSourceWorkerStart(void (*start)()) { gWorkerStart = start; }

void SetSourceRecovered(void (*recovered)()) { gRecovered = recovered; }

}  // namespace zarvel::tvfs

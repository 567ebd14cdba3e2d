// Source calls under deadlines, on a pool of worker threads.
#include "fuse_deadline.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zarvel::tvfs {

namespace {

using Clock = std::chrono::steady_clock;

// How long a source that passed a deadline fails at once.
constexpr std::chrono::seconds kFailFast {30};
// Workers stuck in sources stay; past this many no call is started.
constexpr int kMaxWorkers = 64;

std::atomic<void (*)()> gWorkerStart {nullptr};

struct Task {
  std::function<int()> call;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  int result = 0;
};

class Pool {
 public:
  // False when no worker is free and no more may start.
  bool Submit(std::shared_ptr<Task> task) {
    std::lock_guard lock(mutex_);
    if (idle_ <= static_cast<int>(queue_.size())) {
      if (workers_ >= kMaxWorkers) return false;
      ++workers_;
      std::thread([this] { Work(); }).detach();
    }
    queue_.push_back(std::move(task));
    cv_.notify_one();
    return true;
  }

 private:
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
      int result = task->call();
      {
        std::lock_guard lock(task->mutex);
        task->result = result;
        task->done = true;
      }
      task->cv.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Task>> queue_;
  int idle_ = 0;
  int workers_ = 0;
};

// Never destroyed: its workers outlive every other object.
Pool &ThePool() {
  static Pool *pool = new Pool;
  return *pool;
}

std::mutex gFailingMutex;
std::map<std::string, Clock::time_point> *gFailing = new std::map<std::string, Clock::time_point>;

void MarkFailing(const std::string &root) {
  std::lock_guard lock(gFailingMutex);
  (*gFailing)[root] = Clock::now() + kFailFast;
}

}  // namespace

std::chrono::milliseconds SourceBudget(SourceCall kind) {
  return std::chrono::milliseconds(kind == SourceCall::Metadata ? 2000 : 10000);
}

bool SourceFailing(const std::string &root) {
  std::lock_guard lock(gFailingMutex);
  auto it = gFailing->find(root);
  if (it == gFailing->end()) return false;
  if (Clock::now() < it->second) return true;
  gFailing->erase(it);
  return false;
}

int OnSource(const std::string &root, SourceCall kind, const std::function<int()> &call) {
  if (SourceFailing(root)) return EIO;
  auto task = std::make_shared<Task>();
  task->call = call;
  if (!ThePool().Submit(task)) return EIO;
  std::unique_lock lock(task->mutex);
  if (task->cv.wait_for(lock, SourceBudget(kind), [&] { return task->done; })) return task->result;
  lock.unlock();
  MarkFailing(root);
  return EIO;
}

void SetSourceWorkerStart(void (*start)()) { gWorkerStart = start; }

}  // namespace zarvel::tvfs

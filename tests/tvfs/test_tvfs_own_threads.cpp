// The union daemon's own threads: a thread's id counts as the daemon's
// while the thread runs, and no longer once it ended (its id may be
// another process's then), even when it ends after the daemon's state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "fuse_daemon_parts.h"

namespace {

using zarvel::tvfs::fused::OwnThreads;

// A thread that enters `threads` (twice: once counts), tells its id and
// runs until `end` is set.
std::thread EnteringThread(OwnThreads &threads, std::promise<pid_t> &id, std::shared_future<void> end) {
  return std::thread([&threads, &id, end] {
    threads.EnterThisThread();
    threads.EnterThisThread();
    id.set_value(gettid());
    end.wait();
  });
}

TEST(UnionOwnThreads, AThreadIsOneOfThemWhileItRunsOnly) {
  OwnThreads threads;
  std::promise<pid_t> id;
  std::promise<void> end;
  std::thread t = EnteringThread(threads, id, end.get_future().share());
  pid_t tid = id.get_future().get();
  EXPECT_TRUE(threads.Holds(tid));
  EXPECT_FALSE(threads.Holds(gettid())) << "a thread that never entered";
  end.set_value();
  t.join();
  EXPECT_FALSE(threads.Holds(tid));
}

TEST(UnionOwnThreads, EachSetHoldsItsOwnThreads) {
  OwnThreads one, other;
  std::promise<pid_t> id;
  std::promise<void> end;
  std::thread t = EnteringThread(one, id, end.get_future().share());
  pid_t tid = id.get_future().get();
  EXPECT_TRUE(one.Holds(tid));
  EXPECT_FALSE(other.Holds(tid));
  end.set_value();
  t.join();
}

// A source's worker may end after the daemon: it leaves a set that is
// gone without touching freed memory (which the sanitizer builds catch).
TEST(UnionOwnThreads, AThreadThatEndsAfterTheSetLeavesItSafely) {
  auto threads = std::make_unique<OwnThreads>();
  std::promise<pid_t> id;
  std::promise<void> end;
  std::thread t = EnteringThread(*threads, id, end.get_future().share());
  pid_t tid = id.get_future().get();
  EXPECT_TRUE(threads->Holds(tid));
  threads.reset();
  end.set_value();
  t.join();
}

}  // namespace

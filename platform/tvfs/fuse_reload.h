// The union's reloads: the state read anew, its table swapped in and the
// kernel told exactly the names that show something else now.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fuse_daemon_parts.h"

namespace zarvel::tvfs::fused {

// Reloads, on a thread of their own, so that the thread answering the
// tools never waits for a source: the tools are answered from the table
// as it is while a reload reads the sources. Reloads asked for while one
// runs are done together, in one reload after it.
class Reloader {
 public:
  explicit Reloader(Daemon &d);
  ~Reloader();
  Reloader(const Reloader &) = delete;
  Reloader &operator=(const Reloader &) = delete;

  // Asks for a reload of the directories `told` changed (nullptr: the
  // whole state); its number.
  uint64_t Ask(const std::set<std::string> *told);
  // Readable when a reload is done.
  int DoneFd() const { return done_.read.get(); }
  // The reloads done since asked: each the number of the last request it
  // covered, and whether it could read the state.
  std::vector<std::pair<uint64_t, bool>> TakeDone();

 private:
  void Run();

  Daemon &d_;
  Pipe done_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool all_ = false;
  std::set<std::string> dirs_;
  uint64_t asked_ = 0, covered_ = 0;
  std::vector<std::pair<uint64_t, bool>> done_list_;
  std::thread thread_;
};

}  // namespace zarvel::tvfs::fused

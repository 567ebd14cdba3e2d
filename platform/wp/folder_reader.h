// Reads the entries of a host directory for a folder view: the first few
// at once, the rest on a thread of its own. The thread gathers what it
// read, sorted; the window takes all that has gathered now and then (from
// a timer), so that a big or slow folder never holds the window however
// fast or slow the reading goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "folder_model.h"

namespace zarvel::wp {

// Reads up to max entries from it into out; true when the directory ended
// (or failed). Names OS/2 cannot hold are left out.
bool ReadEntries(std::filesystem::directory_iterator &it, std::vector<FolderEntry> &out, size_t max);

class FolderReader {
 public:
  // Reads on from where it stands.
  explicit FolderReader(std::filesystem::directory_iterator it);
  // Stops the reading and waits for the thread.
  ~FolderReader();
  FolderReader(const FolderReader &) = delete;
  FolderReader &operator=(const FolderReader &) = delete;

  // Replaces out with the entries read since the last take, in the view's
  // order; true when the listing is complete with them.
  bool Take(std::vector<FolderEntry> &out);

 private:
  void Run(std::stop_token stop, std::filesystem::directory_iterator it);
  void Hand(std::vector<FolderEntry> &batch, bool done);

  std::mutex mutex_;
  std::vector<FolderEntry> gathered_;
  bool done_ = false;
  std::jthread thread_;  // last: it starts once the rest is made
};

}  // namespace zarvel::wp

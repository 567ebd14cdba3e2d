// FolderReader: a directory listed on a thread, taken in by the window.
#include "folder_reader.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <system_error>

#include "dos/codepage.h"
#include "dos/os2_names.h"

namespace zarvel::wp {

namespace {

namespace fs = std::filesystem;

constexpr size_t kBatch = 256;  // entries read between hand-overs
constexpr auto kLongestWait = std::chrono::milliseconds(50);  // on a slow medium

// One entry; false for a name OS/2 cannot hold for another reason than
// its characters (a "?" or "*"), which never shows. Only a name the process
// code page cannot hold is foreign: in 1208 none that is UTF-8.
bool EntryOf(const fs::directory_entry &entry, FolderEntry &out) {
  std::string hostName = entry.path().filename().string();
  auto name = dos::HostNameToOs2(hostName);
  if (name) {
    out.name = std::move(*name);
    out.key = dos::FoldName(out.name);
  } else if (!dos::Utf8ToText(hostName)) {
    out.name = std::move(hostName);
    out.foreign = true;
  } else {
    return false;
  }
  std::error_code ec;
  out.kind = entry.is_directory(ec) ? EntryKind::Folder : EntryKind::File;
  return true;
}

}  // namespace

bool ReadEntries(fs::directory_iterator &it, std::vector<FolderEntry> &out, size_t max) {
  std::error_code ec;
  for (size_t n = 0; n < max && it != fs::directory_iterator(); n++) {
    FolderEntry e;
    if (EntryOf(*it, e)) out.push_back(std::move(e));
    it.increment(ec);
    if (ec) return true;
  }
  return it == fs::directory_iterator();
}

FolderReader::FolderReader(fs::directory_iterator it)
    : thread_([this, it = std::move(it)](std::stop_token stop) mutable { Run(stop, std::move(it)); }) {}

FolderReader::~FolderReader() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void FolderReader::Run(std::stop_token stop, fs::directory_iterator it) {
  using Clock = std::chrono::steady_clock;
  bool done = false;
  while (!done && !stop.stop_requested()) {
    std::vector<FolderEntry> batch;
    auto start = Clock::now();
    // A few entries at a time, so that a stop is seen soon on a slow medium.
    while (!done && batch.size() < kBatch && Clock::now() - start < kLongestWait && !stop.stop_requested())
      done = ReadEntries(it, batch, 16);
    if (stop.stop_requested()) return;
    Hand(batch, done);
  }
}

// What waits to be taken is kept in the view's order, sorted here rather
// than on the window's thread.
void FolderReader::Hand(std::vector<FolderEntry> &batch, bool done) {
  std::sort(batch.begin(), batch.end(), EntryBefore);
  std::lock_guard lock(mutex_);
  if (gathered_.empty()) {
    gathered_ = std::move(batch);
  } else {
    auto middle = static_cast<std::ptrdiff_t>(gathered_.size());
    std::move(batch.begin(), batch.end(), std::back_inserter(gathered_));
    std::inplace_merge(gathered_.begin(), gathered_.begin() + middle, gathered_.end(), EntryBefore);
  }
  done_ = done;
}

bool FolderReader::Take(std::vector<FolderEntry> &out) {
  std::lock_guard lock(mutex_);
  out = std::move(gathered_);
  gathered_.clear();
  return done_;
}

}  // namespace zarvel::wp

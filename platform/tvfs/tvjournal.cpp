// Appending a run's changes to the state file of a TVFS drive.
#include "tvjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/homefiles.h"

namespace zarvel::tvfs {

using dos::WriteAll;

bool StateJournal::Load(const std::filesystem::path &file) {
  file_ = file;
  ParsedState parsed;
  if (!LoadState(file, parsed)) return false;
  state = parsed.state;
  saved_ = std::move(parsed.state);
  size_ = parsed.committed;
  appendable_ = parsed.batched;
  firstRecords_ = parsed.firstRecords;
  laterRecords_ = parsed.laterRecords;
  return true;
}

bool StateJournal::Save(Durability durability) {
  size_t records = 0;
  std::string batch = FormatChanges(saved_, state, records);
  if (batch.empty()) return true;
  if (!appendable_ || laterRecords_ + records > std::max(kAppendedRecordsBound, firstRecords_) ||
      size_ + batch.size() > kMaxStateSize)
    return Compact();

  int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // Appending writes into the file that is there: it must be the one that
  // was read, whole, and no other name's (a planted hard link).
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<uint64_t>(st.st_size) != size_) {
    ::close(fd);
    return Compact();
  }
  bool ok = WriteAll(fd, batch);
  if (ok && durability == Durability::Synced) ok = ::fdatasync(fd) == 0;
  if (!ok) {
    // A batch that did not go in whole goes not at all.
    [[maybe_unused]] int cut = ::ftruncate(fd, static_cast<off_t>(size_));
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0) return false;
  size_ += batch.size();
  laterRecords_ += records;
  saved_ = state;
  return true;
}

bool StateJournal::Compact() {
  std::string text = FormatState(state);
  if (text.size() > kMaxStateSize || !dos::ReplaceFile(file_, text, 0644)) return false;
  size_ = text.size();
  appendable_ = true;
  firstRecords_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  laterRecords_ = 0;
  saved_ = state;
  return true;
}

}  // namespace zarvel::tvfs

// Appending a run's changes to a file of a TVFS drive's state.
#include "tvjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zarvel::tvfs {

using dos::WriteAll;

dos::ReadStatus ReadStateFileAt(int dirFd, const std::string &name, std::string &out) {
  return dos::ReadSmallFileAt(dirFd, name, {.cap = kMaxStateSize, .followLinks = false}, out);
}

bool ReplaceFileAt(int dirFd, const std::string &name, std::string_view bytes, bool sync) {
  return bytes.size() <= kMaxStateSize && dos::ReplaceFileAt(dirFd, name, bytes, 0644, sync);
}

bool StateJournal::Load(const std::filesystem::path &file) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  ownDir_ = UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  dirFd_ = ownDir_.get();
  name_ = file.filename().string();
  std::string text;
  ParsedState parsed;
  if (dirFd_ < 0 || ReadStateFileAt(dirFd_, name_, text) != dos::ReadStatus::Ok ||
      !ParseStateText(text, parsed))
    return false;
  exists_ = true;
  form_ = parsed.form;
  Take(std::move(parsed));
  return true;
}

void StateJournal::Take(ParsedState &&parsed) {
  state = parsed.state;
  saved_ = std::move(parsed.state);
  size_ = parsed.committed;
  appendable_ = parsed.batched;
  firstRecords_ = parsed.firstRecords;
  laterRecords_ = parsed.laterRecords;
}

bool StateJournal::LoadJournal(int dirFd, const std::string &name) {
  dirFd_ = dirFd;
  name_ = name;
  form_ = StateForm::Journal;
  std::string text;
  dos::ReadStatus read = ReadStateFileAt(dirFd_, name_, text);
  if (read == dos::ReadStatus::Missing) return true;
  ParsedState parsed;
  if (read != dos::ReadStatus::Ok || !ParseStateText(text, parsed, true)) return false;
  // An empty file is left by a creation cut short: it is written anew.
  exists_ = !text.empty();
  Take(std::move(parsed));
  return true;
}

bool StateJournal::Create(Durability durability) {
  std::string text = FormatState(state, form_);
  if (text.size() > kMaxStateSize) return false;
  UniqueFd fd(::openat(dirFd_, name_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (!fd) return Compact();  // something is there after all
  bool ok = WriteAll(fd.get(), text);
  // A new name lasts a crash once its directory is synced as well.
  if (ok && durability == Durability::Synced) ok = ::fdatasync(fd.get()) == 0 && ::fsync(dirFd_) == 0;
  if (!fd.Close()) ok = false;
  if (!ok) {
    // A file without a whole batch holds nothing; it goes all the same.
    ::unlinkat(dirFd_, name_.c_str(), 0);
    return false;
  }
  Written(text);
  return true;
}

void StateJournal::Written(const std::string &text) {
  exists_ = true;
  size_ = text.size();
  appendable_ = true;
  firstRecords_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
  laterRecords_ = 0;
  saved_ = state;
}

bool StateJournal::Unchanged() const {
  size_t records = 0;
  return FormatChanges(saved_, state, records).empty();
}

bool StateJournal::Save(Durability durability) {
  size_t records = 0;
  std::string batch = FormatChanges(saved_, state, records);
  if (batch.empty()) return true;
  if (!exists_ && form_ == StateForm::Journal) return Create(durability);
  if (!appendable_ || laterRecords_ + records > std::max(kAppendedRecordsBound, firstRecords_) ||
      size_ + batch.size() > kMaxStateSize)
    return Compact();

  UniqueFd fd(::openat(dirFd_, name_.c_str(),
                       O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  // Appending writes into the file that is there: it must be the one that
  // was read, whole, and no other name's (a planted hard link).
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      static_cast<uint64_t>(st.st_size) != size_) {
    fd.reset();
    return Compact();
  }
  bool ok = WriteAll(fd.get(), batch);
  if (ok && durability == Durability::Synced) ok = ::fdatasync(fd.get()) == 0;
  if (!ok) {
    // A batch that did not go in whole goes not at all.
    [[maybe_unused]] int cut = ::ftruncate(fd.get(), static_cast<off_t>(size_));
    return false;
  }
  if (!fd.Close()) return false;
  size_ += batch.size();
  laterRecords_ += records;
  saved_ = state;
  return true;
}

bool StateJournal::Compact() { return Compact(form_); }

bool StateJournal::Compact(StateForm form) {
  std::string text = FormatState(state, form);
  if (dirFd_ < 0 || !ReplaceFileAt(dirFd_, name_, text)) return false;
  form_ = form;
  Written(text);
  return true;
}

bool StateJournal::Remove() {
  if (::unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT) return false;
  exists_ = false;
  size_ = 0;
  appendable_ = false;
  firstRecords_ = laterRecords_ = 0;
  state = DriveState();
  saved_ = DriveState();
  return true;
}

}  // namespace zarvel::tvfs

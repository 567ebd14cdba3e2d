// Handles onto profiles in memory: opening (and creating) files, sharing
// one profile among handles on the same file, writing back on close, and
// the user profile written through after each change.
#include "profile_table.h"

#include <system_error>

#include "profile_path.h"
#include "ini_layout.h"
#include "profile_file.h"

namespace zarvel::prf {

namespace {

// Hands out handles for profiles held in memory, with one Shared per resolved file path, so that
// handles on the same file see each other's changes. Open goes through Load, which reuses, reads
// or creates the file; Read and Change reach the profile through Find, and Save writes it out. The
// user profile is loaded on first use and then kept in user_. The public methods take mutex_, and
// the private ones rely on their caller holding it.
std::optional<std::string> ResolvedName(const std::filesystem::path &file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(file, ec);
  if (ec) return std::nullopt;
  return p.string();
}

}  // namespace

ProfileTable &Profiles() {
  static ProfileTable table;
  return table;
}

std::shared_ptr<ProfileTable::Shared> ProfileTable::Load(const std::filesystem::path &file) {
  // A file already in the table is not read again, so changes not yet written stay visible.
  if (std::optional<std::string> name = ResolvedName(file)) {
    auto it = byFile_.find(*name);
    if (it != byFile_.end()) return it->second;
  }
  Bytes bytes;
  switch (ReadWholeFile(file, bytes)) {
    case FileRead::Failed:
      return nullptr;
    case FileRead::Missing: {
      std::error_code ec;
      if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
      if (ec || !WriteFileAtomically(file, SerializeIni(Profile()))) return nullptr;
      break;
    }
    case FileRead::Ok:
      break;
  }
  IniReadResult read = ParseIni(bytes);
  if (!read.isProfile) return nullptr;
  // Resolved a second time because canonical needs an existing file, so the first try failed if
  // the file was created just now.
  std::optional<std::string> name = ResolvedName(file);
  if (!name) return nullptr;
  auto shared = std::make_shared<Shared>();
  shared->file = *name;
  shared->profile = std::move(read.profile);
  byFile_.emplace(*name, shared);
  return shared;
}

HINI ProfileTable::Open(const std::filesystem::path &file) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Shared> shared = Load(file);
  if (!shared) return NULLHANDLE;
  while (next_ == NULLHANDLE || next_ == HINI_USERPROFILE || handles_.contains(next_)) next_++;
  HINI hini = next_++;
  shared->handles++;
  handles_.emplace(hini, std::move(shared));
  return hini;
}

bool ProfileTable::Close(HINI hini) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(hini);
  if (it == handles_.end()) return false;
  std::shared_ptr<Shared> shared = std::move(it->second);
  handles_.erase(it);
  shared->handles--;
  bool ok = !shared->dirty || Save(*shared);
  // With the last handle gone the file leaves the table, and the next Open reads it from disk; the
  // user profile stays listed.
  if (shared->handles == 0 && shared != user_) byFile_.erase(shared->file.string());
  return ok;
}

ProfileTable::Shared *ProfileTable::UserProfile() {
  if (user_) return user_.get();
  std::optional<std::filesystem::path> file = ProfilePath("OS2.INI");
  if (!file) return nullptr;
  std::shared_ptr<Shared> shared = Load(*file);
  if (!shared) return nullptr;
  shared->writeThrough = true;
  // A handle may have changed this file before it became the user profile, and write-through acts
  // only on later changes.
  if (shared->dirty) Save(*shared);
  user_ = std::move(shared);
  return user_.get();
}

ProfileTable::Shared *ProfileTable::Find(HINI hini, bool forWriting) {
  if (hini == HINI_USERPROFILE || (hini == HINI_PROFILE && !forWriting)) return UserProfile();
  auto it = handles_.find(hini);
  return it == handles_.end() ? nullptr : it->second.get();
}

bool ProfileTable::Save(Shared &s) {
  // On failure dirty stays set, so a later write-through change or Close tries again.
  if (!WriteFileAtomically(s.file, SerializeIni(s.profile))) return false;
  s.dirty = false;
  return true;
}

bool ProfileTable::Read(HINI hini, const std::function<void(const Profile &)> &f) {
  std::lock_guard lock(mutex_);
  Shared *s = Find(hini, false);
  if (!s) return false;
  // f must not call back into Open, Close, Read or Change: mutex_ is not recursive and is held
  // here.
  f(s->profile);
  return true;
}

bool ProfileTable::Change(HINI hini, const std::function<Edit(Profile &)> &f) {
  std::lock_guard lock(mutex_);
  Shared *s = Find(hini, true);
  if (!s) return false;
  switch (f(s->profile)) {
    case Edit::Refused:
      return false;
    case Edit::Unchanged:
      return true;
    case Edit::Changed:
      s->dirty = true;
      return !s->writeThrough || Save(*s);
  }
  return false;
}

}  // namespace zarvel::prf

// The drive file and the directory journals of a TVFS drive together.
#include "tvstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dos/tvfsdrive.h"

namespace zarvel::tvfs {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// The names in the directory open at `dirFd` that are no directory.
std::vector<std::string> Files(int dirFd) {
  std::vector<std::string> names;
  UniqueFd fd(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return names;
  DIR *d = ::fdopendir(fd.get());
  if (!d) return names;
  fd.release();  // the stream's now: closedir closes it
  while (dirent *e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != ".." && e->d_type != DT_DIR) names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes every file of the directory open at `dirFd`; true when it holds
// none afterwards.
bool RemoveFiles(int dirFd, bool &removed) {
  removed = false;
  bool ok = true;
  for (const std::string &name : Files(dirFd)) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0)
      removed = true;
    else if (errno != ENOENT)
      ok = false;
  }
  return ok;
}

// The directories of `state` under the journal that holds them.
std::map<std::string, std::vector<const std::string *>> ByJournal(const DriveState &state) {
  std::map<std::string, std::vector<const std::string *>> out;
  for (const auto &[rel, dir] : state.dirs) out[JournalName(rel)].push_back(&rel);
  return out;
}

}  // namespace

std::filesystem::path JournalDir(const std::filesystem::path &stateFile) {
  std::filesystem::path dir = stateFile;
  return dir.replace_extension(".dirs");
}

bool DriveStore::Open(const std::filesystem::path &stateFile) {
  stateFile_ = stateFile;
  if (stateFile.empty() || !drive_.Load(stateFile)) return false;
  whole_ = drive_.Form() == StateForm::Whole;
  state = drive_.state;
  return true;
}

bool DriveStore::Open(char letter) { return Open(dos::TvfsStateFile(letter)); }

bool DriveStore::OpenJournals(bool create) {
  if (journalDir_ || noJournals_) return true;
  const std::filesystem::path dir = JournalDir(stateFile_);
  journalDir_ = UniqueFd(::open(dir.c_str(), kDirFlags));
  if (journalDir_) return true;
  if (errno != ENOENT) return false;  // a link, a file: not ours to use
  if (!create) {
    noJournals_ = true;
    return true;
  }
  // Gone while the drive is mounted: made again, lasting a crash before
  // anything is recorded in it.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
  UniqueFd parent(::open(dir.parent_path().c_str(), kDirFlags));
  if (parent) ::fsync(parent.get());
  journalDir_ = UniqueFd(::open(dir.c_str(), kDirFlags));
  return static_cast<bool>(journalDir_);
}

bool DriveStore::LoadDir(const std::string &rel) {
  asked_.insert(rel);
  if (whole_) return true;
  const std::string name = JournalName(rel);
  if (journals_.count(name)) return true;
  if (!OpenJournals(true)) return false;
  return LoadJournal(name);
}

bool DriveStore::LoadJournal(const std::string &name) {
  StateJournal journal;
  if (!journal.LoadJournal(journalDir_.get(), name)) return false;
  // Every directory of a journal is one of its name: a file holding
  // another's was not written by the tools.
  for (const auto &[key, dir] : journal.state.dirs)
    if (JournalName(key) != name) return false;
  for (const auto &[key, dir] : journal.state.dirs) state.dirs[key] = dir;
  state.nextSeq = std::max(state.nextSeq, journal.state.nextSeq);
  journals_.emplace(name, std::move(journal));
  return true;
}

bool DriveStore::LoadAll() {
  if (whole_) return true;
  if (!OpenJournals(false)) return false;
  if (noJournals_) return true;
  for (const std::string &name : Files(journalDir_.get())) {
    if (!IsJournalName(name) || journals_.count(name)) continue;
    if (!LoadJournal(name)) return false;
  }
  return true;
}

bool DriveStore::Save(Durability durability) {
  if (whole_) {
    drive_.state = state;
    return drive_.Unchanged() || Split();
  }
  auto groups = ByJournal(state);
  for (const auto &[name, rels] : groups)
    if (!journals_.count(name)) return false;
  // Of the drive's own records only the mode changes after the mount.
  drive_.state.unionMounted = state.unionMounted;
  drive_.state.linksWhy = state.linksWhy;
  if (!drive_.Unchanged() && !drive_.Save(durability)) return false;
  for (auto &[name, journal] : journals_) {
    auto group = groups.find(name);
    journal.state.dirs.clear();
    if (group == groups.end()) {
      if (journal.Exists() && !journal.Remove()) return false;
      continue;
    }
    for (const std::string *rel : group->second) {
      const Directory &d = state.dirs.at(*rel);
      journal.state.dirs.emplace(*rel, d);
      // The journal counts its own sequence: past every link it holds.
      for (const Link &l : d.links)
        journal.state.nextSeq = std::max(journal.state.nextSeq, l.seq + 1);
    }
    if (!journal.Save(durability)) return false;
  }
  return true;
}

// Writes every directory into its journal, the journals synced together,
// then the drive file in the split form: until that last rename the whole
// file stays the state, so a run killed on the way leaves it as it was.
bool DriveStore::Split() {
  if (!OpenJournals(true) || noJournals_) return false;
  int dir = journalDir_.get();
  bool removed = false;
  if (!RemoveFiles(dir, removed)) return false;  // left by a split cut short
  journals_.clear();
  for (const auto &[name, rels] : ByJournal(state)) {
    StateJournal &journal = journals_[name];
    if (!journal.LoadJournal(dir, name)) return false;
    journal.state.nextSeq = state.nextSeq;
    for (const std::string *rel : rels) journal.state.dirs.emplace(*rel, state.dirs.at(*rel));
    if (!journal.Save(Durability::Written)) return false;
  }
  if (::syncfs(dir) != 0 || ::fsync(dir) != 0) return false;
  drive_.state = DriveState();
  drive_.state.serial = state.serial;
  drive_.state.rootMade = state.rootMade;
  drive_.state.unionMounted = state.unionMounted;
  drive_.state.linksWhy = state.linksWhy;
  if (!drive_.Compact(StateForm::Drive)) return false;
  whole_ = false;
  return true;
}

bool DriveStore::Create(const std::filesystem::path &stateFile, const DriveState &drive) {
  const std::filesystem::path dir = JournalDir(stateFile);
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
  UniqueFd fd(::open(dir.c_str(), kDirFlags));
  bool removed = false;
  if (!fd || !RemoveFiles(fd.get(), removed)) return false;
  // What an earlier drive left goes for good before the new drive begins.
  if (removed) ::fsync(fd.get());
  DriveState head;
  head.serial = drive.serial;
  head.rootMade = drive.rootMade;
  head.unionMounted = drive.unionMounted;
  head.linksWhy = drive.linksWhy;
  std::string text = FormatState(head, StateForm::Drive);
  return dos::ReplaceFile(stateFile, text, 0644);
}

bool DriveStore::Remove(const std::filesystem::path &stateFile) {
  const std::filesystem::path dir = JournalDir(stateFile);
  UniqueFd fd(::open(dir.c_str(), kDirFlags));
  if (fd) {
    bool removed = false;
    if (RemoveFiles(fd.get(), removed)) ::rmdir(dir.c_str());
  }
  return ::unlink(stateFile.c_str()) == 0;
}

bool LoadState(const std::filesystem::path &file, DriveState &state) {
  DriveStore store;
  if (!store.Open(file) || !store.LoadAll()) return false;
  state = std::move(store.state);
  return true;
}

bool LoadDriveState(char letter, DriveState &state) {
  return LoadState(dos::TvfsStateFile(letter), state);
}

}  // namespace zarvel::tvfs

// The table behind HINI handles: one profile in memory per file, shared by
// every handle open on that file, and the user profile, open for the life
// of the process and written through after each change.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "os2def.h"
#include "prf.h"
#include "profile.h"

namespace zarvel::prf {

class ProfileTable {
 public:
  // The same file (after symbolic links are resolved) opened twice gives
  // two handles on one profile in memory; it is written when a handle is
  // closed while it holds unwritten changes.
  HINI Open(const std::filesystem::path &file);
  // False for an unknown handle, for the user profile (it stays open) and
  // when the changes could not be written; the handle is gone either way.
  bool Close(HINI hini);

  // Runs f under the table's lock on the profile behind hini. HINI_PROFILE
  // reads the user profile. False when the handle is unknown.
  bool Read(HINI hini, const std::function<void(const Profile &)> &f);
  // Runs f under the lock; a change to the user profile is written to its
  // file at once. False when the handle is unknown, f refused, or the
  // user profile's file could not be written (the change stays in memory
  // and is written with the next one).
  bool Change(HINI hini, const std::function<Edit(Profile &)> &f);

 private:
  struct Shared {
    std::filesystem::path file;  // symbolic links resolved: the rename replaces the target
    Profile profile;
    bool dirty = false;
    bool writeThrough = false;
    unsigned handles = 0;
  };

  std::shared_ptr<Shared> Load(const std::filesystem::path &file);
  Shared *Find(HINI hini, bool forWriting);
  Shared *UserProfile();
  static bool Save(Shared &s);

  std::mutex mutex_;
  std::unordered_map<HINI, std::shared_ptr<Shared>> handles_;
  std::map<std::string, std::shared_ptr<Shared>> byFile_;
  std::shared_ptr<Shared> user_;
  HINI next_ = 1;
};

ProfileTable &Profiles();

}  // namespace zarvel::prf

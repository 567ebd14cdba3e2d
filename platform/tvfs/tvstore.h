// The state of one TVFS drive as a run uses it: the drive file, and the
// journals of just the directories the run works on, so that a run costs
// the same on a drive of ten links or of ten thousand. A drive file of the
// older whole form holds every directory: it is used as it is and split
// into journals by the first save that changes something.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tvdir.h"
#include "tvjournal.h"

namespace zarvel::tvfs {

class DriveStore {
 public:
  // Reads the drive file (L.state); its journals are in L.dirs beside it.
  // False when it cannot be read or is damaged.
  bool Open(const std::filesystem::path &stateFile);
  bool Open(char letter);

  // Reads the journal that holds directory `rel` (once); until then the
  // directory is not in `state`, known or not. False when the journal
  // cannot be read or is damaged: nothing may then be done in `rel`.
  bool LoadDir(const std::string &rel);
  // Reads every journal: `state` is then the drive's whole state.
  bool LoadAll();
  // The directories asked for by LoadDir: all a run may change (what a
  // union's daemon is told to read again).
  const std::set<std::string> &Asked() const { return asked_; }

  // The drive and the directories read so far. A directory may be added
  // to `dirs` or changed only once its journal is read.
  DriveState state;

  // Records what changed in `state` in the journals it concerns, one batch
  // each (see StateJournal::Save); a journal left with no directory goes.
  // False when something was not recorded: a directory whose journal was
  // not read, or a write that failed.
  bool Save(Durability durability);

  // Begins drive `letter`'s state: an empty journal directory (emptied of
  // what an earlier drive may have left), then the drive file.
  static bool Create(const std::filesystem::path &stateFile, const DriveState &drive);
  // Ends it: the journals and their directory, then the drive file.
  static bool Remove(const std::filesystem::path &stateFile);

 private:
  bool OpenJournals(bool create);
  bool LoadJournal(const std::string &name);
  bool Split();

  std::filesystem::path stateFile_;
  StateJournal drive_;
  bool whole_ = false;       // the drive file holds every directory
  UniqueFd journalDir_;      // L.dirs, once opened
  bool noJournals_ = false;  // L.dirs is not there: every journal is empty
  std::map<std::string, StateJournal> journals_;  // read so far, by name
  std::set<std::string> asked_;
};

// L.dirs beside the drive file L.state.
std::filesystem::path JournalDir(const std::filesystem::path &stateFile);

}  // namespace zarvel::tvfs

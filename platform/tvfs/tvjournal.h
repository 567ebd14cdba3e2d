// The state file of one TVFS drive as a run uses it: read once, then each
// save appends what changed as one batch, synced only when the run is about
// to make something; now and then the whole state is written anew.
#pragma once

#include <filesystem>

#include "tvstate.h"

namespace zarvel::tvfs {

enum class Durability {
  Written,  // in the file: a killed run leaves it there
  Synced,   // on the disk: a crash of the system leaves it there too
};

class StateJournal {
 public:
  // Reads the file. False when it cannot be read or is damaged.
  bool Load(const std::filesystem::path &file);

  // The state the run works on; Save records its changes.
  DriveState state;

  // Appends what changed in `state` since the last load or save, as one
  // batch; nothing when nothing changed. Writes the whole state anew
  // instead (which always syncs) when the file does not end with a whole
  // batch, is not the file that was read, or has grown past its bound.
  // False when nothing was recorded: the file is then as it was.
  bool Save(Durability durability);

  // Writes the whole state as a new file renamed over the old one.
  bool Compact();

 private:
  std::filesystem::path file_;
  DriveState saved_;  // what the file says
  size_t size_ = 0;   // the file's bytes, all of them in whole batches
  bool appendable_ = false;
  size_t firstRecords_ = 0;
  size_t laterRecords_ = 0;
};

// The batches appended since the whole state was last written may hold this
// many records, or as many as the state has, whichever is more.
inline constexpr size_t kAppendedRecordsBound = 4096;

}  // namespace zarvel::tvfs

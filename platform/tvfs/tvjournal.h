// One file of a TVFS drive's state as a run uses it: read once, then each
// save appends what changed as one batch, synced only when the run is about
// to make something; now and then the whole file is written anew. The file
// is reached through its directory, open without following links.
#pragma once

#include <filesystem>
#include <string>

#include "dos/homefiles.h"
#include "tvdir.h"
#include "tvstate.h"

namespace zarvel::tvfs {

enum class Durability {
  Written,  // in the file: a killed run leaves it there
  Synced,   // on the disk: a crash of the system leaves it there too
};

class StateJournal {
 public:
  // Reads a drive file (of the form Whole or Drive). False when it cannot
  // be read or is damaged.
  bool Load(const std::filesystem::path &file);
  // Reads the directory journal `name` in the directory open at `dirFd`
  // (which must stay open while the journal is used). A missing file is an
  // empty journal, made by the first save that records something. False
  // when it cannot be read or is damaged.
  bool LoadJournal(int dirFd, const std::string &name);

  // The state the run works on; Save records its changes.
  DriveState state;
  StateForm Form() const { return form_; }
  // Whether the file held anything the run read (false: missing or empty).
  bool Exists() const { return exists_; }

  // Whether `state` is what the file says.
  bool Unchanged() const;

  // Appends what changed in `state` since the last load or save, as one
  // batch; nothing when nothing changed. Writes the whole state anew
  // instead (which always syncs) when the file does not end with a whole
  // batch, is not the file that was read, or has grown past its bound.
  // A journal that does not exist yet is created with the whole state; a
  // synced creation syncs the directory too. False when nothing was
  // recorded: the file is then as it was.
  bool Save(Durability durability);

  // Writes the whole state, in `form`, as a new file renamed over the old
  // one, synced.
  bool Compact();
  bool Compact(StateForm form);

  // Removes the file: its state is nothing. Not synced.
  bool Remove();

 private:
  bool Create(Durability durability);
  // What was read becomes the state and what the file says.
  void Take(ParsedState &&parsed);
  // The whole state was just written as `text`: the file says what the
  // state says, in one batch.
  void Written(const std::string &text);

  UniqueFd ownDir_;  // the directory of a drive file, opened by Load
  int dirFd_ = -1;
  std::string name_;
  StateForm form_ = StateForm::Whole;
  bool exists_ = false;
  DriveState saved_;  // what the file says
  size_t size_ = 0;   // the file's bytes, all of them in whole batches
  bool appendable_ = false;
  size_t firstRecords_ = 0;
  size_t laterRecords_ = 0;
};

// The batches appended since the whole state was last written may hold this
// many records, or as many as the state has, whichever is more. A journal
// holds one directory: its runs append a few records each, and it is
// written anew after some dozens of them.
inline constexpr size_t kAppendedRecordsBound = 256;

// Reads the file `name` in the directory open at `dirFd`: a regular file,
// never through a link, never waited on, at most kMaxStateSize bytes.
dos::ReadStatus ReadStateFileAt(int dirFd, const std::string &name, std::string &out);
// Replaces the file `name` in the directory open at `dirFd` with `bytes`,
// as dos::ReplaceFile does by path; with `sync` false neither the file nor
// the directory is synced (the caller syncs them together).
bool ReplaceFileAt(int dirFd, const std::string &name, std::string_view bytes, bool sync = true);

}  // namespace zarvel::tvfs

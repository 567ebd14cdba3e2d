// The union of a TVFS directory: every link of the directory, in order of
// position (lower first) and then of linking, brings a symbolic link for
// each entry of its source whose name is not taken yet; a name already
// present as an entry the tools did not create is never linked over.
// Names compare as OS/2 compares them: without regard to letter case.
//
// Plan, then act: PlanUnion only looks; ApplyPlan only carries out what a
// plan says, and checks each link it removes once more before it goes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tvstate.h"

namespace zarvel::tvfs {

struct UnionPlan {
  std::vector<MadeLink> keep;    // made links that stay as they are
  std::vector<MadeLink> remove;  // made links to take away
  std::vector<MadeLink> create;  // new links to make
};

// Looks at the directory open at `dirFd`, its recorded links and made
// links, and the sources. A `dirFd` below 0 stands for a directory about to
// be made: empty. On a drive mounted as a union (the root was opened
// through its daemon) the plan makes no link and removes every made one.
UnionPlan PlanUnion(int dirFd, const Directory &dir);

// What the links of `dir` bring into the directory open at `dirFd` (below
// 0: an empty one), by the same rules: host name -> the entry of the source
// that wins it. Every entry of the directory keeps its name. What a mounted
// union shows above the directory.
std::map<std::string, std::string> UnionEntries(int dirFd, const Directory &dir);

// Records everything the plan may leave behind, before acting: kept,
// removed and created links together (so that a run that dies half-way
// leaves no link that the state does not know).
void RecordIntent(Directory &dir, const UnionPlan &plan);

// Carries the plan out and leaves in `dir.madeLinks` exactly the links that
// now exist. Removes only symbolic links that still point where they did.
// Then sets whether the directory takes new entries (KeepWritesOff).
void ApplyPlan(int dirFd, Directory &dir, const UnionPlan &plan);

// Without a union, a new entry of a directory of the drive is made in the
// drive's own directory, not in a source: a directory that holds a link
// writing through (-w, -rw), whether the tools made it, it is the drive's
// root or it is the user's own, therefore refuses new entries while its
// links are symbolic links (its write permission is cleared, its
// permissions before kept in `dir.modeBefore`), and its links lead to the
// sources as before. Sets that for the directory open at `dirFd`; once it
// no longer holds such a link, or the drive is a union, its permissions
// are given back as they were. A directory the tools made whose state
// recorded no permissions (an older state) gets its owner's write
// permission back.
void KeepWritesOff(int dirFd, Directory &dir);
// Records in `dir.modeBefore` the permissions of the directory open at
// `dirFd` when KeepWritesOff is about to clear its write permission: true
// when it recorded them, and the state is to be saved before.
bool NoteWritesOff(int dirFd, Directory &dir);

// Runs `change` (false with errno set on failure) on the entries of the
// directory open at `dirFd` with write permission for its owner, as it was
// afterwards: the tools change a directory that refuses new entries.
bool WithWriteAccess(int dirFd, const std::function<bool()> &change);

}  // namespace zarvel::tvfs

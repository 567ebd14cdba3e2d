// Pieces the TVFS operations share: reading a target path, finding a
// source, and rebuilding one directory's union into the state.
#pragma once

#include <string>
#include <vector>

#include "dos/dos.h"
#include "tvdir.h"
#include "tvstore.h"
#include "tvunion.h"

namespace zarvel::tvfs {

// A target "T:\dir": the letter (C to Z) and the components. Results: 0,
// 15 (no letter C to Z), 123, 206.
int ParseTarget(const std::string &text, char &letter, std::vector<std::string> &parts);

// A source drive path in normal form ("E:\DATA\SUB"), for comparing links.
std::string NormalSource(char drive, const std::vector<std::string> &parts);

// Records a plan's intent (synced when it makes links, since a link must
// never exist that the state does not know), carries it out and records
// the outcome. False when the intent could not be recorded: nothing was
// done then.
bool CarryOut(DriveStore &store, Directory &d, int dirFd, const UnionPlan &plan);

// Rebuilds the union of the open directory `dir` into the store's state;
// the directory's journal must be read.
bool Rebuild(DriveStore &store, const TvfsDir &dir);

}  // namespace zarvel::tvfs

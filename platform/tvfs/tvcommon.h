// Pieces the TVFS operations share: reading a target path, finding a
// source, and rebuilding one directory's union into the state.
#pragma once

#include <string>
#include <vector>

#include "dos/dos.h"
#include "tvdir.h"
#include "tvstate.h"

namespace zarvel::tvfs {

// A target "T:\dir": the letter (C to Z) and the components. Results: 0,
// 15 (no letter C to Z), 123, 206.
int ParseTarget(const std::string &text, char &letter, std::vector<std::string> &parts);

// A source drive path in normal form ("E:\DATA\SUB"), for comparing links.
std::string NormalSource(char drive, const std::vector<std::string> &parts);

// Rebuilds the union of the open directory `dir` into `state`: records the
// intent, saves, acts, saves again. False when the state cannot be saved.
bool Rebuild(const std::filesystem::path &stateFile, DriveState &state, const TvfsDir &dir);

}  // namespace zarvel::tvfs

// Where TVFS for Linux keeps its drives, and what the file-system calls
// need to know of them. Layout under ZARVEL_HOME/tvfs/:
//   .lock      the file the tools lock (flock) for the length of a run
//   L/         the root of TVFS drive L: what L:\ shows
//   L.state    present exactly while L: is mounted: the drive's state, a
//              text file whose first two lines are "zarvel-tvfs N" and
//              "serial<TAB>XXXXXXXX" (the serial number in hex)
//   L.dirs/    the journals of the drive's directories, beside L.state
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zarvel::dos {

std::filesystem::path TvfsDir();
std::filesystem::path TvfsRoot(char letter);
std::filesystem::path TvfsStateFile(char letter);
std::filesystem::path TvfsLockFile();

// L: is a mounted TVFS drive: its state file exists and its root is a
// directory (not a symbolic link). Two stat calls.
bool TvfsIsMounted(char letter);
// The serial number chosen when L: was mounted.
std::optional<uint32_t> TvfsSerial(char letter);

}  // namespace zarvel::dos

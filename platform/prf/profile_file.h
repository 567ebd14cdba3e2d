// Whole-file reading of a profile and its crash-safe replacement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "profile.h"

namespace zarvel::prf {

enum class FileRead { Ok, Missing, Failed };

// Reads a regular file of at most kMaxFileSize bytes. Anything else (a
// directory, a pipe, a device, an unreadable or too large file) fails; a
// pipe is never waited on.
FileRead ReadWholeFile(const std::filesystem::path &path, Bytes &out);

// Writes the bytes to a new file beside the target, syncs it, renames it
// over the target and syncs the directory: after a crash the target is the
// old file or the new one, never a mix. The new file keeps the old one's
// permissions. False when the target was not replaced; a crash may leave a
// hidden ".NAME.tmp-..." file behind, never a damaged target.
bool WriteFileAtomically(const std::filesystem::path &path, std::span<const uint8_t> bytes);

}  // namespace zarvel::prf

// Simulated media: ZARVEL_HOME/media/NAME/ holds a medium's files and
// media/NAME.vol its facts (lines serial=XXXXXXXX in hex, label=..., fs=...;
// at most 4 KiB, else the medium has none);
// slots/L names the medium inside simulated drive L (absent or empty: none).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "homefiles.h"

namespace zarvel::dos {

struct SimMedium {
  std::string name;
  std::filesystem::path dir;       // media/NAME
  std::optional<uint32_t> serial;  // none when the .vol file has no valid serial
  std::string label;               // UTF-8
  std::string fs;                  // upper case; empty when not given
};

// A medium name is one host file name: not empty, no slash, no control
// character, no blank at either end, not "." or "..".
bool IsValidMediumName(std::string_view name);

// The medium of that name, when media/NAME/ is a directory.
std::optional<SimMedium> FindMedium(std::string_view name);
// The medium inside simulated drive `letter`: nothing when the slot is
// empty, names no valid medium, or names one that does not exist.
std::optional<SimMedium> MediumInSlot(char letter);
// The name written in slots/L, as it is (may name a missing medium); empty
// when the slot cannot be read.
std::string SlotText(char letter);
// The same with the reader's status: slots/L is read only when it is a
// regular file of at most 4 KiB.
ReadStatus ReadSlot(char letter, std::string &name);
// Names of all media, sorted.
std::vector<std::string> ListMedia();

// Puts a medium into simulated drive `letter` / takes it out. Results:
// ERROR_INVALID_DRIVE when the letter is not a simulated drive of the map,
// ERROR_INVALID_NAME for a bad name, ERROR_FILE_NOT_FOUND for a missing
// medium, ERROR_ACCESS_DENIED when the slot cannot be written.
APIRET InsertMedium(char letter, std::string_view name);
APIRET EjectMedium(char letter);

}  // namespace zarvel::dos

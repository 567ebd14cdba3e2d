// The letters of the drive map that name the same under: directory share
// the file systems mounted below it, one letter each (sticks a desktop
// mounts under their labels). A mount keeps its letter for as long as it
// stays mounted; a new one gets the letter its volume had last time, when
// that letter is free, else the first free one; when every letter is taken
// it gets none until one is freed.
//
// What was handed out is kept in ZARVEL_HOME/letters, so that the program
// and the TVFS commands, each in its own process, agree on it, and so that
// a volume finds its letter again after it was pulled:
//   volume 1A2B3C4D E     the last letter of the volume with that serial
//   held E u2147483690    the mount that holds E now
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivemap.h"
#include "mounts.h"

namespace zarvel::dos {

struct LetterMemory {
  std::map<uint32_t, char> lastLetter;   // by volume serial
  std::map<char, std::string> holder;    // by letter: the holding mount's key
  bool operator==(const LetterMemory &) const = default;
};

LetterMemory ParseLetterMemory(std::string_view text);
std::string LetterMemoryText(const LetterMemory &memory);

// Hands the letters of one group (`letters`, in the order of the
// alphabet) to the mounts below their directory, given in the order they
// came by `keys` that tell each from every other mount. Returns each
// mount's letter, 0 for none, and notes holders and last letters in
// `memory`. `serialOf(i)` gives the volume serial of mount i (none or 0:
// it has none); it is asked only about mounts that hold no letter yet.
using SerialOfMount = std::function<std::optional<uint32_t>(size_t)>;
std::vector<char> AssignUnderLetters(std::string_view letters, const std::vector<std::string> &keys,
                                     const SerialOfMount &serialOf, LetterMemory &memory);

// The mount that `drive` (a line of `map` with source under:) stands for
// now, or none.
std::optional<MountInfo> MountOfUnderDrive(const DriveMap &map, const MappedDrive &drive);

}  // namespace zarvel::dos

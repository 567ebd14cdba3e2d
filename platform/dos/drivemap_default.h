// The drive map a system directory gets when it has none: the machine's
// own drives, so that a first start shows them. The text is made from a
// few facts about the machine, gathered apart, so that every combination
// of facts can be checked without such a machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvel::dos {

struct MachineFacts {
  std::filesystem::path home;                  // the user's home directory; empty: none
  std::string user;                            // the user's login name; empty: unknown
  std::vector<std::filesystem::path> optical;  // optical drives in order: /dev/sr0, ...
  bool mediaDir = false;      // /media exists
  bool mediaUser = false;     // /media/USER exists
  bool runMediaUser = false;  // /run/media/USER exists
  int sampleDrives = 0;       // simulated drives from E: on (the sample media)
};

// The facts of this machine for the calling user: $HOME when absolute,
// else the home in /etc/passwd; the login name from /etc/passwd, else
// $USER; the optical drives the kernel lists (/sys/class/block/srN,
// else /dev/srN), in number order.
MachineFacts GatherMachineFacts();

// The text of the map: a comment that says how to edit it, then
//   C:  fixed      /
//   D:  fixed      HOME
//   the sample drives (removable sim), from E: on
//   a removable dev:/dev/srN for each optical drive
//   three removable under:DIR for the directory the desktop mounts sticks
//   under: /media/USER or /run/media/USER, whichever exists; when neither
//   does, /media/USER if /media exists, else /run/media/USER.
// Letters are handed out in that order up to Z. A path with blanks is
// quoted; a path the map cannot hold (a line break, or a blank and a double
// quote) gives a comment in place of its line.
std::string DefaultDriveMapText(const MachineFacts &facts);

enum class WriteMapResult { Written, Exists, Failed };

// Writes `text` as the map `file` only when no file of that name exists:
// the text goes to a new file beside it, synced, and is linked to the name,
// so that of two writers at once exactly one map is made and no reader
// ever sees half of one. Makes the directory when it is missing. Never
// replaces an existing file (Exists).
WriteMapResult WriteDriveMapOnce(const std::filesystem::path &file, const std::string &text);

}  // namespace zarvel::dos

// The state of one TVFS drive (ZARVEL_HOME/tvfs/L.state): its serial
// number, and for every directory the tools know the links made into it,
// the symbolic links they created and whether they created the directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarvel::tvfs {

struct Link {
  uint64_t seq = 0;        // order of linking
  unsigned position = 0;   // -#N; lower positions win
  std::string options;     // the option letters given: r, w, c, x, t
  std::string source;      // the source as a drive path, code page 850
  std::string sourceHost;  // its host directory when it was linked
  bool FilesOnly() const { return options.find('x') != std::string::npos; }
};

// A symbolic link the tools created: its host name and the target.
struct MadeLink {
  std::string name;
  std::string target;
  bool operator==(const MadeLink &) const = default;
};

struct Directory {
  bool made = false;  // created by the tools
  std::vector<Link> links;
  std::vector<MadeLink> madeLinks;
  bool Empty() const { return !made && links.empty() && madeLinks.empty(); }
};

struct DriveState {
  uint32_t serial = 0;
  bool rootMade = false;  // tvmount created the root directory
  uint64_t nextSeq = 1;
  // Keyed by the host path below the root, '/'-separated; "" is the root.
  std::map<std::string, Directory> dirs;
};

// The file holds one record a line, fields separated by tabs, each field
// with '%', tab, CR and LF written as %25, %09, %0D, %0A:
//   zarvel-tvfs 1
//   serial  XXXXXXXX
//   root    0|1
//   nextseq N
//   dir     REL MADE
//   link    REL SEQ POSITION OPTIONS SOURCE SOURCEHOST
//   made    REL NAME TARGET
// Unknown or damaged lines are skipped when reading. A directory key or a
// made link's name that could lead outside its directory (an empty
// component, ".", "..", a NUL byte; in a name also '/') makes the whole
// state damaged: nothing, so that nothing is removed on its word.
std::string FormatState(const DriveState &state);
std::optional<DriveState> ParseState(std::string_view text);

// A state beyond this size is not read (nor written): 64 MiB.
inline constexpr size_t kMaxStateSize = size_t(64) << 20;

// False when the file cannot be read (missing, a link, not a regular file,
// too large) or is damaged.
bool LoadState(const std::filesystem::path &file, DriveState &state);
// Writes a new file (an unpredictable name, created exclusively), syncs it,
// renames it over the old one and syncs the directory.
bool SaveState(const std::filesystem::path &file, const DriveState &state);

}  // namespace zarvel::tvfs

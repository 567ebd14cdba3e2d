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
  bool unionMounted = false;  // shown as a union mounted by its daemon, not by links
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
//   mode    links|union              how the drive shows its links (links when absent)
//   dir     REL MADE                 the directory is known (MADE: the tools made it)
//   undir   REL                      ... is no longer known
//   link    REL SEQ POSITION OPTIONS SOURCE SOURCEHOST   (replaces the link SEQ)
//   unlink  REL SEQ
//   made    REL NAME TARGET          a symbolic link the tools made
//   unmade  REL NAME TARGET          ... is gone
//   end     COUNT HASH
// Records come in batches, each closed by an "end" line that counts its
// records and holds the FNV-1a hash of their bytes (16 hex digits). The
// first batch holds the whole state; each later one, appended by a run,
// what that run changed. Only whole batches count: a batch cut short by a
// crash, and all that follows it, is ignored (and never acted on, since a
// run acts only on what it has written). A file without any "end" line is
// read whole, as one batch.
//
// Unknown or damaged lines are skipped when reading. A directory key or a
// made link's name that could lead outside its directory (an empty
// component, ".", "..", a NUL byte; in a name also '/') in any whole line
// makes the whole state damaged: nothing, so that nothing is removed on its
// word.
std::string FormatState(const DriveState &state);
std::optional<DriveState> ParseState(std::string_view text);

// A state as read from its file, with what appending to the file needs.
struct ParsedState {
  DriveState state;
  size_t committed = 0;     // bytes of the whole batches (the file, without batches)
  bool batched = false;     // the file is made of batches: more may be appended
  size_t firstRecords = 0;  // records of the first batch (the whole state)
  size_t laterRecords = 0;  // records of the batches appended since
};
bool ParseStateText(std::string_view text, ParsedState &out);  // false: damaged

// What changed from `before` to `after` as a batch of records, closed by
// its "end" line; empty when nothing changed. `records` gets their number.
std::string FormatChanges(const DriveState &before, const DriveState &after, size_t &records);

// A state beyond this size is not read (nor written): 64 MiB.
inline constexpr size_t kMaxStateSize = size_t(64) << 20;

// False when the file cannot be read (missing, a link, not a regular file,
// too large) or is damaged.
bool LoadState(const std::filesystem::path &file, DriveState &state);
bool LoadState(const std::filesystem::path &file, ParsedState &parsed);
// The whole state of TVFS drive `letter`, from its state file.
bool LoadDriveState(char letter, DriveState &state);
// Writes the whole state as a new file (an unpredictable name, created
// exclusively), syncs it, renames it over the old one and syncs the
// directory.
bool SaveState(const std::filesystem::path &file, const DriveState &state);

}  // namespace zarvel::tvfs

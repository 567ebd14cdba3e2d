// The state of one TVFS drive: its serial number, and for every directory
// the tools know the links made into it, the symbolic links they created
// and whether they created the directory. It is kept in ZARVEL_HOME/tvfs/:
//   L.state       the drive file: the serial number and whether tvmount
//                 made the root; present exactly while L: is mounted
//   L.dirs/HASH   one journal for each known directory, named by the
//                 FNV-1a hash of its key (16 hex digits); two keys of one
//                 hash share the file. A run reads and writes only the
//                 journals of the directories it works on.
// A drive file of the older form ("zarvel-tvfs 1") holds every directory
// itself; it is read as it is and split into journals when a run next
// writes.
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
  std::string source;      // the source as a drive path, in the process code page
  std::string sourceHost;  // its host directory when it was linked
  uint64_t device = 0;     // the device that directory was on then; 0: not known
  // `source` is a "link8" record's bytes that the process code page cannot
  // take (UTF-8 with characters 850 lacks, or no UTF-8 at all): kept as they
  // were read, written back so, and naming no source.
  bool sourceForeign = false;
  bool FilesOnly() const { return options.find('x') != std::string::npos; }
  // Whether its subdirectories merge with those of the same name that
  // other such links bring (-c; never with -x, which brings none).
  bool MergesDirectories() const { return options.find('c') != std::string::npos && !FilesOnly(); }
  bool operator==(const Link &) const = default;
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
  // The permissions (07777) the directory had before the tools cleared its
  // write permission (KeepWritesOff), given back as they were; 0: none
  // cleared, or cleared by a version that did not record them.
  uint32_t modeBefore = 0;
  bool Empty() const { return !made && links.empty() && madeLinks.empty() && !modeBefore; }
};

struct DriveState {
  uint32_t serial = 0;
  bool rootMade = false;  // tvmount created the root directory
  // The next link's `seq`. Sequences are compared only within a directory,
  // so each journal counts its own.
  bool unionMounted = false;  // shown as a union mounted by its daemon, not by links
  // Why a drive that was to be a union where one can be mounted shows its
  // links as symbolic links; empty otherwise.
  std::string linksWhy;
  uint64_t nextSeq = 1;
  // Keyed by the host path below the root, '/'-separated; "" is the root.
  std::map<std::string, Directory> dirs;
};

// Each file holds one record a line, fields separated by tabs, each field
// with '%', tab, CR and LF written as %25, %09, %0D, %0A:
//   zarvel-tvfs 1 | zarvel-tvfs 2 | zarvel-tvfs-dirs 1    the form (below)
//   serial  XXXXXXXX
//   root    0|1
//   nextseq N
//   mode    links|union              how the drive shows its links (links when absent)
//   dir     REL MADE                 the directory is known (MADE: the tools made it)
//   undir   REL                      ... is no longer known
//   link    REL SEQ POSITION OPTIONS SOURCE SOURCEHOST   (replaces the link SEQ)
//   link8   REL SEQ POSITION OPTIONS SOURCE SOURCEHOST   the same, for a SOURCE that
//                                    code page 850 cannot hold: it is in UTF-8 (in "link"
//                                    it is in code page 850, whatever the process's)
//   unlink  REL SEQ
//   made    REL NAME TARGET          a symbolic link the tools made
//   unmade  REL NAME TARGET          ... is gone
//   dirmode REL MODE                 the directory's permissions before the
//                                    tools cleared its write permission (octal;
//                                    0: none cleared); after the directory's record
//   end     COUNT HASH
// Records come in batches, each closed by an "end" line that counts its
// records and holds the FNV-1a hash of their bytes (16 hex digits). The
// first batch holds the whole state; each later one, appended by a run,
// what that run changed. Only whole batches count: a batch cut short by a
// crash, and all that follows it, is ignored (and never acted on, since a
// run acts only on what it has written). A drive file without any "end"
// line is read whole, as one batch; a journal without one holds nothing.
//
// The forms: "zarvel-tvfs 1", a drive file with every directory in it;
// "zarvel-tvfs 2", a drive file whose directories are in their journals
// (a directory record in it makes it damaged); "zarvel-tvfs-dirs 1", the
// journal of directories (serial and root records in it are ignored).
//
// Unknown or damaged lines are skipped when reading. A directory key or a
// made link's name that could lead outside its directory (an empty
// component, ".", "..", a NUL byte; in a name also '/') in any whole line
// makes the whole state damaged: nothing, so that nothing is removed on its
// word.
enum class StateForm {
  Whole,    // "zarvel-tvfs 1": the drive and every directory
  Drive,    // "zarvel-tvfs 2": the drive, its directories in journals
  Journal,  // "zarvel-tvfs-dirs 1": directories
};

// The whole state as a file of `form`: the first batch. Whole writes
// everything, Drive the serial and the root, Journal the directories and
// the next sequence.
std::string FormatState(const DriveState &state, StateForm form = StateForm::Whole);
std::optional<DriveState> ParseState(std::string_view text);

// A state as read from its file, with what appending to the file needs.
struct ParsedState {
  StateForm form = StateForm::Whole;
  DriveState state;
  size_t committed = 0;     // bytes of the whole batches (the file, without batches)
  bool batched = false;     // the file is made of batches: more may be appended
  size_t firstRecords = 0;  // records of the first batch (the whole state)
  size_t laterRecords = 0;  // records of the batches appended since
};
// Reads the text of a drive file, or with `journal` that of a directory
// journal. False: damaged.
bool ParseStateText(std::string_view text, ParsedState &out, bool journal = false);

// The name of the journal that holds directory `rel`; whether `name` is
// such a name.
std::string JournalName(std::string_view rel);
// The names of a directory key, in order; none for the root.
std::vector<std::string> KeyParts(std::string_view rel);
// The key of entry `name` of the directory of key `dir` ("" the root).
std::string Join(std::string_view dir, std::string_view name);
bool IsJournalName(std::string_view name);

// What changed from `before` to `after` as a batch of records, closed by
// its "end" line; empty when nothing changed. `records` gets their number.
std::string FormatChanges(const DriveState &before, const DriveState &after, size_t &records);

// A state beyond this size is not read (nor written): 64 MiB.
inline constexpr size_t kMaxStateSize = size_t(64) << 20;

// The whole state of a drive, its drive file `file` (L.state) and every
// journal beside it (L.dirs/), or of the mounted drive `letter`: what
// tvumount and every other reader use. False when a file cannot be read
// (missing drive file, a link, not a regular file, too large) or is
// damaged.
bool LoadState(const std::filesystem::path &file, DriveState &state);
bool LoadDriveState(char letter, DriveState &state);
// Writes the whole state as one file of the form Whole (an unpredictable
// name, created exclusively), syncs it, renames it over the old one and
// syncs the directory.
bool SaveState(const std::filesystem::path &file, const DriveState &state);

}  // namespace zarvel::tvfs

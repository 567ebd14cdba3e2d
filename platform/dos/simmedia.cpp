// Slots and simulated media: reading the .vol facts, inserting, ejecting.
#include "simmedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "drivemap.h"
#include "zarvel_home.h"
#include "homefiles.h"

namespace zarvel::dos {

namespace {

// Slots and .vol files are a line or a few: anything larger is not one.
constexpr size_t kSmallFileCap = 4096;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Sets only the facts it finds: when the file cannot be read, m stays as it came and the medium is
// still usable. If a key is repeated, the last line wins.
void ReadVolFile(const std::filesystem::path &file, SimMedium &m) {
  std::string text;
  if (ReadSmallFile(file, {.cap = kSmallFileCap}, text) != ReadStatus::Ok) return;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its newline; pos then moves past the end of the text and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Cut at the first '=', so label=A=B gives the label "A=B".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (key == "serial") {
      m.serial = ParseHex32(value);
    } else if (key == "label") {
      m.label = value;
    } else if (key == "fs") {
      m.fs = value; // as the medium says it: "tvfs" is not "TVFS"
    }
  }
}

// Takes the letter as given, so callers upper-case it first; otherwise one drive could have two
// slot files. Without a home the path is empty.
std::filesystem::path SlotFile(char letter) {
  std::filesystem::path home = ZarvelHome();
  if (home.empty()) return {};
  return home / "slots" / std::string(1, letter);
}

bool IsSimulatedDrive(char letter) {
  // The local pointer keeps this map alive while the entry found in it is read.
  std::shared_ptr<const DriveMap> map = CurrentDriveMap();
  const MappedDrive *d = map->Find(letter);
  return d && d->source == DriveSource::Simulated;
}

}  // namespace

bool IsValidMediumName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  // A slot is read back trimmed: a name with blanks at its ends would not
  // name the same medium again.
  if (name.front() == ' ' || name.back() == ' ') return false;
  // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
  // otherwise be negative and count as control characters.
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::optional<SimMedium> FindMedium(std::string_view name) {
  // Checked before the name becomes part of a path, so that the lookup stays directly inside
  // media.
  if (!IsValidMediumName(name)) return std::nullopt;
  std::filesystem::path home = ZarvelHome();
  if (home.empty()) return std::nullopt;
  SimMedium m;
  m.name = name;
  m.dir = home / "media" / m.name;
  struct stat st {};
  // stat follows symbolic links, so a link to a directory also counts as a medium.
  if (stat(m.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  ReadVolFile(home / "media" / (m.name + ".vol"), m);
  return m;
}

// The name is cleared first, so after any status but Ok it is empty. Only the first line counts:
// "GAMES\r\nmore" gives "GAMES".
ReadStatus ReadSlot(char letter, std::string &name) {
  name.clear();
  std::filesystem::path file = SlotFile(UpperLetter(letter));
  if (file.empty()) return ReadStatus::Missing;
  std::string text;
  ReadStatus status = ReadSmallFile(file, {.cap = kSmallFileCap}, text);
  if (status == ReadStatus::Ok) name = Trim(std::string_view(text).substr(0, text.find('\n')));
  return status;
}

std::string SlotText(char letter) {
  std::string name;
  ReadSlot(letter, name);
  return name;
}

std::optional<SimMedium> MediumInSlot(char letter) {
  std::string name = SlotText(letter);
  if (name.empty()) return std::nullopt;
  return FindMedium(name);
}

std::vector<std::string> ListMedia() {
  std::vector<std::string> names;
  std::filesystem::path home = ZarvelHome();
  if (home.empty()) return names;
  std::error_code ec;
  // With ec, a media directory that cannot be opened gives an empty list instead of an exception.
  for (const auto &e : std::filesystem::directory_iterator(home / "media", ec)) {
    std::string name = e.path().filename().string();
    // The same name check as in FindMedium, so that names it would refuse are not listed.
    if (e.is_directory(ec) && IsValidMediumName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

APIRET InsertMedium(char letter, std::string_view name) {
  letter = UpperLetter(letter);
  if (!IsSimulatedDrive(letter)) return ERROR_INVALID_DRIVE;
  if (!IsValidMediumName(name) || name.find('\n') != std::string_view::npos)
    return ERROR_INVALID_NAME;
  // Looked up before the slot is touched: a failed insert leaves the previous medium in the drive.
  // Without a home this also ends here, so the slot path below is not empty.
  if (!FindMedium(name)) return ERROR_FILE_NOT_FOUND;

  std::filesystem::path file = SlotFile(letter);
  std::error_code ec;
  // The error is not examined here; if the directory is still missing, ReplaceFile fails and that
  // is reported.
  std::filesystem::create_directories(file.parent_path(), ec);
  // A new file renamed over the old one: a reader sees the old or the new
  // name, never a mix.
  if (!ReplaceFile(file, std::string(name) + "\n")) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

APIRET EjectMedium(char letter) {
  letter = UpperLetter(letter);
  if (!IsSimulatedDrive(letter)) return ERROR_INVALID_DRIVE;
  std::filesystem::path file = SlotFile(letter);
  // A slot file that does not exist means the drive is already empty, so ejecting again succeeds.
  if (unlink(file.c_str()) != 0 && errno != ENOENT) return ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

}  // namespace zarvel::dos

// Reading the drive map, and keeping the parsed map of the current file.
#include "drivemap.h"

#include <sys/stat.h>

#include <cerrno>

#include <iostream>
#include <mutex>
#include <sstream>
#include <vector>

#include "drivemap_default.h"
#include "zarvel_home.h"
#include "homefiles.h"

namespace zarvel::dos {

namespace {

// Turns the text of the drive map into a table of drives by letter and keeps the last parsed table
// for reuse. Each line is cut into words, checked from left to right, and stored only when its
// letter, kind and source have all passed, so a bad line costs only itself. CurrentDriveMap ties
// this to the file: it stats the map, has a default written when the file is absent on the first
// reading, and parses again only when path, presence or file identity differ from the cached ones.
// The cache is shared by the whole process under one mutex, and callers receive shared, read-only
// maps.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words at blanks; "#" at the start of a word begins a
// comment; a word that starts with a double quote runs to the next one.
// False when a quote is not closed.
bool SplitWords(std::string_view line, std::vector<std::string> &words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    // A quote counts only at the start of a word, and the closing one ends the word even without a
    // blank: "/a b"fs=X gives /a b and fs=X. An empty pair yields an empty word.
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      word = std::string(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A directory as the map keeps it: normal, without a trailing slash.
std::filesystem::path MapDirectory(const std::string &dir) {
  std::filesystem::path path = std::filesystem::path(dir).lexically_normal();
  if (path.string().size() > 1 && path.filename().empty()) path = path.parent_path();
  return path;
}

// The third word of a line: where the drive's files come from. Empty, or
// why the line is skipped.
std::string ParseSource(const std::string &src, MappedDrive &d) {
  if (src == "sim") {
    d.source = DriveSource::Simulated;
  } else if (src.rfind("dev:", 0) == 0 && src.size() > 5 && src[4] == '/') {
    d.source = DriveSource::Device;
    d.path = src.substr(4);
  } else if (src.rfind("under:", 0) == 0) {
    if (src.size() < 7 || src[6] != '/') return "bad path \"" + src + "\" (under: takes an absolute directory)";
    if (!d.removable) return "under: names a removable drive; write \"removable\"";
    d.source = DriveSource::Under;
    d.path = MapDirectory(src.substr(6));
  } else if (!src.empty() && src[0] == '/') {
    d.source = DriveSource::Path;
    d.path = MapDirectory(src);
  } else {
    return "bad path \"" + src + "\" (an absolute path, sim, dev:/dev/NAME or under:/DIR)";
  }
  return {};
}

// The drive the first three words of a line name, kind and source, unless
// the map has it already. Empty, or why the line is skipped.
std::string ParseDrive(const std::vector<std::string> &words, const DriveMap &map, MappedDrive &d) {
  const std::string &l = words[0];
  char letter = l.size() == 2 && l[1] == ':' ? Upper(l.substr(0, 1))[0] : 0;
  if (letter < 'A' || letter > 'Z') return "unknown drive letter \"" + l + "\"";
  if (map.drives[letter - 'A']) return std::string("drive ") + letter + ": given twice";
  if (words.size() < 2 || (words[1] != "fixed" && words[1] != "removable"))
    return words.size() < 2 ? "missing kind" : "unknown kind \"" + words[1] + "\"";
  if (words.size() < 3) return "missing path";
  d.letter = letter;
  d.removable = words[1] == "removable";
  return ParseSource(words[2], d);
}

}  // namespace

// The result points into this map, so it is valid only as long as the DriveMap lives; callers must
// hold the shared pointer meanwhile.
const MappedDrive *DriveMap::Find(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return nullptr;
  const std::optional<MappedDrive> &d = drives[letter - 'A'];
  return d ? &*d : nullptr;
}

DriveMap ParseDriveMap(std::string_view text, std::string_view fileName, std::ostream &errors) {
  DriveMap map;
  int lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    auto bad = [&](const std::string &why) {
      errors << fileName << ":" << lineNo << ": " << why << "; line skipped\n";
    };

    // A path with a NUL inside would be cut short where the system reads it.
    if (line.find('\0') != std::string_view::npos) {
      bad("NUL byte in the line");
      continue;
    }
    std::vector<std::string> words;
    if (!SplitWords(line, words)) {
      bad("unclosed quote");
      continue;
    }
    if (words.empty()) continue;

    MappedDrive d;
    if (std::string why = ParseDrive(words, map, d); !why.empty()) {
      bad(why);
      continue;
    }
    for (size_t k = 3; k < words.size(); ++k) {
      const std::string &opt = words[k];
      if (opt.rfind("fs=", 0) == 0 && opt.size() > 3)
        d.fsOption = Upper(opt.substr(3));
      else
        errors << fileName << ":" << lineNo << ": unknown option \"" << opt << "\" ignored\n";
    }
    map.drives[d.letter - 'A'] = std::move(d);
  }
  return map;
}

namespace {

constexpr size_t kDriveMapCap = 1 << 20;

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  bool operator==(const FileIdentity &o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct MapCache {
  std::mutex mutex;
  std::filesystem::path firstReadingOf;  // the map file of the first reading
  std::filesystem::path file;
  bool present = false;
  FileIdentity id;
  std::shared_ptr<const DriveMap> map = std::make_shared<DriveMap>();
};

MapCache &Cache() {
  static MapCache cache;
  return cache;
}

}  // namespace

std::shared_ptr<const DriveMap> CurrentDriveMap() {
  std::filesystem::path home = ZarvelHome();
  std::filesystem::path file = home.empty() ? std::filesystem::path() : home / "drives";

  struct stat st {};
  bool present = !file.empty() && stat(file.c_str(), &st) == 0;
  // errno is read directly after the failed stat, before another call can change it. Only ENOENT
  // counts as missing, so a map that cannot be reached for another reason does not trigger writing
  // a default.
  bool missing = !file.empty() && !present && errno == ENOENT;
  MapCache &cache = Cache();
  std::lock_guard lock(cache.mutex);
  // Only the first reading for a home in this process writes a map: one
  // the user removes while the program runs stays removed.
  if (!file.empty() && cache.firstReadingOf != file) {
    cache.firstReadingOf = file;
    if (missing) {
      if (WriteDriveMapOnce(file, DefaultDriveMapText(GatherMachineFacts())) ==
          WriteMapResult::Written)
        std::cerr << "zarvel: wrote the drive map " << file.string()
                  << " for the drives of this machine; edit it to change them\n";
      // The first stat failed, so st must be filled again before the identity is taken from it.
      present = stat(file.c_str(), &st) == 0;
    }
  }
  FileIdentity id;
  if (present) id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};

  // Without a home, file is empty and matches the cache's initial state, giving the initial empty
  // map.
  if (file == cache.file && present == cache.present && (!present || id == cache.id))
    return cache.map;

  // A new object is built instead of changing the cached one, since earlier callers may still be
  // reading that.
  std::shared_ptr<DriveMap> map = std::make_shared<DriveMap>();
  if (present) {
    std::string text;
    ReadStatus read = ReadSmallFile(file, {.cap = kDriveMapCap}, text);
    if (read == ReadStatus::Ok) {
      std::ostringstream errors;
      *map = ParseDriveMap(text, file.string(), errors);
      std::cerr << errors.str();
    } else if (read != ReadStatus::Missing) {
      std::cerr << file.string() << ": " << ReadStatusText(read)
                << (read == ReadStatus::TooLarge ? " (more than 1 MiB)" : "")
                << "; no drive is mapped\n";
    }
  }
  // Failed readings are cached too, so the same message is not repeated until the file changes.
  // The identity dates from before the read, so a later change shows up at the next call.
  cache.file = file;
  cache.present = present;
  cache.id = id;
  cache.map = map;
  return map;
}

}  // namespace zarvel::dos

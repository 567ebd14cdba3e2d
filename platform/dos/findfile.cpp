// DosFindFirst, DosFindNext, DosFindClose: directory searches through the
// drive map. A search reads its directory once, at DosFindFirst, and hands
// the matching entries out in order: "." and ".." (below the root), then
// the names sorted without regard to letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "os2_names.h"
#include "dos.h"
#include "dospath.h"
#include "drives.h"
#include "unique_fd.h"

using namespace zarvel::dos;

namespace {

constexpr size_t kNameOffset = offsetof(FILEFINDBUF3, achName);
constexpr size_t kMaxSearches = 4096;
constexpr size_t kDirBufferSize = 32768;

struct Found {
  FILEFINDBUF3 info;   // everything but the name
  std::string name;    // the process code page
  std::string folded;  // the name without regard to letter case: the sort key
};

struct Search {
  std::vector<Found> entries;
  size_t next = 0;
};

struct SearchTable {
  std::mutex mutex;
  std::map<HDIR, Search> searches;
  HDIR nextId = 2;
};

SearchTable &Table() {
  static SearchTable *table = new SearchTable;  // lives until the process ends
  return *table;
}

// The length of the character that begins at `at`: a byte in code page
// 850; in 1208 its lead byte and the continuation bytes after it.
size_t CharacterLength(std::string_view s, size_t at, bool utf8) {
  size_t end = at + 1;
  if (utf8)
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// OS/2 wildcards without regard to letter case: '*' any run, '?' one
// character; a pattern ending in ".*" also takes names without a dot. Both
// are folded names, so a character of the pattern matches the same bytes in
// the name; `utf8` tells how long a character is.
bool GlobMatch(std::string_view p, std::string_view n, bool utf8) {
  size_t pi = 0, ni = 0, star = std::string_view::npos, back = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ni += CharacterLength(n, ni, utf8);
    } else if (pi < p.size() && p[pi] == n[ni]) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      back = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      back += CharacterLength(n, back, utf8);
      ni = back;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// A search pattern, folded once; "*" and "*.*" take every name.
class Pattern {
 public:
  explicit Pattern(const std::string &pattern)
      : folded_(FoldName(pattern)), all_(folded_ == "*" || folded_ == "*.*"), utf8_(ProcessIsUtf8()) {}

  // `name` folded with FoldName.
  bool Matches(std::string_view name) const {
    if (all_ || GlobMatch(folded_, name, utf8_)) return true;
    std::string_view p = folded_;
    return p.size() >= 2 && p.substr(p.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos && GlobMatch(p.substr(0, p.size() - 2), name, utf8_);
  }

 private:
  std::string folded_;
  bool all_;
  bool utf8_;
};

void SetStamp(time_t t, FDATE &date, FTIME &time) {
  struct tm lt {};
  localtime_r(&t, &lt);
  int year = lt.tm_year + 1900 - 1980;
  if (year < 0) {
    year = 0;
    lt.tm_mon = 0;
    lt.tm_mday = 1;
    lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
  }
  if (year > 127) year = 127;
  date.year = static_cast<USHORT>(year);
  date.month = static_cast<USHORT>(lt.tm_mon + 1);
  date.day = static_cast<USHORT>(lt.tm_mday);
  time.hours = static_cast<USHORT>(lt.tm_hour);
  time.minutes = static_cast<USHORT>(lt.tm_min);
  time.twosecs = static_cast<USHORT>(lt.tm_sec / 2);
}

ULONG Attributes(bool dir, bool hidden, bool readOnly) {
  ULONG attr = dir ? FILE_DIRECTORY : FILE_NORMAL;
  if (hidden) attr |= FILE_HIDDEN;
  if (!dir && readOnly) attr |= FILE_READONLY;
  return attr;
}

Found MakeEntry(std::string name, std::string folded, const struct stat &st, bool hidden) {
  Found f;
  std::memset(&f.info, 0, sizeof f.info);
  SetStamp(st.st_mtime, f.info.fdateLastWrite, f.info.ftimeLastWrite);
  f.info.fdateCreation = f.info.fdateLastWrite;
  f.info.ftimeCreation = f.info.ftimeLastWrite;
  if (st.st_atime == st.st_mtime) {
    f.info.fdateLastAccess = f.info.fdateLastWrite;
    f.info.ftimeLastAccess = f.info.ftimeLastWrite;
  } else {
    SetStamp(st.st_atime, f.info.fdateLastAccess, f.info.ftimeLastAccess);
  }
  bool dir = S_ISDIR(st.st_mode);
  if (!dir) {
    auto clamp = [](long long v) { return static_cast<ULONG>(std::min<long long>(v, 0xFFFFFFFFLL)); };
    f.info.cbFile = clamp(st.st_size);
    f.info.cbFileAlloc = clamp(static_cast<long long>(st.st_blocks) * 512);
  }
  f.info.attrFile = Attributes(dir, hidden, !(st.st_mode & S_IWUSR));
  f.name = std::move(name);
  f.folded = std::move(folded);
  return f;
}

// Hidden, system and directory entries are found only when the mask allows
// them; the MUST_HAVE_ bits must all be there.
bool AttributesMatch(ULONG attr, ULONG mask) {
  const ULONG special = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
  ULONG must = (mask >> 8) & (special | FILE_READONLY | FILE_ARCHIVED);
  return (attr & special & ~mask) == 0 && (attr & must) == must;
}

// Whether an entry whose kind is known can match before its stat: only
// the read-only bit of a file is still open then.
bool MayMatch(bool dir, bool hidden, ULONG mask) {
  return AttributesMatch(Attributes(dir, hidden, false), mask) ||
         (!dir && AttributesMatch(Attributes(dir, hidden, true), mask));
}

// "." and ".." of a directory below the root, when pattern and mask take
// them.
void CollectDots(int fd, const Pattern &pattern, ULONG mask, std::vector<Found> &out) {
  if (!MayMatch(true, false, mask)) return;
  struct stat st {};
  for (const char *dot : {".", ".."}) {
    if (!pattern.Matches(dot)) continue;
    // Both through symbolic links: "." is the directory that fd holds.
    if ((dot[1] ? fstatat(fd, dot, &st, 0) : fstat(fd, &st)) != 0) continue;
    Found f = MakeEntry(dot, dot, st, false);
    if (AttributesMatch(f.info.attrFile, mask)) out.push_back(std::move(f));
  }
}

// The named entries of the directory that fd holds which pattern and mask
// take. The kind of entry the directory reports rules out most entries
// before any conversion or stat; symbolic links and entries of unknown kind
// are looked at through their stat.
void CollectNamed(int fd, const Pattern &pattern, ULONG mask, std::vector<Found> &out) {
  std::unique_ptr<char[]> buffer(new char[kDirBufferSize]);
  struct stat st {};
  for (;;) {
    ssize_t got = getdents64(fd, buffer.get(), kDirBufferSize);
    if (got <= 0) break;  // the end, or an error: what was read is listed
    for (ssize_t at = 0; at < got;) {
      const auto *e = reinterpret_cast<const struct dirent64 *>(buffer.get() + at);
      at += e->d_reclen;
      std::string_view host = e->d_name;
      if (host == "." || host == "..") continue;
      bool hidden = host[0] == '.';
      bool known = e->d_type != DT_UNKNOWN && e->d_type != DT_LNK;
      if (known && !MayMatch(e->d_type == DT_DIR, hidden, mask)) continue;
      std::optional<std::string> name = HostNameToOs2(host);
      if (!name) continue;
      std::string folded = FoldName(*name);
      if (!pattern.Matches(folded)) continue;
      // Through symbolic links: a link to a directory is a directory; a
      // dangling link is not listed.
      if (fstatat(fd, e->d_name, &st, 0) != 0) continue;
      Found f = MakeEntry(std::move(*name), std::move(folded), st, hidden);
      if (AttributesMatch(f.info.attrFile, mask)) out.push_back(std::move(f));
    }
  }
}

APIRET Collect(const DosPath &fileSpec, ULONG mask, std::vector<Found> &out) {
  DriveView drive;
  if (APIRET rc = DriveRoot(fileSpec.drive, drive)) return rc;
  std::vector<std::string> dirParts(fileSpec.parts.begin(), fileSpec.parts.end() - 1);
  Pattern pattern(fileSpec.parts.back());

  zarvel::UniqueFd fd;
  if (APIRET rc = OpenHostDirectory(drive.root, dirParts, fd)) return rc;
  std::vector<Found> dots, named;
  if (!dirParts.empty()) CollectDots(fd.get(), pattern, mask, dots);
  CollectNamed(fd.get(), pattern, mask, named);
  fd.reset();

  std::sort(named.begin(), named.end(), [](const Found &a, const Found &b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  out = std::move(dots);
  out.insert(out.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
  return NO_ERROR;
}

// Copies entries into the caller's buffer, each at a 4-byte boundary and
// chained by oNextEntryOffset; never writes past cbBuf.
APIRET Fill(Search &s, PVOID buf, ULONG cbBuf, PULONG pcFileNames) {
  ULONG want = *pcFileNames ? *pcFileNames : 1;
  BYTE *out = static_cast<BYTE *>(buf);
  size_t offset = 0, previous = 0;
  ULONG count = 0;
  while (count < want && s.next < s.entries.size()) {
    Found &f = s.entries[s.next];
    size_t size = kNameOffset + f.name.size() + 1;
    if (offset + size > cbBuf) {
      if (count == 0) return ERROR_BUFFER_OVERFLOW;
      break;
    }
    FILEFINDBUF3 entry = f.info;
    entry.oNextEntryOffset = 0;
    entry.cchName = static_cast<UCHAR>(f.name.size());
    std::memcpy(entry.achName, f.name.c_str(), f.name.size() + 1);
    std::memcpy(out + offset, &entry, size);
    if (count > 0) {
      ULONG delta = static_cast<ULONG>(offset - previous);
      std::memcpy(out + previous + offsetof(FILEFINDBUF3, oNextEntryOffset), &delta, sizeof delta);
    }
    previous = offset;
    offset = (offset + size + 3) & ~size_t(3);
    ++count;
    ++s.next;
  }
  *pcFileNames = count;
  return count ? NO_ERROR : ERROR_NO_MORE_FILES;
}

}  // namespace

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf,
                    ULONG cbBuf, PULONG pcFileNames, ULONG ulInfoLevel) {
  if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;

  DosPath fileSpec;
  if (APIRET rc = ParseDosPath(pszFileSpec, fileSpec, true)) return rc;
  if (fileSpec.parts.empty()) return ERROR_FILE_NOT_FOUND;
  Search search;
  if (APIRET rc = Collect(fileSpec, flAttribute, search.entries)) {
    *pcFileNames = 0;
    return rc;
  }

  SearchTable &t = Table();
  std::lock_guard lock(t.mutex);
  HDIR id = *phdir;
  if (id != HDIR_CREATE && id != HDIR_SYSTEM && !t.searches.count(id)) return ERROR_INVALID_HANDLE;
  if (id != HDIR_CREATE) t.searches.erase(id);
  if (search.entries.empty()) {
    *pcFileNames = 0;
    return ERROR_NO_MORE_FILES;
  }
  if (id == HDIR_CREATE) {
    if (t.searches.size() >= kMaxSearches) return ERROR_NO_MORE_SEARCH_HANDLES;
    do {
      id = t.nextId++;
      if (t.nextId == HDIR_CREATE || t.nextId < 2) t.nextId = 2;
    } while (t.searches.count(id));
  }
  APIRET rc = Fill(search, pfindbuf, cbBuf, pcFileNames);
  if (rc) return rc;
  t.searches[id] = std::move(search);
  *phdir = id;
  return NO_ERROR;
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
  if (!pfindbuf || !pcFilenames) return ERROR_INVALID_PARAMETER;
  SearchTable &t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.searches.find(hDir);
  if (it == t.searches.end()) return ERROR_INVALID_HANDLE;
  return Fill(it->second, pfindbuf, cbfindbuf, pcFilenames);
}

APIRET DosFindClose(HDIR hDir) {
  SearchTable &t = Table();
  std::lock_guard lock(t.mutex);
  return t.searches.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

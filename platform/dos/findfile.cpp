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
#include <mutex>
#include <string>
#include <vector>

#include "cp850.h"
#include "dos.h"
#include "dospath.h"
#include "drives.h"

using namespace zarvel::dos;

namespace {

constexpr size_t kNameOffset = offsetof(FILEFINDBUF3, achName);
constexpr size_t kMaxSearches = 4096;

struct Found {
  FILEFINDBUF3 info;  // everything but the name
  std::string name;   // code page 850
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

// OS/2 wildcards without regard to letter case: '*' any run, '?' one
// character; a pattern ending in ".*" also takes names without a dot.
bool GlobMatch(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0, star = std::string_view::npos, back = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      back = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++back;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool MatchPattern(const std::string &pattern, const std::string &name) {
  std::string p = Cp850FoldCase(pattern), n = Cp850FoldCase(name);
  if (GlobMatch(p, n)) return true;
  return p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 &&
         n.find('.') == std::string::npos && GlobMatch(p.substr(0, p.size() - 2), n);
}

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

Found MakeEntry(const std::string &name, const struct stat &st, bool hidden) {
  Found f;
  std::memset(&f.info, 0, sizeof f.info);
  SetStamp(st.st_mtime, f.info.fdateCreation, f.info.ftimeCreation);
  SetStamp(st.st_atime, f.info.fdateLastAccess, f.info.ftimeLastAccess);
  SetStamp(st.st_mtime, f.info.fdateLastWrite, f.info.ftimeLastWrite);
  bool dir = S_ISDIR(st.st_mode);
  if (!dir) {
    auto clamp = [](long long v) { return static_cast<ULONG>(std::min<long long>(v, 0xFFFFFFFFLL)); };
    f.info.cbFile = clamp(st.st_size);
    f.info.cbFileAlloc = clamp(static_cast<long long>(st.st_blocks) * 512);
  }
  ULONG attr = dir ? FILE_DIRECTORY : FILE_NORMAL;
  if (hidden) attr |= FILE_HIDDEN;
  if (!dir && !(st.st_mode & S_IWUSR)) attr |= FILE_READONLY;
  f.info.attrFile = attr;
  f.name = name;
  return f;
}

// Hidden, system and directory entries are found only when the mask allows
// them; the MUST_HAVE_ bits must all be there.
bool AttributesMatch(ULONG attr, ULONG mask) {
  const ULONG special = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
  ULONG must = (mask >> 8) & (special | FILE_READONLY | FILE_ARCHIVED);
  return (attr & special & ~mask) == 0 && (attr & must) == must;
}

APIRET Collect(const DosPath &fileSpec, ULONG mask, std::vector<Found> &out) {
  DriveView drive;
  if (APIRET rc = DriveRoot(fileSpec.drive, drive)) return rc;
  std::vector<std::string> dirParts(fileSpec.parts.begin(), fileSpec.parts.end() - 1);
  const std::string &pattern = fileSpec.parts.back();

  std::filesystem::path dirPath = drive.root;
  if (!dirParts.empty()) {
    HostPath hp;
    if (APIRET rc = WalkHostPath(drive.root, dirParts, true, hp)) return rc;
    if (!hp.exists) return ERROR_PATH_NOT_FOUND;
    dirPath = hp.path;
  }
  int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);

  std::vector<Found> dots, named;
  struct stat st {};
  if (!dirParts.empty()) {
    for (const char *dot : {".", ".."})
      if (fstatat(fd, dot, &st, 0) == 0) {
        Found f = MakeEntry(dot, st, false);
        if (AttributesMatch(f.info.attrFile, mask) && MatchPattern(pattern, f.name))
          dots.push_back(std::move(f));
      }
  }
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return ERROR_PATH_NOT_FOUND;
  }
  while (dirent *e = readdir(dir)) {
    std::string_view host = e->d_name;
    if (host == "." || host == "..") continue;
    std::optional<std::string> name = HostNameToOs2(host);
    if (!name || !MatchPattern(pattern, *name)) continue;
    // Through symbolic links: a link to a directory is a directory; a
    // dangling link is not listed.
    if (fstatat(dirfd(dir), e->d_name, &st, 0) != 0) continue;
    Found f = MakeEntry(*name, st, host[0] == '.');
    if (AttributesMatch(f.info.attrFile, mask)) named.push_back(std::move(f));
  }
  closedir(dir);

  std::sort(named.begin(), named.end(), [](const Found &a, const Found &b) {
    std::string fa = Cp850FoldCase(a.name), fb = Cp850FoldCase(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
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

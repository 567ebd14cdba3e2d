// Parsing DOS paths and walking them on the host.
#include "dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "codepage.h"
#include "cp850.h"
#include "homefiles.h"
#include "os2_names.h"
#include "unique_fd.h"

namespace zarvel::dos {

namespace {

// A pattern may end in a dot ("*." matches names without extension).
bool IsValidPattern(std::string_view name) {
  std::string probe(name);
  for (char &c : probe)
    if (c == '*' || c == '?') c = 'X';
  if (!probe.empty() && (probe.back() == '.' || probe.back() == ' ')) probe.back() = 'X';
  return IsValidOs2Name(probe);
}

}  // namespace

APIRET ParseDosPath(std::string_view text, DosPath &out, bool wildcardLast) {
  out = DosPath();
  if (text.size() > CCHMAXPATH - 1) return ERROR_FILENAME_EXCED_RANGE;
  if (text.size() >= 2 && text[1] == ':') {
    char l = text[0];
    if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
    if (l < 'A' || l > 'Z') return ERROR_INVALID_DRIVE;
    out.drive = l;
    text.remove_prefix(2);
  }
  std::vector<std::string_view> raw;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) raw.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  for (size_t k = 0; k < raw.size(); ++k) {
    std::string_view part = raw[k];
    if (part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    if (part.size() > CCHMAXPATHCOMP - 1) return ERROR_FILENAME_EXCED_RANGE;
    if (k + 1 == raw.size() && wildcardLast) {
      if (!IsValidPattern(part)) return ERROR_INVALID_NAME;
      out.parts.emplace_back(part);
      continue;
    }
    std::string name;
    if (APIRET rc = Os2NameOf(part, name)) return rc;
    out.parts.push_back(std::move(name));
  }
  return NO_ERROR;
}

std::optional<std::string> FindHostNameAt(int dirFd, std::string_view name) {
  std::string exact = TextToUtf8(name);
  struct stat st {};
  if (fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;

  UniqueFd fd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  DIR *dir = fdopendir(fd.get());
  if (!dir) return std::nullopt;
  fd.release();  // the stream's now: closedir closes it
  std::optional<std::string> best;
  // A directory of thousands of entries is searched through for every name
  // that is not there yet: names that cannot match are passed over before
  // they are converted. Names that begin with ASCII characters other than
  // in letter case differ in either code page (in 1208 also when combining
  // marks follow). Each character of a code page 850 name takes one to
  // three bytes in UTF-8; in 1208 another form or case of a name may be
  // shorter or longer, but an ASCII name is the length of its key.
  const bool utf8 = ProcessIsUtf8();
  const std::string key = utf8 ? FoldName(name) : std::string();  // folded once, not for every entry
  auto same = [&](const std::string &os2) { return utf8 ? FoldName(os2) == key : NamesEqualNoCase(os2, name); };
  const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
  while (dirent *e = readdir(dir)) {
    std::string_view host = e->d_name;
    if (host == "." || host == "..") continue;
    if (!utf8 && (host.size() < name.size() || host.size() > 3 * name.size())) continue;
    if (utf8 && host.size() != key.size() && IsAscii(host)) continue;  // an ASCII name is as long as its key
    const unsigned char head = static_cast<unsigned char>(host[0]);
    if (head < 0x80 && first < 0x80 && first && Cp850ToUpper(head) != Cp850ToUpper(first))
      continue;
    std::optional<std::string> os2 = HostNameToOs2(host);
    if (!os2 || !same(*os2)) continue;
    if (!best || host < *best) best = std::string(host);
  }
  closedir(dir);
  return best;
}

APIRET WalkHostPath(const std::filesystem::path &root, const std::vector<std::string> &parts,
                    bool followLinks, HostPath &out) {
  out = HostPath();
  UniqueFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return ErrorFromErrno(errno);
  std::filesystem::path path = root;
  out.exists = true;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::optional<std::string> name = FindHostNameAt(fd.get(), parts[k]);
    bool last = k + 1 == parts.size();
    if (!name) {
      if (!last) return ERROR_PATH_NOT_FOUND;
      out.path = path / TextToUtf8(parts[k]);
      out.exists = false;
      return NO_ERROR;
    }
    path /= *name;
    if (last) break;
    UniqueFd next(openat(fd.get(), name->c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    if (!next) {
      struct stat st {};
      bool link = fstatat(fd.get(), name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return !followLinks && link ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    fd = std::move(next);
  }
  out.path = path;
  return NO_ERROR;
}

APIRET OpenHostDirectory(const std::filesystem::path &root, const std::vector<std::string> &parts,
                         UniqueFd &fd) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!parts.empty()) {
    // The walk below takes a component's exact name whenever it exists, so
    // a path that opens under exact names is the one the walk would find.
    std::string exact = root.native();
    for (const std::string &part : parts) {
      exact += '/';
      exact += TextToUtf8(part);
    }
    fd.reset(open(exact.c_str(), kFlags));
    if (fd) return NO_ERROR;
  }
  std::filesystem::path dir = root;
  if (!parts.empty()) {
    HostPath hp;
    if (APIRET rc = WalkHostPath(root, parts, true, hp)) return rc;
    if (!hp.exists) return ERROR_PATH_NOT_FOUND;
    dir = hp.path;
  }
  fd.reset(open(dir.c_str(), kFlags));
  return fd ? NO_ERROR : ErrorFromErrno(errno);
}

APIRET ErrorFromErrno(int err, APIRET notFound) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return notFound;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY: return ERROR_CURRENT_DIRECTORY;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;  // EACCES, EPERM, EROFS, EEXIST, ENOTEMPTY, ELOOP, ...
  }
}

}  // namespace zarvel::dos

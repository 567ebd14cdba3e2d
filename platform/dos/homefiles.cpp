// Hex numbers, drive letters, UTF-8 decoding, the safe small-file reader
// and the crash-safe file replacement.
#include "homefiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "unique_fd.h"

namespace zarvel::dos {

namespace {

// ".NAME.tmp-" and 16 random hex digits: nobody can plant a file or a link
// under a name that is not known before it is made.
std::optional<std::string> TempName(const std::filesystem::path &target) {
  unsigned char random[8];
  size_t have = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop runs until all
  // eight are there. Any other failure gives no name, and ReplaceFileAt then gives up before it
  // creates anything.
  while (have < sizeof random) {
    ssize_t n = getrandom(random + have, sizeof random - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "." + target.filename().string() + ".tmp-";
  for (unsigned char b : random) {
    // High half first: the byte 0x3A becomes "3a".
    name += kDigits[b >> 4];
    name += kDigits[b & 15];
  }
  return name;
}

}  // namespace

// write may take only part of the bytes, so what it took is cut off the front and the rest is
// tried again. A result of zero counts as failure, which keeps the loop from spinning. After
// false, some leading bytes may already be in the file.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint32_t> ParseHex32(std::string_view text) {
  // The prefix goes only when something follows it: "0x1F" gives 31, while a bare "0x" keeps its
  // 'x' and fails as a non-digit.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Eight digits fill 32 bits exactly, so the shift below never loses any. Leading zeros count
  // towards the eight.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `first` must be upper case, as it is compared after the letter is raised: with 'C', "d:" gives
// 'D' and "b:" gives 0.
char DriveLetterWord(std::string_view word, char first) {
  if (word.size() != 2 || word[1] != ':') return 0;
  char l = UpperLetter(word[0]);
  return l >= first && l <= 'Z' ? l : 0;
}

// Moves `i` past the character only on success; on -1 it stays at the offending lead byte, so a
// caller that wants to go on must step over it itself.
long DecodeUtf8(std::string_view s, size_t &i) {
  if (i >= s.size()) return -1;
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t extra;
  char32_t ch;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    ch = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    ch = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    ch = c & 0x07;
  } else {
    return -1;
  }
  // The last byte of the sequence sits at i + extra. A lone C3 at the end of the text needs index
  // 1 of a one-byte string and is refused.
  if (i + extra >= s.size()) return -1;
  for (size_t k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    // C3 A9: 0x03 shifted by six, joined with 0x29, gives 0xE9.
    ch = (ch << 6) | (cc & 0x3F);
  }
  // The smallest value that needs this many extra bytes. C0 80 would decode to 0, below 0x80, so
  // such overlong forms fail, as do surrogates.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (ch < kMin[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return -1;
  i += extra + 1;
  return static_cast<long>(ch);
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (DecodeUtf8(s, i) < 0) return false;
  return true;
}

// Does not check `ch`: a surrogate or a value above 0x10FFFF yields bytes that DecodeUtf8 refuses.
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string &out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The fields are views into `text`, which must outlive them. Empty fields between separators are
// kept, but a final separator adds none: "a,,b," gives "a", "" and "b".
std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string_view::npos) j = text.size();
    fields.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return fields;
}

const char *ReadStatusText(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok: return "read";
    case ReadStatus::Missing: return "no such file";
    case ReadStatus::NotRegular: return "not a regular file";
    case ReadStatus::TooLarge: return "too large";
    case ReadStatus::Failed: return "cannot be read";
  }
  return "cannot be read";
}

ReadStatus ReadSmallFile(const std::filesystem::path &file, const ReadLimits &limits,
                         std::string &out) {
  return ReadSmallFileAt(AT_FDCWD, file.string(), limits, out);
}

// `out` is empty after every status but Ok.
ReadStatus ReadSmallFileAt(int dirFd, const std::string &name, const ReadLimits &limits,
                           std::string &out) {
  out.clear();
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the file type can only be
  // checked once it is open.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (limits.followLinks ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(dirFd, name.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ReadStatus::Missing;
    if (errno == ELOOP || errno == ENXIO) return ReadStatus::NotRegular;
    return ReadStatus::Failed;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::Failed;
  if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
  if (st.st_size < 0) return ReadStatus::Failed;
  if (static_cast<uint64_t>(st.st_size) > limits.cap && !limits.headOnly)
    return ReadStatus::TooLarge;
  // One byte beyond the cap tells a file that grew since the fstat. The
  // buffer starts at the size fstat gave and grows only when the file does:
  // a cap of megabytes must not cost megabytes for every small file.
  const size_t limit = limits.cap + 1;
  out.resize(std::min(limit, static_cast<size_t>(st.st_size) + 1));
  size_t have = 0;
  while (have < limit) {
    // Growing before the read keeps the request above zero bytes, since a zero-byte read would
    // look like the end of the file.
    if (have == out.size()) out.resize(std::min(limit, out.size() * 2));
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > limits.cap) {
    if (!limits.headOnly) {
      out.clear();
      return ReadStatus::TooLarge;
    }
    have = limits.cap;
  }
  out.resize(have);
  return ReadStatus::Ok;
}

bool ReplaceFile(const std::filesystem::path &target, std::string_view bytes, unsigned mode) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return false;
  return ReplaceFileAt(dirFd.get(), target.filename().string(), bytes, mode, true);
}

// The new bytes go to a temporary file in the same directory, which is then renamed over `name`,
// so a reader opening `name` finds the old content or the new, never a mixture.
bool ReplaceFileAt(int dirFd, const std::string &name, std::string_view bytes, unsigned mode,
                   bool sync) {
  std::string temp;
  int rawFd = -1;
  // Only a name collision is worth another try.
  for (int attempt = 0; attempt < 8 && rawFd < 0; attempt++) {
    std::optional<std::string> tempName = TempName(name);
    if (!tempName) return false;
    temp = *tempName;
    rawFd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (rawFd < 0 && errno != EEXIST) return false;
  }
  if (rawFd < 0) return false;
  UniqueFd fd(rawFd);
  struct stat old {};
  // A symbolic link at `name` is not followed: its target lends no mode or owner, and the rename
  // replaces the link itself.
  if (::fstatat(dirFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd.get(), old.st_mode & 07777);
    // A privileged writer gives the new file to the old one's owner; any
    // other writer cannot, and owns it.
    [[maybe_unused]] int given = ::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  // Data is synced before the rename; otherwise a crash could leave `name` pointing at content
  // that never reached the disk.
  bool ok = WriteAll(fd.get(), bytes) && (!sync || ::fsync(fd.get()) == 0);
  // Close stands first so that it runs even after a failed write.
  ok = fd.Close() && ok;
  if (!ok || ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return false;
  }
  // The rename is done; syncing the directory makes it durable. Some file
  // systems refuse fsync on directories, which changes nothing here.
  if (sync) ::fsync(dirFd);
  return true;
}

}  // namespace zarvel::dos

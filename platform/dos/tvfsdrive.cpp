// The TVFS drives as the file-system calls see them.
#include "tvfsdrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "zarvel_home.h"
#include "homefiles.h"

namespace zarvel::dos {

namespace {

// Derives the paths of a TVFS drive from the home directory and uses them to tell whether the
// drive is mounted and which serial it has. Without a home, or for a letter outside A to Z, the
// drive paths are empty, and the queries then answer "not mounted" or "no serial". Nothing is
// cached: each query looks at the file system again.
bool IsLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

}  // namespace

std::filesystem::path TvfsDir() {
  std::filesystem::path home = ZarvelHome();
  return home.empty() ? home : home / "tvfs";
}

std::filesystem::path TvfsRoot(char letter) {
  std::filesystem::path dir = TvfsDir();
  letter = UpperLetter(letter);
  if (dir.empty() || !IsLetter(letter)) return {};
  return dir / std::string(1, letter);
}

std::filesystem::path TvfsStateFile(char letter) {
  std::filesystem::path dir = TvfsDir();
  letter = UpperLetter(letter);
  if (dir.empty() || !IsLetter(letter)) return {};
  return dir / (std::string(1, letter) + ".state");
}

std::filesystem::path TvfsLockFile() {
  std::filesystem::path dir = TvfsDir();
  return dir.empty() ? dir : dir / ".lock";
}

bool TvfsIsMounted(char letter) {
  std::filesystem::path state = TvfsStateFile(letter);
  if (state.empty()) return false;
  struct stat st {};
  if (stat(state.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A root whose union lost its daemon (or whose connection was aborted)
  // answers so until the union is detached: it is still the drive's root.
  if (lstat(TvfsRoot(letter).c_str(), &st) != 0) return errno == ENOTCONN || errno == ECONNABORTED;
  // lstat does not follow links, so a symbolic link in place of the root is not a mounted drive.
  return S_ISDIR(st.st_mode);
}

std::optional<uint32_t> TvfsSerial(char letter) {
  std::filesystem::path state = TvfsStateFile(letter);
  if (state.empty()) return std::nullopt;
  std::string head;
  if (ReadSmallFile(state, {.cap = 256, .followLinks = false, .headOnly = true}, head) !=
      ReadStatus::Ok)
    return std::nullopt;
  // The leading newline ties the match to the start of a line, so a serial on the very first line
  // is not found. The pattern is 8 characters long, hence the step below.
  size_t at = head.find("\nserial\t");
  if (at == std::string::npos) return std::nullopt;
  at += 8;
  uint32_t v = 0;
  size_t digits = 0;
  // Eight hex digits fill the 32 bits; fewer are accepted, so "1A2B" gives 0x1A2B.
  for (; at < head.size() && digits < 8; ++at, ++digits) {
    int d = HexDigit(head[at]);
    if (d < 0) break;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  if (digits == 0) return std::nullopt;
  return v;
}

}  // namespace zarvel::dos

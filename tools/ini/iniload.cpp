// iniload TEXT FILE: turns the text form of a profile (as inidump writes
// it) into the profile file FILE, replacing it in one step.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/homefiles.h"
#include "ini_text.h"
#include "prf/ini_layout.h"
#include "prf/profile_file.h"

namespace {

void Usage(FILE *to) {
  std::fprintf(to,
               "Usage: iniload TEXT FILE\n"
               "Writes the profile described by TEXT (- for standard input) to FILE,\n"
               "replacing FILE only when the whole text is sound.\n\n%s",
               zarvel::initext::kTextFormHelp);
}

// The text of the largest profile, every byte in hex with room to spare.
constexpr size_t kMaxText = 4 * zarvel::prf::kMaxFileSize;

// Reads the text whole: a regular file (or standard input) of at most
// kMaxText bytes; a device such as /dev/zero or a FIFO is refused at once.
bool ReadText(const char *name, std::string &text, std::string &why) {
  if (!std::strcmp(name, "-")) {
    text.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
      if (text.size() + n > kMaxText) {
        why = "too large";
        return false;
      }
      text.append(buf, n);
    }
    why = "cannot be read";
    return !std::ferror(stdin);
  }
  zarvel::dos::ReadStatus status = zarvel::dos::ReadSmallFile(name, {.cap = kMaxText}, text);
  why = zarvel::dos::ReadStatusText(status);
  return status == zarvel::dos::ReadStatus::Ok;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zarvel;
  if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
    Usage(stdout);
    return 0;
  }
  if (argc != 3) {
    Usage(stderr);
    return 2;
  }
  std::string text, why;
  if (!ReadText(argv[1], text, why)) {
    std::fprintf(stderr, "iniload: %s: cannot read it: %s\n", argv[1], why.c_str());
    return 1;
  }
  initext::TextError error;
  std::optional<prf::Profile> profile = initext::TextToProfile(text, error);
  if (!profile) {
    std::fprintf(stderr, "iniload: %s:%zu: %s\n", argv[1], error.line, error.message.c_str());
    return 1;
  }
  // Through a symbolic link the file it points to is replaced, not the link.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(argv[2], ec);
  if (ec) target = argv[2];
  if (!prf::WriteFileAtomically(target, prf::SerializeIni(*profile))) {
    std::fprintf(stderr, "iniload: %s: cannot write it\n", argv[2]);
    return 1;
  }
  return 0;
}

// iniload TEXT FILE: turns the text form of a profile (as inidump writes
// it) into the profile file FILE, replacing it in one step.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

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

bool ReadText(const char *name, std::string &text) {
  if (!std::strcmp(name, "-")) {
    std::ostringstream s;
    s << std::cin.rdbuf();
    text = s.str();
    return !std::cin.bad();
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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
  std::string text;
  if (!ReadText(argv[1], text)) {
    std::fprintf(stderr, "iniload: %s: cannot read it\n", argv[1]);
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

// inidump FILE: writes a profile file as text to standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "ini_text.h"
#include "prf/ini_layout.h"
#include "prf/profile_file.h"

namespace {

// Reads the named file whole, parses it and prints the profile's text form. Warnings and errors go
// to standard error, so redirected output holds only the text. A damaged or differently laid out
// file still counts as success and gets a leading # line; exit code 1 means that reading, parsing
// or writing failed, 2 a wrong command line.
void Usage(FILE *to) {
  std::fprintf(to,
               "Usage: inidump FILE\n"
               "Writes the profile FILE as text to standard output; iniload turns the\n"
               "text back into the file.\n\n%s",
               zarvel::initext::kTextFormHelp);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace zarvel;
  if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2) {
    Usage(stderr);
    return 2;
  }
  const char *file = argv[1];
  prf::Bytes bytes;
  switch (prf::ReadWholeFile(file, bytes)) {
    case prf::FileRead::Missing:
      std::fprintf(stderr, "inidump: %s: no such file\n", file);
      return 1;
    case prf::FileRead::Failed:
      std::fprintf(stderr, "inidump: %s: cannot read it as a file\n", file);
      return 1;
    case prf::FileRead::Ok:
      break;
  }
  prf::IniReadResult read = prf::ParseIni(bytes);
  if (!read.isProfile) {
    std::fprintf(stderr, "inidump: %s: not a profile\n", file);
    return 1;
  }
  std::string text;
  // Damage is tested first. Only an undamaged profile is serialized again and compared with the
  // bytes read, and any difference means another layout.
  if (read.damaged) {
    std::fprintf(stderr, "inidump: %s: damaged; only its sound part is written\n", file);
    text = "# damaged file: only its sound part is here\n";
  } else if (prf::SerializeIni(read.profile) != bytes) {
    std::fprintf(stderr, "inidump: %s: not in the standard layout; iniload writes it in that layout\n", file);
    text = "# the file was not in the standard layout\n";
  }
  text += initext::ProfileToText(read.profile);
  // fwrite may leave text in the stdio buffer, so only the flush brings out a late error such as a
  // full disk.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "inidump: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

// zarvel_rc -o OUTPUT.cpp SOURCE...: translates the text resources into the
// C++ tables of the program. The output is replaced only when every source
// is sound; the first fault is printed as FILE:LINE: error: MESSAGE and the
// exit code is 1 (2 for a wrong command line).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "emit.h"
#include "parse.h"
#include "rc_error.h"

namespace {

bool ReadFile(const std::string &path, std::string &contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  contents = ss.str();
  return !in.bad();
}

// Written beside the target and renamed over it, so a reader never sees
// half a file.
bool WriteFileAtomically(const std::string &path, const std::string &contents) {
  std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << contents;
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int Usage() {
  std::cerr << "usage: zarvel_rc -o OUTPUT.cpp SOURCE...\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      sources.push_back(arg);
    }
  }
  if (output.empty() || sources.empty()) return Usage();

  ResourceSet set;
  try {
    for (const auto &source : sources) {
      std::string text;
      if (!ReadFile(source, text)) {
        std::cerr << source << ": error: cannot read: " << strerror(errno) << "\n";
        return 1;
      }
      ParseResourceSource(source, text, set);
    }
    CheckAndSort(set);
  } catch (const RcError &e) {
    std::cerr << e.file << ":" << e.line << ": error: " << e.what() << "\n";
    return 1;
  }

  if (!WriteFileAtomically(output, EmitTables(set, output))) {
    std::cerr << output << ": error: cannot write: " << strerror(errno) << "\n";
    return 1;
  }
  return 0;
}

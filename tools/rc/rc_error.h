// The one error the translator reports: a message tied to a place in an
// input file. Parsing stops at the first one; main prints it and fails.
#pragma once

#include <stdexcept>
#include <string>

struct RcError : std::runtime_error {
  RcError(std::string file, int line, const std::string &message)
      : std::runtime_error(message), file(std::move(file)), line(line) {}
  std::string file;
  int line;
};

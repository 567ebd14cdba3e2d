// Checks semaphore names and brings them to one spelling.
#include "sem_name.h"

#include <cstring>

namespace zarvel::dos {

namespace {

// Checks a semaphore name byte by byte while folding ASCII letters to upper case, and writes the
// caller's string only after the last check has passed.
constexpr char kPrefix[] = "\\SEM32\\";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

APIRET CanonicalSemName(PCSZ name, std::string &canonical) {
  if (name == nullptr) return ERROR_INVALID_NAME;
  // The scan is bounded, so a name with no terminator within CCHMAXPATH bytes is refused.
  const size_t length = strnlen(name, CCHMAXPATH);
  if (length >= CCHMAXPATH || length <= kPrefixLength) return ERROR_INVALID_NAME;
  std::string result;
  result.reserve(length);
  for (size_t i = 0; i < length; i++) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return ERROR_INVALID_NAME;
    result.push_back(Upper(name[i]));
  }
  // Compared after folding: \sem32\a passes and becomes \SEM32\A.
  if (result.compare(0, kPrefixLength, kPrefix) != 0) return ERROR_INVALID_NAME;
  canonical = std::move(result);
  return NO_ERROR;
}

}  // namespace zarvel::dos

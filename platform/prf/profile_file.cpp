// Reading a profile file whole, and replacing it by write, sync and rename,
// through the platform's one safe reader and writer.
#include "profile_file.h"

#include "dos/homefiles.h"

namespace zarvel::prf {

FileRead ReadWholeFile(const std::filesystem::path &path, Bytes &out) {
  out.clear();
  std::string text;
  switch (dos::ReadSmallFile(path, {.cap = kMaxFileSize}, text)) {
    case dos::ReadStatus::Ok:
      out.assign(text.begin(), text.end());
      return FileRead::Ok;
    case dos::ReadStatus::Missing:
      return FileRead::Missing;
    default:
      return FileRead::Failed;
  }
}

bool WriteFileAtomically(const std::filesystem::path &target, std::span<const uint8_t> bytes) {
  return dos::ReplaceFile(
      target, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), 0666);
}

}  // namespace zarvel::prf

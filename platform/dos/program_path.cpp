// Looks programs up along PATH.
#include "program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zarvel::dos {

namespace {

// Finds the executable file for a program name and returns its path, or an empty string.
// FindProgram tries the name as given, then the spelling from HostSpelling; a name with a slash is
// tested in its own directory only, others in each absolute directory of the path text, in order.
bool IsExecutableFile(const std::string &file) {
  struct stat st{};
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
}

// "TVLINK.EXE" -> "tvlink"; empty when that is the name itself.
std::string HostSpelling(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  // The length must exceed 4, so a name that is just ".exe" is not cut down to nothing.
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) lower.resize(lower.size() - 4);
  return lower == name ? std::string() : lower;
}

std::string DefaultPath() {
  size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/usr/bin:/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  // confstr() counts the closing zero byte in its size; left in, it would become part of the last
  // directory's name.
  path.resize(size - 1);
  return path;
}

std::vector<std::string> AbsoluteDirectories(const std::string &path) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') dirs.push_back(std::move(dir));
    start = end + 1;
  }
  return dirs;
}

std::string SearchDirectories(const std::vector<std::string> &dirs, const std::string &name) {
  for (const std::string &dir : dirs) {
    std::string file = dir;
    if (file.back() != '/') file.push_back('/');
    file += name;
    if (IsExecutableFile(file)) return file;
  }
  return {};
}

}  // namespace

std::string FindProgram(std::string_view name, const char *path) {
  if (name.empty()) return {};
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) {
    std::string given(name);
    if (IsExecutableFile(given)) return given;
    std::string other = HostSpelling(name.substr(slash + 1));
    if (other.empty()) return {};
    std::string file = std::string(name.substr(0, slash + 1)) + other;
    return IsExecutableFile(file) ? file : std::string();
  }
  const std::vector<std::string> dirs = AbsoluteDirectories(path != nullptr ? path : DefaultPath());
  // The given spelling is tried in all directories first, so an exact match late in the path beats
  // a lower-case one early in it.
  std::string found = SearchDirectories(dirs, std::string(name));
  if (!found.empty()) return found;
  std::string other = HostSpelling(name);
  return other.empty() ? std::string() : SearchDirectories(dirs, other);
}

}  // namespace zarvel::dos

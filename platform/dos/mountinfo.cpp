// Reading and parsing /proc/self/mountinfo.
#include "mountinfo.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "homefiles.h"
#include "unique_fd.h"

namespace zarvel::dos {

// A backslash without three octal digits behind it is copied as it stands.
std::string UnescapeMountField(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (int k = 1; k <= 3; ++k) {
        if (s[i + k] < '0' || s[i + k] > '7') {
          ok = false;
          break;
        }
        // For "\040" v goes 0, 4, 32, which is a blank; i then skips the three digits and the
        // loop's own step passes the last one.
        v = v * 8 + (s[i + k] - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then lies one past it and the loop
    // stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;

    // Splitting comes before unescaping, since a blank inside a path is still "\040" here and
    // cannot cut the field in two.
    std::vector<std::string_view> f = SplitFields(line, ' ');
    // Optional fields stand between the mount point's options and "-".
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Type and source must follow the "-". With one optional field at 6 the dash is at 7, the type
    // at 8 and the source at 9; without a dash the index reaches f.size() and the line is dropped.
    if (f.size() < 7 || dash + 2 >= f.size()) continue;

    MountEntry row;
    row.id = std::strtoull(std::string(f[0]).c_str(), nullptr, 10);
    row.parent = std::strtoull(std::string(f[1]).c_str(), nullptr, 10);
    unsigned maj = 0, min = 0;
    if (std::sscanf(std::string(f[2]).c_str(), "%u:%u", &maj, &min) != 2) continue;
    row.dev = makedev(maj, min);
    row.root = UnescapeMountField(f[3]);
    row.mountPoint = UnescapeMountField(f[4]);
    row.fsType = UnescapeMountField(f[dash + 1]);
    row.source = UnescapeMountField(f[dash + 2]);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool ReadMountInfoText(int fd, std::string &text) {
  text.clear();
  // Seeking back lets a caller keep one descriptor open and read the table repeatedly; a
  // descriptor of -1 fails here.
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[16384];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return true;
}

std::vector<MountEntry> ReadMountInfo() {
  std::string text;
  UniqueFd fd(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  // When the open fails the text stays empty, so the caller gets an empty list rather than an
  // error.
  if (fd) ReadMountInfoText(fd.get(), text);
  return ParseMountInfo(text);
}

}  // namespace zarvel::dos

// Reading and writing the state file of a TVFS drive.
#include "tvstate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "dos/homefiles.h"

namespace zarvel::tvfs {

namespace {

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && dos::HexDigit(s[i + 1]) >= 0 &&
        dos::HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(dos::HexDigit(s[i + 1]) << 4 | dos::HexDigit(s[i + 2]));
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> f;
  size_t i = 0;
  while (true) {
    size_t j = line.find('\t', i);
    if (j == std::string_view::npos) {
      f.push_back(Unescape(line.substr(i)));
      return f;
    }
    f.push_back(Unescape(line.substr(i, j - i)));
    i = j + 1;
  }
}

bool ToNumber(const std::string &s, uint64_t &v, int base = 10) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  unsigned long long n = std::strtoull(s.c_str(), &end, base);
  if (*end || errno || s[0] == '-') return false;
  v = n;
  return true;
}

}  // namespace

std::string FormatState(const DriveState &state) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08" PRIX32, state.serial);
  std::string out = "zarvel-tvfs 1\n";
  out += "serial\t" + std::string(serial) + "\n";
  out += "root\t" + std::string(state.rootMade ? "1" : "0") + "\n";
  out += "nextseq\t" + std::to_string(state.nextSeq) + "\n";
  for (const auto &[rel, dir] : state.dirs) {
    std::string r = Escape(rel);
    out += "dir\t" + r + "\t" + (dir.made ? "1" : "0") + "\n";
    for (const Link &l : dir.links)
      out += "link\t" + r + "\t" + std::to_string(l.seq) + "\t" + std::to_string(l.position) +
             "\t" + Escape(l.options) + "\t" + Escape(l.source) + "\t" + Escape(l.sourceHost) +
             "\n";
    for (const MadeLink &m : dir.madeLinks)
      out += "made\t" + r + "\t" + Escape(m.name) + "\t" + Escape(m.target) + "\n";
  }
  return out;
}

namespace {

// A name the tools will pass to unlinkat and friends: one component, never
// "." or "..", so that no recorded name reaches outside its directory.
bool IsSafeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A directory key: "" (the root) or safe names joined by '/'.
bool IsSafeKey(std::string_view rel) {
  if (rel.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t j = rel.find('/', i);
    if (!IsSafeName(rel.substr(i, j == std::string_view::npos ? j : j - i))) return false;
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}

}  // namespace

std::optional<DriveState> ParseState(std::string_view text) {
  DriveState state;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> f = SplitTabs(text.substr(pos, end - pos));
    pos = end + 1;
    uint64_t a = 0, b = 0;
    const std::string &kind = f[0];
    if ((kind == "dir" || kind == "link" || kind == "made") && f.size() > 1 && !IsSafeKey(f[1]))
      return std::nullopt;
    if (kind == "made" && f.size() == 4 && !f[2].empty() && !IsSafeName(f[2])) return std::nullopt;
    if (kind == "serial" && f.size() == 2 && ToNumber(f[1], a, 16) && a <= 0xFFFFFFFFu) {
      state.serial = static_cast<uint32_t>(a);
    } else if (kind == "root" && f.size() == 2) {
      state.rootMade = f[1] == "1";
    } else if (kind == "nextseq" && f.size() == 2 && ToNumber(f[1], a)) {
      state.nextSeq = a;
    } else if (kind == "dir" && f.size() == 3) {
      state.dirs[f[1]].made = f[2] == "1";
    } else if (kind == "link" && f.size() == 7 && ToNumber(f[2], a) && ToNumber(f[3], b) &&
               b <= 0xFFFFFFFFu) {
      Link l;
      l.seq = a;
      l.position = static_cast<unsigned>(b);
      l.options = f[4];
      l.source = f[5];
      l.sourceHost = f[6];
      state.dirs[f[1]].links.push_back(std::move(l));
      if (a >= state.nextSeq) state.nextSeq = a + 1;
    } else if (kind == "made" && f.size() == 4 && !f[2].empty()) {
      state.dirs[f[1]].madeLinks.push_back({f[2], f[3]});
    }
  }
  return state;
}

bool LoadState(const std::filesystem::path &file, DriveState &state) {
  std::string text;
  if (dos::ReadSmallFile(file, {.cap = kMaxStateSize, .followLinks = false}, text) !=
      dos::ReadStatus::Ok)
    return false;
  std::optional<DriveState> parsed = ParseState(text);
  if (!parsed) return false;
  state = std::move(*parsed);
  return true;
}

bool SaveState(const std::filesystem::path &file, const DriveState &state) {
  std::string text = FormatState(state);
  return text.size() <= kMaxStateSize && dos::ReplaceFile(file, text, 0644);
}

}  // namespace zarvel::tvfs

// Writing a profile as text and reading it back: quoted names, values as
// quoted text when printable and as hexadecimal otherwise.
#include "ini_text.h"

#include <cctype>
#include <vector>

namespace zarvel::initext {

using prf::Bytes;
using prf::Edit;
using prf::Profile;

// Converts a profile to lines of text and parses such lines into a profile again. Writing walks
// the applications and their keys and picks the text or hex form for each value. Reading goes line
// by line through one TextLoader, which remembers the current application and a hex value that may
// still be growing; that value is stored once the next item or the end of the text shows it is
// complete. The first error ends the reading and is reported with a line number.
const char *const kTextFormHelp =
    "The text form, one item a line:\n"
    "  app \"NAME\"                an application; the keys below it are its own\n"
    "  key \"NAME\" text \"CHARS\"   a key whose value is the bytes of CHARS\n"
    "  key \"NAME\" hex [HEX]      a key whose value is given in hexadecimal; the\n"
    "                            hex digits may go on over the following lines\n"
    "  # ...                     a comment; blank lines are ignored too\n"
    "Inside quotes a printable ASCII character stands for itself, \\\" for \",\n"
    "\\\\ for \\ and \\xHH for any byte. inidump writes a value as text when it is\n"
    "printable ASCII apart from a final zero byte (written \\x00), and as hex\n"
    "otherwise, in groups of four bytes, sixteen bytes a line.\n"
    "iniload writes the profile in the standard layout, so a file in that layout\n"
    "comes back byte for byte; inidump says so on standard error when a file is\n"
    "damaged or laid out otherwise.\n";

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A fixed ASCII range, space to tilde, that does not depend on the locale.
bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// Appends to out. The bytes A, quote, newline become "A\"\x0a" with the outer quotes included.
void Quote(std::string &out, std::string_view bytes) {
  out += '"';
  for (char ch : bytes) {
    // Plain char may be signed; without the cast a byte from 0x80 up would give a negative index
    // into the digits.
    auto c = uint8_t(ch);
    // Tested before IsPrintable, since both characters are printable and would otherwise go out
    // unescaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (IsPrintable(c)) {
      out += ch;
    } else {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    }
  }
  out += '"';
}

// One final zero byte is allowed, a second is not: 41 00 is text, 41 00 00 is hex. An empty value
// counts as text.
bool ShowsAsText(const Bytes &v) {
  size_t n = v.size();
  if (n > 0 && v[n - 1] == 0) n--;
  for (size_t i = 0; i < n; i++) {
    if (!IsPrintable(v[i])) return false;
  }
  return true;
}

void Hex(std::string &out, const Bytes &v) {
  constexpr size_t kPerLine = 16;
  // Up to 16 bytes stay on the key's line; from 17 on, all digits move to lines of their own.
  const bool ownLines = v.size() > kPerLine;
  for (size_t i = 0; i < v.size(); i++) {
    // The first byte also lands here, which separates the digits from the word hex. Five bytes
    // come out as " 01020304 05".
    if (i % kPerLine == 0) out += ownLines ? "\n    " : " ";
    else if (i % 4 == 0) out += ' ';
    out += kHexDigits[v[i] >> 4];
    out += kHexDigits[v[i] & 15];
  }
}

// ---- reading -------------------------------------------------------------

class LineReader {
 public:
  // Only a view is kept, so the line must outlive the reader and the words taken from it.
  explicit LineReader(std::string_view line) : s_(line) {}

  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) pos_++;
  }
  // Moves past the blanks as well; HexBytes relies on that to find pos_ on the next digit.
  bool AtEnd() {
    SkipBlanks();
    return pos_ == s_.size();
  }
  bool StartsWith(char c) {
    SkipBlanks();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  // Takes ASCII letters in the default locale and may return an empty word. Digits end it, so
  // "hex00" gives "hex", but "hexab" is one word.
  std::string_view Word() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < s_.size() && std::isalpha(uint8_t(s_[pos_]))) pos_++;
    return s_.substr(start, pos_ - start);
  }
  bool Quoted(std::string &out, std::string &error);
  // Appends hex digit pairs up to the end of the line; blanks may stand
  // between pairs.
  bool HexBytes(Bytes &out, std::string &error);

 private:
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// On success out holds the decoded bytes, zero bytes included, and the position is just after the
// closing quote. On failure out may hold a part.
bool LineReader::Quoted(std::string &out, std::string &error) {
  out.clear();
  SkipBlanks();
  if (pos_ == s_.size() || s_[pos_] != '"') {
    error = "a quoted name or text is missing";
    return false;
  }
  pos_++;
  while (pos_ < s_.size()) {
    char c = s_[pos_++];
    if (c == '"') return true;
    if (c != '\\') {
      if (!IsPrintable(uint8_t(c))) {
        error = "a byte that is not printable ASCII inside quotes; write it as \\xHH";
        return false;
      }
      out += c;
      continue;
    }
    // A backslash as the last character leaves the loop and is reported as a missing closing
    // quote.
    if (pos_ == s_.size()) break;
    char e = s_[pos_++];
    if (e == '"' || e == '\\') {
      // The length is checked first, so the two digits are never read beyond the line. \x41 gives
      // 4 << 4 | 1, the byte 0x41.
      out += e;
    } else if (e == 'x' && pos_ + 2 <= s_.size() && HexValue(s_[pos_]) >= 0 && HexValue(s_[pos_ + 1]) >= 0) {
      out += char(HexValue(s_[pos_]) << 4 | HexValue(s_[pos_ + 1]));
      pos_ += 2;
    } else {
      error = "an unknown escape; use \\\", \\\\ or \\xHH";
      return false;
    }
  }
  error = "the closing quote is missing";
  return false;
}

bool LineReader::HexBytes(Bytes &out, std::string &error) {
  while (!AtEnd()) {
    int hi = HexValue(s_[pos_]);
    // A lone last digit has no partner and gets -1, as does a digit followed by a blank: "4 1" is
    // an error, "41 42" two bytes.
    int lo = pos_ + 1 < s_.size() ? HexValue(s_[pos_ + 1]) : -1;
    if (hi < 0 || lo < 0) {
      error = "hex digits come in pairs, one pair a byte";
      return false;
    }
    out.push_back(uint8_t(hi << 4 | lo));
    pos_ += 2;
  }
  return true;
}

std::string_view TrimLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Good for one run, since Run moves the profile out at the end. app_ has a meaning only once
// inApp_ is set, and the hex members only while inHex_ is.
class TextLoader {
 public:
  std::optional<Profile> Run(std::string_view text, TextError &error);

 private:
  bool Line(std::string_view line, size_t lineNo, TextError &error);
  bool Item(LineReader &r, std::string_view word, size_t lineNo, TextError &error);
  // A hex value is stored when the next item starts, or at the end; its
  // errors belong to the line that began it.
  bool FinishHex(TextError &error);
  bool Store(const std::string &key, const Bytes &value, std::string &error);

  Profile profile_;
  std::string app_;
  bool inApp_ = false;
  bool inHex_ = false;
  std::string hexKey_;
  Bytes hexValue_;
  size_t hexLine_ = 0;
};

// The checks come before Set so that each cause has its own message; whatever Set still refuses is
// reported as a lack of room.
bool TextLoader::Store(const std::string &key, const Bytes &value, std::string &error) {
  if (!prf::IsValidName(key)) {
    error = "a key name must not be empty nor hold a zero byte";
    return false;
  }
  if (profile_.FindValue(app_, key)) {
    error = "the key is there twice in this application";
    return false;
  }
  if (value.size() > prf::kMaxValueLength) {
    error = "the value is longer than 65535 bytes";
    return false;
  }
  if (profile_.Set(app_, key, value) != Edit::Changed) {
    error = "the profile grows too large";
    return false;
  }
  return true;
}

bool TextLoader::FinishHex(TextError &error) {
  if (!inHex_) return true;
  // Cleared before storing, so the value is not stored a second time.
  inHex_ = false;
  if (Store(hexKey_, hexValue_, error.message)) return true;
  error.line = hexLine_;
  return false;
}

bool TextLoader::Line(std::string_view line, size_t lineNo, TextError &error) {
  LineReader r(line);
  // Blank lines and comments return before the hex state is touched, so they may stand in the
  // middle of a hex value.
  if (r.AtEnd() || r.StartsWith('#')) return true;
  // The word is read with a second reader because a continuation line such as "abcd 01" also
  // starts with letters; r must still be at its beginning for HexBytes.
  LineReader peek(line);
  std::string_view word = peek.Word();
  if (word == "app" || word == "key") {
    // The pending value belongs to the application still in app_, so it is stored before Item can
    // change that. On failure the error already has its line, and this one must not replace it.
    if (!FinishHex(error)) return false;
    r.Word();
    if (Item(r, word, lineNo, error)) return true;
  } else if (!inHex_) {
    error.message = "expected app, key or a comment";
  } else if (r.HexBytes(hexValue_, error.message)) {
    return true;
  }
  error.line = lineNo;
  return false;
}

// Expects r just after the word app or key. It sets only the message; Line adds the line number.
bool TextLoader::Item(LineReader &r, std::string_view word, size_t lineNo, TextError &error) {
  std::string &msg = error.message;
  std::string name;
  if (!r.Quoted(name, msg)) return false;
  if (word == "app") {
    if (!r.AtEnd()) {
      msg = "unexpected text after the application name";
      return false;
    }
    if (!prf::IsValidName(name)) {
      msg = "an application name must not be empty nor hold a zero byte";
      return false;
    }
    if (profile_.AddApp(name) != Edit::Changed) {
      msg = "the application is there twice, or the profile grows too large";
      return false;
    }
    app_ = name;
    inApp_ = true;
    return true;
  }
  if (!inApp_) {
    msg = "a key before the first application";
    return false;
  }
  std::string_view kind = r.Word();
  if (kind == "hex") {
    inHex_ = true;
    hexKey_ = name;
    hexLine_ = lineNo;
    hexValue_.clear();
    // The digits on this line may be missing altogether; later lines append to the same value.
    return r.HexBytes(hexValue_, msg);
  }
  if (kind != "text") {
    msg = "a key's value is text \"...\" or hex ...";
    return false;
  }
  std::string value;
  if (!r.Quoted(value, msg)) return false;
  if (!r.AtEnd()) {
    msg = "unexpected text after the value";
    return false;
  }
  return Store(name, Bytes(value.begin(), value.end()), msg);
}

std::optional<Profile> TextLoader::Run(std::string_view text, TextError &error) {
  size_t lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes all that is left. Dropping one carriage
    // return lets files with CR LF line ends be read.
    std::string_view line = TrimLineEnd(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!Line(line, ++lineNo, error)) return std::nullopt;
  }
  // A hex value at the very end has no following item to store it.
  if (!FinishHex(error)) return std::nullopt;
  // A member is not moved implicitly on return; without std::move the profile would be copied.
  return std::move(profile_);
}

}  // namespace

std::string ProfileToText(const Profile &profile) {
  std::string out;
  for (const prf::IniApp &app : profile.Apps()) {
    out += "app ";
    Quote(out, app.name);
    out += '\n';
    for (const prf::IniKey &key : app.keys) {
      out += "  key ";
      Quote(out, key.name);
      if (ShowsAsText(key.value)) {
        out += " text ";
        Quote(out, std::string_view(reinterpret_cast<const char *>(key.value.data()), key.value.size()));
      } else {
        out += " hex";
        Hex(out, key.value);
      }
      out += '\n';
    }
  }
  return out;
}

// A new loader for each call, so nothing is carried over from an earlier text. error is filled in
// only when the result is empty.
std::optional<Profile> TextToProfile(std::string_view text, TextError &error) {
  return TextLoader().Run(text, error);
}

}  // namespace zarvel::initext

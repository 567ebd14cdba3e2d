// Cuts a resource source into tokens. Texts are read as UTF-8 and turned
// into code page 850 here, so every later stage sees the program's bytes.
#include "lexer.h"

#include <cstdio>

#include "cp850.h"
#include "rc_error.h"

namespace {

// Cuts the source in one forward pass. Run skips blanks and comments, NextToken chooses a reader
// by the first character, and each reader leaves pos_ just past its token. No token spans a line
// break, so a token and an error inside it share one line number. The first fault throws RcError
// and no token list is returned.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Names a character in plain ASCII for messages: A gives 'A', while a space gives U+0020 and e
// with acute U+00E9.
std::string Describe(char32_t cp) {
  char buf[32];
  if (cp >= 0x21 && cp <= 0x7E) {
    snprintf(buf, sizeof buf, "'%c'", static_cast<char>(cp));
  } else {
    snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  }
  return buf;
}

class Lexer {
 public:
  Lexer(const std::string &file, std::string_view src) : file_(file), src_(src) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    // A UTF-8 byte order mark is skipped at the very start only.
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    for (;;) {
      SkipBlanksAndComments();
      if (pos_ >= src_.size()) break;
      tokens.push_back(NextToken());
    }
    // End carries the last line, which gives the parser a place to report input that stops too
    // early.
    tokens.push_back(Token{TokenKind::End, "", 0, line_});
    return tokens;
  }

 private:
  [[noreturn]] void Fail(const std::string &message) const { throw RcError(file_, line_, message); }

  void SkipBlanksAndComments() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      // The only place where line_ grows; the comment loop below stops before the newline so that
      // it is counted here.
      if (c == '\n') {
        line_++;
        pos_++;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        pos_++;
      } else if (src_.substr(pos_, 2) == "//") {
        while (pos_ < src_.size() && src_[pos_] != '\n') pos_++;
      } else {
        break;
      }
    }
  }

  Token NextToken() {
    char c = src_[pos_];
    if (c == ',') return Single(TokenKind::Comma);
    if (c == '|') return Single(TokenKind::Bar);
    if (c == '"') return ReadText();
    if (IsDigit(c)) return ReadNumber();
    if (IsNameStart(c)) return ReadName();
    // Decoding a copy of the position serves the message alone: it names the whole character, not
    // just its first byte.
    size_t at = pos_;
    auto cp = DecodeUtf8(src_, at);
    if (!cp) Fail("the file is not valid UTF-8");
    Fail("unexpected character " + Describe(*cp));
  }

  Token Single(TokenKind kind) {
    Token t{kind, std::string(1, src_[pos_]), 0, line_};
    pos_++;
    return t;
  }

  Token ReadName() {
    size_t start = pos_;
    while (pos_ < src_.size() && IsNameChar(src_[pos_])) pos_++;
    return Token{TokenKind::Name, std::string(src_.substr(start, pos_ - start)), 0, line_};
  }

  Token ReadNumber() {
    size_t start = pos_;
    int base = 10;
    // Only 0x selects another base, so 010 has the value 10, not 8.
    if (src_.substr(pos_, 2) == "0x" || src_.substr(pos_, 2) == "0X") {
      base = 16;
      pos_ += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < src_.size() && (base == 16 ? IsHexDigit(src_[pos_]) : IsDigit(src_[pos_]))) {
      char d = src_[pos_];
      // Setting bit 0x20 folds upper case to lower: B (0x42) becomes b (0x62) and yields 11.
      int v = IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
      value = value * base + v;
      // Checked after each digit, so value enters the next multiplication within 32 bits and
      // cannot overflow its 64.
      if (value > UINT32_MAX) Fail("number does not fit 32 bits");
      pos_++;
      digits++;
    }
    // Refuses 0x without digits and a number that runs into a name, such as 12ab.
    if (digits == 0 || (pos_ < src_.size() && IsNameChar(src_[pos_]))) {
      Fail("malformed number");
    }
    return Token{TokenKind::Number, std::string(src_.substr(start, pos_ - start)),
                 static_cast<uint32_t>(value), line_};
  }

  // "..." with \" and \\ as the only escapes; no line breaks inside.
  Token ReadText() {
    Token t{TokenKind::Text, "", 0, line_};
    pos_++;
    for (;;) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') Fail("text without closing quote");
      char c = src_[pos_];
      if (c == '"') {
        pos_++;
        return t;
      }
      if (c == '\\') {
        // A backslash at the end of the source yields '\0' here and fails as an unknown escape.
        char e = pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0';
        if (e != '"' && e != '\\') Fail("unknown escape in text: only \\\" and \\\\ are allowed");
        t.text += e;
        pos_ += 2;
        continue;
      }
      auto cp = DecodeUtf8(src_, pos_);
      if (!cp) Fail("the text is not valid UTF-8");
      auto byte = Cp850FromUnicode(*cp);
      if (!byte) {
        // Control characters get their own message: a tab inside a text is reported as U+0009.
        if (*cp < 0x20 || *cp == 0x7F) Fail("control character " + Describe(*cp) + " in text");
        Fail("character " + Describe(*cp) + " is not in code page 850");
      }
      t.text += static_cast<char>(*byte);
    }
  }

  // A reference and a view, so both must outlive the Lexer; the tokens hold copies of their text.
  const std::string &file_;
  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> Tokenize(const std::string &file, std::string_view source) {
  return Lexer(file, source).Run();
}

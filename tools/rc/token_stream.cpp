// The token cursor of the parsers.
#include "token_stream.h"

#include "rc_error.h"

namespace {

// Walks a token list with a single cursor, pos_. The Expect methods look at the token under the
// cursor and step past it only when its kind or keyword fits; otherwise they throw RcError through
// Fail or FailAt. The list must finish with an End token, because Peek does not check bounds.
std::string Shown(const Token &t) {
  switch (t.kind) {
    case TokenKind::Name: return t.text;
    case TokenKind::Number: return t.text;
    case TokenKind::Text: return "a quoted text";
    case TokenKind::Comma: return "','";
    case TokenKind::Bar: return "'|'";
    case TokenKind::End: return "the end of the file";
  }
  return "?";
}

}  // namespace

TokenStream::TokenStream(std::string file, std::vector<Token> tokens)
    : file_(std::move(file)), tokens_(std::move(tokens)) {}

bool TokenStream::AtKeyword(std::string_view keyword) const {
  return Peek().kind == TokenKind::Name && Peek().text == keyword;
}

const Token &TokenStream::Next() {
  const Token &t = tokens_[pos_];
  // The cursor never moves beyond End, so Peek stays valid however often Next is called.
  if (t.kind != TokenKind::End) pos_++;
  return t;
}

void TokenStream::ExpectKeyword(std::string_view keyword) {
  if (!AtKeyword(keyword)) Fail("expected " + std::string(keyword) + ", found " + Shown(Peek()));
  Next();
}

void TokenStream::ExpectComma() {
  if (!AtKind(TokenKind::Comma)) Fail("expected ',', found " + Shown(Peek()));
  Next();
}

uint32_t TokenStream::ExpectNumber(std::string_view what) {
  if (!AtKind(TokenKind::Number)) Fail("expected " + std::string(what) + ", found " + Shown(Peek()));
  return Next().value;
}

int32_t TokenStream::ExpectCoordinate(std::string_view what, int32_t max) {
  // Taken before ExpectNumber moves the cursor, as the next token may be on another line.
  int line = Peek().line;
  uint32_t v = ExpectNumber(what);
  // Compared unsigned, so 0xFFFFFFFF fails as too large instead of becoming -1 in the cast below.
  // This needs a max that is not negative.
  if (v > static_cast<uint32_t>(max)) {
    FailAt(line, std::string(what) + " " + std::to_string(v) + " is larger than " + std::to_string(max));
  }
  return static_cast<int32_t>(v);
}

std::string TokenStream::ExpectText(std::string_view what) {
  if (!AtKind(TokenKind::Text)) Fail("expected " + std::string(what) + " in quotes, found " + Shown(Peek()));
  return Next().text;
}

uint32_t TokenStream::ExpectRgb() {
  int line = Peek().line;
  uint32_t v = ExpectNumber("a colour 0xRRGGBB");
  if (v > 0xFFFFFF) FailAt(line, "a colour has 24 bits: 0xRRGGBB");
  return v;
}

void TokenStream::Fail(const std::string &message) const { FailAt(Peek().line, message); }

void TokenStream::FailAt(int line, const std::string &message) const {
  throw RcError(file_, line, message);
}

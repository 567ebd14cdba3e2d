// Reading a token list from the front, with the checks every resource
// statement needs; each failure names the file and the token's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "model.h"

class TokenStream {
 public:
  TokenStream(std::string file, std::vector<Token> tokens);

  const Token &Peek() const { return tokens_[pos_]; }
  bool AtEnd() const { return Peek().kind == TokenKind::End; }
  bool AtKeyword(std::string_view keyword) const;
  bool AtKind(TokenKind kind) const { return Peek().kind == kind; }
  const Token &Next();
  SourcePlace Place() const { return SourcePlace{file_, Peek().line}; }

  void ExpectKeyword(std::string_view keyword);
  void ExpectComma();
  uint32_t ExpectNumber(std::string_view what);
  // A number no larger than max, for positions and sizes.
  int32_t ExpectCoordinate(std::string_view what, int32_t max);
  std::string ExpectText(std::string_view what);
  // An RGB colour: 0xRRGGBB.
  uint32_t ExpectRgb();

  [[noreturn]] void Fail(const std::string &message) const;
  [[noreturn]] void FailAt(int line, const std::string &message) const;

 private:
  std::string file_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

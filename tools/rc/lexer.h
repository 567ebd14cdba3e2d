// The tokens of a resource source: names, numbers, quoted texts (already in
// code page 850), commas and bars. `//` starts a comment up to the line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TokenKind { Name, Number, Text, Comma, Bar, End };

struct Token {
  TokenKind kind;
  std::string text;     // a name, a number as written, or a text's bytes
  uint32_t value = 0;   // of a number
  int line = 0;
};

// Throws RcError naming file and line for a character that belongs to no
// token, a malformed text or a number beyond 32 bits. The list ends with
// one End token.
std::vector<Token> Tokenize(const std::string &file, std::string_view source);

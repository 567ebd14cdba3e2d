// Code page 850: the byte of a Unicode character, and a strict UTF-8 decoder
// for reading the resource sources.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The code page 850 byte of cp, for printable ASCII (0x20 to 0x7E) and the
// 128 characters of the upper half; nothing for control characters and for
// characters the code page lacks.
std::optional<unsigned char> Cp850FromUnicode(char32_t cp);

// Decodes the UTF-8 sequence at s[pos] and advances pos past it. Nothing for
// a malformed, overlong or truncated sequence, or a surrogate.
std::optional<char32_t> DecodeUtf8(std::string_view s, size_t &pos);

// What the code page 1208 cases share: names in the scripts a user's files
// carry.
#pragma once

#include <string>

#include "codepage_scope.h"

namespace pmtest {

struct Name {
  const char *what;
  std::string text;  // UTF-8, the process code page's bytes in 1208
};

inline const Name kNames[] = {
    {"Cyrillic", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE"},                                  // Фото
    {"Greek", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC"},     // Ελληνικά
    {"CJK", "\xE9\x9F\xB3\xE6\xA5\xBD"},                                               // 音楽
    {"four bytes", "\xF0\x90\x90\x80 \xF0\x9F\x98\x80"},                               // U+10400, an emoji
    {"composed", "Caf\xC3\xA9"},
    {"decomposed", "Cafe\xCC\x81"},                                                    // e + combining acute
    {"mixed", "M\xC3\xBCller \xD0\xA4 \xE9\x9F\xB3 a\xF0\x90\x90\x80z"},
};

// A 1208 text that is no valid UTF-8 (a stray byte, a cut sequence): it
// still comes back as it went in.
inline const std::string kNotUtf8 = "a\xFF" "b\xE9\x9F";

}  // namespace pmtest

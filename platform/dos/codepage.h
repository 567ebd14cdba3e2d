// The process code page: the character set of every name and text the
// program and the tools hand the platform and get from it. It is 1208
// (UTF-8) under a UTF-8 locale and 850 otherwise; ZARVEL_CODEPAGE=850|1208
// chooses. These functions are what every edge of the platform converts,
// compares and cuts names with; code page 850's own table is in cp850.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dos.h"

namespace zarvel::dos {

inline constexpr ULONG kCodepage850 = 850;
inline constexpr ULONG kCodepage1208 = 1208;

// The code page the environment chooses: `chosen` (ZARVEL_CODEPAGE) when it
// is 850 or 1208, else 1208 when the first of LC_ALL, LC_CTYPE, LANG that is
// set and not empty names the UTF-8 character set, else 850.
ULONG CodepageOfEnvironment(const char *chosen, const char *lcAll, const char *lcCtype, const char *lang);

// The process code page, read from the environment at the first call.
ULONG ProcessCodepage();
bool ProcessIsUtf8();
// Sets the process code page (850 or 1208) for the rest of the run; for a
// test that runs both in one process. Other values are ignored.
void SetProcessCodepage(ULONG codepage);

// A text of the process code page as UTF-8 (host names, Qt). In 1208 the
// text is its own UTF-8; a byte that is not UTF-8 stays as it is.
std::string TextToUtf8(std::string_view text);
// UTF-8 as a text of the process code page; nothing when it is not valid
// UTF-8, or, in 850, when it holds a character that code page 850 lacks.
std::optional<std::string> Utf8ToText(std::string_view utf8);
// UTF-8 as a text of the process code page for the user to read: each
// character the code page lacks, and each byte that is no UTF-8, becomes
// `stand`, so that the text keeps one character for every one it had.
std::string Utf8ToTextShown(std::string_view utf8, char stand);
// Whether the process code page can hold the character.
bool CodepageHolds(char32_t ch);

// The key under which names compare without regard to case: in 850 the
// upper-case form; in 1208 the name in normalization form C with every
// character replaced by its simple case folding, so that a decomposed name
// and its composed twin, in any case, share it. A 1208 name that is not
// UTF-8 is its own key.
std::string FoldName(std::string_view name);
bool NamesEqualNoCase(std::string_view a, std::string_view b);

// The length of the longest start of `text` of at most `maxBytes` bytes
// that does not end inside a character of the process code page.
size_t CutAtCharacter(std::string_view text, size_t maxBytes);
// Copies as much of `text` into the cb bytes at `buffer` (cb of 1 or more)
// as fits with its terminator, cut at a character; the bytes copied.
size_t CopyCut(std::string_view text, char *buffer, size_t cb);

}  // namespace zarvel::dos

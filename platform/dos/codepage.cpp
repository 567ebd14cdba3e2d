// The process code page and the conversions and comparisons that follow it.
#include "codepage.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "cp850.h"
#include "homefiles.h"
#include "unicode_text.h"

namespace zarvel::dos {

namespace {

// Zero means that no code page has been chosen yet. ProcessCodepage fills it in at first use and
// SetProcessCodepage may replace it later, so zero must never be stored as a choice.
std::atomic<ULONG> gCodepage{0};

bool NamesUtf8(const char *locale) {
  // "de_DE.UTF-8", "C.utf8", "en_US.UTF-8@euro": the character set follows the dot.
  const char *dot = std::strchr(locale, '.');
  // A locale without a dot, such as "C" or "de_DE", names no character set and counts as not
  // UTF-8.
  if (!dot) return false;
  std::string set(dot + 1, std::strcspn(dot + 1, "@"));
  for (char &c : set) c = UpperLetter(c);
  return set == "UTF-8" || set == "UTF8";
}

}  // namespace

ULONG CodepageOfEnvironment(const char *chosen, const char *lcAll, const char *lcCtype, const char *lang) {
  if (chosen && std::strcmp(chosen, "850") == 0) return kCodepage850;
  if (chosen && std::strcmp(chosen, "1208") == 0) return kCodepage1208;
  // The first one that is set and not empty decides alone: with LC_ALL "C" and LANG "en_US.UTF-8"
  // the result is 850, for LANG is not reached.
  for (const char *locale : {lcAll, lcCtype, lang})
    if (locale && *locale) return NamesUtf8(locale) ? kCodepage1208 : kCodepage850;
  return kCodepage850;
}

ULONG ProcessCodepage() {
  ULONG cp = gCodepage.load(std::memory_order_acquire);
  if (cp) return cp;
  cp = CodepageOfEnvironment(std::getenv("ZARVEL_CODEPAGE"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                             std::getenv("LANG"));
  ULONG none = 0;
  // Threads may get here together. The exchange succeeds only while the value is still zero, so
  // the first one stored stays, be it from here or from SetProcessCodepage, and the load below
  // gives every caller that one.
  gCodepage.compare_exchange_strong(none, cp, std::memory_order_acq_rel);
  return gCodepage.load(std::memory_order_acquire);
}

bool ProcessIsUtf8() { return ProcessCodepage() == kCodepage1208; }

void SetProcessCodepage(ULONG codepage) {
  if (codepage == kCodepage850 || codepage == kCodepage1208) gCodepage.store(codepage, std::memory_order_release);
}

std::string TextToUtf8(std::string_view text) {
  return ProcessIsUtf8() ? std::string(text) : Cp850ToUtf8(text);
}

std::optional<std::string> Utf8ToText(std::string_view utf8) {
  if (!ProcessIsUtf8()) return Utf8ToCp850(utf8);
  if (!IsValidUtf8(utf8)) return std::nullopt;
  return std::string(utf8);
}

std::string Utf8ToTextShown(std::string_view utf8, char stand) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    size_t at = i;
    long ch = DecodeUtf8(utf8, i);
    if (ch < 0) {
      i = at + 1;  // a byte that is no character of its own, the next one may be
      out += stand;
    } else if (ProcessIsUtf8()) {
      out.append(utf8.substr(at, i - at));
    } else {
      int b = ch < 0x80 ? static_cast<int>(ch) : UnicodeToCp850(static_cast<char32_t>(ch));
      out += b < 0 ? stand : static_cast<char>(b);
    }
  }
  return out;
}

bool CodepageHolds(char32_t ch) {
  // UTF-8 can encode neither the surrogates U+D800 to U+DFFF nor anything above U+10FFFF.
  if (ProcessIsUtf8()) return ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF);
  return ch < 0x80 || UnicodeToCp850(ch) >= 0;
}

std::string FoldName(std::string_view name) {
  if (!ProcessIsUtf8()) return Cp850FoldCase(name);
  // Composition leaves ASCII as it is, so lowering A to Z is all the folding such a name needs. It
  // must be lower case, as in simple case folding, for these keys are compared with those made
  // below.
  if (IsAscii(name)) {
    std::string out(name);
    for (char &c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Either gives a text that is no UTF-8 back as it is: its own key.
  return SimpleCaseFold(ComposedForm(name));
}

bool NamesEqualNoCase(std::string_view a, std::string_view b) {
  if (!ProcessIsUtf8()) return Cp850EqualNoCase(a, b);
  if (a == b) return true;
  return FoldName(a) == FoldName(b);
}

size_t CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  if (!ProcessIsUtf8()) return maxBytes;
  // The character that the cut would split starts at most 3 bytes before
  // it; bytes that belong to no character are cut between like any.
  for (size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
    // Looks back from the cut for a lead byte, passing over continuation bytes (10xxxxxx). For the
    // bytes 61 C3 A9 and maxBytes 2, the first step finds C3, whose length 2 is more than the 1
    // byte kept of it, so the cut moves back to 1.
    auto lead = static_cast<unsigned char>(text[maxBytes - back]);
    if ((lead & 0xC0) == 0x80) continue;
    // C0, C1 and F5 upwards begin no valid UTF-8 character, so they count as single bytes.
    size_t length = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    return length > back ? maxBytes - back : maxBytes;
  }
  // Three continuation bytes before the cut can at most end a whole character of 4 bytes, so
  // nothing is split here.
  return maxBytes;
}

size_t CopyCut(std::string_view text, char *buffer, size_t cb) {
  // One byte is kept for the terminator; cb must not be 0, or cb - 1 wraps round to a huge size.
  size_t n = CutAtCharacter(text, cb - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

}  // namespace zarvel::dos

APIRET DosQueryCp(ULONG cb, PULONG arCP, PULONG pcCP) {
  const ULONG list[] = {zarvel::dos::ProcessCodepage(), zarvel::dos::kCodepage850, zarvel::dos::kCodepage1208};
  if (!arCP || !pcCP || cb < sizeof(ULONG)) return ERROR_INVALID_PARAMETER;
  // With room for two entries, two are copied and counted in *pcCP, and the call still returns
  // ERROR_CPLIST_TOO_SMALL.
  ULONG n = std::min<ULONG>(cb / sizeof(ULONG), std::size(list));
  std::copy(list, list + n, arCP);
  *pcCP = n * sizeof(ULONG);
  return n == std::size(list) ? NO_ERROR : ERROR_CPLIST_TOO_SMALL;
}

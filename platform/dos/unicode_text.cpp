// ICU's C API only: it comes with the system and with Qt, and its C
// functions need no C++ runtime of their own.
#include "unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "homefiles.h"

namespace zarvel::dos {

namespace {

// Works in two passes: the first call has no buffer and only measures, so U_BUFFER_OVERFLOW_ERROR
// is its normal result and not a failure. The extra unit leaves room for ICU's terminator and is
// cut off at the end.
bool ToUtf16(std::string_view utf8, std::vector<UChar> &out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t need = 0;
  u_strFromUTF8(nullptr, 0, &need, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(need) + 1);
  // ICU functions return at once when the status they are given already holds an error, so the
  // overflow of the measuring pass must be cleared first.
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), need + 1, &need, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(need));
  return true;
}

}  // namespace

// Each failure on the way gives the input back unchanged, so callers get no error to handle. "e" +
// U+0301 is 3 bytes, becomes 2 UTF-16 units, and leaves as U+00E9 in 2 bytes.
std::string ComposedForm(std::string_view utf8) {
  if (IsAscii(utf8) || !IsValidUtf8(utf8)) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
  std::vector<UChar> in;
  if (U_FAILURE(status) || !ToUtf16(utf8, in)) return std::string(utf8);
  if (unorm2_isNormalized(nfc, in.data(), static_cast<int32_t>(in.size()), &status) && U_SUCCESS(status))
    return std::string(utf8);
  status = U_ZERO_ERROR;
  int32_t need = unorm2_normalize(nfc, in.data(), static_cast<int32_t>(in.size()), nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string(utf8);
  std::vector<UChar> composed(static_cast<size_t>(need) + 1);
  status = U_ZERO_ERROR;
  need = unorm2_normalize(nfc, in.data(), static_cast<int32_t>(in.size()), composed.data(), need + 1, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  for (int32_t i = 0; i < need;) {
    UChar32 ch;
    // Moves i by one unit, or by two for a surrogate pair, so that a character above U+FFFF is
    // written as one character.
    U16_NEXT(composed.data(), i, need, ch);
    AppendUtf8(out, static_cast<char32_t>(ch));
  }
  return out;
}

std::string SimpleCaseFold(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    size_t at = i;
    long ch = DecodeUtf8(utf8, i);
    // One bad sequence discards what was folded so far: the result is folded whole or not at all.
    if (ch < 0) return std::string(utf8);
    if (ch < 0x80) {
      out += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      continue;
    }
    UChar32 folded = u_foldCase(static_cast<UChar32>(ch), U_FOLD_CASE_DEFAULT);
    if (folded == ch)
      out.append(utf8.substr(at, i - at));
    else
      AppendUtf8(out, static_cast<char32_t>(folded));
  }
  return out;
}

}  // namespace zarvel::dos

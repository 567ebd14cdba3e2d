// Rendering mechanisms and formats of an item ("<DRM_OS2FILE,DRF_TEXT>",
// "(DRM_DISCARD,DRM_PRINT)x(DRF_UNKNOWN)", several joined by commas) and
// its types ("Plain Text,Binary Data").
#include <string>
#include <utility>
#include <vector>

#include "drg.h"
#include "pm/pm.h"

namespace {

std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(' ');
  size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An empty piece is kept, not dropped: "a,,b" gives three strings, and an empty text gives one
// empty string.
std::vector<std::string> SplitList(const std::string &s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The index runs one past the last character so that the end of the text closes the last piece
  // as a comma would.
  for (size_t i = 0; i <= s.size(); i++)
    if (i == s.size() || s[i] == ',') {
      out.push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
  return out;
}

// The pairs an RMF text stands for; empty when it is malformed.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string &rmf) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  auto skip = [&] {
    while (i < rmf.size() && (rmf[i] == ' ' || rmf[i] == ',')) i++;
  };
  // Reads one bracketed group at i. On failure i and out stay as they were, so the caller can try
  // the other bracket at the same place.
  auto group = [&](char open, char close, std::string &out) {
    if (i >= rmf.size() || rmf[i] != open) return false;
    size_t end = rmf.find(close, i);
    if (end == std::string::npos) return false;
    out = rmf.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
  };
  for (skip(); i < rmf.size(); skip()) {
    std::string a, b;
    if (group('<', '>', a)) {
      auto parts = SplitList(a);
      // One bad group voids the whole text, pairs already read included.
      if (parts.size() != 2) return {};
      pairs.emplace_back(parts[0], parts[1]);
    } else if (group('(', ')', a)) {
      while (i < rmf.size() && rmf[i] == ' ') i++;
      if (i >= rmf.size() || (rmf[i] != 'x' && rmf[i] != 'X')) return {};
      i++;
      while (i < rmf.size() && rmf[i] == ' ') i++;
      // Each mechanism pairs with each format: "(A,B)x(C,D)" gives A-C, A-D, B-C and B-D.
      if (!group('(', ')', b)) return {};
      for (auto &m : SplitList(a))
        for (auto &f : SplitList(b)) pairs.emplace_back(m, f);
    } else {
      return {};
    }
  }
  return pairs;
}

std::string TextOf(HSTR h) {
  // One byte more than the text, for the terminator; an unknown handle has length 0 and ends as an
  // empty text.
  std::string s(DrgQueryStrNameLen(h) + 1, '\0');
  s.resize(DrgQueryStrName(h, static_cast<ULONG>(s.size()), s.data()));
  return s;
}

}  // namespace

// A null mechanism or format matches anything, but both must match within one pair: "<A,B>,<C,D>"
// does not hold A with D.
BOOL DrgVerifyRMF(PDRAGITEM pditem, PCSZ pszMech, PCSZ pszFmt) {
  if (pditem == nullptr) return FALSE;
  for (auto &[m, f] : Pairs(TextOf(pditem->hstrRMF)))
    if ((pszMech == nullptr || m == pszMech) && (pszFmt == nullptr || f == pszFmt)) return TRUE;
  return FALSE;
}

// Unlike in DrgVerifyRMF, null is no wildcard here. The comparison is exact, case included.
BOOL DrgVerifyType(PDRAGITEM pditem, PCSZ pszType) {
  if (pditem == nullptr || pszType == nullptr) return FALSE;
  for (auto &t : SplitList(TextOf(pditem->hstrType)))
    if (t == pszType) return TRUE;
  return FALSE;
}

MRESULT DrgSendTransferMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinSendMsg(hwnd, msg, mp1, mp2); }

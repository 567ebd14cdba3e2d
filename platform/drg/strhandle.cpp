// String handles: texts of drag items kept by the platform under a 32-bit
// handle, shared by every thread.
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "dos/codepage.h"
#include "drg.h"

namespace {

// Keeps a copy of each added text in one process-wide table and hands out a number for it. Every
// entry point takes the table's mutex before touching it, so an add, a delete or a copy is never
// seen half done. A caller asks for the length, then fetches the text into a buffer one byte
// larger.
struct StrTable {
  std::mutex mutex;
  std::unordered_map<HSTR, std::string> texts;
  HSTR next = 1;
};

StrTable &Table() {
  static StrTable table;
  return table;
}

}  // namespace

HSTR DrgAddStrHandle(PCSZ psz) {
  if (psz == nullptr) return NULLHANDLE;
  auto &t = Table();
  std::lock_guard lock(t.mutex);
  HSTR h = t.next++;
  // Wrapping skips 0, which is NULLHANDLE and means failure.
  if (t.next == 0) t.next = 1;
  t.texts[h] = psz;
  return h;
}

BOOL DrgDeleteStrHandle(HSTR hstr) {
  auto &t = Table();
  std::lock_guard lock(t.mutex);
  return t.texts.erase(hstr) ? TRUE : FALSE;
}

ULONG DrgQueryStrName(HSTR hstr, ULONG cbBuffer, PSZ pszBuffer) {
  if (pszBuffer == nullptr || cbBuffer == 0) return 0;
  auto &t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.texts.find(hstr);
  if (it == t.texts.end()) {
    pszBuffer[0] = '\0';
    return 0;
  }
  // A text cut to the buffer ends before a character that would not fit
  // whole, so that what the caller gets is a text of its code page.
  return static_cast<ULONG>(zarvel::dos::CopyCut(it->second, pszBuffer, cbBuffer));
}

ULONG DrgQueryStrNameLen(HSTR hstr) {
  auto &t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.texts.find(hstr);
  return it == t.texts.end() ? 0 : static_cast<ULONG>(it->second.size());
}

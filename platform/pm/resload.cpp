// The program's resources in the process code page, and WinLoadString. The
// resource compiler writes their texts in code page 850; in 1208 each
// dialog template and string is converted to UTF-8 once, at its first load,
// and kept for the rest of the run.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dos/codepage.h"
#include "dos/cp850.h"
#include "pm_internal.h"
#include "resource.h"

namespace zarvel::pm {
namespace {

// A dialog template whose texts point into its own UTF-8 copies.
struct Utf8Dialog {
  PMDIALOGTEMPLATE dialog;
  std::vector<PMCONTROLTEMPLATE> controls;
  std::deque<std::string> texts;  // a deque: the pointers stay where they are

  PCSZ Converted(PCSZ cp850) {
    if (cp850 == nullptr) return nullptr;
    return texts.emplace_back(zarvel::dos::Cp850ToUtf8(cp850)).c_str();
  }
};

std::mutex gConvertedMutex;
std::map<ULONG, std::unique_ptr<Utf8Dialog>> gDialogs;  // under gConvertedMutex
std::map<ULONG, std::string> gStrings;                  // under gConvertedMutex; nodes never move

// A string with its text in the process code page; null when there is none.
PCSZ LoadedString(ULONG id) {
  PCSZ text = PmQueryString(id);
  if (text == nullptr || !zarvel::dos::ProcessIsUtf8()) return text;
  std::lock_guard lock(gConvertedMutex);
  auto it = gStrings.find(id);
  if (it == gStrings.end()) it = gStrings.emplace(id, zarvel::dos::Cp850ToUtf8(text)).first;
  return it->second.c_str();
}

}  // namespace

const PMDIALOGTEMPLATE *LoadedDialogTemplate(ULONG id) {
  const PMDIALOGTEMPLATE *t = PmQueryDialogTemplate(id);
  if (t == nullptr || !zarvel::dos::ProcessIsUtf8()) return t;
  std::lock_guard lock(gConvertedMutex);
  std::unique_ptr<Utf8Dialog> &made = gDialogs[id];
  if (!made) {
    made = std::make_unique<Utf8Dialog>();
    made->dialog = *t;
    made->dialog.pszTitle = made->Converted(t->pszTitle);
    made->dialog.pszFont = made->Converted(t->pszFont);
    if (t->pControls) made->controls.assign(t->pControls, t->pControls + t->cControls);
    for (PMCONTROLTEMPLATE &c : made->controls) {
      c.pszText = made->Converted(c.pszText);
      c.pszFont = made->Converted(c.pszFont);
    }
    made->dialog.pControls = made->controls.empty() ? nullptr : made->controls.data();
  }
  return &made->dialog;
}


}  // namespace zarvel::pm

LONG WinLoadString(HAB /*hab*/, HMODULE /*hmod*/, ULONG id, LONG cchMax, PSZ pchBuffer) {
  if (pchBuffer == nullptr || cchMax <= 0) return 0;
  PCSZ text = zarvel::pm::LoadedString(id);
  if (text == nullptr) {
    pchBuffer[0] = '\0';
    return 0;
  }
  return static_cast<LONG>(zarvel::dos::CopyCut(text, pchBuffer, static_cast<size_t>(cchMax)));
}

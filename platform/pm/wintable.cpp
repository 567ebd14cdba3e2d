// The window table: handles are 32-bit indices into it, tagged with the
// slot's generation so that the handle of a destroyed window never reaches
// a later window in the same slot.
#include "pm_internal.h"

namespace zarvel::pm {
namespace {

// Maps window handles to shared Window records. The low 20 bits of a handle are a slot index, the
// upper 12 the slot's generation, and FindWindowLocked accepts a handle only if both fit a filled
// slot. AddWindow and RemoveWindow recycle slots through a free list. TableMutex covers all of
// this: the functions ending in Locked expect the caller to hold it, while FindWindow, AddWindow,
// RemoveWindow and AllWindows take it themselves.
constexpr ULONG kIndexBits = 20;
constexpr ULONG kIndexMask = (1UL << kIndexBits) - 1;
constexpr ULONG kGenerationMask = (1UL << (32 - kIndexBits)) - 1;

struct Slot {
  ULONG generation = 1;
  std::shared_ptr<Window> window;
};

std::vector<Slot> &Entries() {
  static auto *table = new std::vector<Slot>(1);  // slot 0 is never used
  return *table;
}
std::vector<ULONG> &FreeSlots() {
  static auto *free = new std::vector<ULONG>;
  return *free;
}

}  // namespace

std::mutex &TableMutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<Window> FindWindowLocked(HWND hwnd) {
  ULONG index = hwnd & kIndexMask;
  ULONG generation = hwnd >> kIndexBits;
  auto &entries = Entries();
  if (index == 0 || index >= entries.size()) return nullptr;
  const Slot &slot = entries[index];
  if (slot.generation != generation || !slot.window) return nullptr;
  return slot.window;
}

std::shared_ptr<Window> FindWindow(HWND hwnd) {
  if (hwnd == NULLHANDLE) return nullptr;
  std::lock_guard lock(TableMutex());
  return FindWindowLocked(hwnd);
}

HWND AddWindow(const std::shared_ptr<Window> &w) {
  std::lock_guard lock(TableMutex());
  auto &entries = Entries();
  ULONG index;
  if (!FreeSlots().empty()) {
    index = FreeSlots().back();
    FreeSlots().pop_back();
  } else {
    // Index 1048575 is the last that fits in 20 bits; beyond it, adding fails until a slot is
    // freed.
    if (entries.size() > kIndexMask) return NULLHANDLE;
    index = static_cast<ULONG>(entries.size());
    entries.emplace_back();
  }
  entries[index].window = w;
  // Slot 5 in generation 2 gives 2 * 1048576 + 5 = 2097157.
  w->hwnd = (entries[index].generation << kIndexBits) | index;
  return w->hwnd;
}

void RemoveWindow(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  if (!FindWindowLocked(hwnd)) return;
  ULONG index = hwnd & kIndexMask;
  Slot &slot = Entries()[index];
  slot.window.reset();
  // The generation runs from 1 to 4095 and then back to 1. It is never 0, so a number below
  // 1048576 is never a valid handle.
  slot.generation = (slot.generation % kGenerationMask) + 1;
  FreeSlots().push_back(index);
}

std::vector<std::shared_ptr<Window>> AllWindows() {
  std::lock_guard lock(TableMutex());
  std::vector<std::shared_ptr<Window>> all;
  for (auto &slot : Entries())
    if (slot.window) all.push_back(slot.window);
  return all;
}

std::vector<HWND> &DesktopChildren() {
  static auto *list = new std::vector<HWND>;
  return *list;
}

std::vector<HWND> &ObjectChildren() {
  static auto *list = new std::vector<HWND>;
  return *list;
}

// The list may be used only while the lock is held.
std::vector<HWND> *ChildListLocked(HWND parent) {
  if (parent == HWND_DESKTOP) return &DesktopChildren();
  if (parent == HWND_OBJECT) return &ObjectChildren();
  auto w = FindWindowLocked(parent);
  return w ? &w->children : nullptr;
}

}  // namespace zarvel::pm

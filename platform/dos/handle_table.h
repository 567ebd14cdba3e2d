// A thread-safe table of platform objects addressed by 32-bit handles. The
// top four bits of a handle name the kind of object, so a handle of one kind
// is never taken for another; numbers are not reused while the counter runs.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "os2def.h"

namespace zarvel::dos {

enum class HandleKind : ULONG { Event = 1, Mutex = 2, Timer = 3, File = 4 };

template <class T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : tag_(static_cast<ULONG>(kind) << kSerialBits) {}

  ULONG Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    ULONG handle;
    do {
      serial_ = (serial_ + 1) & kSerialMask;
      handle = tag_ | serial_;
    } while (serial_ == 0 || objects_.count(handle) != 0);
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  // Null for a handle that is not in the table.
  std::shared_ptr<T> Find(ULONG handle) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }

  // False when the handle was not in the table: of two threads removing
  // one handle, only one is told it did.
  bool Remove(ULONG handle) {
    std::lock_guard lock(mutex_);
    return objects_.erase(handle) != 0;
  }

 private:
  static constexpr ULONG kSerialBits = 28;
  static constexpr ULONG kSerialMask = (1UL << kSerialBits) - 1;

  mutable std::mutex mutex_;
  std::unordered_map<ULONG, std::shared_ptr<T>> objects_;
  ULONG tag_;
  ULONG serial_ = 0;
};

}  // namespace zarvel::dos

// DYNARRAY: records appended at the end, addressed and removed by index;
// capacity grows by a fixed MinArr records and never shrinks.
#include "dynarray.h"

#include <cstdlib>
#include <cstring>

// Each array is a header with two buffers: the record block and Tmp, which has room for one
// record. ArrayAdd and ArrayGet clear ErrCode first, so it tells of the latest call; ArrayChg and
// ArrayDel rely on ArrayGet for the range check and save the old record in Tmp before overwriting
// it.
static void *DefaultRealloc(void *p, size_t cb) { return realloc(p, cb); }

PFNARRAYERROR ArrayErrorFunction = _ArrayErrorFunction;
// Memory from this hook is released with plain free, so a replacement must return blocks that free
// accepts.
PFNARRAYREALLOC ArrayRealloc = DefaultRealloc;
_Array *a = nullptr;

// The main thread and the monitor (holding hmtx) may read one table at
// once, and every read sets the outcome: it is written from both.
LONG _ArrayErrorFunction(_Array *arr) { return __atomic_load_n(&arr->ErrCode, __ATOMIC_RELAXED); }

static void SetError(_Array *arr, LONG err) {
  __atomic_store_n(&arr->ErrCode, err, __ATOMIC_RELAXED);
  ArrayErrorFunction(arr);
}

_Array *ArrayStart(size_t size) {
  _Array *arr = static_cast<_Array *>(ArrayRealloc(nullptr, sizeof(_Array)));
  a = arr;
  if (!arr) return nullptr;
  PBYTE block = static_cast<PBYTE>(ArrayRealloc(nullptr, MinArr * size));
  if (!block) {
    free(arr);
    a = nullptr;
    return nullptr;
  }
  memset(block, 0, MinArr * size);
  PBYTE tmp = static_cast<PBYTE>(ArrayRealloc(nullptr, size ? size : 1));
  if (!tmp) {
    free(block);
    free(arr);
    a = nullptr;
    return nullptr;
  }
  arr->Arr = block;
  arr->ArrSize = MinArr;
  arr->Tmp = tmp;
  arr->ErrCode = 0;
  arr->ArrCount = 0;
  arr->AllocSize = MinArr;
  arr->ItemSize = static_cast<ULONG>(size);
  return arr;
}

_Array *ArrayAdd(_Array *arr, const void *data) {
  SetError(arr, 0);
  if (arr->ArrCount < arr->ArrSize) {
    memcpy(arr->Arr + size_t(arr->ArrCount) * arr->ItemSize, data, arr->ItemSize);
    arr->ArrCount++;
    return arr;
  }
  // With 10 of 10 records of 8 bytes in use, this asks for 20 * 8 = 160 bytes. The new pointer
  // stays in a local until it is checked, so a failed growth keeps the old block and count.
  size_t cb = size_t(arr->ArrSize + arr->AllocSize) * arr->ItemSize;
  PBYTE block = static_cast<PBYTE>(ArrayRealloc(arr->Arr, cb));
  if (!block) {
    SetError(arr, ARRAY_ERR_NOMEM);
    return nullptr;
  }
  memcpy(block + size_t(arr->ArrCount) * arr->ItemSize, data, arr->ItemSize);
  arr->ArrCount++;
  arr->ArrSize += arr->AllocSize;
  arr->Arr = block;
  return arr;
}

// The pointer leads into the block itself, so a later ArrayAdd that grows it may leave it
// dangling.
PBYTE ArrayGet(_Array *arr, size_t pos) {
  SetError(arr, 0);
  if (pos < arr->ArrCount) return arr->Arr + pos * arr->ItemSize;
  SetError(arr, ARRAY_ERR_RANGE);
  return nullptr;
}

// A position not below ArrCount changes nothing: the lookup leaves -102.
PBYTE ArrayChg(_Array *arr, const void *data, size_t pos) {
  PBYTE rec = ArrayGet(arr, pos);
  if (!rec) return nullptr;
  memcpy(arr->Tmp, rec, arr->ItemSize);
  memcpy(rec, data, arr->ItemSize);
  return arr->Tmp;
}

PBYTE ArrayDel(_Array *arr, size_t pos) {
  PBYTE rec = ArrayGet(arr, pos);
  if (!rec) return nullptr;
  memcpy(arr->Tmp, rec, arr->ItemSize);
  // Deleting position 1 of 5 moves 5 - 1 - 1 = 3 records down; the last record needs no move.
  if (pos + 1 < arr->ArrCount)
    memmove(rec, rec + arr->ItemSize, (arr->ArrCount - 1 - pos) * size_t(arr->ItemSize));
  arr->ArrCount--;
  return arr->Tmp;
}

void ArrayKill(_Array *arr) {
  if (!arr) return;
  free(arr->Arr);
  free(arr->Tmp);
  memset(arr, 0, sizeof(*arr));
  free(arr);
}

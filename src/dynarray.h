// DYNARRAY: growable arrays of fixed-size records copied by value, the form
// of every table the program keeps in memory.
#pragma once

#include <cstddef>

#include "os2def.h"

typedef struct _Array {
  ULONG ArrSize;   // capacity, in records
  ULONG ArrCount;  // records in use
  ULONG ItemSize;  // bytes per record
  ULONG AllocSize; // growth step, in records
  PBYTE Arr;       // ArrSize * ItemSize bytes
  PBYTE Tmp;       // copy of the record ArrayChg replaced or ArrayDel removed
  LONG ErrCode;    // outcome of the last ArrayAdd or ArrayGet
} _Array;

const LONG MinArr = 10;

#define ARRAY_ERR_NOMEM (-100)
#define ARRAY_ERR_RANGE (-102)

typedef LONG (*PFNARRAYERROR)(_Array *arr);
extern PFNARRAYERROR ArrayErrorFunction;
extern _Array *a;

// Every allocation of the module goes through this hook (realloc semantics;
// a null pointer allocates), so that a failing allocation can be staged.
typedef void *(*PFNARRAYREALLOC)(void *p, size_t cb);
extern PFNARRAYREALLOC ArrayRealloc;

_Array *ArrayStart(size_t size);
_Array *ArrayAdd(_Array *arr, const void *data);
PBYTE ArrayChg(_Array *arr, const void *data, size_t pos);
PBYTE ArrayGet(_Array *arr, size_t pos);
PBYTE ArrayDel(_Array *arr, size_t pos);
void ArrayKill(_Array *arr);
LONG _ArrayErrorFunction(_Array *arr);

// Base types of the OS/2 personality: the sizes the program relies on.
// Handles are 32-bit indices into the platform's own tables; MPARAM and
// MRESULT are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the integer widths, handle types and basic structures, and supplies the macros that carry
// them through message parameters and results. The packing macros turn numbers into unsigned
// values of at most 32 bits before widening them to pointer size, and the matching unpacking
// macros cut them back. Real pointers travel whole through MPFROMP and MRFROMP.
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef uint32_t BOOL;
typedef void VOID;

typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;
typedef BYTE *PBYTE;
typedef UCHAR *PUCHAR;
typedef CHAR *PCHAR;
typedef BOOL *PBOOL;
typedef void *PVOID;
typedef PVOID *PPVOID;

// Texts are code page 850 bytes. PSZ is a plain char pointer so that the
// program can use the C string functions without casts.
typedef char *PSZ;
typedef const char *PCSZ;

typedef ULONG APIRET;

// The handle kinds are aliases of one integer type, so the compiler accepts an HSTR where an HWND
// is expected.
typedef ULONG LHANDLE;
typedef LHANDLE HWND, *PHWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HMTX, *PHMTX;
typedef LHANDLE HEV, *PHEV;
typedef LHANDLE HSEM;
typedef LHANDLE HTIMER, *PHTIMER;
typedef LHANDLE HINI;
typedef LHANDLE HSTR;
typedef LHANDLE HPS;
typedef LHANDLE HPOINTER;
typedef LHANDLE HMODULE;
typedef LHANDLE HOBJECT;
typedef LHANDLE HDIR, *PHDIR;
typedef LHANDLE HFILE, *PHFILE;
typedef ULONG TID, *PTID;
typedef ULONG PID;

typedef void *MPARAM;
typedef void *MRESULT;

#define NULLHANDLE ((LHANDLE)0)
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define EXPENTRY
#define APIENTRY

// Both halves are cut to 16 bits first, so a negative low half cannot spill into the high one:
// MAKEULONG(-1, 2) is 0x0002FFFF.
#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | ((ULONG)((USHORT)(h))) << 16))
#define LOUSHORT(l) ((USHORT)((ULONG)(l)))
#define HIUSHORT(l) ((USHORT)(((ULONG)(l)) >> 16))

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
// The step through ULONG prevents sign extension: -1 becomes 0xFFFFFFFF, with the upper half clear
// on a 64-bit build.
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)MAKEULONG(s1, s2))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
// The result is unsigned: a packed -1 reads back as 65535 until the caller casts it to SHORT.
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)(((uintptr_t)(mp)) >> 16))

#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2) ((MRESULT)(uintptr_t)MAKEULONG(s1, s2))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr) ((USHORT)(((uintptr_t)(mr)) >> 16))

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

typedef LHANDLE HBITMAP;

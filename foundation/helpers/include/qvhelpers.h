// The utility library QVHELPERS: the shared heap every library allocates from, string and
// memory routines with 32-bit counts, DOS/UNC path and file routines. All exports accept null
// pointers and report failure only through their result.
#pragma once

#include <win/types.h>

// ---- shared heap ----
// Largest request QV_MALLOC serves from the pool; larger requests are huge blocks.
#define QV_POOL_LIMIT 65501L
// Largest new size to which QV_REALLOC resizes a pool block in place.
#define QV_REALLOC_INPLACE_LIMIT 65500L
// Block kinds stored in the header in front of every block.
#define QV_BLOCK_POOL 0L
#define QV_BLOCK_HUGE 1L

// The 8 bytes directly in front of every block: what the caller asked for and where it lives.
typedef struct tagQV_BLOCKHEADER {
  int32_t size;  // requested size
  int32_t kind;  // QV_BLOCK_POOL or QV_BLOCK_HUGE
} QV_BLOCKHEADER;

// Zero-filled block of size bytes, NULL for a negative size or when memory is short.
QV_CAPI LPVOID QV_MALLOC(LONG size);
// Releases a block of QV_MALLOC/QV_REALLOC; NULL is ignored.
QV_CAPI void QV_FREE(LPVOID block);
// Resized or moved block (contents kept, new bytes zero), NULL on failure (old block intact).
QV_CAPI LPVOID QV_REALLOC(LPVOID block, LONG size);
// The requested size of a block, 0 for NULL.
QV_CAPI LONG QV_SIZEOFMEMORY(LPVOID block);
// Returns unused pool pages to the system; always 0.
QV_CAPI SHORT QV_GARBAGECOLLECT(void);
// A block like QV_MALLOC's whose bytes are left as they are, for a caller that writes all of
// them at once (a copy of a large text): clearing megabytes first would double the work.
// Released, resized and measured like any other block. Not in the ordinal table.
QV_CAPI LPVOID QV_MALLOCRAW(LONG size);

// ---- string and memory routines with 32-bit counts ----
QV_CAPI LPSTR _HSTRCPY(LPSTR dst, LPCSTR src);
QV_CAPI LPSTR _HSTRNCPY(LPSTR dst, LPCSTR src, LONG count);
QV_CAPI LONG _HSTRLEN(LPCSTR s);
QV_CAPI SHORT _HSTRCMP(LPCSTR a, LPCSTR b);
QV_CAPI SHORT _HSTRNCMP(LPCSTR a, LPCSTR b, LONG count);
QV_CAPI LPSTR _HSTRCAT(LPSTR dst, LPCSTR src);
QV_CAPI LPVOID _HMEMSET(LPVOID dst, int value, LONG count);
QV_CAPI LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count);
QV_CAPI LPSTR _HSTRCHR(LPCSTR s, int c);
QV_CAPI LPSTR _HSTRSTR(LPCSTR haystack, LPCSTR needle);

// The two routines callers use most, in place: their checks are made in the caller, which then
// calls the C library's count or copy itself, so a short string or block costs what strlen or
// memcpy costs rather than a second call's worth more. These definitions serve only for
// inlining (gnu_inline): taking a routine's address, or a compiler without them, reaches the
// exported function, which does the same. Overlapping blocks come out right (memmove).
#if defined(__GNUC__) && !defined(QV_HELPERS_NO_INLINE_ROADS)
#ifdef __cplusplus
extern "C" {
#endif
extern __inline __attribute__((gnu_inline, always_inline)) LONG _HSTRLEN(LPCSTR s) {
  if (__builtin_expect(s == 0, 0)) return 0;
  return (LONG)__builtin_strlen(s);
}
// Pieces of 16, 8 and 4 bytes, moved through locals (the compiler makes each one load and one
// store); a block of up to 64 bytes is covered by pieces from both ends, every piece loaded
// before any is stored, so overlapping blocks come out right without a call.
// It is static: the library exports no copy of it, so a compiler that leaves it out of line
// (clang without optimisation, as in the fuzz builds) makes one of its own.
typedef struct {
  unsigned char b[16];
} QV_PIECE16;
static __inline __attribute__((always_inline, unused)) void qv_move_upto64(char* d, const char* s, size_t n) {
  if (n >= 16) {
    QV_PIECE16 a, b, c, e;
    __builtin_memcpy(&a, s, 16);
    __builtin_memcpy(&e, s + n - 16, 16);
    if (n > 32) {
      __builtin_memcpy(&b, s + 16, 16);
      __builtin_memcpy(&c, s + n - 32, 16);
      __builtin_memcpy(d + 16, &b, 16);
      __builtin_memcpy(d + n - 32, &c, 16);
    }
    __builtin_memcpy(d, &a, 16);
    __builtin_memcpy(d + n - 16, &e, 16);
  } else if (n >= 8) {
    uint64_t a, e;
    __builtin_memcpy(&a, s, 8);
    __builtin_memcpy(&e, s + n - 8, 8);
    __builtin_memcpy(d, &a, 8);
    __builtin_memcpy(d + n - 8, &e, 8);
  } else if (n >= 4) {
    uint32_t a, e;
    __builtin_memcpy(&a, s, 4);
    __builtin_memcpy(&e, s + n - 4, 4);
    __builtin_memcpy(d, &a, 4);
    __builtin_memcpy(d + n - 4, &e, 4);
  } else {
    const char a = s[0], b = s[n / 2], e = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = e;
  }
}
// The long road's call to the C library goes through the address the loader put in the global
// offset table, not through a PLT stub: one jump fewer, which is a few per cent of a copy of a
// few hundred bytes. A compiler without the attribute calls memmove as it always does.
#if defined(__has_attribute)
#if __has_attribute(noplt)
#define QV_MEMMOVE_NOPLT 1
#endif
#endif
#ifdef QV_MEMMOVE_NOPLT
extern void* qv_memmove_by_got(void*, const void*, size_t) __asm__("memmove") __attribute__((noplt));
#else
static __inline __attribute__((always_inline, unused)) void* qv_memmove_by_got(void* d, const void* s, size_t n) {
  return __builtin_memmove(d, s, n);
}
#endif
extern __inline __attribute__((gnu_inline, always_inline)) LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count) {
  const uint32_t n = (uint32_t)count;
  // Longer blocks go to the C library: one unsigned test takes every count from 65 to the
  // largest LONG (zero and negative counts wrap past that range), then one test for each
  // pointer, so the call follows as few steps as the checks allow.
  if (n - 65u <= 0x7FFFFFFFu - 65u) {
    if (__builtin_expect(dst == 0, 0) || __builtin_expect(src == 0, 0)) return 0;
    // A constant count keeps the builtin, which the compiler may expand in place.
    if (__builtin_constant_p(n)) return __builtin_memmove(dst, src, (size_t)n);
    return qv_memmove_by_got(dst, src, (size_t)n);
  }
  // Up to 64 bytes here, without a call. Both pointers in one test: the lower of the two is
  // null when either is (a test for each costs a short copy a tenth of its time).
  if (__builtin_expect(n - 1u >= 64u, 0)) return 0;
  if (__builtin_expect(((uintptr_t)dst < (uintptr_t)src ? (uintptr_t)dst : (uintptr_t)src) == 0, 0)) return 0;
  qv_move_upto64((char*)dst, (const char*)src, (size_t)n);
  return dst;
}
#ifdef __cplusplus
}
#endif
#endif

// ---- path routines (string work only) ----
// Size of the path work buffers: names of at most QV_MAXPATH - 1 characters.
#define QV_MAXPATH 260
// Fully qualified names copied back by QV_FILEEXISTS fit in this many bytes.
#define QV_MAXFULLNAME 128
// Longest QV_FINDFIRST pattern is QV_MAXPATTERN - 1 characters.
#define QV_MAXPATTERN 128

QV_CAPI BOOL QV_ISABSOLUTEPATH(LPCSTR path);
QV_CAPI BOOL QV_HASWILDCARD(LPCSTR name);
QV_CAPI LPSTR QV_GETFILEDRIVE(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_GETFILEPATH(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_GETFILENAME(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_GETFILEEXTENSION(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_REMOVEEXTENSION(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_BASEFILENAME(LPCSTR path, LPSTR out);
QV_CAPI BOOL QV_BUILDFILENAME(LPSTR out, LPCSTR dir, LPCSTR name, int outsize);
QV_CAPI LPSTR QV_GETSERVERNAME(LPCSTR path, LPSTR out);
QV_CAPI LPSTR QV_REMOVESERVERNAME(LPCSTR path, LPSTR out);

// ---- file routines ----
// DOS attribute bits of a find record.
#define QV_ATTR_READONLY 0x01
#define QV_ATTR_HIDDEN 0x02
#define QV_ATTR_SYSTEM 0x04
#define QV_ATTR_VOLUME 0x08
#define QV_ATTR_DIRECTORY 0x10
#define QV_ATTR_ARCHIVE 0x20

// Filled by QV_FINDFIRST and QV_FINDNEXT; the caller owns it. Each record carries its own
// search: QV_FINDNEXT continues the search that QV_FINDFIRST started on the same record.
typedef struct tagQV_FINDDATA {
  DWORD attributes;  // DOS attribute bits
  DWORD time;        // DOS packed time of the last write (low 16 bits)
  DWORD date;        // DOS packed date of the last write (low 16 bits)
  DWORD reserved;    // always 0
  DWORD size;        // file size in bytes
  char name[260];
  char shortName[14];
} QV_FINDDATA, *LPQV_FINDDATA;

// QV_FILELOCK modes: 0 unlocks; 1 and 3 lock and retry a refused lock; 2 and 4 try once.
#define QV_UNLOCK 0
#define QV_LOCK_RETRY 1
#define QV_LOCK_ONCE 2
#define QV_LOCK_RETRY2 3
#define QV_LOCK_ONCE2 4
// Tries of a retrying lock.
#define QV_LOCK_TRIES 10

QV_CAPI BOOL QV_FILEEXISTS(LPSTR name, int flag);
QV_CAPI LONG QV_SIZEOFFILE(LPCSTR name);
QV_CAPI BOOL QV_DELETEFILE(LPCSTR name);
QV_CAPI BOOL QV_ISWRITABLE(LPCSTR name);
QV_CAPI BOOL QV_COPYFILE(LPCSTR source, LPCSTR destination);
QV_CAPI HFILE QV_OPENFILEREAD(LPCSTR name);
QV_CAPI HFILE QV_OPENFILEWRITE(LPCSTR name);
QV_CAPI HFILE QV_OPENFILEAPPEND(LPCSTR name);
QV_CAPI LONG QV_READFILE(HFILE handle, LPVOID buffer, LONG count);
QV_CAPI LONG QV_WRITEFILE(HFILE handle, LPCVOID buffer, LONG count);
QV_CAPI int QV_CLOSEFILE(HFILE handle);
QV_CAPI LONG QV_FILESEEK(HFILE handle, LONG offset, int origin);
QV_CAPI int QV_FILELOCK(HFILE handle, int mode, LONG length, LONG offset, int origin);
QV_CAPI LONG QV_GETLASTERROR(void);
QV_CAPI LONG QV_GETDRIVE(void);
QV_CAPI BOOL QV_SETDRIVE(LONG drive);
QV_CAPI int QV_FINDFIRST(LPCSTR pattern, LONG attributes, LPQV_FINDDATA record);
QV_CAPI int QV_FINDNEXT(LPQV_FINDDATA record);

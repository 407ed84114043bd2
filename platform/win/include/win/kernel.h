// KERNEL services other than tasks and modules: global and local memory, atoms, settings
// (profile) files, DOS files and paths, the C run time's DOS calls, text routines, wsprintf,
// the debugger output, error modes and the system version.
//
// Memory handles, atoms and file handles are validated through tables, so a bad, stale or
// freed handle makes a call fail with its documented result instead of crashing.
#pragma once

#include <win/types.h>

#include <cstdarg>

// ======================================================================================
// Global and local memory
// ======================================================================================
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
// GlobalFlags results: the lock count is in the low byte.
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF
#define GMEM_INVALID_HANDLE 0x8000

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF
#define LMEM_INVALID_HANDLE 0x8000

// GlobalAlloc: NULL on failure (size 0 of a moveable block gives a discarded block, as
// Windows did). GlobalReAlloc: the same handle on success (a fixed or locked block moves only
// with GMEM_MOVEABLE), NULL on failure with the block unchanged; GMEM_MODIFY changes only the
// flags. GlobalLock: NULL for a bad or discarded handle; each lock counts.
// GlobalUnlock: TRUE while the block is still locked. GlobalFree: NULL on success (also for a
// locked block), the handle itself on failure (a bad or freed handle). GlobalSize: 0 for a
// bad handle. New and grown memory is always zeroed (GMEM_ZEROINIT or not).
// GlobalHandle: the handle of a pointer GlobalLock gave (or into such a block), else NULL.
// GlobalFlags: GMEM_DISCARDABLE/GMEM_DISCARDED/GMEM_DDESHARE and the lock count,
// GMEM_INVALID_HANDLE for a bad handle.
QV_CAPI HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
QV_CAPI HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
QV_CAPI void* GlobalLock(HGLOBAL mem);
QV_CAPI BOOL GlobalUnlock(HGLOBAL mem);
QV_CAPI HGLOBAL GlobalFree(HGLOBAL mem);
QV_CAPI DWORD GlobalSize(HGLOBAL mem);
QV_CAPI HGLOBAL GlobalHandle(LPCVOID pointer);
QV_CAPI UINT GlobalFlags(HGLOBAL mem);
// The largest free block there could be (nothing is compacted: memory is flat).
QV_CAPI DWORD GlobalCompact(DWORD min_free);
// Discards a discardable, unlocked moveable block (its handle stays valid, its size becomes 0
// and GlobalFlags shows GMEM_DISCARDED); returns the handle, or NULL when it cannot.
QV_CAPI HGLOBAL GlobalDiscard(HGLOBAL mem);
// Page-locking and wiring of the old memory manager: lock-count bookkeeping only.
QV_CAPI void* GlobalWire(HGLOBAL mem);
QV_CAPI BOOL GlobalUnWire(HGLOBAL mem);
QV_CAPI void GlobalFix(HGLOBAL mem);
QV_CAPI void GlobalUnfix(HGLOBAL mem);
// Data-segment locking of a library's start-up (UnlockSegment(-1)): nothing to do on a flat
// memory model. LockSegment returns a non-null token.
QV_CAPI HGLOBAL LockSegment(UINT segment);
QV_CAPI void UnlockSegment(UINT segment);
#define LockData(dummy) LockSegment((UINT)-1)
#define UnlockData(dummy) UnlockSegment((UINT)-1)
// Free memory in bytes (a fixed, generous figure on Linux).
QV_CAPI DWORD GetFreeSpace(UINT flags);

// The local heap: the same rules with LMEM_* flags. Each task has its own set of handles in
// spirit; here one table serves all (handles stay unique), so a block may be freed anywhere.
QV_CAPI HLOCAL LocalAlloc(UINT flags, UINT bytes);
QV_CAPI HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags);
QV_CAPI void* LocalLock(HLOCAL mem);
QV_CAPI BOOL LocalUnlock(HLOCAL mem);
QV_CAPI HLOCAL LocalFree(HLOCAL mem);
QV_CAPI UINT LocalSize(HLOCAL mem);
QV_CAPI HLOCAL LocalHandle(LPCVOID pointer);
QV_CAPI UINT LocalFlags(HLOCAL mem);
QV_CAPI UINT LocalCompact(UINT min_free);
QV_CAPI UINT LocalShrink(HLOCAL segment, UINT size);
// A library's start-up made its local heap with this; always succeeds.
QV_CAPI BOOL LocalInit(UINT segment, UINT start, UINT end);

// Pointer checks: TRUE (bad) for a null pointer with a non-zero size, or a range that wraps
// the address space. Nothing is probed.
QV_CAPI BOOL IsBadReadPtr(const void* pointer, UINT bytes);
QV_CAPI BOOL IsBadWritePtr(void* pointer, UINT bytes);
QV_CAPI BOOL IsBadHugeReadPtr(const void* pointer, DWORD bytes);
QV_CAPI BOOL IsBadHugeWritePtr(void* pointer, DWORD bytes);
// TRUE for a null pointer (max_bytes > 0); otherwise FALSE (the string is not measured).
QV_CAPI BOOL IsBadStringPtr(const void* pointer, UINT max_bytes);
QV_CAPI BOOL IsBadCodePtr(FARPROC proc);
// Copies bytes that may cross 64 KB boundaries (a plain copy; overlapping ranges allowed).
QV_CAPI void hmemcpy(void* dest, const void* src, long bytes);

// ======================================================================================
// Atoms
// ======================================================================================
// String atoms are 0xC000..0xFFFF, reference-counted and matched without regard to case;
// "#123" and MAKEINTATOM(n) with 0 < n < 0xC000 are integer atoms (no table entry).
#define MAXINTATOM 0xC000
#define MAX_ATOM_NAME 255
// Global atoms are one table for the whole desktop.
QV_CAPI ATOM GlobalAddAtom(LPCSTR name);
QV_CAPI ATOM GlobalFindAtom(LPCSTR name);
// 0 on success (one reference released), the atom itself on failure.
QV_CAPI ATOM GlobalDeleteAtom(ATOM atom);
// Copies the name (cut to size-1), returns its length; 0 for an unknown atom. An integer
// atom's name is "#n".
QV_CAPI UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);
// Local atoms: one table per task.
QV_CAPI BOOL InitAtomTable(int size);
QV_CAPI ATOM AddAtom(LPCSTR name);
QV_CAPI ATOM FindAtom(LPCSTR name);
QV_CAPI ATOM DeleteAtom(ATOM atom);
QV_CAPI UINT GetAtomName(ATOM atom, LPSTR buffer, int size);

// ======================================================================================
// Settings (profile) files
// ======================================================================================
// Windows' rules: sections and keys match without regard to case; a NULL section lists every
// section name and a NULL key every key of the section (each NUL-terminated, a second NUL at
// the end, cut to the buffer: then size-2 is returned); a value is cut to size-1 and returned
// without its surrounding quotes; a file name without a path lives in the Windows directory.
// Writing: a NULL value deletes the key, a NULL key the section, all NULL only flushes; a key
// or value holding CR or LF is refused (FALSE). Each write rewrites the file at once and
// atomically (temporary file + rename), keeping comments and blank lines, with CR LF ends.
QV_CAPI int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                                    int size, LPCSTR file);
// The leading decimal number of the value (a minus sign allowed); default_value when the key
// is missing or the value starts with no digit.
QV_CAPI UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file);
QV_CAPI BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
// A whole section as "key=value" strings (NUL-separated, double NUL at the end; size-2 when
// cut). Writing replaces the section's keys with the given "key=value" list.
QV_CAPI int GetPrivateProfileSection(LPCSTR section, LPSTR buffer, int size, LPCSTR file);
QV_CAPI BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR pairs, LPCSTR file);
// Every section name (NUL-separated, double NUL at the end).
QV_CAPI int GetPrivateProfileSectionNames(LPSTR buffer, int size, LPCSTR file);
// The same on WIN.INI in the Windows directory.
QV_CAPI int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size);
QV_CAPI UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value);
QV_CAPI BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
QV_CAPI int GetProfileSection(LPCSTR section, LPSTR buffer, int size);
QV_CAPI BOOL WriteProfileSection(LPCSTR section, LPCSTR pairs);

// ======================================================================================
// DOS files
// ======================================================================================
// Names are DOS names on the drive tree (platform/paths.h); a host path whose first component
// exists at "/" is taken as it is.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

#define OFS_MAXPATHNAME 128
typedef struct tagOFSTRUCT {
  BYTE cBytes;      // size of the record
  BYTE fFixedDisk;  // nonzero for a file on a fixed disk
  UINT nErrCode;    // the DOS error of a failed call, 0 after success
  BYTE reserved[4]; // DOS date and time of the file (for OF_VERIFY)
  char szPathName[OFS_MAXPATHNAME];  // the full DOS name
} OFSTRUCT, *POFSTRUCT, *LPOFSTRUCT, *NPOFSTRUCT;

// DOS error codes (OFSTRUCT.nErrCode, _dos_* results, _doserrno).
#define DOSERR_INVALID_FUNCTION 1
#define DOSERR_FILE_NOT_FOUND 2
#define DOSERR_PATH_NOT_FOUND 3
#define DOSERR_TOO_MANY_OPEN_FILES 4
#define DOSERR_ACCESS_DENIED 5
#define DOSERR_INVALID_HANDLE 6
#define DOSERR_INVALID_ACCESS 12
#define DOSERR_INVALID_DRIVE 15
#define DOSERR_CURRENT_DIRECTORY 16
#define DOSERR_NO_MORE_FILES 18
#define DOSERR_WRITE_PROTECT 19
#define DOSERR_SHARING_VIOLATION 32
#define DOSERR_LOCK_VIOLATION 33
#define DOSERR_FILE_EXISTS 80
#define DOSERR_INVALID_PARAMETER 87
#define DOSERR_DISK_FULL 112

// HFILE numbers are small DOS-like handles (5 and up) in a table; HFILE_ERROR on failure.
// Mode: OF_READ/OF_WRITE/OF_READWRITE with one OF_SHARE_* flag; sharing is enforced between
// the desktop's open handles (a conflicting open fails with a sharing violation).
QV_CAPI HFILE _lopen(LPCSTR path, int mode);
// Creates or truncates; attribute 1 makes it read-only. Opened for reading and writing.
QV_CAPI HFILE _lcreat(LPCSTR path, int attribute);
// Bytes read or written, HFILE_ERROR ((UINT)-1) on failure. _lwrite of 0 bytes truncates
// the file at the current position.
QV_CAPI UINT _lread(HFILE file, void* buffer, UINT bytes);
QV_CAPI UINT _lwrite(HFILE file, const void* buffer, UINT bytes);
QV_CAPI long _hread(HFILE file, void* buffer, long bytes);
QV_CAPI long _hwrite(HFILE file, const void* buffer, long bytes);
// origin 0 start, 1 current, 2 end; the new position or HFILE_ERROR.
QV_CAPI LONG _llseek(HFILE file, LONG offset, int origin);
// 0 on success, HFILE_ERROR for a bad handle.
QV_CAPI HFILE _lclose(HFILE file);

// Opens, creates, tests (OF_EXIST: opened and closed again), deletes (OF_DELETE) or only
// parses (OF_PARSE) a file; fills the record with the full DOS name and, on failure, the DOS
// error. A bare name (no drive, no separator) is searched for, unless OF_CREATE: the current
// directory, the Windows directory, the system directory, the running program's directory,
// then the folders of PATH. OF_REOPEN uses the record's name; OF_VERIFY compares the file's
// date and time with those in the record; OF_PROMPT and OF_CANCEL are ignored (no boxes).
// Returns the handle (or a non-negative value for OF_EXIST/OF_DELETE/OF_PARSE), HFILE_ERROR
// on failure.
QV_CAPI HFILE OpenFile(LPCSTR file_name, LPOFSTRUCT record, UINT style);

// A unique file "~PPPXXXX.TMP" (the first 3 characters of prefix, 4 hex digits) in the TEMP
// directory (TEMP or TMP of the environment, as a DOS name) or, with TF_FORCEDRIVE or no TEMP,
// the root of the drive (0: the current drive). With unique 0 the file is created empty
// (exclusively) and its number returned; otherwise the name is only made from unique.
#define TF_FORCEDRIVE 0x80
QV_CAPI int GetTempFileName(BYTE drive_letter, LPCSTR prefix, UINT unique, LPSTR temp_file_name);
// The letter of the drive holding the TEMP directory ('C' by default).
QV_CAPI BYTE GetTempDrive(char drive_letter);
// "C:\\WINDOWS" and "C:\\WINDOWS\\SYSTEM" (created on first use); the length copied, or the
// size needed (with its terminator) when the buffer is too small.
QV_CAPI UINT GetWindowsDirectory(LPSTR buffer, UINT size);
QV_CAPI UINT GetSystemDirectory(LPSTR buffer, UINT size);
// 0 = no such drive, DRIVE_REMOVABLE for A: and B:, DRIVE_FIXED for the others, when the
// drive's folder exists under the root. drive is 0 for A:.
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
QV_CAPI UINT GetDriveType(int drive);
// The environment block: "NAME=value" strings, each NUL-terminated, a second NUL at the end.
QV_CAPI LPSTR GetDOSEnvironment(void);
// The PSP of the running task (a per-task token).
QV_CAPI UINT GetCurrentPDB(void);

// Critical-error box suppression: returns the previous mode (per task).
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000
QV_CAPI UINT SetErrorMode(UINT mode);

// ---- the C run time's DOS calls ----
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_VOLID 0x08
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// One directory search. The whole state lives in the record (the caller owns it; nothing to
// free), so searches in different records are independent. name holds long names too.
// A name starting with '.' is hidden; "." and ".." appear in sub-directories, as under DOS.
struct find_t {
  char reserved[21];  // kept for layout habits; unused
  char attrib;
  unsigned wr_time;   // DOS packed time of the last write
  unsigned wr_date;   // DOS packed date
  long size;
  char name[260];
  // search state
  char qv_dir[512];      // host folder searched
  char qv_pattern[260];  // the name pattern
  unsigned qv_attrib;    // attribute mask
  char qv_last[260];     // the last name returned (entries come in name order)
  int qv_root;           // nonzero when the folder is a drive's root (no "." and "..")
};
// Patterns: '*' and '?', without regard to case; "*.*" matches every name, "NAME.*" also
// "NAME", and a pattern ending in '.' only names without an extension. Entries with hidden,
// system or directory attributes are found only when the mask has those bits.
// 0 and the first match, else the DOS error (2 no match, 3 bad path, 18 no more files).
QV_CAPI unsigned _dos_findfirst(const char* pattern, unsigned attributes, struct find_t* record);
QV_CAPI unsigned _dos_findnext(struct find_t* record);
// Drives are numbered from 1 (A:) here, as in the run time.
QV_CAPI void _dos_getdrive(unsigned* drive);
QV_CAPI void _dos_setdrive(unsigned drive, unsigned* drive_count);
QV_CAPI int _getdrive(void);
QV_CAPI int _chdrive(int drive);
// The full DOS name of the current directory ("C:\\DIR"); NULL when it does not fit. A NULL
// buffer gets malloc'ed memory of at least size bytes (free with free()).
QV_CAPI char* _getcwd(char* buffer, int size);
QV_CAPI char* _getdcwd(int drive, char* buffer, int size);
// 0 on success, -1 with errno set on failure.
QV_CAPI int _chdir(const char* dos_dir);
QV_CAPI int _mkdir(const char* dos_dir);
QV_CAPI int _rmdir(const char* dos_dir);
QV_CAPI int _unlink(const char* dos_name);
QV_CAPI int _access(const char* dos_name, int mode);  // mode 0 exists, 2 write, 4 read, 6 both
// The full DOS name of a DOS name; NULL when it cannot be made or does not fit.
QV_CAPI char* _fullpath(char* buffer, const char* dos_name, size_t size);
QV_CAPI void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
QV_CAPI void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

// Region locks on an HFILE at its current position: 0 on success, -1 on failure with errno
// set and _doserrno the DOS error (33 lock violation). LK_LOCK and LK_RLCK retry a refused
// lock up to 10 times, a second apart; LK_NBLCK and LK_NBRLCK try once. Locks conflict
// between different opens of the file, also within the desktop.
#define LK_UNLCK 0
#define LK_LOCK 1
#define LK_NBLCK 2
#define LK_RLCK 3
#define LK_NBRLCK 4
QV_CAPI int _locking(int file, int mode, long bytes);
// The DOS error of the last failing DOS call of the running task.
QV_CAPI int* qv_doserrno(void);
#define _doserrno (*qv_doserrno())

// ======================================================================================
// Text routines (ANSI, code page 1252; 932 when a test selects it)
// ======================================================================================
// Windows' subset: %[-][#][0][width][.precision][h|l]{d,i,u,x,X,c,s,%}; "%s" and "%ls" take
// char*. The output (with its NUL) is bounded by 1024 bytes; the length is returned.
QV_CAPI int wsprintf(LPSTR output, LPCSTR format, ...);
QV_CAPI int wvsprintf(LPSTR output, LPCSTR format, va_list args);
// Bounded forms (not in the old interface): output_size bytes at most, NUL included.
QV_CAPI int qv_wsnprintf(LPSTR output, int output_size, LPCSTR format, ...);
QV_CAPI int qv_wvsnprintf(LPSTR output, int output_size, LPCSTR format, va_list args);

// NULL-safe: a NULL string compares as the empty string, lstrlen(NULL) is 0, copies to or
// from NULL do nothing and return NULL.
QV_CAPI int lstrcmp(LPCSTR a, LPCSTR b);
QV_CAPI int lstrcmpi(LPCSTR a, LPCSTR b);
QV_CAPI LPSTR lstrcpy(LPSTR dest, LPCSTR src);
// Copies at most size-1 characters and always terminates (size > 0).
QV_CAPI LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int size);
QV_CAPI LPSTR lstrcat(LPSTR dest, LPCSTR src);
QV_CAPI int lstrlen(LPCSTR s);

// A string, or a single character in the low word when the high word is 0.
QV_CAPI LPSTR AnsiUpper(LPSTR text);
QV_CAPI LPSTR AnsiLower(LPSTR text);
QV_CAPI UINT AnsiUpperBuff(LPSTR text, UINT length);  // length 0: 64 KB as in Windows
QV_CAPI UINT AnsiLowerBuff(LPSTR text, UINT length);
QV_CAPI LPSTR AnsiNext(LPCSTR current);
QV_CAPI LPSTR AnsiPrev(LPCSTR start, LPCSTR current);
QV_CAPI BOOL IsCharAlpha(char c);
QV_CAPI BOOL IsCharAlphaNumeric(char c);
QV_CAPI BOOL IsCharUpper(char c);
QV_CAPI BOOL IsCharLower(char c);
QV_CAPI void AnsiToOem(LPCSTR ansi, LPSTR oem);
QV_CAPI void OemToAnsi(LPCSTR oem, LPSTR ansi);
QV_CAPI void AnsiToOemBuff(LPCSTR ansi, LPSTR oem, UINT length);
QV_CAPI void OemToAnsiBuff(LPCSTR oem, LPSTR ansi, UINT length);
QV_CAPI BOOL IsDBCSLeadByte(BYTE c);

// ======================================================================================
// Diagnostics and version
// ======================================================================================
// To stderr, or to the capture of platform::testing::capture_debug_output.
QV_CAPI void OutputDebugString(LPCSTR text);
// Records the message (debug output), then ends the calling task; ends the process only when
// the caller is the desktop's only task.
QV_CAPI void FatalAppExit(UINT action, LPCSTR message);
QV_CAPI void FatalExit(int code);
// Records a break in the debug output (no trap is raised).
QV_CAPI void DebugBreak(void);
// Windows 3.10 on DOS 6.0: 0x0A03 in the low word (minor, major), 0x0600 in the high word.
QV_CAPI DWORD GetVersion(void);
#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_WIN286 0x0010
#define WF_ENHANCED 0x0020
#define WF_WIN386 0x0020
#define WF_CPU086 0x0040
#define WF_CPU186 0x0080
#define WF_LARGEFRAME 0x0100
#define WF_SMALLFRAME 0x0200
#define WF_80x87 0x0400
#define WF_PAGING 0x0800
// WF_PMODE | WF_ENHANCED | WF_CPU486 | WF_80x87
QV_CAPI DWORD GetWinFlags(void);

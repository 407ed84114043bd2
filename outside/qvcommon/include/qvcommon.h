// QVCOMMON: the suite's common library: library loading confined to the installation's library
// folders, the numbered suite libraries, the directory chooser, assertion reports, include-file
// lookup, decimal conversion, memory pools and a short pumping pause.
//
// Library loading (1000, 1002): only the file name of the argument counts (any folder in it is
// dropped), mapped to lib<name>.so without regard to case and looked for only in the folder
// that holds QVCOMMON itself and the folders of QV_MODULE_PATH: a library planted in the
// current directory, a mail folder or a path taken from a message is never loaded.
#pragma once

#include <win/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#define QVCOMMON_ORD_INCLUDEFILE 307
#define QVCOMMON_ORD_TEXTTONUMBER 402
#define QVCOMMON_ORD_ASSERT 706
#define QVCOMMON_ORD_POOLCREATE 707
#define QVCOMMON_ORD_POOLDESTROY 708
#define QVCOMMON_ORD_POOLALLOC 709
#define QVCOMMON_ORD_POOLFREE 710
#define QVCOMMON_ORD_POOLLOCK 711
#define QVCOMMON_ORD_POOLUNLOCK 713
#define QVCOMMON_ORD_CHOOSEDIR 717
#define QVCOMMON_ORD_PAUSE 831
#define QVCOMMON_ORD_LOADLIBRARY 1000
#define QVCOMMON_ORD_LOADSUITELIBRARY 1002
#define QVCOMMON_ORD_SUITELIBRARYNAME 1003

// 1000 flags: bit 0 set = no message box on failure.
#define QVCOMMON_LOAD_QUIET 0x0001
// Error words of 1000/1002 (0 = loaded): the load codes of LoadLibrary (2 file not found,
// 3 path not found, 11 bad format), and these.
#define QVCOMMON_ERR_BADNAME 2
#define QVCOMMON_ERR_INITFAILED 20
#define QVCOMMON_ERR_UNKNOWNNUMBER 2

// Numbered suite libraries (1002, 1003).
#define QVCOMMON_LIB_FILETRANSFER 1  // "QVAFT.DLL", the file-transfer library (AFT_Create ...)
#define QVCOMMON_LIB_SESSIONSERVER 49  // "QVTNSOBJ.DLL", the terminal session object's server
#define QVCOMMON_LIB_SUPPORT 215  // "QVSUPP.DLL"

// 717 mode bit 1: the chosen directory may be created.
#define QVCOMMON_DIR_ALLOWCREATE 0x0002
// 307: the buffer is at least this many bytes.
#define QVCOMMON_INCLUDE_BUFFER 256
// 707-713: the largest block.
#define QVCOMMON_POOL_MAXBLOCK (16L * 1024 * 1024)

// 1000: loads a library by file name. Returns its handle (use count raised) or 0 with *error
// nonzero; *error is 0 on success. error may be null.
QV_CAPI HINSTANCE QVLOADLIBRARY(LPCSTR file_name, WORD flags, WORD* error);
// 1002: the numbered suite library: loaded (use count raised, free it with FreeLibrary) when
// load is nonzero, else only the handle of an already loaded one (no count). 0 on failure.
QV_CAPI HINSTANCE QVLOADSUITELIBRARY(WORD number, WORD reserved, WORD load, WORD* error);
// 1003: the file name of a numbered library. Nonzero when written; 0 and an empty buffer for
// an unknown number or a buffer too small.
QV_CAPI WORD QVSUITELIBRARYNAME(WORD number, WORD reserved, LPSTR buffer, WORD size);
// 717: the directory chooser: nonzero with the chosen directory (no trailing separator) in
// buffer; 0 and an empty buffer on cancel (also when nobody answers a headless desktop), when
// the path does not fit, or when the directory is missing and the mode does not allow creating it. start may be
// the result buffer itself.
QV_CAPI WORD QVCHOOSEDIRECTORY(HWND owner, LPCSTR start_dir, LPSTR buffer, WORD size, WORD mode);
// 706: reports a failed assertion (debug output "Assertion failed: file, line n").
QV_CAPI void QVASSERTREPORT(LPCSTR source_file, WORD line);
// 307: looks the bare file name in buffer (at least 256 bytes) up in the installation's
// INCLUDE directory, then its SCRIPTS directory; nonzero with the full DOS path in buffer.
// 0 leaves the buffer as it was.
QV_CAPI WORD QVFINDINCLUDEFILE(LPSTR buffer, WORD flags);
// 402: decimal text (blanks around it, an optional sign) to a 32-bit number; nonzero when the
// whole text is one number in range.
QV_CAPI WORD QVTEXTTONUMBER(LPCSTR text, LONG* number);
// 707: creates a memory pool; its handle goes into *cell. size_hint is the expected size (not a
// limit). Nonzero on success.
QV_CAPI WORD QVPOOLCREATE(HANDLE* cell, DWORD size_hint);
// 708: destroys a pool with every block taken from it.
QV_CAPI void QVPOOLDESTROY(HANDLE pool);
// 709: a zero-filled block of the pool (flags are the old moveable/share bits; blocks never
// move); null for a bad pool or a size of 0 or above QVCOMMON_POOL_MAXBLOCK.
QV_CAPI HANDLE QVPOOLALLOC(HANDLE pool, WORD flags, DWORD size);
// 711: the block's address (each call counts as a lock); null for a bad handle.
QV_CAPI void* QVPOOLLOCK(HANDLE block);
// 713: unlocks; TRUE while still locked.
QV_CAPI BOOL QVPOOLUNLOCK(HANDLE block);
// 710: frees a block; TRUE when it was freed.
QV_CAPI BOOL QVPOOLFREE(HANDLE block);
// 831: pauses about count x 10 ms (at most 1 s), dispatching the calling task's messages and
// letting the other tasks run. A WM_QUIT met on the way is posted again.
QV_CAPI void QVPAUSE(HWND window, WORD count, WORD flags);

namespace qvcommon {

// The host folders libraries are loaded from.
QV_EXPORT std::vector<std::string> library_folders();
// The host file 1000 would load for a file name ("" when there is none), without loading it.
QV_EXPORT std::string library_file(const char* file_name);
// The number of live pools and blocks (tests).
QV_EXPORT size_t pool_count();
QV_EXPORT size_t block_count();

namespace testing {
struct DirectoryRequest {
  HWND owner;
  std::string start_dir;
  WORD mode;
};
// Answers ordinal 717 in place of its directory dialog: a directory (DOS name) to choose it,
// nullopt to cancel. An empty function puts the dialog back.
using DirectoryHook = std::function<std::optional<std::string>(const DirectoryRequest&)>;
QV_EXPORT void set_directory_hook(DirectoryHook hook);
// Makes 1002 and 1003 answer for a numbered library with another file name (a library that is
// not installed, say); null puts the registry's name back.
QV_EXPORT void set_suite_library_file(WORD number, const char* file);
}  // namespace testing

}  // namespace qvcommon

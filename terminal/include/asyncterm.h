// ASYNCTERM: drives a running terminal-emulator window by three request messages (session,
// script and transfer requests), with waits and data taps, file transfers through the
// emulator's file-transfer library, and session names through the emulator or the
// "TNSession Object" it registers and creates.
//
// The message numbers, operation codes and block layouts below pass between programs: blocks
// are byte arrays with little-endian fields at the offsets given, built and read field by
// field. The three records that held far pointers (the name record, the enumeration record and
// the transfer structure) hold native pointers in the same places, so they grow by the pointer's
// extra four bytes: the name record is 101 bytes, the enumeration record 14 (status at +12), and
// the transfer structure's text pointer takes +592 to +599, where its ASCII block begins.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <string>

// ---- request messages (wParam the operation, lParam the block or 0) ----
#define ATAPI_MSG_SESSION 1324   // WM_USER + 300
#define ATAPI_MSG_SCRIPT 1224    // WM_USER + 200
#define ATAPI_MSG_TRANSFER 1374  // WM_USER + 350

// session request operations
#define ATAPI_SES_CONNECT 1
#define ATAPI_SES_DISCONNECT 2
#define ATAPI_SES_DIAL 3
#define ATAPI_SES_HANGUP 4
#define ATAPI_SES_AFTERDISCONNECT 14
// script request operations
#define ATAPI_SCR_SENDKEYS 3
#define ATAPI_SCR_READSCREEN 4
#define ATAPI_SCR_SCREENSIZE 5
#define ATAPI_SCR_READCURSOR 6
#define ATAPI_SCR_CAPTURE 7
#define ATAPI_SCR_GETDATA 8
#define ATAPI_SCR_WAITCREATE 9
#define ATAPI_SCR_WAITEND 10
#define ATAPI_SCR_WAITADDLINE 11
#define ATAPI_SCR_WAITFORTEXT 12
#define ATAPI_SCR_WAITSENDDATA 13
#define ATAPI_SCR_FORWARDDATA 14
#define ATAPI_SCR_NAMEINTERFACE 37
// transfer request operations
#define ATAPI_XFER_SEND 1
#define ATAPI_XFER_RECEIVE 2

// ---- blocks ----
#define ATAPI_SESSION_BLOCK_SIZE 97  // +0 size, +4 caller's word, +6 name (up to 91 with NUL)
#define ATAPI_SESSION_NAME_OFFSET 6
#define ATAPI_TEXT_BLOCK_SIZE 7006  // +0 size, +4 text (7000), +7004 value
#define ATAPI_TEXT_OFFSET 4
#define ATAPI_TEXT_VALUE_OFFSET 7004
#define ATAPI_SCREEN_BLOCK_SIZE 7016  // +6 column-1, +8 row-1, +14 characters, +7014 count
#define ATAPI_SCREEN_COLUMN_OFFSET 6
#define ATAPI_SCREEN_ROW_OFFSET 8
#define ATAPI_SCREEN_CHARS_OFFSET 14
#define ATAPI_SCREEN_COUNT_OFFSET 7014
#define ATAPI_SIZE_BLOCK_SIZE 8  // +4 first value, +6 second value
#define ATAPI_WAIT_BLOCK_SIZE 7008  // +4 wait id, +6 length (0 = NUL-terminated), +8 text
#define ATAPI_DATA_BLOCK_SIZE 7008  // +4 bytes wanted, +6 bytes delivered, +8 bytes
#define ATAPI_BLOCK_PAYLOAD 7000
// The longest text a block carries with its NUL.
#define ATAPI_MAX_TEXT 6999

// ---- result codes ----
#define ATAPI_OK 0
#define ATAPI_ERR_NULL (-1)
#define ATAPI_ERR_NOEMULATOR (-3)
#define ATAPI_ERR_NOTWINDOW (-5)
#define ATAPI_ERR_TOOLONG (-6)
#define ATAPI_ERR_COLUMN (-9)
#define ATAPI_ERR_ROW (-10)
#define ATAPI_ERR_NOTFOUND (-11)
#define ATAPI_ERR_BADMODE (-15)
#define ATAPI_ERR_BADOPTION (-16)
#define ATAPI_ERR_REFUSED (-17)
// Our own: the file-transfer library or its structure could not be had.
#define ATAPI_ERR_NOTRANSFERLIB (-18)
#define ATAPI_ERR_BADNAME (-19)
#define ATAPI_ERR_CONNECTED (-21)

// ---- waits and data taps ----
#define ATAPI_MAX_TAPS 50
#define ATAPI_MAX_WAIT_IDS 20

// ---- file transfers ----
#define ATAPI_AFT_STRUCT_SIZE 18568
#define ATAPI_AFT_TEXT1 0       // 320 bytes
#define ATAPI_AFT_TEXT2 320     // 266 bytes
#define ATAPI_AFT_PROTOCOL 586  // 0 ASCII, 2 Kermit, 3 XMODEM, 4 XMODEM-1K, 5 YMODEM, 6 ZMODEM
#define ATAPI_AFT_TEXTPTR 592   // native pointer to the first text
#define ATAPI_AFT_ASCII 600
#define ATAPI_AFT_KERMIT 5738
#define ATAPI_AFT_XMODEM 8310
#define ATAPI_AFT_XMODEM1K 10870
#define ATAPI_AFT_YMODEM 13430
#define ATAPI_AFT_ZMODEM 15994
#define ATAPI_AFT_RECEIVE_NAME 1024  // within each protocol block; the send name is at 0
#define ATAPI_PROTO_ASCII 0
#define ATAPI_PROTO_KERMIT 2
#define ATAPI_PROTO_XMODEM 3
#define ATAPI_PROTO_XMODEM1K 4
#define ATAPI_PROTO_YMODEM 5
#define ATAPI_PROTO_ZMODEM 6
// The flat block: +0 total length L, text 1 and text 2 with their NULs, the protocol word, the
// six protocol blocks (L = length of text 1 + length of text 2 + 15406).
#define ATAPI_FLAT_FIXED 15406

// ---- session names ----
#define ATAPI_NAME_RECORD_SIZE 101  // +2 3, +4 name (85), +89 window, +91 status, +93 pointer
#define ATAPI_ENUM_RECORD_SIZE 14   // +0 3, +2 kind, +4 buffer pointer, +12 status
#define ATAPI_NAME_STATUS_FAILED 2
#define ATAPI_NAME_STATUS_CHANGED 1
#define ATAPI_ENUM_FIRSTFREE 5
#define ATAPI_ENUM_FIRSTACTIVE 6
#define ATAPI_ENUM_AGAIN 3
#define ATAPI_ENUM_FOUND 0
#define ATAPI_SESSION_CLASS_NAME "TNSession Object"
#define ATAPI_SESSION_CLSID_TEXT "{E4839900-7D00-101C-B8F9-FDFDFDFDFDFD}"

#pragma pack(push, 1)
struct ATAPINAMERECORD {
  uint16_t reserved;    // +0, not filled in by the library
  uint16_t three;       // +2, 3
  char name[85];        // +4
  uint16_t window;      // +89, the session's window handle (handles are 16-bit numbers)
  uint16_t status;      // +91
  uint16_t* connected;  // +93, the session's connected word
};
struct ATAPIENUMRECORD {
  uint16_t three;  // +0, 3
  uint16_t kind;   // +2
  char* buffer;    // +4
  uint16_t status; // +12
};
#pragma pack(pop)
static_assert(sizeof(ATAPINAMERECORD) == ATAPI_NAME_RECORD_SIZE, "name record layout");
static_assert(sizeof(ATAPIENUMRECORD) == ATAPI_ENUM_RECORD_SIZE, "enumeration record layout");

// The session-name interface: an object whose first field points at its slots, in this order.
struct ATAPISNAMESERVICE;
struct ATAPISNAMESERVICETABLE {
  LONG (*QueryInterface)(ATAPISNAMESERVICE* self, const void* iid, LPVOID* object);
  ULONG (*AddRef)(ATAPISNAMESERVICE* self);
  ULONG (*Release)(ATAPISNAMESERVICE* self);
  LONG (*Set)(ATAPISNAMESERVICE* self, ATAPINAMERECORD* record);
  LONG (*Get)(ATAPISNAMESERVICE* self, ATAPINAMERECORD* record);
  LONG (*Enumerate)(ATAPISNAMESERVICE* self, ATAPIENUMRECORD* record);
};
struct ATAPISNAMESERVICE {
  const ATAPISNAMESERVICETABLE* table;
};

// ---- exports (ordinal 1 is the exit entry) ----
#define ATAPI_ORD_VERSION 100
QV_CAPI void ATAPIVERSION(DWORD unused);
QV_CAPI LONG ATAPICONNECT(HWND emulator, LPSTR session_block);
QV_CAPI LONG ATAPIDISCONNECT(HWND emulator, LPCSTR text, BOOL notify);
QV_CAPI LONG ATAPIDIAL(HWND emulator, LPSTR session_block);
QV_CAPI LONG ATAPIHANGUP(HWND emulator);
QV_CAPI LONG ATAPISCRIPTSENDKEY(HWND emulator, LPCSTR keys, WORD count);
QV_CAPI LONG ATAPISCRIPTREADSCREEN(HWND emulator, int column, int row, LPSTR buffer, int count);
QV_CAPI LONG ATAPISCRIPTSCREENSIZE(HWND emulator, int16_t* first, int16_t* second);
QV_CAPI LONG ATAPISCRIPTREADCURSOR(HWND emulator, int16_t* column, int16_t* row);
QV_CAPI LONG ATAPISCRIPTSEARCHSCREEN(HWND emulator, int16_t* column, int16_t* row, LPCSTR text, int length);
QV_CAPI LONG ATAPISCRIPTCAPTURE(HWND emulator, LPCSTR file_name, int flag);
QV_CAPI HWND ATAPIGETINSTANCEWINDOW(HINSTANCE instance);

QV_CAPI LONG ATAPITELNETDATAREGISTER(HWND emulator, HWND listener, UINT message, WPARAM wparam, WORD reserved,
                                     int wait_id);
QV_CAPI LONG ATAPITELNETDATAUNREGISTER(HWND listener, int wait_id);
QV_CAPI LONG ATAPITELNETDATAGET(HWND listener, LPSTR buffer, WORD size, WORD* delivered);
QV_CAPI LONG ATAPITELNETDATAGETINTERNAL(HWND listener, LPSTR buffer, WORD size, WORD* delivered, BOOL pending);
QV_CAPI LONG ATAPIINCOMINGDATA(HWND emulator, LPCSTR data, int length);
QV_CAPI LONG ATAPIWAITCREATE(HWND emulator);
QV_CAPI LONG ATAPIWAITADDLINE(int wait_id, LPCSTR text, int length);
QV_CAPI int16_t ATAPIWAITFORTEXT(int wait_id);
QV_CAPI LONG ATAPIWAITSENDDATA(int wait_id, LPCSTR data, int length);
QV_CAPI LONG ATAPIWAITEND(int wait_id);

QV_CAPI LONG ATAPISENDFILE(HWND emulator, LPCSTR host_file, LPCSTR local_file, LPCSTR options);
QV_CAPI LONG ATAPIRECEIVEFILE(HWND emulator, LPCSTR host_file, LPCSTR local_file, LPCSTR options);
QV_CAPI LONG ATAPIAFTFILLSTRUCT(LPSTR structure, LPCSTR flat_block);

QV_CAPI LPSTR ATAPISNAMEREGISTER(HWND window, LPCSTR name);
QV_CAPI BOOL ATAPISNAMEUNREGISTER(HWND window);
QV_CAPI LPSTR ATAPISNAMEGETNAME(HWND window);
QV_CAPI HWND ATAPISNAMEGETWINDOW(LPCSTR name);
QV_CAPI BOOL ATAPISNAMECONNECT(HWND window);
QV_CAPI BOOL ATAPISNAMEDISCONNECT(HWND window);
QV_CAPI LONG ATAPISNAMESETNAME(HWND window, LPCSTR name);
QV_CAPI LPSTR ATAPISNAMEGETFIRSTFREESNAME(LPSTR buffer);
QV_CAPI LPSTR ATAPISNAMEGETFIRSTACTIVESNAME(LPSTR buffer);

// The file-transfer library's two entries, looked up by these names.
typedef LPSTR (*ATAPI_AFT_CREATE)(HWND emulator);
typedef void (*ATAPI_AFT_DESTROY)(LPSTR structure);

// Option words of a transfer, as asyncterm reads them (also for the emulator's own use).
namespace asyncterm {
// Parses the option text of a send (receive = false) or receive into the structure, which must
// hold the zeroed option fields; returns 0, ATAPI_ERR_BADMODE or ATAPI_ERR_BADOPTION and appends
// the trace lines to *trace. Never writes the caller's text.
QV_EXPORT LONG parse_transfer_options(LPCSTR options, bool receive, char* structure, std::string* trace);
}  // namespace asyncterm

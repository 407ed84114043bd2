// QVPICONS: the picon manager. A face is the 48 by 48 picture shown for a mail sender; it is
// loaded from a BMP, GIF or XBM file, found by mail address in a picon directory tree, or
// decoded from an X-Face header, and shown in a "QVPicon" control. The settings live in
// "picons.cfg"; a picon change message replaces the user's own picture.
//
// Module "QVPICONS"; the entries are exported by the ordinals beside them. Codes are signed
// 32-bit values, 0 for success.
#pragma once

#include <win/types.h>
#include <win/gdi.h>

#include <qvimaging.h>

#include <cstdint>

// A face is the imaging layer's bitmap record, allocated from the shared heap.
typedef QVIMAGE FACE;
typedef FACE* LPFACE;

// Result codes.
#define PICON_OK 0
#define PICON_ERR_NOMEMORY (-1)
#define PICON_ERR_PICTURE (-2)      // not a usable picture
#define PICON_ERR_NOTREE (-3)       // picon tree missing and not created
#define PICON_ERR_NULLFACE (-4)     // FREEFACE of a null face
#define PICON_ERR_XBMOPEN (-5)
#define PICON_ERR_NOTFOUND (-6)     // file or picon not found
#define PICON_ERR_XBMSIZE (-7)      // XBM file of 65536 bytes or more
#define PICON_ERR_XBMREAD (-8)
#define PICON_ERR_ADDRESS (-9)      // an address that cannot name a place in the tree
#define PICON_ERR_VERSION (-10)
#define PICON_ERR_COLOURS (-11)     // not a two-colour picture
#define PICON_ERR_COMPRESS (-12)
#define PICON_ERR_EXPAND (-13)
#define PICON_ERR_SIZE (-14)        // not 48 by 48

#define PICON_FACE_SIDE 48
// Size of the X-Face and hex face work buffers.
#define PICON_XFACE_BUFFER 4096

// FACEPARAMS flags.
#define PICON_SHORT_NAMES 0x1
#define PICON_EXACT_ONLY 0x2
#define PICON_CREATE_TREE 0x4

// The lookup parameters (version 1).
typedef struct tagFACEPARAMS {
  uint16_t version;
  uint16_t flags;
  uint16_t reserved;
  char directory[256];     // root of the picon tree
  uint16_t maxLength;      // name length with PICON_SHORT_NAMES
} FACEPARAMS, *LPFACEPARAMS;

// PICONCONFIG flags.
#define PICON_CFG_ATTACH 0x1
#define PICON_CFG_COLLECTION 0x2
#define PICON_CFG_HEADER_FIRST 0x4
#define PICON_CFG_EXACT 0x8

typedef struct tagPICONCONFIG {
  char directory[260];
  char userPicon[260];
  uint16_t flags;
} PICONCONFIG, *LPPICONCONFIG;

// The control's state, its pointer in the window's extra bytes (offset 0).
typedef struct tagPICONSTATE {
  LPFACE face;
  int16_t show;
  int16_t reserved;
  HPALETTE palette;
  HGLOBAL picture;     // packed DIB of the face
  int16_t foreground;
} PICONSTATE, *LPPICONSTATE;

#define PICON_CLASS "QVPicon"
#define PICON_CONTROL_SIDE 52
// Mouse messages carried in the high word of the notification's lParam.
#define PICON_NOTIFY_DBLCLK 0x0203
#define PICON_NOTIFY_RBUTTON 0x0204

#ifdef __cplusplus
extern "C" {
#endif

// Faces.
QV_EXPORT int32_t FREEFACE(LPFACE face);                                   // 3
QV_EXPORT int32_t FACEFROMFILE(LPCSTR path, LPFACE* out);                  // 12
QV_EXPORT int32_t FACEFROMXBM(LPCSTR path, LPFACE* out);                   // 11
QV_EXPORT int32_t FACEFROMHEADER(LPCSTR xface, LPFACE* out);               // 8
QV_EXPORT int32_t FACETOHEADER(LPFACE face, LPSTR* out);                   // 10
QV_EXPORT HBITMAP FACETOBITMAP(HDC dc, LPFACE face);                       // 7
QV_EXPORT HGLOBAL FACETODIB(LPFACE face);                                  // 18
QV_EXPORT uint16_t GETCOLORSNUM(LPFACE face);                              // 13
QV_EXPORT int16_t ISVALIDFORATTACHMENT(LPCSTR path);                       // 17
QV_EXPORT void FITFACETODEVICE(LPFACE face, HDC dc);                       // 19

// The picon tree. Names taken from an address (the user and each domain part) must not be empty,
// "." or "..", nor hold a backslash, "/", ":", "*", "?" or control characters, and no path is longer
// than 255 characters: such an address is not found (-6), not stored (ADDTOLOCALDB -9), and
// HOSTTOPATH answers -9 for it; CREATECHAIN answers -9 for a path with a ".." level.
QV_EXPORT int32_t CREATEFACE(LPCSTR address, LPFACEPARAMS params, LPFACE* out);           // 2
QV_EXPORT int32_t LOCATEFACE(LPCSTR address, LPSTR out_path, LPFACEPARAMS params);        // 5
QV_EXPORT int32_t HOSTTOPATH(LPCSTR domain, LPSTR out_path, LPFACEPARAMS params);         // 4
QV_EXPORT int32_t CHECKPATH(LPCSTR domain_path, LPCSTR name, LPSTR out_path,
                            LPFACEPARAMS params);                                         // 6
QV_EXPORT int32_t CHECKHIT(LPCSTR relative, LPSTR out_path, LPFACEPARAMS params);         // 33
QV_EXPORT BOOL DIREXISTS(LPCSTR path);                                                    // 16
QV_EXPORT int32_t CREATECHAIN(LPCSTR path, LPFACEPARAMS params);                          // 14
QV_EXPORT int32_t CREATEDB(LPFACEPARAMS params);                                          // 15
QV_EXPORT int32_t ADDTOLOCALDB(LPFACE face, LPCSTR address, LPFACEPARAMS params);         // 9

// Settings.
QV_EXPORT int16_t LOADPICONCONFIG(WORD ignored, LPCSTR file, LPPICONCONFIG config);      // 23
QV_EXPORT void SAVEPICONCONFIG(WORD ignored, LPCSTR file, LPPICONCONFIG config);         // 24
QV_EXPORT uint16_t GETCOMPRESSEDFACE(WORD ignored, LPCSTR file, LPSTR out);              // 25

// The control.
QV_EXPORT LRESULT PICONWNDPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);  // 21
QV_EXPORT HWND CREATEPICONCONTROL(HINSTANCE instance, int x, int y, HWND parent);      // 22
QV_EXPORT BOOL HASVALIDFACE(HWND hwnd);                                                  // 27
QV_EXPORT HGLOBAL UPDATEBITMAP(HWND hwnd);                                               // 28
QV_EXPORT LPFACE GETFACE(HWND hwnd);                                                     // 29
QV_EXPORT HGLOBAL SETFACE(HWND hwnd, LPFACE face);                                       // 30

// The picon change message.
QV_EXPORT int16_t CHANGEPICON(LPCSTR message_file, WORD* user_id, LPSTR text, HWND window,
                              WORD a, WORD b);                                           // 20
QV_EXPORT int16_t CHANGEPICON_APPROVE(WORD a, WORD b);                                  // 26

#ifdef __cplusplus
}
#endif

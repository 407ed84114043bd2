// Raw DDE (USER): the WM_DDE_* messages (numbered in win/user.h) and the records they carry
// in global memory blocks, between windows of the tasks of the desktop.
//
// lParam packing: with pointer-sized handles the old LOWORD/HIWORD packing cannot hold a
// handle, so messages that carry two values pack them with PackDDElParam into a small record
// and the receiver reads them with UnpackDDElParam and frees the record with FreeDDElParam
// (as 32-bit Windows did). WM_DDE_INITIATE (two atoms), WM_DDE_REQUEST and WM_DDE_UNADVISE
// (format and item atom) keep MAKELPARAM packing; WM_DDE_EXECUTE carries the command block
// handle itself; WM_DDE_ACK to an initiate carries MAKELPARAM(application, topic).
#pragma once

#include <win/types.h>
#include <win/user.h>

typedef struct tagDDEACK {
  unsigned short bAppReturnCode : 8, reserved : 6, fBusy : 1, fAck : 1;
} DDEACK;

typedef struct tagDDEADVISE {
  unsigned short reserved : 14, fDeferUpd : 1, fAckReq : 1;
  short cfFormat;
} DDEADVISE;

typedef struct tagDDEDATA {
  unsigned short unused : 12, fResponse : 1, fRelease : 1, reserved : 1, fAckReq : 1;
  short cfFormat;
  BYTE Value[1];
} DDEDATA;

typedef struct tagDDEPOKE {
  unsigned short unused : 13, fRelease : 1, fReserved : 2;
  short cfFormat;
  BYTE Value[1];
} DDEPOKE;

// The header size of DDEDATA/DDEPOKE before Value (the two 16-bit words).
#define QV_DDE_VALUE_OFFSET 4

// The DDEACK word as a number: fAck is 0x8000, fBusy 0x4000, the application code the low byte.
#define DDE_FACK 0x8000
#define DDE_FBUSY 0x4000
#define DDE_FDEFERUPD 0x4000
#define DDE_FACKREQ 0x8000
#define DDE_FRELEASE 0x2000
#define DDE_FREQUESTED 0x1000
#define DDE_FAPPSTATUS 0x00FF
#define DDE_FNOTPROCESSED 0x0000

// Packs two values into an lParam for msg (a record for ACK, ADVISE, DATA and POKE; MAKELPARAM
// for the others). 0 when out of memory.
QV_CAPI LPARAM PackDDElParam(UINT msg, UINT_PTR low, UINT_PTR high);
QV_CAPI BOOL UnpackDDElParam(UINT msg, LPARAM lparam, UINT_PTR* low, UINT_PTR* high);
QV_CAPI BOOL FreeDDElParam(UINT msg, LPARAM lparam);
// Reuses a packed lParam for a reply message (frees it and packs anew).
QV_CAPI LPARAM ReuseDDElParam(LPARAM lparam, UINT msg_in, UINT msg_out, UINT_PTR low, UINT_PTR high);

// QVROUTING: routing slips. A slip makes a message travel through an ordered list of route
// members; everything the route needs travels in the message's "X-Parhelion-Routing" header
// field. The message windows register once per window, read slips from received messages,
// build routes for messages being composed (the Routing Slip dialog), pass received messages
// on or block their route, and show the route in the information window.
//
// Module "QVROUTING"; the entries are exported by the ordinals beside them.
// A slip crosses the interface as a QVSLIPINFO that this library allocates and only
// QVSLIPFREE releases; messages are records of QVHEADERS owned by the caller.
#pragma once

#include <win/types.h>

#include <qvheaders.h>

#include <cstdint>

// Kinds of routing value.
#define SLIP_KIND_ROUTE 1
#define SLIP_KIND_ACK 2
#define SLIP_KIND_ABORT 3

// Route flags. 0x1 marks every route built in the Routing Slip dialog; other bits pass on.
#define SLIP_FLAG_DIALOG 0x1L
#define SLIP_FLAG_RETURN_AT_END 0x2L
#define SLIP_FLAG_ALLOW_MODIFY 0x4L

// The slip record. The message windows read these fields directly, so their order and widths
// are part of the interface.
typedef struct tagQVSLIPINFO {
  int16_t kind;          // SLIP_KIND_*
  int32_t time_stamp;    // seconds since 1970 at which the route was made; identifies the route
  AddressNode* address;  // Route: the originator; Ack, Abort: the acting member (owned)
  int16_t position;      // Route: 1-based place of the member holding the message; -1 invalid
  AddressNode* members;  // Route: the members in route order; Ack, Abort: the originator (owned)
  uint32_t flags;        // SLIP_FLAG_*
} QVSLIPINFO;

// The registration handle; opaque to callers.
typedef void* HQVSLIP;

#ifdef __cplusplus
extern "C" {
#endif

QV_EXPORT HQVSLIP QVSLIPREGISTER(HWND window);                                          // 9
QV_EXPORT BOOL QVSLIPUNREGISTER(HQVSLIP handle);                                        // 3
QV_EXPORT QVSLIPINFO* QVSLIPGETINFOFROMMESSAGE(HQVSLIP handle, MessageRecord* message);  // 1
QV_EXPORT void QVSLIPFREE(QVSLIPINFO* info);                                            // 4
QV_EXPORT QVSLIPINFO* QVSLIPADDROUTINGSLIP(HQVSLIP handle, QVSLIPINFO* current, LPCSTR caption,
                                           HWND owner);                                 // 10
QV_EXPORT ParamNode* QVSLIPCVTTOMESSAGEPARAMETER(HQVSLIP handle, QVSLIPINFO* info);      // 5
QV_EXPORT BOOL QVSLIPREMOVEROUTINGINFO(HQVSLIP handle, MessageRecord* message);          // 11
QV_EXPORT BOOL QVSLIPACKANDCONTINUE(HQVSLIP handle, HWND window, MessageRecord* message,
                                    QVSLIPINFO* info);                                  // 12
QV_EXPORT BOOL QVSLIPSENDREJECT(HQVSLIP handle, HWND window, MessageRecord* message,
                                QVSLIPINFO* info, BOOL no_question);                    // 2
QV_EXPORT BOOL QVSLIPINFOWINDOW(HQVSLIP handle, HWND window, LPCSTR log_file,
                                MessageRecord* message, QVSLIPINFO* info,
                                LPCSTR user_address);                                   // 8

#ifdef __cplusplus
}
#endif

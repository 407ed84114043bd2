// OUTBOXWRAP: hands finished outgoing mail to the Outbox program and keeps the Outbox
// database, the directory "outbox" in the user's suite directory with its index "outbox.odb"
// and, per queued message, a message file (stem ".mgo", RFC 822 text) and a parameter file
// (the stem alone: parameters and recipient states).
//
// Programs that send mail load the library by name and call QVOBQueueOutMail (by that name);
// the Outbox program reads and updates records through the OBX entries; owner programs hear of
// send results through the registered window message "OBNotify".
// Module "OUTBOXWRAP" ("OUTBOXWRAP.DLL"); the entries are exported by the ordinals beside them.
#pragma once

#include <win/types.h>

#include <qvheaders.h>

// ---- the Outbox program ----
#define OUTBOX_WND_CLASS "QVOutboxWndClass"
#define OUTBOX_PROGRAM_FILE "Outbox.exe"
// The queue notice sent to a running Outbox program: wParam 1, lParam the record id.
#define WM_OUTBOX_QUEUED (0x0400 + 1000)
// The registered message that reports a send result to the owner program. wParam is the
// result; lParam the record id, or (message form) a MessageRecord* valid only while the
// message is handled: the library frees it when SendMessage returns.
#define OBNOTIFY_MESSAGE "OBNotify"

// ---- queue flags ----
// Message form of the notification (the message record instead of the id).
#define OBQ_FLAG_MESSAGEFORM 0x10000000UL
// Bits 0 and 1 choose the notification type: none notify of every result, bit 0 alone only of
// result 0, bit 1 alone only of result 1, both of every result; other bits without bit 0 or 1
// never notify (4: a document send).
#define OBQ_FLAG_NOTIFY_OK 0x00000001UL
#define OBQ_FLAG_NOTIFY_FAIL 0x00000002UL
#define OBQ_FLAG_NEVER_NOTIFY 0x00000004UL

// Notification types ("NOTIFY TYPE=").
#define OBX_NOTIFY_ALL 0
#define OBX_NOTIFY_OK_ONLY 1
#define OBX_NOTIFY_FAIL_ONLY 2
#define OBX_NOTIFY_NEVER 3

// ---- result codes of the queue calls ----
#define OBQ_OK 0
#define OBQ_BADARG 1
#define OBQ_NOOUTBOX 2
#define OBQ_NORECIPIENT 10
#define OBQ_NOFILENAME 11
#define OBQ_NOID 12
#define OBQ_NOMESSAGEFILE 13
#define OBQ_NOQUEUEENTRY 14
#define OBQ_NOPARAMFILE 15
#define OBQ_PARAMWRITE 16
// QVOBFLUSHNOTIFYQUEUE: the database file is missing or empty, or memory is short.
#define OBQ_NODATABASE 17

// ---- error codes of QVOBGETMAILMSG ----
#define OBX_MSG_OK 0
#define OBX_MSG_NOMEMORY 3
#define OBX_MSG_BADID 8
#define OBX_MSG_READFAILED 18

// ---- results of OBXSAVERCPT and OBXSAVEGATEWAY ----
#define OBX_SAVE_OK 0
#define OBX_SAVE_BADARG 1
#define OBX_SAVE_REWRITEFAILED 7
#define OBX_SAVE_NORECORD 9

// The queue request the queue calls fill and hand to record creation; fields in their order.
typedef struct tagOutboxQueueRequest {
  LPCSTR lpszMessageFile;  // the caller's RFC 822 file (file form); null in the message form
  HWND hwndOwner;          // the owner program's window (its class and program are recorded)
  WORD wReserved;          // passed through, not used
  LPCSTR lpszCommandLine;  // may be null: starts the owner program to notify it
  LPCSTR lpszGateway;      // may be null
  LPCSTR lpszUserName;     // may be null
  DWORD dwFlags;           // OBQ_FLAG_*
  void* lpMessage;         // MessageRecord* (message form) or EnvelopeRecord* (file form)
} OutboxQueueRequest;

#ifdef __cplusplus
extern "C" {
#endif

// ---- queue calls ----
QV_EXPORT WORD QVOBQUEUEOUTMAIL(MessageRecord* message, HWND owner, WORD reserved,
                                LPCSTR command_line, LPCSTR gateway, LPCSTR user_name,
                                DWORD flags);  // 10
QV_EXPORT WORD QVOBQUEUEOUTMAILFILE(EnvelopeRecord* envelope, LPCSTR file, HWND owner,
                                    WORD reserved, LPCSTR command_line, LPCSTR gateway,
                                    LPCSTR user_name, DWORD flags);  // 11
QV_EXPORT HWND QVOBSHOWOUTBOX(WORD show);                            // 13
QV_EXPORT int OBXGETREFCOUNT(void);                                  // 100

// ---- records, for owner programs ----
QV_EXPORT MessageRecord* QVOBGETMAILMSG(DWORD id, WORD header_only, WORD* error);  // 20
QV_EXPORT void QVOBFREEMAILMSG(MessageRecord* message);                            // 21
QV_EXPORT BOOL QVOBGETMAILMSGFILE(DWORD id, LPSTR buffer, WORD size);              // 22
QV_EXPORT WORD QVOBFLUSHNOTIFYQUEUE(LPCSTR owner_app, LPCSTR user_name);           // 12

// ---- records, for the Outbox program ----
QV_EXPORT DWORD* OBXGETRECORDIDLIST(int16_t* count);                               // 30
QV_EXPORT void OBXFREERECORDIDLIST(DWORD* list);                                   // 31
QV_EXPORT EnvelopeRecord* OBXGETENVELOPE(DWORD id, WORD original_list);            // 32
QV_EXPORT void OBXFREEENVELOPE(EnvelopeRecord* envelope);                          // 33
QV_EXPORT WORD OBXSAVERCPT(DWORD id, EnvelopeRecord* envelope);                    // 34
QV_EXPORT void OBXMAKENOTIFY(DWORD id, WORD result);                               // 35
QV_EXPORT void OBXDELETERECORD(DWORD id, WORD delete_message_file);                // 36
QV_EXPORT BOOL OBXGETMSGGATEWAY(DWORD id, LPSTR buffer, WORD size);                // 37
QV_EXPORT BOOL OBXGETMSGOWNERAPP(DWORD id, LPSTR buffer, WORD size);               // 38
QV_EXPORT BOOL OBXRESETUNSENDRCPT(DWORD id, EnvelopeRecord* target,
                                  EnvelopeRecord* source);                         // 39
QV_EXPORT WORD OBXGETRCPTCOUNT(const EnvelopeRecord* envelope);                    // 40
QV_EXPORT WORD OBXFILLOMGLIST(HWND list_box, LPSTR buffer, WORD size);             // 41
QV_EXPORT BOOL OBXREADMESSAGE(MessageRecord* message, LPCSTR path, WORD header_only);  // 42
QV_EXPORT BOOL OBXGETMSGUSERNAME(DWORD id, LPSTR buffer, WORD size);               // 43
QV_EXPORT BOOL OBXRESETUNSENDANDERRRCPT(DWORD id, EnvelopeRecord* target,
                                        EnvelopeRecord* source);                   // 44
QV_EXPORT WORD OBXSAVEGATEWAY(DWORD id, LPCSTR gateway);                           // 101

#ifdef __cplusplus
}
#endif

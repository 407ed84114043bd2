// DDE management (module DDEML): conversations, transactions, string and data handles over the
// raw DDE messages, between the tasks of the desktop. An instance belongs to the task that
// initialised it; its callback runs on that task. String handles are global atoms, so names
// compare without regard to case.
#pragma once

#include <win/types.h>
#include <win/user.h>
#include <win/dde.h>

QV_DECLARE_HANDLE(HCONV);
QV_DECLARE_HANDLE(HCONVLIST);
QV_DECLARE_HANDLE(HSZ);
QV_DECLARE_HANDLE(HDDEDATA);

typedef HDDEDATA (*PFNCALLBACK)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2,
                                HDDEDATA data, DWORD data1, DWORD data2);

typedef struct tagCONVCONTEXT {
  UINT cb;
  UINT wFlags;
  UINT wCountryID;
  int iCodePage;
  DWORD dwLangID;
  DWORD dwSecurity;
} CONVCONTEXT, *PCONVCONTEXT;

typedef struct tagHSZPAIR {
  HSZ hszSvc;
  HSZ hszTopic;
} HSZPAIR, *PHSZPAIR;

#define CP_WINANSI 1004
#define CP_WINUNICODE 1200

// ---- transaction types ----
#define XTYPF_NOBLOCK 0x0002
#define XTYPF_NODATA 0x0004
#define XTYPF_ACKREQ 0x0008
#define XCLASS_MASK 0xFC00
#define XCLASS_BOOL 0x1000
#define XCLASS_DATA 0x2000
#define XCLASS_FLAGS 0x4000
#define XCLASS_NOTIFICATION 0x8000
#define XTYP_ERROR (0x0000 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_ADVDATA (0x0010 | XCLASS_FLAGS)
#define XTYP_ADVREQ (0x0020 | XCLASS_DATA | XTYPF_NOBLOCK)
#define XTYP_ADVSTART (0x0030 | XCLASS_BOOL)
#define XTYP_ADVSTOP (0x0040 | XCLASS_NOTIFICATION)
#define XTYP_EXECUTE (0x0050 | XCLASS_FLAGS)
#define XTYP_CONNECT (0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK)
#define XTYP_CONNECT_CONFIRM (0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_XACT_COMPLETE (0x0080 | XCLASS_NOTIFICATION)
#define XTYP_POKE (0x0090 | XCLASS_FLAGS)
#define XTYP_REGISTER (0x00A0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_REQUEST (0x00B0 | XCLASS_DATA)
#define XTYP_DISCONNECT (0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_UNREGISTER (0x00D0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_WILDCONNECT (0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK)
#define XTYP_MONITOR (0x00F0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK)
#define XTYP_MASK 0x00F0
#define XTYP_SHIFT 4

// Results of XCLASS_FLAGS callbacks (DDE_FACK, DDE_FBUSY, DDE_FNOTPROCESSED of win/dde.h).
#define CBR_BLOCK ((HDDEDATA)(intptr_t)-1)

// A transaction time-out that makes the call asynchronous (XTYP_XACT_COMPLETE reports it).
#define TIMEOUT_ASYNC 0xFFFFFFFF
#define QID_SYNC 0xFFFFFFFF

// ---- DdeInitialize flags ----
#define CBF_FAIL_SELFCONNECTIONS 0x00001000
#define CBF_FAIL_CONNECTIONS 0x00002000
#define CBF_FAIL_ADVISES 0x00004000
#define CBF_FAIL_EXECUTES 0x00008000
#define CBF_FAIL_POKES 0x00010000
#define CBF_FAIL_REQUESTS 0x00020000
#define CBF_FAIL_ALLSVRXACTIONS 0x0003F000
#define CBF_SKIP_CONNECT_CONFIRMS 0x00040000
#define CBF_SKIP_REGISTRATIONS 0x00080000
#define CBF_SKIP_UNREGISTRATIONS 0x00100000
#define CBF_SKIP_DISCONNECTS 0x00200000
#define CBF_SKIP_ALLNOTIFICATIONS 0x003C0000
#define APPCMD_CLIENTONLY 0x00000010L
#define APPCMD_FILTERINITS 0x00000020L
#define APPCMD_MASK 0x00000FF0L
#define APPCLASS_STANDARD 0x00000000L
#define APPCLASS_MONITOR 0x00000001L
#define APPCLASS_MASK 0x0000000FL

// ---- DdeNameService ----
#define DNS_REGISTER 0x0001
#define DNS_UNREGISTER 0x0002
#define DNS_FILTERON 0x0004
#define DNS_FILTEROFF 0x0008

// ---- DdeEnableCallback ----
#define EC_ENABLEALL 0
#define EC_ENABLEONE ST_BLOCKNEXT
#define EC_DISABLE ST_BLOCKED
#define EC_QUERYWAITING 2

// ---- conversation states ----
#define ST_CONNECTED 0x0001
#define ST_ADVISE 0x0002
#define ST_ISLOCAL 0x0004
#define ST_BLOCKED 0x0008
#define ST_CLIENT 0x0010
#define ST_TERMINATED 0x0020
#define ST_INLIST 0x0040
#define ST_BLOCKNEXT 0x0080
#define ST_ISSELF 0x0100

#define HDATA_APPOWNED 0x0001

// ---- errors ----
#define DMLERR_NO_ERROR 0
#define DMLERR_FIRST 0x4000
#define DMLERR_ADVACKTIMEOUT 0x4000
#define DMLERR_BUSY 0x4001
#define DMLERR_DATAACKTIMEOUT 0x4002
#define DMLERR_DLL_NOT_INITIALIZED 0x4003
#define DMLERR_DLL_USAGE 0x4004
#define DMLERR_EXECACKTIMEOUT 0x4005
#define DMLERR_INVALIDPARAMETER 0x4006
#define DMLERR_LOW_MEMORY 0x4007
#define DMLERR_MEMORY_ERROR 0x4008
#define DMLERR_NOTPROCESSED 0x4009
#define DMLERR_NO_CONV_ESTABLISHED 0x400A
#define DMLERR_POKEACKTIMEOUT 0x400B
#define DMLERR_POSTMSG_FAILED 0x400C
#define DMLERR_REENTRANCY 0x400D
#define DMLERR_SERVER_DIED 0x400E
#define DMLERR_SYS_ERROR 0x400F
#define DMLERR_UNADVACKTIMEOUT 0x4010
#define DMLERR_UNFOUND_QUEUE_ID 0x4011
#define DMLERR_LAST 0x4011

// *inst 0 makes a new instance; returns DMLERR_NO_ERROR or an error.
QV_CAPI UINT DdeInitialize(DWORD* inst, PFNCALLBACK callback, DWORD commands, DWORD reserved);
QV_CAPI BOOL DdeUninitialize(DWORD inst);
QV_CAPI UINT DdeGetLastError(DWORD inst);

// ---- conversations ----
// service or topic NULL: any. The first server that accepts (XTYP_CONNECT) is taken.
QV_CAPI HCONV DdeConnect(DWORD inst, HSZ service, HSZ topic, CONVCONTEXT* context);
QV_CAPI BOOL DdeDisconnect(HCONV conv);
// A server's XTYP_REGISTER notifications go to every other instance; the server then answers
// WM_DDE_INITIATE for the service (and, with DNS_FILTERON, only for registered services).
QV_CAPI HDDEDATA DdeNameService(DWORD inst, HSZ service, HSZ reserved, UINT command);
QV_CAPI BOOL DdeEnableCallback(DWORD inst, HCONV conv, UINT command);
QV_CAPI BOOL DdeSetUserHandle(HCONV conv, DWORD id, DWORD user);

// ---- transactions ----
// Synchronous (timeout in ms: waits while the other task runs, then fails with the kind's
// ACKTIMEOUT error) or asynchronous (TIMEOUT_ASYNC: *result gets the transaction id and the
// callback gets XTYP_XACT_COMPLETE). For XTYP_REQUEST the result is the data (the caller frees
// it); for the others TRUE (as an HDDEDATA) on success; 0 on failure (see DdeGetLastError).
// data with size (DWORD)-1 is a data handle made by DdeCreateDataHandle, handed over.
QV_CAPI HDDEDATA DdeClientTransaction(BYTE* data, DWORD size, HCONV conv, HSZ item, UINT format,
                                      UINT type, DWORD timeout, DWORD* result);
QV_CAPI BOOL DdeAbandonTransaction(DWORD inst, HCONV conv, DWORD transaction);
// Sends XTYP_ADVREQ to the server's own callback for every advise loop on topic and item
// (NULL: any), and the data to the clients.
QV_CAPI BOOL DdePostAdvise(DWORD inst, HSZ topic, HSZ item);

// ---- strings ----
QV_CAPI HSZ DdeCreateStringHandle(DWORD inst, LPCSTR text, int code_page);
QV_CAPI BOOL DdeFreeStringHandle(DWORD inst, HSZ hsz);
QV_CAPI BOOL DdeKeepStringHandle(DWORD inst, HSZ hsz);
// Copies the text (cut to size-1 and terminated); buffer NULL gives its length.
QV_CAPI DWORD DdeQueryString(DWORD inst, HSZ hsz, LPSTR buffer, DWORD size, int code_page);
// <0, 0, >0 without regard to case; a NULL handle sorts first.
QV_CAPI int DdeCmpStringHandles(HSZ a, HSZ b);

// ---- data ----
QV_CAPI HDDEDATA DdeCreateDataHandle(DWORD inst, BYTE* data, DWORD size, DWORD offset, HSZ item,
                                     UINT format, UINT commands);
QV_CAPI HDDEDATA DdeAddData(HDDEDATA data, BYTE* source, DWORD size, DWORD offset);
// Copies up to size bytes from offset; dest NULL gives the data's size.
QV_CAPI DWORD DdeGetData(HDDEDATA data, BYTE* dest, DWORD size, DWORD offset);
QV_CAPI BYTE* DdeAccessData(HDDEDATA data, DWORD* size);
QV_CAPI BOOL DdeUnaccessData(HDDEDATA data);
QV_CAPI BOOL DdeFreeDataHandle(HDDEDATA data);

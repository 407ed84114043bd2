// OUTBOXWRAP's exports as the suite's programs reach them: the library loaded by name and
// every entry resolved by its ordinal, so a test also shows the ordinal table.
#pragma once

#include <outboxwrap.h>

namespace outboxtest {

struct OutboxApi {
  HINSTANCE module = nullptr;
  decltype(&QVOBQUEUEOUTMAIL) QueueOutMail = nullptr;              // 10
  decltype(&QVOBQUEUEOUTMAILFILE) QueueOutMailFile = nullptr;      // 11
  decltype(&QVOBFLUSHNOTIFYQUEUE) FlushNotifyQueue = nullptr;      // 12
  decltype(&QVOBSHOWOUTBOX) ShowOutbox = nullptr;                  // 13
  decltype(&QVOBGETMAILMSG) GetMailMsg = nullptr;                  // 20
  decltype(&QVOBFREEMAILMSG) FreeMailMsg = nullptr;                // 21
  decltype(&QVOBGETMAILMSGFILE) GetMailMsgFile = nullptr;          // 22
  decltype(&OBXGETRECORDIDLIST) GetRecordIdList = nullptr;         // 30
  decltype(&OBXFREERECORDIDLIST) FreeRecordIdList = nullptr;       // 31
  decltype(&OBXGETENVELOPE) GetEnvelope = nullptr;                 // 32
  decltype(&OBXFREEENVELOPE) FreeEnvelope = nullptr;               // 33
  decltype(&OBXSAVERCPT) SaveRcpt = nullptr;                       // 34
  decltype(&OBXMAKENOTIFY) MakeNotify = nullptr;                   // 35
  decltype(&OBXDELETERECORD) DeleteRecord = nullptr;               // 36
  decltype(&OBXGETMSGGATEWAY) GetMsgGateway = nullptr;             // 37
  decltype(&OBXGETMSGOWNERAPP) GetMsgOwnerApp = nullptr;           // 38
  decltype(&OBXRESETUNSENDRCPT) ResetUnsendRcpt = nullptr;         // 39
  decltype(&OBXGETRCPTCOUNT) GetRcptCount = nullptr;               // 40
  decltype(&OBXFILLOMGLIST) FillOmgList = nullptr;                 // 41
  decltype(&OBXREADMESSAGE) ReadMessage = nullptr;                 // 42
  decltype(&OBXGETMSGUSERNAME) GetMsgUserName = nullptr;           // 43
  decltype(&OBXRESETUNSENDANDERRRCPT) ResetUnsendAndErrRcpt = nullptr;  // 44
  decltype(&OBXGETREFCOUNT) GetRefCount = nullptr;                 // 100
  decltype(&OBXSAVEGATEWAY) SaveGateway = nullptr;                 // 101

  // LoadLibrary("OUTBOXWRAP.DLL") and every entry; false (nothing kept loaded) when the load
  // or any entry fails.
  bool load();
  void unload();  // FreeLibrary once, when loaded
  ~OutboxApi() { unload(); }
};

}  // namespace outboxtest

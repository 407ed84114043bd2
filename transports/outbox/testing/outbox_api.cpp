// Loads OUTBOXWRAP by name and resolves its entries by ordinal.
#include "outbox_api.h"

#include <windows.h>

namespace outboxtest {

namespace {

template <typename F>
bool resolve(HINSTANCE module, int ordinal, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCE(ordinal))));
  return out != nullptr;
}

}  // namespace

bool OutboxApi::load() {
  unload();
  HINSTANCE h = LoadLibrary("OUTBOXWRAP.DLL");
  if (reinterpret_cast<uintptr_t>(h) <= 32) return false;
  module = h;
  bool ok = resolve(h, 10, QueueOutMail) && resolve(h, 11, QueueOutMailFile) &&
            resolve(h, 12, FlushNotifyQueue) && resolve(h, 13, ShowOutbox) &&
            resolve(h, 20, GetMailMsg) && resolve(h, 21, FreeMailMsg) &&
            resolve(h, 22, GetMailMsgFile) && resolve(h, 30, GetRecordIdList) &&
            resolve(h, 31, FreeRecordIdList) && resolve(h, 32, GetEnvelope) &&
            resolve(h, 33, FreeEnvelope) && resolve(h, 34, SaveRcpt) && resolve(h, 35, MakeNotify) &&
            resolve(h, 36, DeleteRecord) && resolve(h, 37, GetMsgGateway) &&
            resolve(h, 38, GetMsgOwnerApp) && resolve(h, 39, ResetUnsendRcpt) &&
            resolve(h, 40, GetRcptCount) && resolve(h, 41, FillOmgList) &&
            resolve(h, 42, ReadMessage) && resolve(h, 43, GetMsgUserName) &&
            resolve(h, 44, ResetUnsendAndErrRcpt) && resolve(h, 100, GetRefCount) &&
            resolve(h, 101, SaveGateway);
  if (!ok) unload();
  return ok;
}

void OutboxApi::unload() {
  if (!module) return;
  HINSTANCE h = module;
  *this = OutboxApi();
  FreeLibrary(h);
}

}  // namespace outboxtest

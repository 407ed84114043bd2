// The hand-off of one message to the Outbox: "outboxwrap.dll" is loaded for the submission and
// freed after it.
#include <win/kernel.h>

#include "msgcontent/msgcontent.h"
#include "msgwindows/message_objects.h"

BOOL OutboxSubmitter::QueueToOutbox(HWND owner, LPCSTR user, LPCSTR gateway, BOOL not_document_send) {
  HINSTANCE lib = LoadLibrary("outboxwrap.dll");
  if (reinterpret_cast<uintptr_t>(lib) < 32) return FALSE;
  using QueueFn = WORD (*)(MessageRecord*, HWND, WORD, LPCSTR, LPCSTR, LPCSTR, DWORD);
  auto queue = reinterpret_cast<QueueFn>(reinterpret_cast<void*>(GetProcAddress(lib, "QVOBQueueOutMail")));
  if (!queue) {
    FreeLibrary(lib);
    return FALSE;
  }
  if (!HasToOrCc(m_pMessage)) {
    MessageBoxById(owner, 591, MB_OK | MB_ICONHAND);
    FreeLibrary(lib);
    return FALSE;
  }
  WORD result = queue(m_pMessage, owner, 0, nullptr, gateway, user, not_document_send ? 0 : 4);
  FreeLibrary(lib);
  return result == 0;
}

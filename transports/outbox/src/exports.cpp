// The OUTBOXWRAP module: its exports by ordinal, string 7, the start-up entry that checks the
// database and refuses the load when it cannot, and WEP.
#include "outbox_internal.h"

#include <qvhelpers.h>

#include <platform/module.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

using namespace outboxwrap;

QV_CAPI WORD QVOBQUEUEOUTMAIL(MessageRecord* message, HWND owner, WORD reserved, LPCSTR command_line,
                              LPCSTR gateway, LPCSTR user_name, DWORD flags) {
  if (!message || !message->envelope) return OBQ_BADARG;
  OutboxQueueRequest rq{nullptr, owner, reserved, command_line, gateway, user_name, flags, message};
  return queue_request(rq);
}

QV_CAPI WORD QVOBQUEUEOUTMAILFILE(EnvelopeRecord* envelope, LPCSTR file, HWND owner, WORD reserved,
                                  LPCSTR command_line, LPCSTR gateway, LPCSTR user_name, DWORD flags) {
  if (!envelope || !file) return OBQ_BADARG;
  OutboxQueueRequest rq{file, owner, reserved, command_line, gateway, user_name, flags, envelope};
  return queue_request(rq);
}

QV_CAPI HWND QVOBSHOWOUTBOX(WORD show) { return show_outbox(show); }

QV_CAPI int OBXGETREFCOUNT(void) { return GetModuleUsage(library_instance()); }

QV_CAPI MessageRecord* QVOBGETMAILMSG(DWORD id, WORD header_only, WORD* error) {
  return read_message(id, header_only != 0, error);
}

QV_CAPI void QVOBFREEMAILMSG(MessageRecord* message) {
  if (message) mail_free_message(message);
}

QV_CAPI BOOL QVOBGETMAILMSGFILE(DWORD id, LPSTR buffer, WORD size) {
  if (!buffer || size == 0) return FALSE;
  std::string path = record_message_path(id);
  if (path.empty() || path.size() + 1 > size) return FALSE;  // never a cut path
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return TRUE;
}

QV_CAPI WORD QVOBFLUSHNOTIFYQUEUE(LPCSTR owner_app, LPCSTR user_name) {
  return flush_notify_queue(owner_app, user_name);
}

QV_CAPI DWORD* OBXGETRECORDIDLIST(int16_t* count) {
  if (count) *count = -1;
  auto ids = list_queue(kSendQueue);
  if (!ids) return nullptr;
  if (ids->empty()) {
    if (count) *count = 0;
    return nullptr;
  }
  // The count is 16 bits wide: a longer queue is handed out in its first 32767 records.
  size_t n = std::min<size_t>(ids->size(), 32767);
  DWORD* list = static_cast<DWORD*>(QV_MALLOC(static_cast<LONG>(n * sizeof(DWORD))));
  if (!list) return nullptr;
  std::memcpy(list, ids->data(), n * sizeof(DWORD));
  if (count) *count = static_cast<int16_t>(n);
  return list;
}

QV_CAPI void OBXFREERECORDIDLIST(DWORD* list) {
  if (list) QV_FREE(list);
}

QV_CAPI EnvelopeRecord* OBXGETENVELOPE(DWORD id, WORD original_list) {
  if (!id) return nullptr;
  std::string param = parameter_path(record_message_path(id));
  std::string text;
  if (param.empty() || !read_file(param, text)) return nullptr;
  return envelope_from_text(text, original_list != 0);
}

QV_CAPI void OBXFREEENVELOPE(EnvelopeRecord* envelope) {
  if (envelope) QVFreeEnvelope(envelope);
}

QV_CAPI WORD OBXSAVERCPT(DWORD id, EnvelopeRecord* envelope) { return save_recipients(id, envelope); }
QV_CAPI WORD OBXSAVEGATEWAY(DWORD id, LPCSTR gateway) { return save_gateway(id, gateway); }

QV_CAPI BOOL OBXRESETUNSENDRCPT(DWORD id, EnvelopeRecord* target, EnvelopeRecord* source) {
  return reset_recipients(id, target, source, false);
}
QV_CAPI BOOL OBXRESETUNSENDANDERRRCPT(DWORD id, EnvelopeRecord* target, EnvelopeRecord* source) {
  return reset_recipients(id, target, source, true);
}

QV_CAPI void OBXMAKENOTIFY(DWORD id, WORD result) { make_notify(id, static_cast<int16_t>(result)); }

QV_CAPI void OBXDELETERECORD(DWORD id, WORD delete_message_file) { remove_record(id, delete_message_file != 0); }

QV_CAPI BOOL OBXGETMSGGATEWAY(DWORD id, LPSTR buffer, WORD size) {
  return record_value(id, "GATEWAY=", buffer, size);
}
QV_CAPI BOOL OBXGETMSGOWNERAPP(DWORD id, LPSTR buffer, WORD size) {
  return record_value(id, "OWNER APPLICATION=", buffer, size);
}
QV_CAPI BOOL OBXGETMSGUSERNAME(DWORD id, LPSTR buffer, WORD size) {
  return record_value(id, "USER NAME=", buffer, size);
}

QV_CAPI WORD OBXGETRCPTCOUNT(const EnvelopeRecord* envelope) {
  if (!envelope) return 0;
  unsigned n = 0;
  for (const AddressNode* list : {envelope->to, envelope->cc, envelope->bcc})
    for (const AddressNode* node = list; node; node = node->next) ++n;
  return static_cast<WORD>(std::min(n, 0xFFFFu));
}

QV_CAPI WORD OBXFILLOMGLIST(HWND list_box, LPSTR buffer, WORD size) {
  return static_cast<WORD>(fill_orphan_list(list_box, buffer, size));
}

QV_CAPI BOOL OBXREADMESSAGE(MessageRecord* message, LPCSTR path, WORD header_only) {
  if (!message || !path) return FALSE;
  return read_message_file(message, path, header_only != 0);
}

namespace {

BOOL outbox_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  if (!instance) return FALSE;
  if (library_start(instance)) return TRUE;
  char text[256] = "";
  if (LoadString(instance, 7, text, sizeof text) <= 0) std::strcpy(text, kInitErrorText);
  MessageBox(nullptr, text, "OUTBOXWRAP", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
  return FALSE;
}

int outbox_wep(int) { return 1; }

#define QV_ENTRY(ord, fn) {ord, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    {0, "LIBMAIN", reinterpret_cast<void*>(&outbox_lib_main)},
    {1, "WEP", reinterpret_cast<void*>(&outbox_wep)},
    QV_ENTRY(10, QVOBQUEUEOUTMAIL),
    QV_ENTRY(11, QVOBQUEUEOUTMAILFILE),
    QV_ENTRY(12, QVOBFLUSHNOTIFYQUEUE),
    QV_ENTRY(13, QVOBSHOWOUTBOX),
    QV_ENTRY(20, QVOBGETMAILMSG),
    QV_ENTRY(21, QVOBFREEMAILMSG),
    QV_ENTRY(22, QVOBGETMAILMSGFILE),
    QV_ENTRY(30, OBXGETRECORDIDLIST),
    QV_ENTRY(31, OBXFREERECORDIDLIST),
    QV_ENTRY(32, OBXGETENVELOPE),
    QV_ENTRY(33, OBXFREEENVELOPE),
    QV_ENTRY(34, OBXSAVERCPT),
    QV_ENTRY(35, OBXMAKENOTIFY),
    QV_ENTRY(36, OBXDELETERECORD),
    QV_ENTRY(37, OBXGETMSGGATEWAY),
    QV_ENTRY(38, OBXGETMSGOWNERAPP),
    QV_ENTRY(39, OBXRESETUNSENDRCPT),
    QV_ENTRY(40, OBXGETRCPTCOUNT),
    QV_ENTRY(41, OBXFILLOMGLIST),
    QV_ENTRY(42, OBXREADMESSAGE),
    QV_ENTRY(43, OBXGETMSGUSERNAME),
    QV_ENTRY(44, OBXRESETUNSENDANDERRRCPT),
    QV_ENTRY(100, OBXGETREFCOUNT),
    QV_ENTRY(101, OBXSAVEGATEWAY),
};

#undef QV_ENTRY

const platform::StringEntry kStrings[] = {
    {7, kInitErrorText},
};

const platform::ModuleInfo kModule = {
    "OUTBOXWRAP", &outbox_lib_main, &outbox_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,      0,                kStrings,    QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The flat WRAP exports of the IMAP client and the module's ordinal table. Each function takes
// the connection object the caller got from WRAPCCONNOBJ.
#include <qvimap.h>

#include <platform/module.h>
#include <qvhelpers.h>

#include <new>

#define IMAPAPI QV_CAPI

namespace {
CQVImapConnection* C(void* conn) { return static_cast<CQVImapConnection*>(conn); }
const char kNil[] = "IMAP4_NIL";
const char kWindowMessage[] = "IMAP notification message";

CQVImapQueuedCommand Cmd(int code, int32_t value) {
  CQVImapQueuedCommand c;
  c.requestCode = (int16_t)code;
  c.callerValue = value;
  return c;
}
}  // namespace

IMAPAPI void* WRAPCCONNOBJ(const char* host, HWND window, UINT message, int32_t tree_node, const char* user,
                           const char* password) {
  return new (std::nothrow) CQVImapConnection(host, window, message, tree_node, user, password);
}
IMAPAPI void WRAPXCCONNOBJ(void* conn) { delete C(conn); }

IMAPAPI void WRAPSETSEPERATOR(void* conn, const char* text) { C(conn)->m_separator = text ? text : ""; }
IMAPAPI const char* WRAPGETSEPERATORSTR(void* conn) {
  CQVImapConnection* c = C(conn);
  if (c->m_separator == kNil && c->m_companion) return c->m_companion->m_separator;
  return c->m_separator;
}
IMAPAPI int WRAPISSEPERATORNIL(void* conn) { return C(conn)->m_separator == kNil ? 1 : 0; }
IMAPAPI int WRAPGETIMAPSERVERTYPE(void* conn) {
  CQVSTRING s(WRAPGETSEPERATORSTR(conn));
  if (s == "/") return 2;
  if (s == ".") return 1;
  return 0;
}
IMAPAPI HWND WRAPSETCALLERWINDOWHANDLE(void* conn, HWND window) { return C(conn)->m_callerWindow = window; }
IMAPAPI void WRAPSETCALLERNOTIFYMSG(void* conn, UINT message) { C(conn)->m_notifyMessage = message; }
IMAPAPI UINT WRAPGETCALLERNOTIFYMSG(void* conn) { return C(conn)->m_notifyMessage; }
IMAPAPI void WRAPSETNOTIFYMODE(void* conn, int16_t mode) { C(conn)->m_notifyMode = mode; }
IMAPAPI int16_t WRAPGETNOTIFYMODE(void* conn) { return C(conn)->m_notifyMode; }
IMAPAPI void WRAPSETTREENODE(void* conn, int32_t node) { C(conn)->m_treeNode = node; }
IMAPAPI int32_t WRAPGETTREENODE(void* conn) { return C(conn)->m_treeNode; }
IMAPAPI void WRAPSETVISUAL(void* conn, int16_t flag) { C(conn)->m_visual = flag; }
IMAPAPI int16_t WRAPISVISUAL(void* conn) { return C(conn)->m_visual; }
IMAPAPI void WRAPSETCONNECTIONTOBERESTORED(void* conn, int16_t flag) { C(conn)->m_toBeRestored = flag; }
IMAPAPI int16_t WRAPISCONNECTIONTOBERESTORED(void* conn) { return C(conn)->m_toBeRestored; }
IMAPAPI void WRAPSETMAILBOXTOBERESELECTED(void* conn, int16_t flag) { C(conn)->m_toBeReselected = flag; }
IMAPAPI int16_t WRAPISMAILBOXTOBERESELECTED(void* conn) { return C(conn)->m_toBeReselected; }
IMAPAPI void WRAPSETCOMPANION(void* conn, void* other) { C(conn)->m_companion = C(other); }
IMAPAPI void* WRAPGETCOMPANION(void* conn) { return C(conn)->m_companion; }
// The count keeps all 32 bits (a mailbox may hold more than 65535 messages).
IMAPAPI void WRAPSETLASTSELECTEDEXISTS(void* conn, int32_t count) { C(conn)->m_lastSelectedExists = count; }
IMAPAPI int32_t WRAPGETLASTSELECTEDEXISTS(void* conn) { return C(conn)->m_lastSelectedExists; }
IMAPAPI void WRAPSETCURRENTSELECTEDMB(void* conn, const char* name) { C(conn)->m_selectedMailbox = name ? name : ""; }
IMAPAPI const char* WRAPGETCURRENTSELECTEDMB(void* conn) { return C(conn)->m_selectedMailbox; }
IMAPAPI void WRAPSETLITERALPROGRESSNOTIFICATION(void* conn, int16_t flag) { C(conn)->m_literalProgress = flag; }
IMAPAPI void WRAPSETLOGPROC(void* conn, IMAPLOGPROC proc) { C(conn)->SetLogProc(proc); }
IMAPAPI const char* WRAPGETWNDMSGCHAR() { return kWindowMessage; }
IMAPAPI const char* WRAPGETHOST(void* conn) {
  return C(conn)->GetConnection()->GetHost().GetString();
}
IMAPAPI const char* WRAPGETUSER(void* conn) { return C(conn)->GetUser(); }
IMAPAPI const char* WRAPGETPASSWORD(void* conn) { return C(conn)->GetPassword(); }
IMAPAPI void WRAPSETPASSWORD(void* conn, const char* text) { C(conn)->SetPassword(text ? text : ""); }
IMAPAPI void WRAPSETPORT(void* conn, uint16_t port) { C(conn)->SetPort(port); }
IMAPAPI void WRAPSETTIMEOUT(void* conn, uint32_t ms, uint16_t kind) {
  if (CQVProtoAsyncConnection* s = C(conn)->Socket()) s->SETTIMEOUT(ms, kind);
}
IMAPAPI uint32_t WRAPGETTIMEOUT(void* conn, uint16_t kind) {
  CQVProtoAsyncConnection* s = C(conn)->Socket();
  return s ? (uint32_t)s->GETTIMEOUT(kind) : 0;
}
IMAPAPI void WRAPENABLETIMER(void* conn, uint16_t kind) {
  if (CQVProtoAsyncConnection* s = C(conn)->Socket()) s->ENABLETIMER(kind);
}
IMAPAPI void WRAPDISABLETIMER(void* conn, uint16_t kind) {
  if (CQVProtoAsyncConnection* s = C(conn)->Socket()) s->DISABLETIMER(kind);
}
IMAPAPI int WRAPGETSTATE(void* conn) { return C(conn)->GetConnectionState(); }
IMAPAPI int WRAPGETPROTOCOLSTATE(void* conn) { return C(conn)->GetProtocolState(); }
IMAPAPI int WRAPISCONNECTED(void* conn) { return C(conn)->GetConnectionState() == QVCONN_CONNECTED ? 1 : 0; }
IMAPAPI int WRAPISAUTHEN(void* conn) { return C(conn)->IsAuthenticated() ? 1 : 0; }
IMAPAPI int WRAPISINSELECTEDSTATE(void* conn) { return C(conn)->GetProtocolState() == IMAP_STATE_SELECTED ? 1 : 0; }
IMAPAPI int WRAPISIMAPSERVERIDLE(void* conn) { return C(conn)->GetRequestCode() == 0 ? 1 : 0; }
IMAPAPI int WRAPISIMAPSERVERAPPENDING(void* conn) {
  int code = C(conn)->GetRequestCode();
  return code == 14 || code == 15 ? 1 : 0;
}
IMAPAPI int WRAPSETIMAPSERVERIDLE(void* conn) {
  C(conn)->SetRequestCode(0);
  return 0;
}
IMAPAPI int WRAPISQUEUEEMPTY(void* conn) { return C(conn)->IsQueueEmpty() ? 1 : 0; }
IMAPAPI int WRAPSETQUEUEEMPTY(void* conn) {
  C(conn)->EmptyQueue();
  return 1;
}
IMAPAPI int WRAPGETCHILDRENCOUNT(void* conn) { return C(conn)->m_childrenCount; }
IMAPAPI char** WRAPGETCHILDRENNAMELIST(void* conn) { return C(conn)->m_childrenNames; }
IMAPAPI int16_t* WRAPGETCHILDRENFLAGSLIST(void* conn) { return C(conn)->m_childrenFlags; }
IMAPAPI void WRAPSETABORTING(void* conn, int16_t flag) { C(conn)->SetAborting(flag); }
IMAPAPI int WRAPISABORTING(void* conn) { return C(conn)->IsAborting(); }
IMAPAPI void WRAPRELEASEPARSER(void*, CQVIPARSER* parser) { delete parser; }
IMAPAPI void IMAPRELEASENOTIFICATION(IMAPNOTIFYBLOCK* block) {
  if (block) QV_FREE(block);
}

IMAPAPI int WRAPCONNECT(void* conn) { return C(conn)->Connect(0, 0); }
IMAPAPI int WRAPREQCONNECT(void* conn, int32_t value) { return C(conn)->Connect(value, 1); }
IMAPAPI int WRAPREQAUTHENTICATE(void* conn, int32_t value) {
  CQVImapConnection* c = C(conn);
  // LOGIN waits its turn like any other command when one is outstanding.
  CQVImapQueuedCommand cmd = Cmd(3, value);
  if (c->GetRequestCode() != 0 || !c->IsQueueEmpty()) return c->Queue(cmd);
  CQVSTRING user(c->GetUser()), password(c->GetPassword());
  return c->RequestAuthenticate(user, password, value);
}
IMAPAPI int WRAPISSUENOOP(void* conn, int32_t value) {
  CQVImapConnection* c = C(conn);
  if (c->GetRequestCode() != 0 || !c->IsQueueEmpty()) return c->Queue(Cmd(2, value));
  return c->Noop(value);
}
IMAPAPI int WRAPDISCONNECT(void* conn) {
  CQVImapConnection* c = C(conn);
  int result = c->Disconnect();
  if (result == 0) c->SetProtocolState(IMAP_STATE_CLOSED);
  return result;
}
IMAPAPI void WRAPCLEANUP(void* conn) {
  CQVImapConnection* c = C(conn);
  // Outside state 6 the framework reports 1005 as it forces the state.
  if (c->GetConnectionState() != QVCONN_DISCONNECTED) c->ForceDisconnected();
  c->SetProtocolState(IMAP_STATE_CLOSED);
  c->ClearReceiveBuffer();
}
IMAPAPI void WRAPDROPREQUEST(void* conn) {
  CQVImapConnection* c = C(conn);
  c->SetAborting(1);
  c->DropRequest();
}

IMAPAPI int WRAPQUEUEDSELECT(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(4, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDEXAMINE(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(5, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDCREATE(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(6, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDDELETE(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(7, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDRENAME(void* conn, const char* old_name, const char* new_name, int32_t value) {
  CQVImapQueuedCommand c = Cmd(8, value);
  c.text1 = old_name;
  c.text2 = new_name;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDSUBSCRIBE(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(9, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDUNSUBSCRIBE(void* conn, const char* mailbox, int32_t value) {
  CQVImapQueuedCommand c = Cmd(10, value);
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDLIST(void* conn, const char* reference, const char* pattern, int32_t value) {
  CQVImapQueuedCommand c = Cmd(11, value);
  c.text1 = reference;
  c.text2 = pattern;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDSEARCH(void* conn, const char* text, const char* criteria, int16_t uid, int32_t value) {
  if (text == nullptr || criteria == nullptr) return 1;
  CQVImapQueuedCommand c = Cmd(uid == 1 ? 28 : 19, value);
  c.firstFlag = uid;
  c.text1 = text;
  c.text2 = criteria;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDFETCH(void* conn, const char* mailbox, uint32_t first, uint32_t last, const char* items,
                            int16_t remember, int16_t uid, int32_t value) {
  if (items == nullptr || first == 0 || last == 0) return 1;
  CQVImapQueuedCommand c = Cmd(uid == 1 ? 21 : 20, value);
  c.first = first;
  c.second = last;
  c.firstFlag = uid;
  c.text3 = items;
  c.text4 = mailbox ? mailbox : "";
  c.secondFlag = remember;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDSTORE(void* conn, uint32_t first, uint32_t last, const char* items, int16_t uid, int32_t value) {
  if (items == nullptr || first == 0 || last == 0) return 1;
  CQVImapQueuedCommand c = Cmd(uid == 1 ? 24 : 23, value);
  c.first = first;
  c.second = last;
  c.firstFlag = uid;
  c.text3 = items;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDCOPY(void* conn, uint32_t first, uint32_t last, const char* mailbox, int16_t uid,
                           int32_t value) {
  if (mailbox == nullptr || first == 0 || last == 0) return 1;
  CQVImapQueuedCommand c = Cmd(uid == 1 ? 26 : 25, value);
  c.first = first;
  c.second = last;
  c.firstFlag = uid;
  c.text2 = mailbox;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDAPPEND(void* conn, const char* mailbox, const char* file, const char* flags, int16_t from_file,
                             int32_t value) {
  if (mailbox == nullptr || file == nullptr || flags == nullptr) return 1;
  CQVImapQueuedCommand c = Cmd(14, value);
  c.text2 = mailbox;
  c.text3 = flags;
  c.text4 = file;
  c.secondFlag = from_file;
  return C(conn)->Queue(c);
}
IMAPAPI int WRAPQUEUEDCHECK(void* conn, int32_t value) { return C(conn)->Queue(Cmd(16, value)); }
IMAPAPI int WRAPQUEUEDCLOSE(void* conn, int32_t value) { return C(conn)->Queue(Cmd(17, value)); }
IMAPAPI int WRAPQUEUEDEXPUNGE(void* conn, int32_t value) { return C(conn)->Queue(Cmd(18, value)); }
IMAPAPI int WRAPQUEUEDLOGOUT(void* conn, int32_t value) { return C(conn)->Queue(Cmd(31, value)); }

// The socket event handlers and the parser members this library hands out by ordinal.
IMAPAPI void IMAP_ONRECEIVE(CQVProtoAsyncConnection* s, int e) { s->ONRECEIVE(e); }
IMAPAPI int IMAP_ONCLOSE(CQVProtoAsyncConnection* s, int e) { return s->ONCLOSE(e); }
IMAPAPI void IMAP_ONRESOLVINGHOST(CQVProtoAsyncConnection* s) { s->ONRESOLVINGHOST(); }
IMAPAPI void IMAP_ONACCEPT(CQVProtoAsyncConnection* s, int e) { s->ONACCEPT(e); }
IMAPAPI void IMAP_ONHOSTRESOLVED(CQVProtoAsyncConnection* s) { s->ONHOSTRESOLVED(); }
IMAPAPI void IMAP_ONCONNECT(CQVProtoAsyncConnection* s, int e) { s->ONCONNECT(e); }
IMAPAPI void IMAP_ONSEND(CQVProtoAsyncConnection* s, int e) { s->ONSEND(e); }
IMAPAPI void IMAP_ONPUSH(CQVProtoAsyncConnection* s) { s->ONPUSH(); }
IMAPAPI int IMAP_ONTIMEOUT(CQVProtoAsyncConnection* s, unsigned kind) { return s->ONTIMEOUT(kind); }
IMAPAPI CQVIRESPONSEDATA* IMAP_GETRESPONSE(CQVIPARSER* p) { return p->GETRESPONSE(); }
IMAPAPI CQVIRESPONSEDATA* IMAP_GETNEXT(CQVIRESPONSEDATA* r) { return r->GETNEXT(); }
IMAPAPI void IMAP_DELETEPARSER(CQVIPARSER* p) { delete p; }

namespace {

int imap_wep(int) { return 1; }

#define E(n, name) {n, #name, reinterpret_cast<void*>(&name)}
const platform::ExportEntry kExports[] = {
    {1, "WEP", reinterpret_cast<void*>(&imap_wep)},
    E(2, WRAPCCONNOBJ),
    E(3, WRAPXCCONNOBJ),
    E(4, WRAPSETSEPERATOR),
    E(5, WRAPGETSEPERATORSTR),
    E(6, WRAPISSEPERATORNIL),
    E(7, WRAPSETCALLERWINDOWHANDLE),
    E(8, WRAPSETCALLERNOTIFYMSG),
    E(9, WRAPGETCALLERNOTIFYMSG),
    E(10, WRAPSETNOTIFYMODE),
    E(11, WRAPGETNOTIFYMODE),
    E(12, WRAPSETTREENODE),
    E(13, WRAPGETTREENODE),
    {14, "ONSEND", reinterpret_cast<void*>(&IMAP_ONSEND)},
    {15, "GETRESPONSE", reinterpret_cast<void*>(&IMAP_GETRESPONSE)},
    {16, "ONPUSH", reinterpret_cast<void*>(&IMAP_ONPUSH)},
    E(17, WRAPSETVISUAL),
    E(18, WRAPISVISUAL),
    E(19, WRAPSETCONNECTIONTOBERESTORED),
    E(20, WRAPISCONNECTIONTOBERESTORED),
    E(21, WRAPSETMAILBOXTOBERESELECTED),
    E(22, WRAPISMAILBOXTOBERESELECTED),
    E(23, WRAPGETCOMPANION),
    E(24, WRAPSETCOMPANION),
    E(25, WRAPGETLASTSELECTEDEXISTS),
    E(26, WRAPSETLASTSELECTEDEXISTS),
    E(27, WRAPGETCURRENTSELECTEDMB),
    E(28, WRAPSETCURRENTSELECTEDMB),
    E(29, WRAPQUEUEDCOPY),
    E(30, WRAPQUEUEDFETCH),
    E(31, WRAPQUEUEDSTORE),
    E(32, WRAPQUEUEDEXPUNGE),
    E(33, WRAPQUEUEDLOGOUT),
    E(34, WRAPQUEUEDEXAMINE),
    E(35, WRAPQUEUEDSELECT),
    E(36, WRAPQUEUEDCLOSE),
    E(37, WRAPQUEUEDCREATE),
    E(38, WRAPQUEUEDDELETE),
    E(39, WRAPQUEUEDRENAME),
    E(40, WRAPQUEUEDSEARCH),
    E(41, WRAPQUEUEDSUBSCRIBE),
    E(42, WRAPQUEUEDUNSUBSCRIBE),
    E(43, WRAPGETWNDMSGCHAR),
    E(44, WRAPSETLOGPROC),
    E(45, WRAPCONNECT),
    E(47, WRAPQUEUEDLIST),
    E(48, WRAPGETCHILDRENCOUNT),
    E(49, WRAPGETCHILDRENNAMELIST),
    E(50, WRAPGETCHILDRENFLAGSLIST),
    E(51, WRAPISCONNECTED),
    E(52, WRAPGETHOST),
    E(53, WRAPGETUSER),
    E(54, WRAPISAUTHEN),
    E(55, WRAPISINSELECTEDSTATE),
    E(56, IMAPRELEASENOTIFICATION),
    E(57, WRAPQUEUEDAPPEND),
    E(58, WRAPQUEUEDCHECK),
    E(59, WRAPGETPASSWORD),
    E(60, WRAPREQCONNECT),
    E(61, WRAPREQAUTHENTICATE),
    E(62, WRAPGETIMAPSERVERTYPE),
    E(63, WRAPISQUEUEEMPTY),
    E(64, WRAPISIMAPSERVERIDLE),
    E(65, WRAPSETPORT),
    E(66, WRAPSETQUEUEEMPTY),
    E(67, WRAPSETIMAPSERVERIDLE),
    E(68, WRAPISIMAPSERVERAPPENDING),
    E(69, WRAPSETPASSWORD),
    E(70, WRAPISSUENOOP),
    E(71, WRAPSETLITERALPROGRESSNOTIFICATION),
    E(72, WRAPDROPREQUEST),
    E(73, WRAPSETABORTING),
    E(74, WRAPISABORTING),
    E(75, WRAPRELEASEPARSER),
    E(76, WRAPSETTIMEOUT),
    E(77, WRAPGETTIMEOUT),
    E(78, WRAPENABLETIMER),
    E(79, WRAPDISABLETIMER),
    E(80, WRAPGETSTATE),
    E(81, WRAPGETPROTOCOLSTATE),
    E(82, WRAPCLEANUP),
    E(83, WRAPDISCONNECT),
    {84, "ONRECEIVE", reinterpret_cast<void*>(&IMAP_ONRECEIVE)},
    {85, "GETNEXT", reinterpret_cast<void*>(&IMAP_GETNEXT)},
    {86, "ONCLOSE", reinterpret_cast<void*>(&IMAP_ONCLOSE)},
    {87, "ONTIMEOUT", reinterpret_cast<void*>(&IMAP_ONTIMEOUT)},
    {88, "ONRESOLVINGHOST", reinterpret_cast<void*>(&IMAP_ONRESOLVINGHOST)},
    {89, "CQVIPARSER_DELETE", reinterpret_cast<void*>(&IMAP_DELETEPARSER)},
    {90, "ONACCEPT", reinterpret_cast<void*>(&IMAP_ONACCEPT)},
    {91, "ONHOSTRESOLVED", reinterpret_cast<void*>(&IMAP_ONHOSTRESOLVED)},
    {92, "ONCONNECT", reinterpret_cast<void*>(&IMAP_ONCONNECT)},
};
#undef E

const platform::ModuleInfo kModule = {
    "QVIMAP", nullptr, &imap_wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

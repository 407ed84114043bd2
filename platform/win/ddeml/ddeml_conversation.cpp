// DDEML conversations over the raw DDE messages: each end of a conversation is a hidden window
// of the instance's task, so the partner's messages, and the callbacks they cause, run on the
// task that owns that end. Servers answer WM_DDE_INITIATE through the instance's listener
// window; clients find them by broadcasting it, as every DDE program did.
#include "ddeml_private.h"

#include <platform/clock.h>
#include <platform/sched.h>
#include <win/clipboard.h>
#include <win/dde.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>

namespace platform::ddeml {

namespace {

// make_window chooses between these two classes: a conversation window for one end of one
// conversation, or a listener that takes WM_DDE_INITIATE and kMsgRegister for a whole instance.
const char* kConversationClass = "QvDdemlConversation";
const char* kListenerClass = "QvDdemlListener";
// The property holds the instance's id, not a pointer, so each use goes through a fresh lookup.
const char* kInstanceProp = "QvDdemlInstance";
// Starts at 1 because DdeAbandonTransaction takes 0 to mean all asynchronous transactions.
DWORD g_next_transaction = 1;

// Runs on each make_window, so the classes exist before the first window; the flag makes later
// calls do nothing.
void register_classes() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASS wc{};
  wc.lpfnWndProc = conversation_proc;
  wc.lpszClassName = kConversationClass;
  wc.style = CS_GLOBALCLASS;
  RegisterClass(&wc);
  wc.lpfnWndProc = listener_proc;
  wc.lpszClassName = kListenerClass;
  RegisterClass(&wc);
}

Instance* instance_of_listener(HWND hwnd) {
  return instance(static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetProp(hwnd, kInstanceProp))));
}

// A conversation's handle is simply its window handle. That is why other functions here cast
// between HCONV and HWND, and why the lookup fails once WM_DESTROY has dropped the record.
HCONV hconv(const Conversation* c) { return reinterpret_cast<HCONV>(c->hwnd); }

// True when a callback must not be made: the instance is gone, the given CBF_ bit is set, or
// callbacks are disabled. A flag of 0 matches no bit, so skip(inst, 0) tests only the other two.
bool skip(const Instance* inst, DWORD flag) { return !inst || (inst->commands & flag) != 0 || !inst->callbacks_enabled; }

// second is an item atom, or the command block's handle when an execute is answered. Once posted,
// the packed lParam belongs to the receiver; it is freed here only when the post fails.
void post_ack(HWND from, HWND to, WORD status, UINT_PTR second) {
  LPARAM l = PackDDElParam(WM_DDE_ACK, status, second);
  if (!PostMessage(to, WM_DDE_ACK, reinterpret_cast<WPARAM>(from), l)) FreeDDElParam(WM_DDE_ACK, l);
}

UINT timeout_error(UINT type) {
  switch (type) {
    case XTYP_REQUEST: return DMLERR_DATAACKTIMEOUT;
    case XTYP_POKE: return DMLERR_POKEACKTIMEOUT;
    case XTYP_EXECUTE: return DMLERR_EXECACKTIMEOUT;
    case XTYP_ADVSTART: return DMLERR_ADVACKTIMEOUT;
    case XTYP_ADVSTOP: return DMLERR_UNADVACKTIMEOUT;
    default: return DMLERR_SYS_ERROR;
  }
}

// Ends a client transaction with the server's answer; an asynchronous one is reported to the
// client's callback (and the data handed to it freed afterwards).
void complete(Conversation* c, std::shared_ptr<Transaction> t, bool ok, UINT status, HDDEDATA result) {
  // t is held by value, so the transaction outlives its removal from the list. Removing it before
  // the callback also keeps a further answer from finding it again.
  auto it = std::find(c->pending.begin(), c->pending.end(), t);
  if (it != c->pending.end()) c->pending.erase(it);
  t->done = true;
  t->ok = ok;
  t->status = status;
  t->result = result;
  // The block the client sent: the server keeps (and frees) it only after a positive answer to
  // a poke or an advise; the commands of an execute always come back to the client.
  if (t->sent) {
    bool server_keeps = ok && (t->type == XTYP_POKE || t->type == XTYP_ADVSTART);
    if (!server_keeps) GlobalFree(t->sent);
    t->sent = nullptr;
  }
  // DdeClientTransaction records the loop before the server has answered, so a refusal has to take
  // it off again.
  if (t->type == XTYP_ADVSTART && !ok) {
    c->client_loops.erase(std::remove_if(c->client_loops.begin(), c->client_loops.end(),
                                         [&](const AdviseLoop& l) { return l.item == t->item && l.format == t->format; }),
                          c->client_loops.end());
  }
  // A synchronous transaction gets no callback: its wait loop sees done and reads ok, status and
  // result from t.
  if (t->async) {
    Instance* inst = instance(c->instance);
    // A request reports its data here; the other types report 1 for accepted or 0 for refused.
    HDDEDATA given = t->type == XTYP_REQUEST ? result : reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(ok ? 1 : 0));
    if (!skip(inst, 0)) {
      call_back(inst, XTYP_XACT_COMPLETE, t->format, hconv(c), hsz_of(c->topic), hsz_of(t->item), given, t->id, status);
    }
    if (t->type == XTYP_REQUEST && result) free_data(result);
    t->result = nullptr;
  }
  // Gives up the item reference that DdeClientTransaction took when it created the transaction.
  release(t->item);
  t->item = 0;
}

// Returns the oldest match, so two requests for the same item are answered in the order they were
// posted. An execute has no item and is found by its block handle; the others are found by item,
// where type 0 accepts any of them.
std::shared_ptr<Transaction> find_pending(Conversation* c, UINT type, ATOM item, HGLOBAL sent) {
  for (auto& t : c->pending) {
    if (type == XTYP_EXECUTE) {
      if (t->type == XTYP_EXECUTE && t->sent == sent) return t;
    } else if (t->type != XTYP_EXECUTE && t->item == item && (type == 0 || t->type == type)) {
      return t;
    }
  }
  return nullptr;
}

// ---- the client end ----

void client_ack(Conversation* c, HWND from, LPARAM lparam) {
  UINT_PTR status = 0, second = 0;
  UnpackDDElParam(WM_DDE_ACK, lparam, &status, &second);
  FreeDDElParam(WM_DDE_ACK, lparam);
  (void)from;
  // The ack does not say what it answers: its second value is a block handle for an execute and an
  // item atom for the rest. The handle is tried first, and only against executes.
  auto t = find_pending(c, XTYP_EXECUTE, 0, reinterpret_cast<HGLOBAL>(second));
  if (!t) t = find_pending(c, 0, static_cast<ATOM>(second), nullptr);
  // A transaction that timed out or was abandoned is no longer listed, so its late answer ends
  // here.
  if (!t) return;
  bool ok = (status & DDE_FACK) != 0;
  complete(c, t, ok, static_cast<UINT>(status), nullptr);
}

void client_data(Conversation* c, HWND from, LPARAM lparam) {
  UINT_PTR block = 0, item_value = 0;
  UnpackDDElParam(WM_DDE_DATA, lparam, &block, &item_value);
  FreeDDElParam(WM_DDE_DATA, lparam);
  ATOM item = static_cast<ATOM>(item_value);
  HGLOBAL h = reinterpret_cast<HGLOBAL>(block);
  WORD flags = 0;
  UINT format = 0;
  std::vector<BYTE> bytes;
  bool has_data = h && read_value_block(h, &flags, &format, &bytes);
  Instance* inst = instance(c->instance);
  bool ack_ok = false;
  // DDE_FREQUESTED separates the answer to a request from an update that an advise loop sends by
  // itself.
  if (has_data && (flags & DDE_FREQUESTED)) {
    auto t = find_pending(c, XTYP_REQUEST, item, nullptr);
    // When the request is no longer pending, no data handle is made and ack_ok stays false.
    if (t) {
      HDDEDATA d = make_data(c->instance, bytes.data(), bytes.size(), format, item, false);
      complete(c, t, true, DDE_FACK, d);
      ack_ok = true;
    }
  } else {
    // An advise update (a NULL block for a loop that only gets notices).
    auto loop = std::find_if(c->client_loops.begin(), c->client_loops.end(),
                             [&](const AdviseLoop& l) { return l.item == item; });
    if (loop != c->client_loops.end()) {
      HDDEDATA d = has_data ? make_data(c->instance, bytes.data(), bytes.size(), format, item, false) : nullptr;
      HDDEDATA r = nullptr;
      if (!skip(inst, 0)) {
        // Without a block there is no format to read, so the format recorded with the loop is
        // reported.
        r = call_back(inst, XTYP_ADVDATA, has_data ? format : loop->format, hconv(c), hsz_of(c->topic), hsz_of(item), d, 0, 0);
      }
      if (d) free_data(d);
      // Only the exact value DDE_FACK counts as accepted; a callback that returns 1 has not
      // accepted the update.
      ack_ok = reinterpret_cast<uintptr_t>(r) == DDE_FACK;
    }
  }
  if (flags & DDE_FACKREQ) {
    post_ack(c->hwnd, from, ack_ok ? DDE_FACK : 0, item);
  }
  if (h && (flags & DDE_FRELEASE)) GlobalFree(h);
}

// ---- the server end ----

void server_request(Conversation* c, HWND from, LPARAM lparam) {
  // Format and item sit directly in this message's lParam, so there is nothing packed to free,
  // unlike in a poke or an advise.
  UINT format = LOWORD(lparam);
  ATOM item = HIWORD(lparam);
  Instance* inst = instance(c->instance);
  HDDEDATA r = nullptr;
  if (!skip(inst, CBF_FAIL_REQUESTS)) {
    r = call_back(inst, XTYP_REQUEST, format, hconv(c), hsz_of(c->topic), hsz_of(item), nullptr, 0, 0);
  }
  std::vector<BYTE> bytes;
  UINT data_format = format;
  if (r && data_bytes(r, &bytes, &data_format)) {
    // DDE_FREQUESTED makes client_data treat the block as an answer, and DDE_FRELEASE tells the
    // client to free it. The callback's data is already copied into bytes, so r can be given up
    // straight afterwards.
    HGLOBAL block = make_value_block(DDE_FREQUESTED | DDE_FRELEASE, format, bytes);
    release_after_send(r);
    LPARAM l = PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(block), item);
    if (block && PostMessage(from, WM_DDE_DATA, reinterpret_cast<WPARAM>(c->hwnd), l)) return;
    // After a failed post both the packed lParam and the block are still ours. Once they are
    // freed, control falls through to the negative answer below.
    FreeDDElParam(WM_DDE_DATA, l);
    if (block) GlobalFree(block);
  }
  post_ack(c->hwnd, from, inst && !inst->callbacks_enabled ? DDE_FBUSY : 0, item);
}

// The callback returns its status in place of a data handle. Only the two exact values are
// recognised; anything else, null included, becomes 0, which the client reports as not processed.
WORD status_of(HDDEDATA r) {
  uintptr_t v = reinterpret_cast<uintptr_t>(r);
  if (v == DDE_FACK) return DDE_FACK;
  if (v == DDE_FBUSY) return DDE_FBUSY;
  return 0;
}

void server_poke(Conversation* c, HWND from, LPARAM lparam) {
  UINT_PTR block = 0, item_value = 0;
  UnpackDDElParam(WM_DDE_POKE, lparam, &block, &item_value);
  FreeDDElParam(WM_DDE_POKE, lparam);
  ATOM item = static_cast<ATOM>(item_value);
  HGLOBAL h = reinterpret_cast<HGLOBAL>(block);
  WORD flags = 0;
  UINT format = 0;
  std::vector<BYTE> bytes;
  WORD status = 0;
  Instance* inst = instance(c->instance);
  // Disabled callbacks are tested first, so the client hears busy and can try again, where a poke
  // refused through CBF_FAIL_POKES gets status 0.
  if (!inst || !inst->callbacks_enabled) {
    status = DDE_FBUSY;
  } else if (read_value_block(h, &flags, &format, &bytes) && !skip(inst, CBF_FAIL_POKES)) {
    HDDEDATA d = make_data(c->instance, bytes.data(), bytes.size(), format, item, false);
    status = status_of(call_back(inst, XTYP_POKE, format, hconv(c), hsz_of(c->topic), hsz_of(item), d, 0, 0));
    // The handle is valid only during the callback.
    free_data(d);
  }
  // Ownership follows the answer: after DDE_FACK the server frees the block, and after any other
  // status it is still the client's, whose complete frees it. Changing one side alone would free
  // the block twice or not at all.
  if ((status & DDE_FACK) && (flags & DDE_FRELEASE)) GlobalFree(h);
  post_ack(c->hwnd, from, status, item);
}

void server_execute(Conversation* c, HWND from, LPARAM lparam) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(lparam);
  Instance* inst = instance(c->instance);
  WORD status = 0;
  DWORD size = GlobalSize(h);
  // A handle with no size leaves p null, so no callback is made.
  const BYTE* p = size ? static_cast<const BYTE*>(GlobalLock(h)) : nullptr;
  if (!inst || !inst->callbacks_enabled) {
    status = DDE_FBUSY;
  } else if (p && !skip(inst, CBF_FAIL_EXECUTES)) {
    HDDEDATA d = make_data(c->instance, p, size, CF_TEXT, 0, false);
    status = status_of(call_back(inst, XTYP_EXECUTE, 0, hconv(c), hsz_of(c->topic), nullptr, d, 0, 0));
    free_data(d);
  }
  // The lock has to go before the ack is posted, because the client frees the block when the ack
  // arrives.
  if (p) GlobalUnlock(h);
  // The same handle goes back as the second value, since the client finds its execute by it.
  post_ack(c->hwnd, from, status, reinterpret_cast<UINT_PTR>(h));
}

void server_advise(Conversation* c, HWND from, LPARAM lparam) {
  UINT_PTR block = 0, item_value = 0;
  UnpackDDElParam(WM_DDE_ADVISE, lparam, &block, &item_value);
  FreeDDElParam(WM_DDE_ADVISE, lparam);
  ATOM item = static_cast<ATOM>(item_value);
  HGLOBAL h = reinterpret_cast<HGLOBAL>(block);
  WORD flags = 0;
  UINT format = 0;
  // Only the flags and format are wanted here, so no buffer is passed for the bytes.
  bool read = read_value_block(h, &flags, &format, nullptr);
  Instance* inst = instance(c->instance);
  bool ok = false;
  if (read && !skip(inst, CBF_FAIL_ADVISES)) {
    // Any nonnull return accepts the loop, unlike a poke or execute, where the value itself is the
    // status.
    ok = call_back(inst, XTYP_ADVSTART, format, hconv(c), hsz_of(c->topic), hsz_of(item), nullptr, 0, 0) != nullptr;
  }
  if (ok) {
    // The loop holds its own reference to the item, released in server_unadvise or
    // end_conversation. Accepting also makes the block the server's to free; after a refusal the
    // client frees it.
    c->loops.push_back(AdviseLoop{add_ref(item), format, (flags & DDE_FDEFERUPD) != 0, (flags & DDE_FACKREQ) != 0});
    GlobalFree(h);
  }
  post_ack(c->hwnd, from, ok ? DDE_FACK : 0, item);
}

void server_unadvise(Conversation* c, HWND from, LPARAM lparam) {
  UINT format = LOWORD(lparam);
  ATOM item = HIWORD(lparam);
  Instance* inst = instance(c->instance);
  bool any = false;
  for (auto it = c->loops.begin(); it != c->loops.end();) {
    // An item or format of 0 matches everything. With loops for A as text, A as bitmap and B as
    // text, item A with format 0 ends the first two, and 0 with 0 ends all three.
    if ((!item || it->item == item) && (!format || it->format == format)) {
      if (!skip(inst, 0)) {
        call_back(inst, XTYP_ADVSTOP, it->format, hconv(c), hsz_of(c->topic), hsz_of(it->item), nullptr, 0, 0);
      }
      // Released after the callback, which is still given the item's name.
      release(it->item);
      it = c->loops.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  post_ack(c->hwnd, from, any ? DDE_FACK : 0, item);
}

}  // namespace

// The window has no size and is never shown. It is a top-level window without a parent because the
// broadcast of WM_DDE_INITIATE reaches only top-level windows.
HWND make_window(bool listener, DWORD inst) {
  register_classes();
  HWND h = CreateWindow(listener ? kListenerClass : kConversationClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                        nullptr, nullptr);
  if (h) SetProp(h, kInstanceProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(inst)));
  return h;
}

void end_conversation(Conversation* c, bool tell_partner, bool notify) {
  if (c->terminated) return;
  // Set before anything else, because the callback and DestroyWindow below can lead back into this
  // function. It also stops the WM_DESTROY handler from posting a second WM_DDE_TERMINATE.
  c->terminated = true;
  HWND self = c->hwnd;
  if (tell_partner && c->partner && IsWindow(c->partner)) {
    PostMessage(c->partner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(self), 0);
  }
  auto pending = c->pending;
  for (auto& t : pending) {
    if (!t->async) {
      t->done = true;  // the waiting call sees the conversation gone
      t->ok = false;
    }
  }
  Instance* inst = instance(c->instance);
  if (notify && !skip(inst, CBF_SKIP_DISCONNECTS)) {
    call_back(inst, XTYP_DISCONNECT, 0, reinterpret_cast<HCONV>(self), nullptr, nullptr, nullptr, 0, 0);
  }
  for (auto& l : c->loops) release(l.item);
  c->loops.clear();
  // WM_DESTROY is handled inside this call and drops the conversation's record, so callers must
  // not touch their Conversation pointer afterwards.
  DestroyWindow(self);
}

// Window procedure of both ends. The checks narrow step by step: destruction, messages outside
// DDE, a missing record, the connecting phase, termination, and a sender that is not the partner.
// What remains goes to the client or server handlers according to c->client.
LRESULT conversation_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Conversation* c = conversation_of_window(hwnd);
  HWND from = reinterpret_cast<HWND>(wparam);
  if (msg == WM_DESTROY) {
    // Not yet terminated means the window is going away without end_conversation, so the partner
    // is told here.
    if (c && !c->terminated && c->partner && IsWindow(c->partner)) {
      PostMessage(c->partner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    if (c) {
      for (auto& t : c->pending) {
        t->done = true;
        t->ok = false;
      }
      drop_conversation(hwnd);
    }
    RemoveProp(hwnd, kInstanceProp);
    return 0;
  }
  if (msg < WM_DDE_FIRST || msg > WM_DDE_LAST) return DefWindowProc(hwnd, msg, wparam, lparam);
  if (!c) {
    // A message for a conversation that is gone: free what it carries.
    if (msg == WM_DDE_ACK || msg == WM_DDE_DATA || msg == WM_DDE_POKE || msg == WM_DDE_ADVISE) FreeDDElParam(msg, lparam);
    return 0;
  }
  if (msg == WM_DDE_ACK && c->connecting) {
    // An answer to our initiate (sent, atoms packed in the lParam): the first server is taken,
    // any other is told to go.
    if (!c->partner) {
      c->partner = from;
    } else if (from != c->partner) {
      PostMessage(from, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    return 0;
  }
  if (msg == WM_DDE_TERMINATE) {
    // A terminate from any window but the partner is ignored. Ours is answered with another
    // terminate if the partner's window still exists, and the callback hears XTYP_DISCONNECT.
    if (from == c->partner || !c->partner) end_conversation(c, true, true);
    return 0;
  }
  if (from != c->partner || c->terminated) {
    if (msg == WM_DDE_ACK || msg == WM_DDE_DATA || msg == WM_DDE_POKE || msg == WM_DDE_ADVISE) FreeDDElParam(msg, lparam);
    return 0;
  }
  if (c->client) {
    if (msg == WM_DDE_ACK) client_ack(c, from, lparam);
    else if (msg == WM_DDE_DATA) client_data(c, from, lparam);
    return 0;
  }
  switch (msg) {
    case WM_DDE_REQUEST: server_request(c, from, lparam); break;
    case WM_DDE_POKE: server_poke(c, from, lparam); break;
    case WM_DDE_EXECUTE: server_execute(c, from, lparam); break;
    case WM_DDE_ADVISE: server_advise(c, from, lparam); break;
    case WM_DDE_UNADVISE: server_unadvise(c, from, lparam); break;
    case WM_DDE_ACK: FreeDDElParam(msg, lparam); break;  // the client's answer to an update
    default: break;
  }
  return 0;
}

namespace {

// Sets up the server's end before answering, because SendMessage runs the client's procedure at
// once and the client takes this window as its partner on the spot.
void connect_server(Instance* inst, HWND client, ATOM service, ATOM topic) {
  bool self = false;
  if (Conversation* cc = conversation_of_window(client)) self = cc->instance == inst->id;
  HWND server = make_window(false, inst->id);
  if (!server) return;
  Conversation* c = add_conversation(server, client, inst->id, false, service, topic);
  SendMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(server), MAKELPARAM(service, topic));
  // Looked up again because the send ran other code, which may have ended the conversation.
  c = conversation_of_window(server);
  if (c && !c->terminated && !skip(inst, CBF_SKIP_CONNECT_CONFIRMS)) {
    call_back(inst, XTYP_CONNECT_CONFIRM, 0, hconv(c), hsz_of(topic), hsz_of(service), nullptr, 0, self ? 1 : 0);
  }
}

void answer_initiate(Instance* inst, HWND client, ATOM service, ATOM topic) {
  // Refusal is silence: a client that gets no ack from anyone finds no partner after its
  // broadcast.
  if (!inst || (inst->commands & APPCMD_CLIENTONLY) || skip(inst, CBF_FAIL_CONNECTIONS)) return;
  Conversation* cc = conversation_of_window(client);
  bool self = cc && cc->instance == inst->id;
  if (self && (inst->commands & CBF_FAIL_SELFCONNECTIONS)) return;
  std::vector<ATOM> services;
  if (service) {
    // The registered names limit connections only while filter_inits is on. Otherwise the callback
    // is asked about a name it never registered and may accept it.
    if (inst->filter_inits && std::find(inst->services.begin(), inst->services.end(), service) == inst->services.end()) {
      return;
    }
    services.push_back(service);
  } else {
    // A client that names no service gets one XTYP_CONNECT for each registered name, so a single
    // broadcast can open several conversations; the client keeps the first and terminates the
    // others.
    services = inst->services;
  }
  if (topic) {
    for (ATOM s : services) {
      HDDEDATA ok = call_back(inst, XTYP_CONNECT, 0, nullptr, hsz_of(topic), hsz_of(s), nullptr, 0, self ? 1 : 0);
      if (ok) connect_server(inst, client, s, topic);
    }
    return;
  }
  // No topic (or no service either): the server lists the pairs it supports.
  HDDEDATA pairs = call_back(inst, XTYP_WILDCONNECT, 0, nullptr, nullptr, hsz_of(service), nullptr, 0, self ? 1 : 0);
  std::vector<BYTE> bytes;
  if (!pairs || !data_bytes(pairs, &bytes, nullptr)) return;
  release_after_send(pairs);
  // Walks whole records only. If a pair took 8 bytes, 20 bytes of data would give pairs at 0 and
  // 8, and the last 4 bytes would be left unread.
  for (size_t off = 0; off + sizeof(HSZPAIR) <= bytes.size(); off += sizeof(HSZPAIR)) {
    HSZPAIR p;
    std::memcpy(&p, bytes.data() + off, sizeof p);
    // A pair of two nulls ends the list before the data does.
    if (!p.hszSvc && !p.hszTopic) break;
    connect_server(inst, client, atom_of(p.hszSvc), atom_of(p.hszTopic));
  }
}

}  // namespace

LRESULT listener_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Instance* inst = instance_of_listener(hwnd);
  if (msg == WM_DDE_INITIATE) {
    // The atoms arrive plain in the two halves of lparam, as DdeConnect sent them.
    answer_initiate(inst, reinterpret_cast<HWND>(wparam), LOWORD(lparam), HIWORD(lparam));
    return 0;
  }
  if (msg == kMsgRegister) {
    ATOM service = static_cast<ATOM>(wparam);
    bool reg = lparam != 0;
    if (inst && !skip(inst, reg ? CBF_SKIP_REGISTRATIONS : CBF_SKIP_UNREGISTRATIONS)) {
      call_back(inst, reg ? XTYP_REGISTER : XTYP_UNREGISTER, 0, nullptr, hsz_of(service), hsz_of(service), nullptr, 0, 0);
    }
    // announce took one reference for each message, so it is released here whether or not the
    // callback was made.
    release(service);
    return 0;
  }
  if (msg == WM_DESTROY) RemoveProp(hwnd, kInstanceProp);
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

namespace {

// Tells every other instance that a service came or went.
void announce(DWORD from, ATOM service, bool reg) {
  for (DWORD id : all_instances()) {
    if (id == from) continue;
    Instance* other = instance(id);
    if (!other || !other->listener) continue;
    // Each message carries its own reference, because it is posted and the sender may drop its own
    // before the listener reads the atom. A failed post has no reader, so the reference is
    // returned at once.
    ATOM ref = add_ref(service);
    if (!PostMessage(other->listener, kMsgRegister, ref, reg ? 1 : 0)) release(ref);
  }
}

}  // namespace

void uninitialize(DWORD id) {
  Instance* inst = instance(id);
  if (!inst) return;
  // Conversations end while the instance record still exists, since end_conversation looks it up.
  // They end without a callback, as the program itself is leaving.
  for (HWND h : conversations_of(id)) {
    if (Conversation* c = conversation_of_window(h)) end_conversation(c, true, false);
  }
  for (ATOM s : inst->services) {
    // Announced before the release, while our reference still keeps the atom alive.
    announce(id, s, false);
    release(s);
  }
  inst->services.clear();
  HWND listener = inst->listener;
  // Cleared before the window is destroyed; announce passes over an instance without a listener.
  inst->listener = nullptr;
  if (listener && IsWindow(listener)) DestroyWindow(listener);
  destroy_instance_record(id);
}

}  // namespace platform::ddeml

using namespace platform;
using namespace platform::ddeml;

QV_CAPI UINT DdeInitialize(DWORD* inst, PFNCALLBACK callback, DWORD commands, DWORD) {
  if (!inst) return DMLERR_INVALIDPARAMETER;
  // A nonzero id changes an existing instance. Its callback stays as it was, and so does
  // APPCMD_CLIENTONLY: an instance started with that bit keeps it, and one started without it
  // cannot gain it here. The other command bits are replaced.
  if (*inst) {
    Instance* i = instance(*inst);
    if (!i) return DMLERR_INVALIDPARAMETER;
    i->commands = (i->commands & APPCMD_CLIENTONLY) | (commands & ~APPCMD_CLIENTONLY);
    i->filter_inits = (commands & APPCMD_FILTERINITS) != 0;
    return DMLERR_NO_ERROR;
  }
  if (!callback) return DMLERR_INVALIDPARAMETER;
  DWORD id = create_instance(callback, commands);
  if (!id) return DMLERR_SYS_ERROR;
  *inst = id;
  return DMLERR_NO_ERROR;
}

QV_CAPI BOOL DdeUninitialize(DWORD inst) {
  if (!instance(inst)) return FALSE;
  uninitialize(inst);
  return TRUE;
}

QV_CAPI HCONV DdeConnect(DWORD inst, HSZ service, HSZ topic, CONVCONTEXT*) {
  Instance* i = instance(inst);
  if (!i) return nullptr;
  HWND client = make_window(false, inst);
  if (!client) {
    set_error(inst, DMLERR_SYS_ERROR);
    return nullptr;
  }
  Conversation* c = add_conversation(client, nullptr, inst, true, atom_of(service), atom_of(topic));
  // Must be set before the broadcast: servers answer from inside SendMessage with plain atoms in
  // the lParam, and client_ack would try to unpack them.
  c->connecting = true;
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(client),
              MAKELPARAM(atom_of(service), atom_of(topic)));
  // Other tasks and callbacks ran during the broadcast, so the record may be gone.
  c = conversation_of_window(client);
  if (!c) {
    set_error(inst, DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  c->connecting = false;
  // Connecting acks come in while the broadcast is being sent, so a partner still missing now
  // means that no server accepted.
  if (!c->partner || !IsWindow(c->partner)) {
    c->terminated = true;
    DestroyWindow(client);
    set_error(inst, DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  return reinterpret_cast<HCONV>(client);
}

QV_CAPI BOOL DdeDisconnect(HCONV conv) {
  Conversation* c = conversation(conv);
  if (!c || c->terminated) return FALSE;
  // The caller asked for the end, so its own callback is not told; the partner learns of it from
  // WM_DDE_TERMINATE.
  end_conversation(c, true, false);
  return TRUE;
}

QV_CAPI HDDEDATA DdeNameService(DWORD inst, HSZ service, HSZ, UINT command) {
  Instance* i = instance(inst);
  if (!i) return nullptr;
  if (command & DNS_FILTERON) i->filter_inits = true;
  if (command & DNS_FILTEROFF) i->filter_inits = false;
  ATOM a = atom_of(service);
  if (command & DNS_REGISTER) {
    if (!a) {
      set_error(inst, DMLERR_INVALIDPARAMETER);
      return nullptr;
    }
    // A name registered twice is stored and announced once, so a single DNS_UNREGISTER removes it.
    if (std::find(i->services.begin(), i->services.end(), a) == i->services.end()) {
      i->services.push_back(add_ref(a));
      announce(inst, a, true);
    }
  }
  if (command & DNS_UNREGISTER) {
    for (auto it = i->services.begin(); it != i->services.end();) {
      // Without a name, every service of the instance is unregistered. The announcement comes
      // first because the reference and the entry are still needed for it.
      if (!a || *it == a) {
        announce(inst, *it, false);
        release(*it);
        it = i->services.erase(it);
      } else {
        ++it;
      }
    }
  }
  return reinterpret_cast<HDDEDATA>(1);
}

QV_CAPI BOOL DdeEnableCallback(DWORD inst, HCONV, UINT command) {
  Instance* i = instance(inst);
  if (!i) return FALSE;
  if (command == EC_QUERYWAITING) return FALSE;  // nothing is ever queued behind a disabled callback
  // The switch covers the whole instance, whatever conversation is passed. While it is off,
  // requests, pokes and executes are answered with DDE_FBUSY.
  i->callbacks_enabled = command != EC_DISABLE;
  return TRUE;
}

QV_CAPI BOOL DdeSetUserHandle(HCONV conv, DWORD, DWORD user) {
  Conversation* c = conversation(conv);
  if (!c) return FALSE;
  c->user = user;
  return TRUE;
}

// Builds the message for the type, lists a Transaction in pending and posts to the partner. An
// asynchronous call returns 1 at once and reports later through XTYP_XACT_COMPLETE. A synchronous
// one dispatches messages until the answer or the end of the conversation marks the transaction
// done, or the time runs out.
QV_CAPI HDDEDATA DdeClientTransaction(BYTE* data, DWORD size, HCONV conv, HSZ item, UINT format, UINT type,
                                      DWORD timeout, DWORD* result) {
  if (result) *result = 0;
  Conversation* c = conversation(conv);
  if (!c || !c->client || c->terminated || !c->partner) return nullptr;
  DWORD inst_id = c->instance;
  Instance* inst = instance(inst_id);
  if (!inst) return nullptr;
  bool async = timeout == TIMEOUT_ASYNC;
  // Only a second waiting call is refused; asynchronous ones may still be started from a callback
  // during the wait.
  if (!async && inst->in_sync) {
    set_error(inst_id, DMLERR_REENTRANCY);
    return nullptr;
  }
  std::vector<BYTE> bytes;
  // An all-ones size means that data is itself a data handle. Its own format is used when the
  // caller gives 0.
  if (size == 0xFFFFFFFFu) {
    UINT handle_format = 0;
    HDDEDATA given = reinterpret_cast<HDDEDATA>(data);
    if (!data_bytes(given, &bytes, &handle_format)) {
      set_error(inst_id, DMLERR_INVALIDPARAMETER);
      return nullptr;
    }
    if (!format) format = handle_format;
    release_after_send(given);
  } else if (data && size) {
    bytes.assign(data, data + size);
  }
  // These two bits are options of an advise; without them the switch and the later comparisons see
  // the bare type.
  UINT base = type & ~(XTYPF_NODATA | XTYPF_ACKREQ);
  ATOM a = atom_of(item);
  HGLOBAL sent = nullptr;
  UINT msg = 0;
  LPARAM lparam = 0;
  switch (base) {
    case XTYP_REQUEST:
      // Leaving with msg still 0 makes the check after the switch report DMLERR_INVALIDPARAMETER.
      if (!a) break;
      msg = WM_DDE_REQUEST;
      lparam = MAKELPARAM(format, a);
      break;
    case XTYP_POKE:
      if (!a) break;
      sent = make_value_block(DDE_FRELEASE, format, bytes);
      msg = WM_DDE_POKE;
      lparam = PackDDElParam(WM_DDE_POKE, reinterpret_cast<UINT_PTR>(sent), a);
      break;
    case XTYP_EXECUTE: {
      // Commands must end in a null: "[Open]" given as 6 bytes goes out as 7, while a string
      // passed with its null is left alone.
      if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
      sent = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(bytes.size()));
      if (sent) {
        std::memcpy(GlobalLock(sent), bytes.data(), bytes.size());
        GlobalUnlock(sent);
      }
      msg = WM_DDE_EXECUTE;
      lparam = reinterpret_cast<LPARAM>(sent);
      break;
    }
    case XTYP_ADVSTART: {
      if (!a) break;
      WORD flags = static_cast<WORD>(((type & XTYPF_NODATA) ? DDE_FDEFERUPD : 0) | ((type & XTYPF_ACKREQ) ? DDE_FACKREQ : 0));
      sent = make_value_block(flags, format, {});
      msg = WM_DDE_ADVISE;
      lparam = PackDDElParam(WM_DDE_ADVISE, reinterpret_cast<UINT_PTR>(sent), a);
      // Recorded before the message goes out, so an update finds its loop as soon as the server
      // starts sending.
      c->client_loops.push_back(AdviseLoop{a, format, (type & XTYPF_NODATA) != 0, (type & XTYPF_ACKREQ) != 0});
      break;
    }
    case XTYP_ADVSTOP:
      if (!a) break;
      msg = WM_DDE_UNADVISE;
      lparam = MAKELPARAM(format, a);
      c->client_loops.erase(std::remove_if(c->client_loops.begin(), c->client_loops.end(),
                                           [&](const AdviseLoop& l) { return l.item == a; }),
                            c->client_loops.end());
      break;
    default:
      break;
  }
  if (!msg || ((base == XTYP_POKE || base == XTYP_EXECUTE || base == XTYP_ADVSTART) && !sent)) {
    if (sent) GlobalFree(sent);
    set_error(inst_id, msg ? DMLERR_MEMORY_ERROR : DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<Transaction>();
  t->id = g_next_transaction++;
  t->type = base;
  t->format = format;
  t->item = add_ref(a);
  t->sent = sent;
  t->async = async;
  // Listed before the post, since the answer is matched against this list.
  c->pending.push_back(t);
  HWND self = c->hwnd;
  if (!PostMessage(c->partner, msg, reinterpret_cast<WPARAM>(self), lparam)) {
    // Only a poke and an advise have a packed lParam. The block itself is freed separately below,
    // and no answer can come for a message that was never posted.
    if (base == XTYP_POKE || base == XTYP_ADVSTART) FreeDDElParam(msg, lparam);
    c->pending.pop_back();
    if (sent) GlobalFree(sent);
    release(t->item);
    set_error(inst_id, DMLERR_POSTMSG_FAILED);
    return nullptr;
  }
  if (async) {
    if (result) *result = t->id;
    return reinterpret_cast<HDDEDATA>(1);
  }
  // Wait for the answer, dispatching this task's messages meanwhile (a modal loop), until the
  // time-out.
  inst->in_sync = true;
  // At 10,000 ms with a time-out of 5,000, the wait ends at 15,000.
  uint64_t deadline = now_ms() + timeout;
  bool quit = false;
  int quit_code = 0;
  while (!t->done) {
    MSG m;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
      // WM_QUIT belongs to the program's main loop, so the wait is given up and the message is
      // posted again below.
      if (m.message == WM_QUIT) {
        quit = true;
        quit_code = static_cast<int>(m.wParam);
        break;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
      continue;
    }
    // The clock is read only when the queue is empty, so an answer already queued is taken even
    // after the deadline.
    if (now_ms() >= deadline) break;
    task_wait(deadline);
  }
  if (quit) PostQuitMessage(quit_code);
  // Callbacks during the wait may have ended the conversation or the instance, so both are looked
  // up again from here on; t lives on through its shared pointer.
  if ((inst = instance(inst_id)) != nullptr) inst->in_sync = false;
  if (!t->done) {
    if (Conversation* still = conversation_of_window(self)) {
      // Taken off the list so that a late answer matches nothing.
      auto it = std::find(still->pending.begin(), still->pending.end(), t);
      if (it != still->pending.end()) still->pending.erase(it);
    }
    // The server may still answer; a block it frees later is refused by the handle check.
    if (t->sent) GlobalFree(t->sent);
    release(t->item);
    set_error(inst_id, quit ? DMLERR_SYS_ERROR : timeout_error(base));
    return nullptr;
  }
  if (!t->ok) {
    // A vanished conversation is tested first, because the status then holds no answer from the
    // server.
    set_error(inst_id, !conversation_of_window(self) ? DMLERR_SERVER_DIED
                       : (t->status & DDE_FBUSY)      ? DMLERR_BUSY
                                                      : DMLERR_NOTPROCESSED);
    return nullptr;
  }
  if (result) *result = t->status;
  // complete does not free the data of a waiting request, so the handle passes to the caller.
  if (base == XTYP_REQUEST) return t->result;
  return reinterpret_cast<HDDEDATA>(1);
}

QV_CAPI BOOL DdeAbandonTransaction(DWORD inst, HCONV conv, DWORD transaction) {
  if (!instance(inst)) return FALSE;
  std::vector<HWND> convs = conv ? std::vector<HWND>{reinterpret_cast<HWND>(conv)} : conversations_of(inst);
  bool any = false;
  for (HWND h : convs) {
    Conversation* c = conversation_of_window(h);
    if (!c || c->instance != inst) continue;
    for (auto it = c->pending.begin(); it != c->pending.end();) {
      // Synchronous transactions are passed over, as the call waiting on them will clean up. A
      // transaction of 0 matches every asynchronous one, and a null conv has covered all the
      // instance's conversations.
      if ((*it)->async && (!transaction || (*it)->id == transaction)) {
        release((*it)->item);
        (*it)->item = 0;
        // The block stays with the server, which may still be reading it.
        (*it)->sent = nullptr;
        it = c->pending.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
  }
  return any ? TRUE : FALSE;
}

QV_CAPI BOOL DdePostAdvise(DWORD inst, HSZ topic, HSZ item) {
  Instance* i = instance(inst);
  if (!i) return FALSE;
  for (HWND h : conversations_of(inst)) {
    Conversation* c = conversation_of_window(h);
    // Only server ends serve advise loops from c->loops.
    if (!c || c->client || c->terminated) continue;
    if (topic && c->topic != atom_of(topic)) continue;
    // Walks a copy, because the XTYP_ADVREQ callback can add or end loops while this runs.
    std::vector<AdviseLoop> loops = c->loops;
    for (const AdviseLoop& l : loops) {
      if (item && l.item != atom_of(item)) continue;
      HGLOBAL block = nullptr;
      WORD flags = static_cast<WORD>(DDE_FRELEASE | (l.ack_req ? DDE_FACKREQ : 0));
      // A deferred loop gets a message with a null block: the client's callback then learns that
      // the item changed and can request the value itself.
      if (!l.defer) {
        HDDEDATA r = call_back(i, XTYP_ADVREQ, l.format, reinterpret_cast<HCONV>(h), hsz_of(c->topic), hsz_of(l.item),
                               nullptr, 0, 0);
        std::vector<BYTE> bytes;
        // No data this time only means no update; the loop stays in place.
        if (!r || !data_bytes(r, &bytes, nullptr)) continue;
        release_after_send(r);
        block = make_value_block(flags, l.format, bytes);
        if (!block) continue;
      }
      LPARAM lp = PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(block), l.item);
      if (!PostMessage(c->partner, WM_DDE_DATA, reinterpret_cast<WPARAM>(h), lp)) {
        FreeDDElParam(WM_DDE_DATA, lp);
        if (block) GlobalFree(block);
      }
      if (!(c = conversation_of_window(h))) break;
    }
  }
  return TRUE;
}

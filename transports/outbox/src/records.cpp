// The record operations: creation from a queue request, reading a record's message with its
// recipient states, saving states and the gateway, resets, owner notification through
// "OBNotify", the notify queue, orphaned message files and the owner lookups.
#include "outbox_internal.h"

#include <qvhelpers.h>
#include <qvsmtp.h>

#include <platform/clock.h>
#include <platform/module.h>
#include <platform/programs.h>
#include <platform/sched.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace outboxwrap {

namespace {

std::string upper(std::string s) {
  // The cast keeps characters above 127 from reaching toupper as negative values, for which it is
  // undefined.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// An unreadable file and an empty one can both give empty text; callers that must tell them apart
// pass found.
std::string param_text_of(DWORD id, bool* found = nullptr) {
  std::string text;
  std::string param = parameter_path(record_message_path(id));
  bool ok = !param.empty() && read_file(param, text);
  if (found) *found = ok;
  return text;
}

// The owner program's name: the module of the window's instance, else the window's task.
std::string owner_program_name(HWND owner) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(owner, GWL_HINSTANCE));
  std::string name;
  if (instance && platform::is_module(instance)) name = platform::module_name(instance);
  if (name.empty()) {
    if (platform::Task* task = platform::task_from_handle(GetWindowTask(owner))) {
      if (const char* t = platform::task_name(task)) name = t;
    }
  }
  // The shortened name is what goes into the parameter file, and notify_owner later compares the
  // command's program name with it.
  if (name.size() > 63) name.resize(63);
  return name;
}

// The program name of a command line (its first word, quoted or not), without directory and
// extension, in upper case.
std::string command_stem(const std::string& command) {
  size_t i = command.find_first_not_of(" \t");
  if (i == std::string::npos) return std::string();
  std::string program;
  // A quoted name may contain blanks: "C:\My Apps\Mail.exe" /q gives MAIL. Without a closing quote
  // the rest of the line is taken.
  if (command[i] == '"') {
    size_t end = command.find('"', i + 1);
    program = command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  } else {
    program = command.substr(i, command.find_first_of(" \t", i) - i);
  }
  size_t slash = program.find_last_of("\\/:");
  if (slash != std::string::npos) program = program.substr(slash + 1);
  size_t dot = program.rfind('.');
  // A dot in first place is part of the name and not the start of an extension.
  if (dot != std::string::npos && dot > 0) program = program.substr(0, dot);
  return upper(program);
}

// Draws the stem of a new record and reserves its message file (created empty and
// exclusively). A stem that is taken moves on to the next number.
std::string draw_record_file() {
  // At most eight digits of the tick count are used as the starting number.
  std::string first = std::to_string(static_cast<unsigned long>(GetTickCount())).substr(0, 8);
  unsigned long stem = std::stoul(first);
  for (int tries = 0; tries < 100000; ++tries, ++stem) {
    std::string base = paths().dir + "\\" + std::to_string(stem);
    // Both the bare name and the .mgo name must be free. The exclusive creation settles a race
    // between two callers: the loser goes on to the next number.
    if (file_exists(base)) continue;
    if (create_exclusive(base + ".mgo", std::string())) return base + ".mgo";
  }
  return std::string();
}

// A record id that neither queue holds (never 0); a taken id moves on to the next number.
DWORD draw_id() {
  // The count may wrap round to 0 while it moves on, and 0 is skipped because the other functions
  // take it as "no record".
  DWORD id = GetTickCount();
  for (int tries = 0; tries < 100000; ++tries, ++id) {
    if (id == 0) continue;
    std::string key = id_text(id);
    if (db_read(kSendQueue, key).empty() && db_read(kNotifyQueue, key).empty()) return id;
  }
  return 0;
}

// A negative length means the address cannot be written; the result is then empty.
std::string address_text(const AddressNode* node) {
  LONG length = QVAddressLength(node);
  if (length < 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(length) + 3);
  QVWriteAddress(buf.data(), node);
  return buf.data();
}

// Anything but a whole number from 0 to 2 counts as never, so "1x" or a missing line causes no
// notice.
int stored_notify_type(const std::vector<std::string>& lines) {
  auto v = find_key(lines, "NOTIFY TYPE=");
  if (!v || v->empty()) return OBX_NOTIFY_NEVER;
  char* end = nullptr;
  long t = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || t < 0 || t > 2) return OBX_NOTIFY_NEVER;
  return static_cast<int>(t);
}

DWORD stored_flags(const std::vector<std::string>& lines) {
  auto v = find_key(lines, "FLAGS=");
  if (!v) return 0;
  return static_cast<DWORD>(std::strtoul(v->c_str(), nullptr, 10));
}

// Tells the owner of a record about a send result. True when the owner was sent the notice,
// or when the record has expired (7 days after its date) and nobody is left to tell.
bool notify_owner(DWORD id, int result) {
  UINT message = RegisterWindowMessage(OBNOTIFY_MESSAGE);
  if (!message || !id) return false;
  bool found = false;
  std::vector<std::string> lines = split_lines(param_text_of(id, &found));
  std::string wnd_class = find_key(lines, "NOTIFY WND CLASS=").value_or("");
  std::string command = find_key(lines, "COMMAND LINE=").value_or("");
  std::string owner_app = find_key(lines, "OWNER APPLICATION=").value_or("");
  HWND window = wnd_class.empty() ? nullptr : FindWindow(wnd_class.c_str(), nullptr);
  if (!window && !command.empty() && !wnd_class.empty()) {
    // Only the record's own owner, and only as a program of the suite: a command line read
    // from a file never starts anything else.
    std::string stem;
    if (!owner_app.empty() && command_stem(command) == upper(owner_app) &&
        platform::starts_as_task(command.c_str(), &stem) && stem == upper(owner_app)) {
      WinExec(command.c_str(), SW_SHOWNORMAL);
      window = FindWindow(wnd_class.c_str(), nullptr);
    }
  }
  if (window) {
    if (stored_flags(lines) & OBQ_FLAG_MESSAGEFORM) {
      // The owner asked for the message itself, so it is read with its merged states. SendMessage
      // returns only after the window has handled it, so the record can be freed right after, and
      // the receiver must not keep the pointer. Result 2 is passed as 1 in this form.
      WORD error = 0;
      MessageRecord* msg = read_message(id, false, &error);
      if (!msg) return false;  // the owner has not heard of it: the record stays
      SendMessage(window, message, static_cast<WPARAM>(result == 2 ? 1 : result), reinterpret_cast<LPARAM>(msg));
      mail_free_message(msg);
      return true;
    }
    // In this form the owner gets the record id, and the result goes through unchanged.
    SendMessage(window, message, static_cast<WPARAM>(result), static_cast<LPARAM>(id));
    return true;
  }
  // Without a parameter file there is no date to judge by, so the record does not count as
  // expired. The same holds for a missing or unreadable date.
  if (!found) return false;
  auto date = find_key(lines, "DATE=");
  if (!date || date->empty()) return false;
  LONG when = SMTPDateTextToTime(date->c_str());
  if (when == -1) return false;
  // The sum is made in 64 bits so that a late date cannot overflow a LONG.
  return static_cast<int64_t>(when) + 604800 < platform::desktop_time();
}

// The header lines of a message file: the bytes before the first empty line.
size_t header_length(const std::string& bytes) {
  // For "A: b\r\n\r\nText" the first line has 4 characters of content and pos moves to 6; the next
  // line is empty, so the result is 6. The line break of the last header is included, the empty
  // line is not.
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    size_t end = nl == std::string::npos ? bytes.size() : nl;
    size_t content = end - pos - ((end > pos && bytes[end - 1] == '\r') ? 1 : 0);
    if (content == 0) return pos;
    if (nl == std::string::npos) return bytes.size();
    pos = nl + 1;
  }
  return bytes.size();
}

// Returns the address of the list head, so that a caller can put in nodes or clear the list as
// well as walk it.
AddressNode** list_of(EnvelopeRecord* env, RecipientKind kind) {
  switch (kind) {
    case RecipientKind::kTo: return &env->to;
    case RecipientKind::kCc: return &env->cc;
    default: return &env->bcc;
  }
}

}  // namespace

// Reserves a file name and an id, builds the parameter text in memory, and then writes message,
// parameter file and queue entry. Each failure after the reservation removes or moves back what
// was made so far, so the caller can try again with its own message file in place.
WORD create_record(const OutboxQueueRequest& rq, DWORD* out_id) {
  const bool file_form = rq.lpszMessageFile != nullptr;
  EnvelopeRecord* env = nullptr;
  // With a message file, lpMessage points to an envelope; without one it points to a whole
  // message. A caller that mixes the two forms gets its memory read as the wrong type.
  if (file_form) env = static_cast<EnvelopeRecord*>(rq.lpMessage);
  else if (rq.lpMessage) env = static_cast<MessageRecord*>(rq.lpMessage)->envelope;
  if (!env) return OBQ_BADARG;
  if (!env->to && !env->cc && !env->bcc) return OBQ_NORECIPIENT;

  std::string owner_app, wnd_class;
  if (rq.hwndOwner && IsWindow(rq.hwndOwner)) {
    owner_app = owner_program_name(rq.hwndOwner);
    char cls[64] = "";
    GetClassName(rq.hwndOwner, cls, sizeof cls);
    wnd_class = cls;
  }
  // With no valid owner window there is no class to find later, so the flags are not looked at and
  // no notice is planned.
  int type = wnd_class.empty() ? OBX_NOTIFY_NEVER : notify_type_from_flags(rq.dwFlags);

  std::string mgo = draw_record_file();
  if (mgo.empty() || mgo.find('.') == std::string::npos) return OBQ_NOFILENAME;
  std::string param = parameter_path(mgo);
  DWORD id = draw_id();
  std::string key = id ? id_text(id) : std::string();
  if (key.empty()) {
    delete_file(mgo);
    return OBQ_NOID;
  }

  std::string text = "[PARAMETER]\r\n";
  text += "OWNER APPLICATION=" + one_line(owner_app.c_str()) + "\r\n";
  text += "USER NAME=" + one_line(rq.lpszUserName) + "\r\n";
  text += "GATEWAY=" + one_line(rq.lpszGateway) + "\r\n";
  text += "NOTIFY WND CLASS=" + one_line(wnd_class.c_str()) + "\r\n";
  // The command line serves only to start the owner for a notice, so it is left empty when none
  // will be sent.
  text += "COMMAND LINE=" + (type == OBX_NOTIFY_NEVER ? std::string() : one_line(rq.lpszCommandLine)) + "\r\n";
  text += "NOTIFY TYPE=" + std::to_string(type) + "\r\n";
  text += "FLAGS=" + std::to_string(static_cast<unsigned long>(rq.dwFlags)) + "\r\n";
  const char* date = SMTPTimeToDateText(static_cast<LONG>(platform::desktop_time()));
  text += "DATE=" + one_line(date) + "\r\n";
  // Without a sender the line is left out, and envelope_from_text then falls back to "<>".
  if (env->from) text += "FROME=" + one_line(address_text(env->from).c_str()) + "\r\n";
  text += "SUBJECT=" + one_line(env->subject) + "\r\n";
  text += "\r\n[RECIPIENT]\r\n";
  // The given state marks every recipient as pending; the filter argument has no effect here. The
  // same list is written again below as the original one, which rewrite_recipients copies without
  // change.
  bool written = append_recipient_section(text, env, "Not sent", 0);
  text += "\r\n[ORIGINAL RECIPIENT LIST]\r\n";
  written = written && append_recipient_section(text, env, "Not sent", 0);
  // The message has not been touched yet, so only the empty reserved file has to go.
  if (!written) {
    delete_file(mgo);
    return OBQ_PARAMWRITE;
  }

  // The message file first, then the parameter file, then the queue entry: until the entry is
  // written nothing names the record, so a crash leaves at most orphaned files.
  bool moved = false;
  bool message_ok = false;
  if (file_form) {
    fault_point("create.message.rename");
    if (file_exists(rq.lpszMessageFile)) {
      // The rename puts the caller's file over the empty reserved one. If it fails, the content is
      // copied instead and the caller's file stays where it is.
      if (rename_file(rq.lpszMessageFile, mgo)) {
        moved = true;
        message_ok = true;
      } else {
        std::string bytes;
        message_ok = read_file(rq.lpszMessageFile, bytes) && replace_file(mgo, bytes, "create.message");
      }
    }
  } else {
    fault_point("create.message.write");
    message_ok = QVWriteMessage(static_cast<MessageRecord*>(rq.lpMessage), mgo.c_str()) != FALSE;
  }
  // A moved file goes back to the caller's name, since it is the caller's only copy; a written or
  // copied one is simply deleted.
  auto undo_message = [&] {
    if (moved) rename_file(mgo, rq.lpszMessageFile);
    else delete_file(mgo);
  };
  if (!message_ok || !file_exists(mgo)) {
    undo_message();
    return OBQ_NOMESSAGEFILE;
  }
  if (!replace_file(param, text, "create.param")) {
    delete_file(param);
    undo_message();
    return OBQ_NOPARAMFILE;
  }
  fault_point("create.queue");
  // From this write on the record exists for the queue, so it must stay the last step that can
  // fail.
  if (!db_write(kSendQueue, key, mgo.c_str())) {
    delete_file(param);
    undo_message();
    return OBQ_NOQUEUEENTRY;
  }
  if (out_id) *out_id = id;
  return OBQ_OK;
}

bool read_message_file(MessageRecord* msg, const std::string& path, bool header_only) {
  if (!msg || path.empty()) return false;
  std::string bytes;
  if (!read_file(path, bytes)) return false;
  // Parsing only the header still needs a header: a file that begins with an empty line has length
  // 0 and is refused.
  size_t size = header_only ? header_length(bytes) : bytes.size();
  // The upper limit keeps size + 1 within a LONG for the allocation.
  if (size == 0 || size > 0x7FFFFFF0u) return false;
  char* raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size + 1)));
  if (!raw) return false;
  std::memcpy(raw, bytes.data(), size);
  raw[size] = '\0';
  // The old text is released only once the new buffer is filled, so a failed read or allocation
  // leaves the message as it was.
  if (msg->raw) QV_FREE(msg->raw);
  msg->raw = raw;
  return QVParseMessage(msg, header_only ? QV_PARSE_HEADER_ONLY : QV_PARSE_FULL) != FALSE;
}

// The caller owns the returned message and frees it with mail_free_message. On null, error tells
// why.
MessageRecord* read_message(DWORD id, bool header_only, WORD* error) {
  if (error) *error = OBX_MSG_OK;
  if (!id) {
    if (error) *error = OBX_MSG_BADID;
    return nullptr;
  }
  MessageRecord* msg = mail_newmessage();
  if (!msg) {
    if (error) *error = OBX_MSG_NOMEMORY;
    return nullptr;
  }
  std::string path = record_message_path(id);
  if (path.empty() || !read_message_file(msg, path, header_only)) {
    if (error) *error = OBX_MSG_READFAILED;
    mail_free_message(msg);
    return nullptr;
  }
  bool found = false;
  std::vector<std::string> lines = split_lines(param_text_of(id, &found));
  // A missing parameter file is no error: the message is returned without stored states.
  if (found) merge_states(msg->envelope, lines);
  return msg;
}

// The new text is built completely before the file is replaced, so a failed rewrite leaves the old
// parameter file as it is.
WORD save_recipients(DWORD id, const EnvelopeRecord* env) {
  if (!id || !env) return OBX_SAVE_BADARG;
  std::string param = parameter_path(record_message_path(id));
  std::string old_text;
  if (param.empty() || !read_file(param, old_text)) return OBX_SAVE_NORECORD;
  std::string new_text;
  if (!rewrite_recipients(old_text, env, new_text)) return OBX_SAVE_REWRITEFAILED;
  return replace_file(param, new_text, "saverecipients") ? OBX_SAVE_OK : OBX_SAVE_REWRITEFAILED;
}

// An empty gateway is accepted and clears the value; only null is refused. A file without a
// GATEWAY= line still gives OBX_SAVE_OK.
WORD save_gateway(DWORD id, const char* gateway) {
  if (!id || !gateway) return OBX_SAVE_BADARG;
  std::string param = parameter_path(record_message_path(id));
  std::string old_text;
  if (param.empty() || !read_file(param, old_text)) return OBX_SAVE_NORECORD;
  return replace_file(param, rewrite_gateway(old_text, gateway), "savegateway") ? OBX_SAVE_OK
                                                                                : OBX_SAVE_REWRITEFAILED;
}

// Rebuilds the target's lists from copies of source nodes, then saves the states of source, not of
// target. The two must be different envelopes, because the target's lists are emptied before the
// source's are read.
bool reset_recipients(DWORD id, EnvelopeRecord* target, EnvelopeRecord* source, bool with_errors) {
  if (!id || !target || !source) return false;
  for (RecipientKind kind : {RecipientKind::kTo, RecipientKind::kCc, RecipientKind::kBcc}) {
    AddressNode** list = list_of(target, kind);
    QVFreeAddress(*list);
    *list = nullptr;
    for (AddressNode* node = *list_of(source, kind); node; node = node->next) {
      if (!node->error) continue;
      bool news = node->route && std::strcmp(node->route, "@news") == 0;
      // Normally only pending recipients are copied. With with_errors, or for a node routed to
      // "@news", any state will do.
      int filter = (with_errors || news) ? 2 : 0;
      if (!filter_chooses(filter, node->error)) continue;
      AddressNode* copy = QVCopyAddress(node);
      if (!copy) break;
      copy->next = *list;
      *list = copy;
    }
  }
  return save_recipients(id, source) == OBX_SAVE_OK;
}

// Ends a record's time in the send queue. If no notice is wanted or the owner has been told, the
// record is removed; otherwise it moves to the notify queue, where flush_notify_queue tries again.
void make_notify(DWORD id, int result) {
  if (!id) return;
  std::vector<std::string> lines = split_lines(param_text_of(id));
  int type = stored_notify_type(lines);
  // Result 0 suits the success type and 1 the failure type; any other result, such as 2, is
  // reported only to owners that want all.
  bool wanted = type == OBX_NOTIFY_ALL || (type == OBX_NOTIFY_OK_ONLY && result == 0) ||
                (type == OBX_NOTIFY_FAIL_ONLY && result == 1);
  if (wanted && !notify_owner(id, result)) {
    std::string path = record_message_path(id);
    if (path.empty()) return;
    std::string key = id_text(id);
    // parse_queue_value takes this form apart again, as in "C:\a.mgo;1".
    std::string value = path + ";" + std::to_string(result);
    // The notify entry first: a record is never in neither queue (the start check finishes
    // a move that stopped between the two writes).
    fault_point("notifymove.notify");
    // If the write fails the send entry stays, so the record is still in one queue.
    if (!db_write(kNotifyQueue, key, value.c_str())) return;
    fault_point("notifymove.send");
    db_remove(kSendQueue, key);
    return;
  }
  remove_record(id, true);
}

// A null argument matches every owner or user. Application names are compared without regard to
// letter case, user names exactly.
WORD flush_notify_queue(const char* owner_app, const char* user_name) {
  auto ids = list_queue(kNotifyQueue);
  if (!ids) return OBQ_NODATABASE;
  for (DWORD id : *ids) {
    bool found = false;
    std::vector<std::string> lines = split_lines(param_text_of(id, &found));
    bool match = (!owner_app && !user_name) || !found;
    if (!match) {
      std::string app = find_key(lines, "OWNER APPLICATION=").value_or("");
      std::string user = find_key(lines, "USER NAME=").value_or("");
      match = (!owner_app || lstrcmpi(owner_app, app.c_str()) == 0) &&
              (!user_name || std::strcmp(user_name, user.c_str()) == 0);
    }
    if (!match) continue;
    int result = parse_queue_value(db_read(kNotifyQueue, id_text(id))).result;
    // A record whose owner could not be told stays in the queue for a later call.
    if (notify_owner(id, result)) remove_record(id, true);
  }
  return OBQ_OK;
}

// Lets the list box list all message files and then takes out those that a queue still names. The
// box is not cleared first, so entries it already had are counted in the result too.
int fill_orphan_list(HWND list_box, char* buffer, int size) {
  if (!IsWindow(list_box)) return 0;
  std::string dir = paths().dir + "\\";
  if (buffer && size > 0) {
    // One more byte is needed for the terminating null; a buffer that is too small ends the call
    // before the list box is filled.
    if (dir.size() + 1 > static_cast<size_t>(size)) return 0;  // never a cut path
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  }
  std::string pattern = dir + "*.mgo";
  LRESULT r = SendMessage(list_box, LB_DIR, 0, reinterpret_cast<LPARAM>(pattern.c_str()));
  if (r == LB_ERR || r == LB_ERRSPACE) return 0;
  for (const char* section : {kSendQueue, kNotifyQueue}) {
    auto ids = list_queue(section);
    if (!ids) continue;
    for (DWORD id : *ids) {
      std::string path = record_message_path(id);
      size_t cut = path.find_last_of('\\');
      // LB_DIR adds bare file names, so the directory has to come off before the search.
      std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
      LRESULT item = SendMessage(list_box, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (item != LB_ERR) SendMessage(list_box, LB_DELETESTRING, static_cast<WPARAM>(item), 0);
    }
  }
  LRESULT count = SendMessage(list_box, LB_GETCOUNT, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

// False means a bad argument or an unreadable parameter file; a missing key gives true and an
// empty string. A long value is cut to fit: with size 5, "MAILER" becomes "MAIL" and its null.
bool record_value(DWORD id, const char* key, char* buffer, int size) {
  if (!id || !buffer || size < 1) return false;
  bool found = false;
  std::vector<std::string> lines = split_lines(param_text_of(id, &found));
  if (!found) return false;
  std::string value = find_key(lines, key).value_or("");
  size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace outboxwrap

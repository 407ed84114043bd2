// The text of a record's parameter file: key lines, recipient lines and the two rewrites
// (recipient states, gateway). Values are kept on one line each (CR and LF become blanks) and
// an address keeps its ';' characters: it ends where its angle form ends, outside quotes.
#include "outbox_internal.h"

#include <qvsmtp.h>

#include <platform/clock.h>
#include <windows.h>

#include <cstring>

namespace outboxwrap {

namespace {

// The prefixes must stay the ones parse_recipient_line looks for; a line written with another
// prefix would be skipped when the list is read back.
const char* kind_text(RecipientKind kind) {
  switch (kind) {
    case RecipientKind::kTo: return "TO:";
    case RecipientKind::kCc: return "CC:";
    default: return "BCC:";
  }
}

// A string shorter than the prefix compares unequal, so short and empty lines need no length
// check. Letter case counts.
bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A state without its trailing "\r\n" pairs.
std::string strip_trailing_crlf(const char* state) {
  std::string s = state ? state : "";
  while (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return s;
}

// Index of the first ';' at or after from that is outside double quotes, or npos.
size_t find_separator(const std::string& s, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character with it, so an escaped quote does not
      // end the quoted part.
      if (c == '\\' && i + 1 < s.size()) ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      return i;
    }
  }
  return std::string::npos;
}

// Index just after the '>' that closes an angle form beginning at 0, or npos.
size_t angle_end(const std::string& s) {
  if (s.empty() || s[0] != '<') return std::string::npos;
  bool quoted = false;
  // A '>' inside quotes does not close the form: <"a>b"@x> gives 9, not 4.
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size()) ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string::npos;
}

AddressNode** list_of(EnvelopeRecord* env, RecipientKind kind) {
  switch (kind) {
    case RecipientKind::kTo: return &env->to;
    case RecipientKind::kCc: return &env->cc;
    default: return &env->bcc;
  }
}

}  // namespace

// Breaks at "\n" and drops one "\r" before it: "a\r\n\r\nb" gives "a", "" and "b". A final line
// break adds no empty line, so the rewrites, which put "\r\n" after each line, do not make the
// text longer every time.
std::vector<std::string> split_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == std::string::npos ? bytes.size() : nl;
    size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.emplace_back(bytes, start, stop - start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The first match in the whole text wins, whatever section it stands in, so the key is passed with
// its '='. A key without a value gives an empty string; only a missing key gives nullopt.
std::optional<std::string> find_key(const std::vector<std::string>& lines, const char* key) {
  for (const std::string& line : lines) {
    if (starts_with(line, key)) return line.substr(std::strlen(key));
  }
  return std::nullopt;
}

// Only the first eight characters count, in any letter case, so "not sent: busy" is pending too.
// Null is not pending.
bool state_pending(const char* state) { return state && strncasecmp(state, "Not sent", 8) == 0; }

// Filter 0 takes pending states, 1 states that are not pending, 2 any state, and any other number
// takes everything, null included. An empty string is a state that is not pending: 1 and 2 choose
// it, 0 does not.
bool filter_chooses(int filter, const char* state) {
  switch (filter) {
    case 0: return state && state_pending(state);
    case 1: return state && !state_pending(state);
    case 2: return state != nullptr;
    default: return true;
  }
}

// Without this a line break in a subject or user name would start a new line that could read as a
// key or a section header. The change is character for character, so "a\r\nb" gets two blanks.
// Null gives an empty string.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

// For "TO:<a;b@x>;Not sent" the search for the separator begins after the '>', which gives the
// address "<a;b@x>" and the state "Not sent". Without a separator the state stays unset, which the
// filters treat differently from the empty state of "TO:<a>;".
std::optional<RecipientLine> parse_recipient_line(const std::string& line) {
  RecipientLine r;
  size_t skip;
  if (starts_with(line, "TO:")) {
    r.kind = RecipientKind::kTo;
    skip = 3;
  } else if (starts_with(line, "CC:")) {
    r.kind = RecipientKind::kCc;
    skip = 3;
  } else if (starts_with(line, "BCC:")) {
    r.kind = RecipientKind::kBcc;
    skip = 4;
  } else {
    return std::nullopt;
  }
  std::string rest = line.substr(skip);
  size_t from = angle_end(rest);
  size_t sep = find_separator(rest, from == std::string::npos ? 0 : from);
  if (sep == std::string::npos) {
    r.address = rest;
  } else {
    r.address = rest.substr(0, sep);
    r.state = rest.substr(sep + 1);
  }
  return r;
}

// Trailing line breaks come off first, because one_line would turn them into blanks at the end of
// the state. A null state is written as nothing after the ';' and so reads back as an empty state,
// not as a missing one.
std::string format_recipient_line(RecipientKind kind, const std::string& address,
                                  const char* state) {
  std::string line = kind_text(kind);
  line += one_line(address.c_str());
  line += ';';
  line += one_line(strip_trailing_crlf(state).c_str());
  line += "\r\n";
  return line;
}

// Reads from the line after the first matching header. Blank lines and others that are not
// recipient lines are passed over, and a text without the header gives an empty list.
std::vector<RecipientLine> read_recipients(const std::vector<std::string>& lines, bool original) {
  std::vector<RecipientLine> out;
  size_t i = 0;
  const char* header = original ? "[ORIGINAL RECIPIENT LIST]" : "[RECIPIENT]";
  while (i < lines.size() && !starts_with(lines[i], header)) ++i;
  if (i == lines.size()) return out;
  for (++i; i < lines.size(); ++i) {
    // The current list ends where the original one begins; reading on would return recipients a
    // second time with the states they were queued with.
    if (!original && starts_with(lines[i], "[ORIGINAL RECIPIENT LIST]")) break;
    if (auto r = parse_recipient_line(lines[i])) out.push_back(std::move(*r));
  }
  return out;
}

// A given state is written for every node and puts the filter out of use. With a null state each
// node's own error text is the state, and the filter decides on it. On false, out may already hold
// some of the lines, so the caller must discard it.
bool append_recipient_section(std::string& out, const EnvelopeRecord* env, const char* state,
                              int filter) {
  if (!env) return false;
  const std::pair<RecipientKind, AddressNode*> lists[] = {
      {RecipientKind::kTo, env->to}, {RecipientKind::kCc, env->cc}, {RecipientKind::kBcc, env->bcc}};
  std::vector<char> buffer(512);
  for (const auto& [kind, first] : lists) {
    for (AddressNode* node = first; node; node = node->next) {
      if (!state && !filter_chooses(filter, node->error)) continue;
      LONG length = QVAddressLength(node);
      if (length < 0) return false;
      if (buffer.size() < static_cast<size_t>(length) + 3) buffer.resize(static_cast<size_t>(length) + 3);
      buffer[0] = '\0';
      QVWriteAddress(buffer.data(), node);
      std::string text = buffer.data();
      if (text.empty()) return false;
      if (text[0] != '<' && node->route && node->route[0]) {
        int answer = MessageBox(GetActiveWindow(),
                                "Incompatible QVHEADERS.DLL. please contact your\n"
                                "system administrator or Veltrane support.",
                                "Outbox error", MB_OKCANCEL);
        // Any other answer leaves the address without brackets, and the line is still written.
        if (answer == IDOK) text = "<" + text + ">";
      }
      out += format_recipient_line(kind, text, state ? state : node->error);
    }
  }
  return true;
}

// Copies the lines before the recipient section, writes the envelope's recipients that have a
// state, keeps the old lines whose state is no longer pending, and copies the original list
// unchanged. Old pending lines are dropped because the envelope's entries stand in for them. On
// false, new_text is incomplete.
bool rewrite_recipients(const std::string& old_text, const EnvelopeRecord* env,
                        std::string& new_text) {
  std::vector<std::string> lines = split_lines(old_text);
  new_text.clear();
  size_t i = 0;
  // A file that lost its "[RECIPIENT]" line gets the new section before its original list,
  // never after it (the original list stays as first queued).
  for (; i < lines.size() && !starts_with(lines[i], "[RECIPIENT]") &&
         !starts_with(lines[i], "[ORIGINAL RECIPIENT LIST]");
       ++i)
    new_text += lines[i] + "\r\n";
  new_text += "[RECIPIENT]\r\n";
  if (!append_recipient_section(new_text, env, nullptr, 2)) return false;
  if (i < lines.size() && starts_with(lines[i], "[RECIPIENT]")) ++i;
  for (; i < lines.size(); ++i) {
    if (starts_with(lines[i], "[ORIGINAL RECIPIENT LIST]")) break;
    auto r = parse_recipient_line(lines[i]);
    if (!r || !filter_chooses(1, r->state ? r->state->c_str() : nullptr)) continue;
    // Filter 1 has already refused a missing state, so the optional holds a value here.
    new_text += format_recipient_line(r->kind, r->address, r->state->c_str());
  }
  if (i < lines.size()) {
    for (; i < lines.size(); ++i) new_text += lines[i] + "\r\n";
  }
  return true;
}

// Only an existing GATEWAY= line is changed; none is added to a text without one. All line ends
// come out as "\r\n", and a null gateway leaves the value empty.
std::string rewrite_gateway(const std::string& old_text, const char* gateway) {
  std::string out;
  for (const std::string& line : split_lines(old_text)) {
    if (starts_with(line, "GATEWAY=")) out += "GATEWAY=" + one_line(gateway) + "\r\n";
    else out += line + "\r\n";
  }
  return out;
}

// Loads only recipients whose state is pending, so finished ones do not come back. The result is
// null when no such recipient could be parsed; otherwise the caller owns the envelope.
EnvelopeRecord* envelope_from_text(const std::string& text, bool original) {
  std::vector<std::string> lines = split_lines(text);
  EnvelopeRecord* env = QVNewEnvelope();
  if (!env) return nullptr;
  if (auto date = find_key(lines, "DATE=")) {
    env->date = QVCopyText(date->c_str());
  } else {
    const char* now = SMTPTimeToDateText(static_cast<LONG>(platform::desktop_time()));
    env->date = QVCopyText(now ? now : "");
  }
  if (!env->from) {
    env->from = QVNewAddress();
    if (!env->from) {
      QVFreeEnvelope(env);
      return nullptr;
    }
  }
  auto from = find_key(lines, "FROME=");
  QVParseAddress(env->from, from ? from->c_str() : "<>", nullptr, 0);
  auto subject = find_key(lines, "SUBJECT=");
  env->subject = QVCopyText(subject ? subject->c_str() : "");
  bool added = false;
  for (const RecipientLine& r : read_recipients(lines, original)) {
    const char* state = r.state ? r.state->c_str() : nullptr;
    if (!filter_chooses(0, state)) continue;
    AddressNode* node = QVNewAddress();
    if (!node) {
      QVFreeEnvelope(env);
      return nullptr;
    }
    // An address that does not parse is left out and the others still load.
    if (!QVParseAddress(node, r.address.c_str(), nullptr, 0) || node->error) {
      QVFreeAddress(node);
      continue;
    }
    if (state) node->error = QVCopyText(state);
    AddressNode** list = list_of(env, r.kind);
    // Each node goes to the head of its list, so a list runs in the reverse order of the file.
    node->next = *list;
    *list = node;
    added = true;
  }
  if (!added) {
    QVFreeEnvelope(env);
    return nullptr;
  }
  return env;
}

// Carries over only states that are not pending; a pending line in the file never replaces what a
// node already holds.
void merge_states(EnvelopeRecord* env, const std::vector<std::string>& lines) {
  if (!env) return;
  for (const RecipientLine& r : read_recipients(lines, false)) {
    const char* state = r.state ? r.state->c_str() : nullptr;
    if (!filter_chooses(1, state)) continue;
    AddressNode* probe = QVNewAddress();
    if (!probe) return;
    if (QVParseAddress(probe, r.address.c_str(), nullptr, 0) && !probe->error) {
      // Only the list of the same kind is searched, and the first matching node alone gets the
      // state.
      for (AddressNode* node = *list_of(env, r.kind); node; node = node->next) {
        if (QVSameAddress(node, probe, QV_SAME_FIRST)) {
          QVFreeText(node->error);
          node->error = QVCopyText(state);
          break;
        }
      }
    }
    QVFreeAddress(probe);
  }
}

// "C:\a.mgo;-1" gives the path "C:\a.mgo" and the result -1. Without a ';' the whole value is the
// path and the result keeps its default.
QueueValue parse_queue_value(const std::string& value) {
  QueueValue v;
  size_t semi = value.find(';');
  v.path = value.substr(0, semi);
  if (semi != std::string::npos) {
    const char* p = value.c_str() + semi + 1;
    bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    long long n = 0;
    bool digits = false;
    // The limit stops the loop long before n could overflow: 99999 is accepted, while 100000 ends
    // the loop and is then ignored. Text after the digits does not matter.
    while (*p >= '0' && *p <= '9' && n < 100000) {
      n = n * 10 + (*p++ - '0');
      digits = true;
    }
    if (digits && n < 100000) v.result = static_cast<int>(negative ? -n : n);
  }
  return v;
}

// Returns 0, which is never a valid id, for anything but plain digits. Ten digits fit easily in 64
// bits, so the range test can wait until the end: "4294967295" passes and "4294967296" gives 0.
DWORD parse_record_id(const std::string& key) {
  if (key.empty() || key.size() > 10) return 0;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(v);
}

// The message form bit says nothing about when to notify, so it is masked out first. No other
// bits, or both notify bits, mean all results; other bits without a notify bit mean never.
int notify_type_from_flags(DWORD flags) {
  DWORD f = flags & ~OBQ_FLAG_MESSAGEFORM;
  DWORD choice = f & (OBQ_FLAG_NOTIFY_OK | OBQ_FLAG_NOTIFY_FAIL);
  if (f == 0) return OBX_NOTIFY_ALL;
  if (choice == OBQ_FLAG_NOTIFY_OK) return OBX_NOTIFY_OK_ONLY;
  if (choice == OBQ_FLAG_NOTIFY_FAIL) return OBX_NOTIFY_FAIL_ONLY;
  if (choice != 0) return OBX_NOTIFY_ALL;
  return OBX_NOTIFY_NEVER;
}

}  // namespace outboxwrap

// Rebuilding a cc:Mail message through QVHEADERS.
#include "rebuild.h"

#include <qvhelpers.h>

#include <platform/ascii.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace qvconv::ccmail {

const char kParhelionHeaders[] = "Parhelion Headers";

namespace {

bool replaced_by_underscore(unsigned char c) {
  if (c < 32 || c >= 127) return true;
  return std::strchr(" \"*+,./:;<=>?[\\]|", c) != nullptr;
}

// The digits of a field as a decimal number (what atoi would make of it, bounded).
int field_number(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long value = 0;
  for (int digits = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9; ++i, ++digits)
    value = value * 10 + (text[i] - '0');
  return static_cast<int>(value);
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "+hhmm" of the local zone at that local time.
std::string zone_at(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year < 70 ? year + 100 : year < 100 ? year : year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  long offset = 0;
  std::tm local{};
  if (when != static_cast<std::time_t>(-1) && localtime_r(&when, &local)) offset = local.tm_gmtoff;
  char zone[8];
  long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(zone, sizeof zone, "%c%02ld%02ld", offset < 0 ? '-' : '+', (minutes / 60) % 100, minutes % 60);
  return zone;
}

struct FreeMessage {
  void operator()(MessageRecord* m) const { mail_free_message(m); }
};

std::string joined(const std::vector<AddressEntry>& list) {
  std::string out;
  for (const AddressEntry& e : list) {
    if (!out.empty()) out += ", ";
    out += e.address;
  }
  return out;
}

bool is_note_name(const std::string& name) { return name == "TxtItem" || name == "History" || name == "Untitled"; }

// One attachment as a MIME part at the end of the message's body; false (and nothing
// changed) when memory or a part cannot be had.
bool attach_part(MessageRecord* m, const ItemAttachment& a) {
  BodyPart* part = QVNewListPart();
  if (!part) return false;
  std::string file_name = is_note_name(a.name) ? "note.txt" : a.name;
  uint16_t type = QVTYPE_APPLICATION;
  char* subtype = nullptr;
  QVTypeForFileName(file_name.c_str(), &type, &subtype);
  // A file name that would make a multipart container still carries its data, as bytes.
  if (type == QVTYPE_MULTIPART) {
    type = QVTYPE_APPLICATION;
    QV_FREE(subtype);
    subtype = QVCopyText("OCTET-STREAM");
  }
  part->type = type;
  part->subtype = subtype;
  part->name = QVCopyText(a.name.c_str());
  ParamNode* name_param = QVNewParameter();
  ParamNode* size_param = QVNewParameter();
  char* data = static_cast<char*>(QV_MALLOC(static_cast<LONG>(a.data.size() + 1)));
  bool ok = part->name && name_param && size_param && data;
  if (ok) {
    name_param->name = QVCopyText("name");
    name_param->value = QVCopyText(file_name.c_str());
    char size_text[24];
    std::snprintf(size_text, sizeof size_text, "%ld", static_cast<long>(a.data.size()));
    size_param->name = QVCopyText("SizeOnDisk");
    size_param->value = QVCopyText(size_text);
    ok = name_param->name && name_param->value && size_param->name && size_param->value;
  }
  if (ok) {
    std::memcpy(data, a.data.data(), a.data.size());
    data[a.data.size()] = '\0';
    part->contents = data;
    data = nullptr;
    part->size = static_cast<uint32_t>(a.data.size());
    part->encoding = (type == QVTYPE_TEXT || type == QVTYPE_MESSAGE) ? QVENC_7BIT : QVENC_BINARY;
    size_param->next = name_param;
    name_param = nullptr;
    part->parameters = size_param;
    size_param = nullptr;
  }
  if (ok && m->body->type != QVTYPE_MULTIPART) {
    BodyPart* first = QVNewListPart();
    BodyPart* container = QVNewBody();
    char* mixed = QVCopyText("MIXED");
    ok = first && container && mixed;
    if (ok) {
      QVCopyPart(first, m->body);
      container->type = QVTYPE_MULTIPART;
      container->encoding = QVENC_7BIT;
      container->subtype = mixed;
      container->contents = first;
      QVFreeBody(m->body);
      m->body = container;
    } else {
      QVFreePartList(first);
      QVFreeBody(container);
      QV_FREE(mixed);
    }
  }
  QV_FREE(data);
  QVFreeParameters(name_param);
  QVFreeParameters(size_param);
  if (!ok) {
    QVFreePartList(part);
    return false;
  }
  BodyPart** tail = reinterpret_cast<BodyPart**>(&m->body->contents);
  while (*tail) tail = &(*tail)->next;
  *tail = part;
  return true;
}

}  // namespace

std::string convert_address(const std::string& cc_address) {
  std::string text = cc_address;
  for (size_t at = text.find(" at "); at != std::string::npos; at = text.find(" at ", at))
    text.replace(at, 4, "@");
  for (char& c : text)
    if (replaced_by_underscore(static_cast<unsigned char>(c))) c = '_';
  return "<@ccMail:" + text + ">";
}

std::string ConstructDateFromVimDate(const std::string& vim_date) {
  int state = 0;
  std::string field, marker;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  bool minute_done = false;
  // States 0 to 3: a field up to its end character.
  const struct {
    char end;
    int* value;
  } fields[] = {{'/', &month}, {'/', &day}, {' ', &year}, {':', &hour}};
  for (size_t i = 0; i < vim_date.size(); ++i) {
    char c = vim_date[i];
    bool marker_letter = c == 'P' || c == 'p' || c == 'A' || c == 'a';
    if (state < 4) {
      if (c == fields[state].end) {
        *fields[state].value = field_number(field);
        field.clear();
        ++state;
      } else {
        field += c;
      }
    } else if (state == 4) {
      if (marker_letter) {
        minute = field_number(field);
        minute_done = true;
        field.clear();
        state = 5;
        --i;  // the marker's first letter is read again
      } else {
        field += c;
      }
    } else if (marker_letter || c == 'M' || c == 'm') {
      marker += static_cast<char>(platform::ascii::to_upper(c));
    }
    if (field.size() > 64) field.resize(64);
  }
  // A 24-hour time without a marker keeps its minute.
  if (state == 4 && !minute_done) minute = field_number(field);
  if (marker == "PM" && hour < 12) hour += 12;
  if (marker == "AM" && hour == 12) hour = 0;
  const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "";
  char out[96];
  std::snprintf(out, sizeof out, "%2d %3s %.2d %.2d:%.2d:%.2d %s", day, name, year, hour, minute, 0,
                zone_at(year, month, day, hour, minute).c_str());
  return out;
}

int priority_of(const std::string& word) {
  if (word == "urgent" || word == "Urgent") return 2;
  if (word == "low" || word == "Low") return 4;
  return 3;
}

std::vector<std::pair<std::string, std::string>> parhelion_headers(const std::string& data) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t lf = data.find('\n'); lf != std::string::npos; lf = data.find('\n', lf + 1)) {
    size_t start = lf + 1;
    if (start >= data.size() || data[start] != 'X') continue;
    size_t colon = data.find(':', start);
    if (colon == std::string::npos) continue;
    std::string name = data.substr(start, colon - start);
    bool printable = true;
    for (unsigned char c : name)
      if (c <= 32 || c >= 127) printable = false;
    if (!printable) continue;
    size_t from = colon + 2 < data.size() ? colon + 2 : data.size();
    std::string value;
    if (name == "X-FACE") {
      size_t end = data.find("X-", from);
      for (size_t i = from; i < (end == std::string::npos ? data.size() : end); ++i)
        if (data[i] != '\r' && data[i] != '\n') value += data[i];
    } else {
      size_t end = data.find_first_of("\r\n", from);
      value = data.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    out.emplace_back(name, value);
  }
  return out;
}

MessageRecord* MakeRFCMessage(const CcMessage& message, const std::string& user) {
  std::string from = message.sender.display + message.sender.address;
  std::unique_ptr<MessageRecord, FreeMessage> m(QVNewMessage(joined(message.to).c_str(), from.c_str(),
                                                             joined(message.cc).c_str(), message.subject.c_str(),
                                                             message.body.c_str(), nullptr));
  if (!m || !m->envelope || !m->body) return nullptr;
  QVAddMessageId(m.get(), "CCBRIDGE", user.c_str());
  EnvelopeRecord* env = m->envelope;
  QV_FREE(env->date);
  env->date = message.date.empty() ? nullptr : QVCopyText(message.date.c_str());
  // Blind copies stay in the stored envelope, as the sender's own record of them.
  std::string bcc = joined(message.bcc);
  if (!bcc.empty()) env->bcc = QVParseAddressList(nullptr, bcc.c_str(), nullptr, 0);
  QVAddHeaderField(m.get(), "X-PRIORITY", std::to_string(message.priority).c_str());
  for (const ItemAttachment& a : message.attachments) {
    if (a.name == kParhelionHeaders) {
      for (const auto& [name, value] : parhelion_headers(a.data)) QVAddHeaderField(m.get(), name.c_str(), value.c_str());
      continue;
    }
    attach_part(m.get(), a);  // an attachment that cannot be built is skipped
  }
  return m.release();
}

bool render_texts(const MessageRecord* record, std::string& header, std::string& body) {
  if (!record || !record->envelope) return false;
  char* h = nullptr;
  char* b = nullptr;
  if (record->body && record->body->type == QVTYPE_MULTIPART) {
    EnvelopeRecord* env = QVCopyEnvelope(record->envelope);
    BodyPart* copy = QVCopyBody(record->body);
    if (env && copy) {
      QVPrepareRender(env, copy);
      h = QVRenderHeader(env, copy, 1);
      b = QVRenderBody(copy);
    }
    QVFreeEnvelope(env);
    QVFreeBody(copy);
  } else {
    QVRenderMessage(record->envelope, record->body, &h, &b);
  }
  bool ok = h && b;
  if (ok) {
    header = h;
    body = b;
  }
  QV_FREE(h);
  QV_FREE(b);
  return ok;
}

const char* extension_for(const CcMessage& message) {
  bool attachments = !message.attachments.empty();
  if (message.unread) return attachments ? "mg5" : "mg4";
  return attachments ? "mg3" : "mg2";
}

}  // namespace qvconv::ccmail

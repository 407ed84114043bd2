// A cc:Mail message as the export files give it, and its rebuilding into an RFC 822 message
// through QVHEADERS: the address conversion to "<@ccMail:...>", the date converter, the
// priority, the attachments as MIME parts and "Parhelion Headers" as extra header lines.
#pragma once

#include <qvheaders.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvconv::ccmail {

struct AddressEntry {
  std::string display;  // always empty here
  std::string address;
};

struct ItemAttachment {
  std::string name;
  std::string data;  // the item's bytes
};

struct CcMessage {
  bool unread = false;
  std::string subject;
  std::string date;
  AddressEntry sender;
  int priority = 3;  // 2 urgent, 3 normal, 4 low
  std::string body;
  std::vector<ItemAttachment> attachments;
  std::vector<AddressEntry> to, cc, bcc;
};

extern const char kParhelionHeaders[];

// "John Smith at PO" -> "<@ccMail:John_Smith@PO>".
std::string convert_address(const std::string& cc_address);
// "12/25/96 08:05AM" -> "25 Dec 96 08:05:00 +0100": 12 AM is hour 0, 12 PM hour 12, and
// the zone is the local offset at that date.
std::string ConstructDateFromVimDate(const std::string& vim_date);
// The priority of a header's priority word (3 when it is empty or unknown).
int priority_of(const std::string& word);
// The extra header lines of a "Parhelion Headers" item: (name, value) pairs.
std::vector<std::pair<std::string, std::string>> parhelion_headers(const std::string& data);

// The message record; null when QVHEADERS cannot build it. Freed with mail_free_message.
MessageRecord* MakeRFCMessage(const CcMessage& message, const std::string& user);
// The header and body texts of a built message; false when either cannot be rendered.
bool render_texts(const MessageRecord* record, std::string& header, std::string& body);
// "mg2" read, "mg3" read with attachments, "mg4" unread, "mg5" unread with attachments.
const char* extension_for(const CcMessage& message);

}  // namespace qvconv::ccmail

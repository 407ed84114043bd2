// The rebuilding of a message from any export values: the date converter, the address
// conversion, "Parhelion Headers" and the MIME parts of the attachments, rendered to texts
// that QVHEADERS parses back.
#include "rebuild.h"

#include <qvhelpers.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvconv::ccmail;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Fields of the message, cut at NUL bytes.
  std::string fields[6];
  size_t at = 0;
  for (std::string& f : fields) {
    size_t end = text.find('\0', at);
    f = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::string date = ConstructDateFromVimDate(fields[0]);
  if (date.size() > 95) std::abort();
  std::string address = convert_address(fields[1]);
  for (unsigned char c : address)
    if (c < 32 || c >= 127 || c == ' ') std::abort();
  for (const auto& [name, value] : parhelion_headers(fields[2])) {
    if (name.empty() || name[0] != 'X' || name.find_first_of(" :\r\n") != std::string::npos) std::abort();
    if (value.find_first_of("\r\n") != std::string::npos) std::abort();
  }
  CcMessage m;
  m.date = date;
  m.sender.address = address;
  m.subject = fields[3].substr(0, 600);
  m.body = fields[4];
  m.to.push_back({std::string(), convert_address(fields[3])});
  m.attachments.push_back({fields[3].substr(0, 40), fields[5]});
  m.attachments.push_back({"Parhelion Headers", fields[2]});
  m.attachments.push_back({"TxtItem", fields[4]});
  MessageRecord* record = MakeRFCMessage(m, fields[1]);
  if (!record) return 0;
  std::string header, body;
  if (render_texts(record, header, body)) {
    MessageRecord* back = mail_newmessage();
    if (back) {
      back->raw = QVCopyText((header + body).c_str());
      QVParseMessage(back, QV_PARSE_FULL);
      mail_free_message(back);
    }
  }
  mail_free_message(record);
  return 0;
}

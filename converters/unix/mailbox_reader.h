// The Unix and Eudora mailbox readers of qvconvunix: messages behind "From " separator lines,
// copied as they stand (Unix) or rebuilt from header, text, text parts and converted
// attachments (Eudora), one message file each in the destination directory.
#pragma once

#include "converter_exports.h"

#include <string>

namespace qvconv {

// The texts a reader needs from the library's string table.
struct ReaderTexts {
  std::string tag = "UX";
  std::string ext[4] = {".MG2", ".MG3", ".MG4", ".MG5"};
  std::string read_error;       // string 204, %1 still in it
  std::string write_error;      // string 205
  std::string not_mail_folder;  // string 208
  std::string content_type = "Content-Type:";
  std::string attachment_converted = "Attachment Converted:";
  std::string name_key = "name=\"";
  std::string content_description = "Content-Description:";
  std::string text_plain = "TEXT/PLAIN";
};

// store: the directory whose files Eudora's converted attachments may come from.
int16_t read_unix_mailbox(ConversionContext& context, const ReaderTexts& texts, const std::string& source,
                          const std::string& destination);
int16_t read_eudora_mailbox(ConversionContext& context, const ReaderTexts& texts, const std::string& source,
                            const std::string& destination, const std::string& store);

// The path of an "Attachment Converted:" line: the rest of the line after the key, trimmed and
// without surrounding quotes.
std::string converted_attachment_path(const std::string& line, const std::string& key);

}  // namespace qvconv

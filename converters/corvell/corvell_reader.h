// The Corvell folders reader of qvconvcw: mailbox files of "From " separated messages with
// Corvell's priority, read-state and folder-index headers; and the reader of Corvell's alias
// file "corvell.rc".
#pragma once

#include "alias_book.h"
#include "converter_exports.h"

#include <string>

namespace qvconv {

struct CorvellTexts {
  std::string tag = "CV";
  std::string ext[4] = {".MG2", ".MG3", ".MG4", ".MG5"};
  std::string read_error, write_error, not_mail_folder;
  std::string status_read = "Status: OR";
  std::string priority = "X-Cv-Priority:";
};

int16_t read_corvell_folder(ConversionContext& context, const CorvellTexts& texts, const std::string& source,
                            const std::string& destination);
// The priority line's translation ("X-Priority: 2 (High)\n"), or the line itself.
std::string translate_priority(const std::string& line, const std::string& key);
// Links every alias of a corvell.rc text into the book.
void read_corvell_aliases(const std::string& text, AliasBook& book);
// The alias conversion for a user's settings file.
void convert_corvell_aliases(const std::string& settings_file);

}  // namespace qvconv

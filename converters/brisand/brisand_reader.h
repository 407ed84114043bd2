// The Brisand reader of qvconvpv: folder directories of message files tagged "[RFC822]"
// (copied) or "[mcimail]" (rebuilt from their header items, body and enclosure list), and
// the address list "address.txt" for the alias conversion.
#pragma once

#include "alias_book.h"
#include "converter_exports.h"

#include <string>

namespace qvconv {

struct BrisandTexts {
  std::string tag = "CV";
  std::string ext_read = ".MG2", ext_read_attach = ".MG3";
  std::string read_error, write_error;
};

// store: the directory enclosures may be attached from.
int16_t read_brisand_folder(ConversionContext& context, const BrisandTexts& texts, const std::string& source,
                            const std::string& destination, const std::string& store);
void read_brisand_addresses(const std::string& text, AliasBook& book);
void convert_brisand_aliases(const std::string& mail_path);

}  // namespace qvconv

// What the files of QVIMAPCARRIER share.
#pragma once

#include "qvimapcarrier.h"

namespace qvimap {
HINSTANCE module_instance();
// The first free "<dir>\IMAP<j>.CFG" for j = 0..last, created empty and owner-only; "" when
// every name is taken.
STRPP new_account_file(const char* dir, int last);
}  // namespace qvimap

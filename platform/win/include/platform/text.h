// The desktop's ANSI code page, as the text routines (kernel) use it.
#pragma once

#include <win/types.h>

namespace platform {

// 1252 (default) or 932 (platform::testing::set_code_page).
QV_EXPORT int code_page();
// ANSI case mapping of one byte under the current code page.
QV_EXPORT unsigned char ansi_upper(unsigned char c);
QV_EXPORT unsigned char ansi_lower(unsigned char c);

}  // namespace platform

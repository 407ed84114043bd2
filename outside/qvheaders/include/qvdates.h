// Date texts of mail headers (RFC 822 and the forms found in the wild), shared by QVHEADERS
// and QVSMTP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvdates {

// "Tue, 05 Nov 1996 13:07:00 +0100" in local time with its offset, or in UTC with "+0000";
// empty when the time cannot be broken down.
std::string format_date(int64_t seconds, bool local);
// Seconds since 1970 of a date text; false when it cannot be read.
bool parse_date(std::string_view text, int64_t& seconds);

}  // namespace qvdates

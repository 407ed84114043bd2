// Where a report goes: the default e-mail and FTP destinations of support.sup, the
// international choice, and whether the archive goes with the e-mail.
#include "supp_internal.h"

#include <cstdlib>

namespace qvsupp {

namespace {
std::string email_address(const std::string& alias, std::string domain) {
  if (domain.empty() || domain[0] != '@') domain = "@" + domain;
  return alias + domain;
}

}  // namespace

Destinations DefaultDestinations(const std::string& sup, const std::string& section) {
  std::string alias = ReadProfile(sup, section.c_str(), "EmailAlias");
  if (alias.empty()) alias = ReadProfile(sup, "Global", "DefEmailAlias");
  Destinations d;
  d.email_usa = email_address(alias, ReadProfile(sup, "Global", "BaseEmailAddress"));
  d.email_intl = email_address(alias, ReadProfile(sup, "Global", "BaseInternationalEmailAddress"));
  d.ftp_usa = ReadProfile(sup, "Global", "FtpAddress");
  d.ftp_intl = ReadProfile(sup, "Global", "FtpInternationalAddress");
  return d;
}

int InternationalChoice(const std::string& cfg, const std::string& sup) {
  int fallback = ReadProfileInt(sup, "Global", "DefIntlSupport", 0);
  int v = ReadProfileInt(cfg, "history", "IntlSupport", fallback);
  return v == 1 ? 1 : 0;
}

bool AttachToEmail(long archive_size, const std::string& sup) {
  long thousands = ReadProfileInt(sup, "Global", "EmailAttachTHD", 100);
  return archive_size < 1000L * thousands;
}

}  // namespace qvsupp

// Text work of the URL library, free of windows: the scheme at the start of a URL, the
// local-host rewrite of file URLs, mailto parsing and one-argument encoding of a URL.
#pragma once

#include <string>

namespace urlkit {

// The scheme of a URL read at its start after leading blanks, lower-cased ("" when none).
std::string SchemeOf(const char* url);
// Leading blanks and tabs skipped.
const char* SkipBlanks(const char* text);
// "file://localhost/x" -> "file:///x" in place (only file URLs; the text gets shorter).
void RewriteLocalHost(char* url);

struct MailTo {
  std::string to, cc, subject, body;
};
// Parses a mailto URL (the "mailto:" scheme at the start, any case). false when it is not one.
bool ParseMailTo(const char* url, MailTo* out);
std::string PercentDecode(const std::string& text);

// The URL as one word of a command line: blanks, tabs, quotes, control characters and bytes
// above 126 percent-encoded and the word quoted for the command-line splitter. false for an
// empty URL or one beginning with "-" (it would read as an option).
bool UrlArgument(const char* url, std::string* out);

}  // namespace urlkit

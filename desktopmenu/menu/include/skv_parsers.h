// The launcher's readers of outside text, free of the layer so they can be fuzzed on their
// own: the browser's hot list, news subscription files, the conferencing address book's keys,
// section headers of terminal programs' files, and the command-line argument builder.
#pragma once

#include <string>
#include <vector>

struct HotNode {
  bool folder = false;
  std::string title, url;
  std::vector<HotNode> children;
};
// Folders nest at most this deep; a folder naming a section that is being read stays empty.
constexpr int kHotListDepth = 8;
// The folders and links of a hot-list section; a folder's section is read wherever it stands.
std::vector<HotNode> ParseHotList(const std::vector<std::string>& lines, const std::string& section);
// Subscribed groups of a subscription file's bytes, in file order.
std::vector<std::string> ParseSubscriptions(const std::string& bytes);
// A [users] key of the conferencing address book: the label and the address.
void SplitIabKey(const std::string& key, std::string* label, std::string* address);
// The names of the section headers among the lines ("[" to "]", or the rest of the line).
std::vector<std::string> SectionNamesOfLines(const std::vector<std::string>& lines);
// TN3270/TN5250 session names: headers longer than nine characters starting with "_Alias_".
std::vector<std::string> SessionNamesOf(const std::vector<std::string>& headers);
// A query for the search service: percent-encoded, blank as "+".
std::string PercentEncodeQuery(const std::string& text);
// One value as exactly one command-line argument appended to out: quoted when it holds blanks
// (or always_quote); false, with out unchanged, when it holds a double quote or a control
// character, which could not be passed as one argument.
bool QuoteArgument(const std::string& value, std::string* out, bool always_quote = false);
// How the layer's WinExec splits a command line's arguments: blanks separate, double quotes
// group and are removed.
std::vector<std::string> SplitArguments(const std::string& text);

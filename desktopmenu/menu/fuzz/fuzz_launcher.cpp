// libFuzzer targets for the launcher's readers of other programs' files and for the argument
// builder, one program each (SKV_FUZZ_TARGET picks the entry below). They build only the
// layer-free parsers. Run by hand, e.g. bin/fuzz_skv_hotlist -max_total_time=180.
#include <skv_parsers.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

size_t count_nodes(const std::vector<HotNode>& nodes, int depth) {
  if (depth > kHotListDepth + 2) std::abort();  // nesting must stay bounded
  size_t n = nodes.size();
  for (const HotNode& h : nodes) n += count_nodes(h.children, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
#if SKV_FUZZ_TARGET == 1
  std::vector<std::string> lines = lines_of(text);
  count_nodes(ParseHotList(lines, "Sections"), 0);
  if (!lines.empty()) count_nodes(ParseHotList(lines, lines[0]), 0);
#elif SKV_FUZZ_TARGET == 2
  std::vector<std::string> names = SectionNamesOfLines(lines_of(text));
  for (const std::string& s : SessionNamesOf(names))
    if (s.size() + 8 > 255) std::abort();
#elif SKV_FUZZ_TARGET == 3
  for (const std::string& g : ParseSubscriptions(text))
    if (g.find(':') != std::string::npos || g.find('\n') != std::string::npos) std::abort();
#elif SKV_FUZZ_TARGET == 4
  std::string label, address;
  SplitIabKey(text, &label, &address);
  if (label.size() > text.size() || address.find('>') != std::string::npos) std::abort();
#elif SKV_FUZZ_TARGET == 5
  // The started program receives exactly the value as one argument, or nothing is built.
  std::string option = size && (data[0] & 1) ? "-c " : "";
  std::string value = size ? text.substr(1) : text;
  std::string args = option;
  bool ok = QuoteArgument(value, &args, size && (data[0] & 2));
  if (!ok) {
    if (args != option) std::abort();
    return 0;
  }
  std::vector<std::string> words = SplitArguments("PROGRAM " + args);
  std::vector<std::string> expected = {"PROGRAM"};
  if (!option.empty()) expected.push_back("-c");
  bool quoted = args.size() > option.size() && args[option.size()] == '"';
  if (!value.empty() || quoted) expected.push_back(value);
  if (words != expected) std::abort();
#endif
  return 0;
}

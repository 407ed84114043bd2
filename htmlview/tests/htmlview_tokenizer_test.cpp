// The tokenizer over hand fixtures: each case's tree dump and error kinds, and the same dump
// for every split of the bytes into chunks.
#include "tree_dump.h"

#include <htmlview/document.h>
#include <htmlview/tokenizer.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

struct Case {
  const char* name;
  const char* input;
  const char* dump;
  const char* errors;
  BOOL plain;
};

#include "tokenizer_cases.inc"

// C source text of a string, for writing a fixture table from the parser's output.
std::string CEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') { out += '\\'; out += static_cast<char>(c); }
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 32 || c >= 127) { char b[8]; snprintf(b, sizeof b, "\\x%02X\"\"", c); out += b; }
    else out += static_cast<char>(c);
  }
  return out;
}

void ExpectSplitInvariant(const std::string& text, const ParseResult& whole, BOOL plain, WORD language,
                          const char* name) {
  for (size_t cut = 1; cut < text.size(); ++cut) {
    ParseResult r = ParseSplit(text, {cut}, plain, language);
    ASSERT_EQ(r.dump, whole.dump) << name << " split at " << cut;
    ASSERT_EQ(r.errors, whole.errors) << name << " split at " << cut;
  }
  std::vector<size_t> every;
  for (size_t cut = 1; cut < text.size(); ++cut) every.push_back(cut);
  ParseResult r = ParseSplit(text, every, plain, language);
  ASSERT_EQ(r.dump, whole.dump) << name << " one byte at a time";
  ASSERT_EQ(r.errors, whole.errors) << name << " one byte at a time";
}

}  // namespace

TEST(HtmlTokenizer, HandFixturesGiveTheirTrees) {
  for (const Case& c : kCases) {
    ParseResult r = ParseSplit(c.input, {}, c.plain);
    if (getenv("QV_PRINT_DUMPS")) {
      printf("    {\"%s\",\n     \"%s\",\n     \"%s\",\n     \"%s\", %s},\n", c.name, CEscape(c.input).c_str(),
             CEscape(r.dump).c_str(), r.errors.c_str(), c.plain ? "TRUE" : "FALSE");
      continue;
    }
    EXPECT_EQ(r.dump, c.dump) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

TEST(HtmlTokenizer, EverySplitGivesTheSameTree) {
  for (const Case& c : kCases) {
    ParseResult whole = ParseSplit(c.input, {}, c.plain);
    ExpectSplitInvariant(c.input, whole, c.plain, 0, c.name);
  }
}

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

namespace {

struct Doc {
  CountingSink sink;
  CHtmlDocument doc{nullptr, FALSE, &sink};
  explicit Doc(const std::string& text, WORD language = 0) {
    if (language) doc.SetLanguageOptions(language);
    for (size_t at = 0; at < text.size(); at += 2048) {
      size_t n = text.size() - at < 2048 ? text.size() - at : 2048;
      doc.Parse(text.data() + at, static_cast<WORD>(n));
    }
    doc.ONENDDATA();
  }
  std::vector<CHtmlElement*> All(WORD code) {
    std::vector<CHtmlElement*> out;
    for (CHtmlElement* e = doc.GetFirstElement(); e; e = doc.GetNextElement(e)) {
      if (e->GetCode() == code) out.push_back(e);
    }
    return out;
  }
  std::string Text(CHtmlElement* e) {
    auto* t = static_cast<CHtmlTextElement*>(e);
    return t->GetText() ? std::string(t->GetText(), t->GetLength()) : std::string();
  }
};

}  // namespace

TEST(HtmlTokenizer, LongRunsAreEmittedAndLongTagsStillEnd) {
  Doc run(std::string(5000, 'x') + " y");
  std::vector<CHtmlElement*> t = run.All(HTML_TEXT);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(run.Text(t[0]).size(), 2048u);
  EXPECT_EQ(run.Text(t[1]).size(), 2048u);
  EXPECT_EQ(run.Text(t[2]).size(), 904u);
  EXPECT_FALSE(t[1]->GetFlags() & HEF_SPACE_BEFORE);  // a continuation, not a new word
  EXPECT_TRUE(t[3]->GetFlags() & HEF_SPACE_BEFORE);

  Doc pre("<pre>" + std::string(3000, 'p') + "\n</pre>");
  std::vector<CHtmlElement*> pt = pre.All(HTML_TEXT);
  ASSERT_EQ(pt.size(), 2u);
  EXPECT_EQ(pre.Text(pt[0]).size() + pre.Text(pt[1]).size(), 3000u);

  Doc tag("<a href=x title=" + std::string(3000, 't') + ">tail</a>");
  ASSERT_EQ(tag.All(HTML_A).size(), 2u);
  ASSERT_EQ(tag.All(HTML_TEXT).size(), 1u);
  EXPECT_EQ(tag.Text(tag.All(HTML_TEXT)[0]), "tail");

  // An unclosed quote hides '>' only until the token buffer is full.
  Doc quote("<a title=\"" + std::string(3000, 'q') + ">tail</a>");
  ASSERT_EQ(quote.All(HTML_TEXT).size(), 1u);
  EXPECT_EQ(quote.Text(quote.All(HTML_TEXT)[0]), "tail");
  Doc closed("<a title=\"x > y\" href=z>t</a>");
  auto* a = static_cast<CHtmlLinkElement*>(closed.All(HTML_A)[0]);
  ASSERT_NE(a->GetURL(), nullptr);
  EXPECT_EQ(closed.Text(closed.All(HTML_TEXT)[0]), "t");
}

TEST(HtmlTokenizer, EverySideContainerIsClosedAndCompleted) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "<b>";
  text += "x";
  Doc d(text);
  std::vector<CHtmlElement*> b = d.All(HTML_B);
  ASSERT_EQ(b.size(), 140u);
  int ends = 0;
  for (CHtmlElement* e : b) {
    EXPECT_TRUE(e->IsMarkedComplete());
    ends += e->IsEndTag() ? 1 : 0;
  }
  EXPECT_EQ(ends, 70);
  EXPECT_EQ(d.sink.counts[HTML_PARSE_UNCLOSED], 70);
}

TEST(HtmlTokenizer, DoubleByteRunsAndReferences) {
  platform::testing::set_code_page(932);
  // Two double-byte characters, a single-byte word after them, and "&" before a lead byte.
  std::string text = "ab\x93\xFA\x96\x7B" "cd &\x93\xFA &amp;";
  ParseResult whole = ParseSplit(text, {}, FALSE, HDL_DOUBLE_BYTE_TEXT);
  EXPECT_EQ(whole.dump,
            "0 700 f0082 o- p- s1 c- \"ab\"\n"
            "1 700 f2082 o- p- s2 c- \"\x93\xFA\"\n"
            "2 700 f2082 o- p- s3 c- \"\x96{\"\n"
            "3 700 f2082 o- p- s4 c- \"cd\"\n"
            "4 700 f2082 o- p- s5 c- \"&\"\n"
            "5 700 f2082 o- p- s6 c- \"\x93\xFA\"\n"
            "6 700 f2082 o- p- s- c- \"&\"\n");
  ExpectSplitInvariant(text, whole, FALSE, HDL_DOUBLE_BYTE_TEXT, "double byte");
  platform::testing::set_code_page(1252);
}

TEST(HtmlTokenizer, RandomSplitsOfGeneratedMarkup) {
  std::mt19937 rng(15);
  const char* pieces[] = {"<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<a href=\"x y\">", "</a>", "<table>",
                          "<tr>", "<td>", "</td>", "</table>", "<ul>", "<li>", "</ul>", "<pre>", "</pre>",
                          "<textarea>", "</textarea>", "<!-- c -->", "<script>a<b</script>", "&amp;",
                          "&#233;", "&lt", " word ", "\r\n", "\t", "<<", "<foo bar=1>", "<br>", "<form>",
                          "<input name=q value='v>w'>", "</form>", "<select><option>o</select>",
                          "<font size=+1 color=red>", "</font>", "<h2>", "</h2>", "<hr width=50%>"};
  std::string text;
  while (text.size() < 60000) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  ParseResult whole = ParseSplit(text, {});
  for (int round = 0; round < 30; ++round) {
    std::vector<size_t> cuts;
    size_t at = 0;
    while (true) {
      at += 1 + rng() % (round < 10 ? 7 : 3000);
      if (at >= text.size()) break;
      cuts.push_back(at);
    }
    ParseResult r = ParseSplit(text, cuts);
    ASSERT_EQ(r.dump, whole.dump) << "round " << round;
    ASSERT_EQ(r.errors, whole.errors) << "round " << round;
  }
}

namespace {

std::string ReadFile(const char* path) {
  std::string out;
  if (FILE* f = fopen(path, "rb")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// The words of a page by a rough reading: scripts, styles and comments removed, tags dropped,
// a few references decoded.
std::vector<std::string> RoughWords(std::string s) {
  auto cut = [&](const std::string& open, const std::string& close) {
    for (size_t p; (p = s.find(open)) != std::string::npos;) {
      size_t q = s.find(close, p + open.size());
      s.erase(p, q == std::string::npos ? std::string::npos : q + close.size() - p);
    }
  };
  cut("<!--", "-->");
  cut("<script", "</script>");
  cut("<style", "</style>");
  std::string text;
  bool in_tag = false;
  for (char c : s) {
    if (c == '<') in_tag = true;
    else if (c == '>') { in_tag = false; text += ' '; }
    else if (!in_tag) text += c;
  }
  std::vector<std::string> words;
  std::string w;
  for (char c : text + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += c;
    } else {
      if (w.size() >= 4) words.push_back(w);
      w.clear();
    }
  }
  return words;
}

}  // namespace

TEST(HtmlTokenizer, RealPagesParseAlikeHoweverSplit) {
  const char* pages[] = {"/usr/share/doc/sqlite3/lang_select.html", "/usr/share/doc/sqlite3/datatype3.html",
                         "/usr/share/debian-reference/ch03.en.html", "/usr/share/debian-reference/ch10.en.html"};
  int parsed = 0;
  std::mt19937 rng(4);
  for (const char* path : pages) {
    std::string page = ReadFile(path);
    if (page.empty()) continue;
    ++parsed;
    ParseResult whole = ParseSplit(page, {});
    std::vector<size_t> every;
    for (size_t i = 1; i < page.size(); ++i) every.push_back(i);
    ASSERT_EQ(ParseSplit(page, every).dump, whole.dump) << path << " one byte at a time";
    for (int round = 0; round < 3; ++round) {
      std::vector<size_t> cuts;
      for (size_t at = 1 + rng() % 999; at < page.size(); at += 1 + rng() % 999) cuts.push_back(at);
      ASSERT_EQ(ParseSplit(page, cuts).dump, whole.dump) << path << " round " << round;
    }
    // The page's words are in its text runs.
    std::string runs;
    for (size_t p = 0; (p = whole.dump.find(" 700 ", p)) != std::string::npos; ++p) {
      size_t q = whole.dump.find('"', p);
      size_t e = whole.dump.find('\n', q);
      runs += whole.dump.substr(q, e - q) + " ";
    }
    std::vector<std::string> words = RoughWords(page);
    ASSERT_GT(words.size(), 100u) << path;
    size_t found = 0;
    for (const std::string& w : words) found += runs.find(w) != std::string::npos ? 1 : 0;
    EXPECT_GE(found * 100, words.size() * 99) << path << ": " << found << " of " << words.size();
  }
  if (parsed == 0) GTEST_SKIP() << "the documentation packages are not installed";
}

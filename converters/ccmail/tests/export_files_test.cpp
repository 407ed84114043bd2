// The export tool's files as the readers take them (line rules, keyword tables and limits,
// item data byte for byte, bad input), the folder list, the address conversion, the date
// converter and the "Parhelion Headers" lines.
#include "export_files.h"
#include "rebuild.h"

#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

using namespace qvconv::ccmail;

// Gives each test a temporary drive root of its own, in which the host file c/expccm.hdr and the
// DOS path in path_ name the same file.
class ExportFilesTest : public ::testing::Test {
 protected:
  // Binary mode keeps CR LF, zero bytes and \x1a exactly as given. The stream is a temporary, so
  // the file is closed and complete before the statement ends, and a second call replaces the old
  // content.
  void write(const std::string& data) { std::ofstream(root_.host("c/expccm.hdr"), std::ios::binary) << data; }
  platform::testing::TempDriveRoot root_;
  const std::string path_ = "C:\\expccm.hdr";
};

struct Read {
  bool ok;
  bool more;
  ExportHeader h;
};

// Keeps the final call too, the one that fails or reports no more, so a file of two messages gives
// three entries. The bound of 20 stops a reader that never reaches an end.
std::vector<Read> read_all(HeaderFileReader& r) {
  std::vector<Read> out;
  for (int i = 0; i < 20; ++i) {
    // A fresh header for each call, so a field left over from one message cannot satisfy the
    // checks on the next.
    Read x{};
    x.ok = r.ReadNextMessageHeader(x.h, x.more);
    out.push_back(x);
    if (!x.ok || !x.more) break;
  }
  return out;
}

// The first message mixes the line rules: blank lines before it, blanks around the keyword and the
// number, and keywords in either case. "To:" and "*to:" add to one list in which a line feed
// follows each address. The unknown line and the "Not deliverable to:" line are passed over
// without failing the read. The second message stops without a line end, and its two \x1a bytes
// must not become part of the subject.
TEST_F(ExportFilesTest, HeadingsFileGivesEachMessageAndItsFields) {
  write(
      "\r\n  Message:\r\n 1  \r\nFrom: John Smith at PO\r\nTo: Ann Lee at PO\r\n*to: Bob at Other\r\n"
      "cc: Carl\r\nBCC: Dora\r\nPRIORITY: URGENT\r\nSubject:   Hello there  \r\nDate: 12/25/96 08:05AM\r\n"
      "Status: New\r\nItems: 2\r\nMsg#: 77\r\nUnknown: ignored\r\nNot deliverable to: x\r\n"
      "Message:\r\n2\r\nFrom: Ann\r\nForwarded by: Zed\r\nSubject: no final line end\x1a\x1a");
  HeaderFileReader r(path_);
  ASSERT_TRUE(r.ResetPosition());
  auto all = read_all(r);
  // Stops the test here on a wrong count, because entries 0 to 2 are indexed below.
  ASSERT_EQ(all.size(), 3u);
  const ExportHeader& a = all[0].h;
  EXPECT_TRUE(all[0].ok && all[0].more);
  EXPECT_EQ(a.sequence, 1);
  EXPECT_EQ(a.number, 77);
  EXPECT_EQ(a.from, "John Smith at PO");
  EXPECT_EQ(a.to, "Ann Lee at PO\nBob at Other\n");
  EXPECT_EQ(a.cc, "Carl\n");
  EXPECT_EQ(a.bcc, "Dora\n");
  EXPECT_EQ(a.priority, "URGENT");
  EXPECT_EQ(a.subject, "Hello there");
  EXPECT_EQ(a.date, "12/25/96 08:05AM");
  EXPECT_EQ(a.status, "New");
  EXPECT_EQ(a.item_count, 2);
  const ExportHeader& b = all[1].h;
  EXPECT_TRUE(all[1].ok && all[1].more);
  EXPECT_EQ(b.sequence, 2);
  EXPECT_EQ(b.forwarded_by, "Zed");
  EXPECT_EQ(b.subject, "no final line end");
  EXPECT_TRUE(all[2].ok);
  EXPECT_FALSE(all[2].more);
}

// Pairs of rows stand on either side of a limit: a subject of 499 characters passes and one of 500
// fails, a date passes with 99 and fails with 100, a status passes with 9 and fails with 10.
// "lowish" is accepted while the shorter "high" is refused, so that refusal comes from the word
// and not from its length.
TEST_F(ExportFilesTest, HeadingLimitsAndFormatErrors) {
  struct Case {
    std::string headings;
    bool ok;
  } cases[] = {
      {"Subject: " + std::string(499, 's'), true},
      {"Subject: " + std::string(500, 's'), false},
      {"Date: " + std::string(99, '1'), true},
      {"Date: " + std::string(100, '1'), false},
      {"Status: 123456789", true},
      {"Status: 1234567890", false},
      {"Priority: Normal", true},
      {"Priority: lowish", true},
      {"Priority: high", false},
      {"Priority: urgentx", false},  // seven characters: over the limit
      {"Items: many", false},
      {"Msg#: 12x", false},
      {"Receipt requested", true},
      {"Media: " + std::string(10, 'm'), false},
  };
  for (const Case& c : cases) {
    // A second message follows, so the heading under test is ended by a normal line and not by the
    // end of the file.
    write("Message:\r\n1\r\n" + c.headings + "\r\nMessage:\r\n2\r\n");
    HeaderFileReader r(path_);
    ASSERT_TRUE(r.ResetPosition());
    ExportHeader h;
    bool more = false;
    // Only the first 40 characters are shown on failure, which is enough to tell the rows apart
    // without printing the long fillers.
    EXPECT_EQ(r.ReadNextMessageHeader(h, more), c.ok) << c.headings.substr(0, 40);
  }
}

// Nothing to read is a normal end: an empty file, blank lines, or a first line other than
// "Message:" give success with no more messages. Once "Message:" has been seen, the next line must
// be a single number, so text, a missing line and "12 13" all fail. The last row needs its
// explicit length, since a string built from the pointer alone would stop at the zero byte inside
// the From value.
TEST_F(ExportFilesTest, BadHeadingFilesFailOrEndCleanly) {
  struct Case {
    std::string data;
    bool ok;
    bool more;
  } cases[] = {
      {"", true, false},
      {"\r\n\r\n   \r\n", true, false},
      {"Junk first\r\nMessage:\r\n1\r\n", true, false},
      {"Message:\r\nnot a number\r\n", false, true},
      {"Message:\r\n", false, true},
      {"Message:\r\n12 13\r\n", false, true},
      {std::string("Message:\r\n1\r\nFrom: a\0b\r\n", 25), true, true},
  };
  for (const Case& c : cases) {
    write(c.data);
    HeaderFileReader r(path_);
    ASSERT_TRUE(r.ResetPosition());
    ExportHeader h;
    // Starts as true, so a false found afterwards was set by the reader.
    bool more = true;
    EXPECT_EQ(r.ReadNextMessageHeader(h, more), c.ok) << c.data;
    // The flag is compared only after a successful read; its value in the failing rows is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(more, c.more) << c.data;
    }
  }
  // A file that is gone fails the read instead of looking empty.
  write("Message:\r\n1\r\nFrom: a\r\n");
  HeaderFileReader r(path_);
  ASSERT_TRUE(r.ResetPosition());
  // The position was reset while the file still existed, so the failure expected below has to come
  // from the read itself.
  std::remove(root_.host("c/expccm.hdr").c_str());
  ExportHeader h;
  bool more = true;
  EXPECT_FALSE(r.ReadNextMessageHeader(h, more));
  EXPECT_FALSE(HeaderFileReader("C:\\nothere.hdr").ResetPosition());
}

// The line has 1206 characters before its CR LF, 6 of them "from: ", which is why 1024 kept
// characters leave 1024 - 6 = 1018 for the value.
TEST_F(ExportFilesTest, LongLinesKeep1024Characters) {
  write("Message:\r\n1\r\nfrom: " + std::string(1200, 'f') + "\r\nSubject: s\r\n");
  HeaderFileReader r(path_);
  ASSERT_TRUE(r.ResetPosition());
  ExportHeader h;
  bool more = false;
  // The kept 1024 characters hold a value of 1018, over the limit of 500.
  EXPECT_FALSE(r.ReadNextMessageHeader(h, more));
}

// Adds the body file on the same drive root and a helper that drives the reader in its required
// order: ReadNextItemData for the kind, name and size, then ReadNextItem for the bytes.
class BodyFileTest : public ExportFilesTest {
 protected:
  void write_body(const std::string& data) {
    std::ofstream(root_.host("c/expccm.bdy"), std::ios::binary) << data;
  }
  // Every item of the next message as "kind:name=data", or "FAIL".
  std::string items(BodyFileReader& r) {
    std::string out;
    // A reader that never ends the message runs out of rounds and yields "LOOP", which matches no
    // expected text.
    for (int i = 0; i < 20; ++i) {
      ExportItem item;
      bool more = true;
      if (!r.ReadNextItemData(item, more)) return out + "FAIL";
      // Success without an item marks the end of this message, so the next call of items() starts
      // on the following one.
      if (!more) return out;
      // One byte more than the item needs, so an item of size 0 still gets a real buffer.
      std::string data(item.size + 1, '\0');
      uint32_t n = 0;
      if (!r.ReadNextItem(data.data(), item.size + 1, n)) return out + "FAIL";
      // Cut to the count the reader reported, so a wrong count shows up as a difference in the
      // text.
      data.resize(n);
      out += item.kind + ":" + item.name + "=" + data + ";";
    }
    return out + "LOOP";
  }
};

// The text item's 14 bytes are two lines of 5 characters plus CR LF each, so the next item line
// follows its data directly, while the file item has an extra line end after its 6 bytes; both
// layouts must work. A forward item is named "history" whatever its line says. Message 2 has no
// items, and the last item ends with the file.
TEST_F(BodyFileTest, ItemsComeByteForByteMessageByMessage) {
  // The length is explicit because the first byte is zero. CR LF and \x1a in the middle show that
  // item data does not go through the line rules.
  std::string binary("\x00\x01\r\n\xff\x1a", 6);
  write_body(
      "Message:\r\n1\r\nFrom: x\r\nItems: 3\r\nContents:\r\n3\r\n"
      "File item: report.doc 1234 01/01/97\r\n6\r\n" + binary + "\r\n"
      "Text item:\r\n14\r\nline1\r\nline2\r\n"
      "Forward item: something\r\n3\r\nfwd\r\n"
      "Message:\r\n2\r\nContents:\r\n0\r\n"
      "Message:\r\n3\r\nContents:\r\n1\r\nTEXT ITEM: Notes\r\n4\r\nlast");
  BodyFileReader r("C:\\expccm.bdy");
  ASSERT_TRUE(r.ResetPosition());
  EXPECT_EQ(items(r), "file:report.doc 1234 01/01/97=" + binary + ";text:=line1\r\nline2\r\n;forward:history=fwd;");
  // The number still belongs to the message whose end was just reported; it moves on with the next
  // read.
  EXPECT_EQ(r.sequence(), 1);
  EXPECT_EQ(items(r), "");
  EXPECT_EQ(r.sequence(), 2);
  EXPECT_EQ(items(r), "text:Notes=last;");
  EXPECT_EQ(r.sequence(), 3);
  EXPECT_EQ(items(r), "");
}

TEST_F(BodyFileTest, BadContentsFail) {
  struct Case {
    std::string data;
    std::string want;
  } cases[] = {
      {"Message:\r\n1\r\nContents:\r\n1\r\nText item: a\r\n50\r\nshort", "FAIL"},   // larger than the file
      {"Message:\r\n1\r\nContents:\r\n1\r\nPicture item: a\r\n1\r\nx", "FAIL"},     // unknown item
      {"Message:\r\nx\r\n", "FAIL"},
      {"Message:\r\n1\r\nContents:\r\nmany\r\n", "FAIL"},
      {"Message:\r\n1\r\nContents:\r\n1\r\nText item: a\r\nbig\r\n", "FAIL"},
      {"Message:\r\n1\r\nContents:\r\n1\r\nText item: a\r\n", "FAIL"},              // cut off
      {"Junk\r\nMessage:\r\n1\r\n", "FAIL"},                                          // no item, data read fails
      {"", ""},
  };
  for (const Case& c : cases) {
    write_body(c.data);
    BodyFileReader r("C:\\expccm.bdy");
    ASSERT_TRUE(r.ResetPosition());
    EXPECT_EQ(items(r), c.want) << c.data;
  }
  // Data is read only after its item lines, and only into a buffer that holds it.
  write_body("Message:\r\n1\r\nContents:\r\n1\r\nText item: a\r\n5\r\nhello");
  BodyFileReader r("C:\\expccm.bdy");
  ASSERT_TRUE(r.ResetPosition());
  char buf[8];
  uint32_t n = 0;
  EXPECT_FALSE(r.ReadNextItem(buf, sizeof buf, n));
  ExportItem item;
  bool more = true;
  ASSERT_TRUE(r.ReadNextItemData(item, more));
  // A buffer of 4 for 5 bytes is refused without using up the item, so the next call can still
  // fetch it. Exactly 5 is enough, as no terminator is added.
  EXPECT_FALSE(r.ReadNextItem(buf, 4, n));
  EXPECT_TRUE(r.ReadNextItem(buf, 5, n));
  EXPECT_EQ(std::string(buf, n), "hello");
}

// A name is dropped when it repeats the one just before it, so Inbox can return after Work. The
// clipboard is listed once, even when other folders come between. A name of 98 characters is kept
// and one of 99 left out, and an empty name does not take the following line as its value.
TEST(FolderListTest, NamesRepeatsAndClipboard) {
  struct Case {
    std::string data;
    std::vector<std::string> want;
  } cases[] = {
      {"To folder: Inbox\r\nTo folder: Inbox\r\nTo folder: Work\r\nTo folder: Inbox\r\n", {"Inbox", "Work", "Inbox"}},
      {"to FOLDER:  clipboard  \r\nTo folder: clipboard\r\nTo folder: A\r\nTo folder: clipboard\r\n",
       {"clipboard", "A"}},
      {"Message:\r\n1\r\n   To folder: Last without line end", {"Last without line end"}},
      {"To folder: " + std::string(98, 'n') + "\r\nTo folder: " + std::string(99, 'm') + "\r\n",
       {std::string(98, 'n')}},
      {"From: x\r\nTo folder:\r\nTo: y\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_folder_list(c.data), c.want) << c.data;
}

// The word "at" becomes "@" only with a blank on both sides, so "atom at" keeps it. Other blanks,
// the listed punctuation, control characters and eight-bit characters each turn into one
// underscore.
TEST(AddressTest, CcMailAddressesBecomeSourceRoutes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"John Smith at PO", "<@ccMail:John_Smith@PO>"},
      {"Ann at Sales at HQ", "<@ccMail:Ann@Sales@HQ>"},
      {"a\"*+,./:;<=>?[\\]|b", "<@ccMail:a________________b>"},
      {"x\x01\x7f\xe9y", "<@ccMail:x___y>"},
      {"atom at", "<@ccMail:atom_at>"},
      {"", "<@ccMail:>"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_address(c.in), c.out) << c.in;
}

TEST(DateTest, VimDatesBecomeMessageDates) {
  // A zone with summer time, so the offset must be the one at the message's date.
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string old = saved ? saved : "";
  // In this notation -1 means one hour east of UTC. Summer time runs from the last Sunday of March
  // to the last Sunday of October, so the July row expects +0200 and 15 March still +0100.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"12/25/96 08:05AM", "25 Dec 96 08:05:00 +0100"},
      {"07/04/97 02:30pm", " 4 Jul 97 14:30:00 +0200"},
      {"01/01/97 12:00AM", " 1 Jan 97 00:00:00 +0100"},
      {"01/01/97 12:15PM", " 1 Jan 97 12:15:00 +0100"},
      {"11/30/2001 11:59 PM", "30 Nov 2001 23:59:00 +0100"},
      {"03/15/98 17:45", "15 Mar 98 17:45:00 +0100"},
      {"13/01/97 10:00AM", " 1     97 10:00:00 +0100"},
      {"garbage", " 0     00 00:00:00 +0100"},
  };
  // 12AM becomes hour 00 and 12PM stays 12, while a time without AM or PM is taken as 24-hour. Bad
  // input still gives a date: month 13 leaves three blanks for the name, and "garbage" gives
  // zeros.
  for (const Case& c : cases) EXPECT_EQ(ConstructDateFromVimDate(c.in), c.out) << c.in;
  // Other tests in this process share the environment. An unset TZ must be unset again, because an
  // empty one does not mean the same.
  if (saved) setenv("TZ", old.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A header is recognised only after a line feed, which rules out the very first line. Names with a
// blank or an eight-bit character and lines without a colon are skipped. Only the spelling X-FACE
// collects its continuation lines, joined without their line ends: "abc" + " def" + " ghi".
TEST(ParhelionTest, OnlyWellFormedXLinesBecomeHeaders) {
  std::string data =
      "X-First: not after a line feed\r\n"
      "X-Mailer: Parhelion 2.0\r\n"
      "Subject: not an X line\r\n"
      "X Bad: blank in the name\r\n"
      "X-Face: lower-case name ends at CR\r\n"
      "X-FACE: abc\r\n def\r\n ghi\r\nX-Last: z\n"
      "X-NoColon\n"
      "X-\xe9: eight bit\r\n";
  auto got = parhelion_headers(data);
  std::vector<std::pair<std::string, std::string>> want = {
      {"X-Mailer", "Parhelion 2.0"}, {"X-Face", "lower-case name ends at CR"}, {"X-FACE", "abc def ghi"},
      {"X-Last", "z"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace

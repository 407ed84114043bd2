// The PIM link: vCard phone books read and written through the ordinal calls.
#include "qvpimlink.h"

#include <platform/test_support.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

namespace {

// Checks the card reader and writer on literal vCard text, then the link calls on a book file
// under a temporary drive root. block_strings turns a PIMGETLIST block into a vector by stepping
// past each text and its zero until an empty text, so whole lists can be compared; the caller
// still frees the handle.
std::vector<std::string> block_strings(HGLOBAL h) {
  std::vector<std::string> out;
  const char* p = static_cast<const char*>(GlobalLock(h));
  while (p && *p) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  GlobalUnlock(h);
  return out;
}

}  // namespace

TEST(PimCards, ReadsFoldedLinesParametersAndTheConfiguredField) {
  // The folded FN line has two blanks: the first marks the continuation and is dropped, the second
  // stays as the space in "Ann Lee".
  std::string text =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\n  Lee\r\nEMAIL;TYPE=INTERNET:ann@x.example\r\nX-MAIL:other@x.example\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nEMAIL:noname@x.example\r\nEND:VCARD\r\n"  // no FN: skipped
      "BEGIN:VCARD\nFN:Lee\\, Bob\nitem1.EMAIL:bob@x.example\nEND:VCARD\n";
  auto cards = qvpimlink::read_cards(text, "");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].name, "Ann Lee");
  EXPECT_EQ(cards[0].address, "ann@x.example");
  EXPECT_EQ(cards[1].name, "Lee, Bob");
  // Lower case finds X-MAIL because read_cards puts both the wanted field and the property name in
  // upper case.
  EXPECT_EQ(qvpimlink::read_cards(text, "x-mail")[0].address, "other@x.example");
  auto again = qvpimlink::read_cards(qvpimlink::write_cards(cards, ""), "");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].name, "Lee, Bob");
}

TEST(PimLink, AddChangeDeleteAndListByCriteria) {
  platform::testing::TempDriveRoot root;
  const char* book = "C:\\PHONE.ORV";
  PIMLINK link{};
  EXPECT_EQ(PIMADDENTRY(&link, "", "Ann", "ann@x.example"), 0);  // no link open
  ASSERT_EQ(PIMOPENLINK(&link), 1);
  PIMOPENBOOK(book, &link);
  // The book does not exist yet, so this call also covers creating it from an empty card list.
  EXPECT_EQ(PIMADDENTRY(&link, "", "Ann Lee", "ann@x.example"), 1);
  EXPECT_EQ(PIMADDENTRY(&link, "", "Bob Stone", "bob@x.example"), 1);
  EXPECT_EQ(PIMADDENTRY(&link, "", "bert", "bert@x.example"), 1);
  EXPECT_EQ(PIMCHANGEENTRY(&link, "", "Ann Lee", "Ann Stone", "ann@y.example"), 1);
  EXPECT_EQ(PIMCHANGEENTRY(&link, "", "Nobody", "X", "x@y"), 0);
  EXPECT_EQ(PIMDELETEENTRY(&link, "", "Nobody"), 0);
  PIMCLOSELINK(&link);
  HGLOBAL all = PIMGETLIST(book, "", nullptr, 0);
  EXPECT_EQ(block_strings(all), (std::vector<std::string>{"Ann Stone <ann@y.example>", "Bob Stone <bob@x.example>",
                                                          "bert <bert@x.example>"}));
  GlobalFree(all);
  // "B" keeps "bert" too, as the first letter of each name is compared in upper case.
  HGLOBAL b = PIMGETLIST(book, "", "B", 0);
  EXPECT_EQ(block_strings(b), (std::vector<std::string>{"Bob Stone <bob@x.example>", "bert <bert@x.example>"}));
  GlobalFree(b);
  ASSERT_EQ(PIMOPENLINK(&link), 1);
  PIMOPENBOOK(book, &link);
  EXPECT_EQ(PIMDELETEENTRY(&link, "", "Bob Stone"), 1);
  PIMCLOSELINK(&link);
  HGLOBAL left = PIMGETLIST(book, "", nullptr, 0);
  EXPECT_EQ(block_strings(left).size(), 2u);
  GlobalFree(left);
  // A missing book is an error for the list, though adding to one creates it.
  EXPECT_EQ(PIMGETLIST("C:\\MISSING.ORV", "", nullptr, 0), nullptr);
  std::string text;
  ASSERT_TRUE(platform::read_text_file(book, text));
  EXPECT_NE(text.find("BEGIN:VCARD\nVERSION:3.0\nFN:Ann Stone\n"), std::string::npos) << text;  // read in text mode
}

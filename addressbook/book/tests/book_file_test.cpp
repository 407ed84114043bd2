// Local book files: escaping, key cleaning, the query blocks at any size, groups, renames,
// merging and copying between books.
#include "contacts_fixture.h"

#include <cstring>

using contacts_test::ContactsTest;
using contacts_test::block_strings;
using namespace qvcontacts;

TEST(Keys, EscapeAndCleanTables) {
  struct Case {
    const char* in;
    const char* escaped;
  } cases[] = {{"a=b", "a\\;b"}, {"[x", "\\~x"}, {"a\\b", "a\\b"}, {"=[=", "\\;\\~\\;"}, {"plain", "plain"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeKey(c.in), c.escaped) << c.in;
    EXPECT_EQ(UnescapeKey(c.escaped), c.in) << c.in;
  }
  EXPECT_EQ(UnescapeKey("a\\xb"), "a\\xb");
  EXPECT_EQ(CleanKey("an\r\nn@x"), "ann@x");
  EXPECT_EQ(CleanKey(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(CleanKey(";comment"), "");
  EXPECT_EQ(CleanGroupName("team]x"), "");
  EXPECT_EQ(CleanGroupName("team"), "team");
}

TEST_F(ContactsTest, EscapedNamesRoundTripThroughTheFile) {
  std::string book = mail_dir_ + "\\home.adb";
  ASSERT_TRUE(WriteBookEntry(book, "Users", "x=y <x@y.example>", ""));
  ASSERT_TRUE(WriteBookEntry(book, "Users", "[odd] <o@y.example>", ""));
  EXPECT_FALSE(WriteBookEntry(book, "Users", ";hidden@y.example", ""));
  std::string raw = text(book);
  EXPECT_NE(raw.find("x\\;y <x@y.example>="), std::string::npos) << raw;
  EXPECT_NE(raw.find("\\~odd] <o@y.example>="), std::string::npos) << raw;
  EXPECT_EQ(BookListing(book), (std::vector<std::string>{"x=y <x@y.example>", "[odd] <o@y.example>"}));
  EXPECT_TRUE(KeyPresent(book, "Users", "x\\;y <x@y.example>"));
  EXPECT_FALSE(KeyPresent(book, "Users", "nobody"));
}

TEST_F(ContactsTest, QueryBlocksHoldEveryKeyBeyondTheOldBufferSize) {
  std::string book = mail_dir_ + "\\big.adb";
  std::string body = "[Users]\r\n";
  for (int i = 0; i < 3000; ++i) body += "person" + std::to_string(i) + "@host.example=\r\n";
  body += "[Groups]\r\nteam=\r\n[team]\r\nperson1@host.example=\r\nperson2@host.example=\r\n";
  ASSERT_TRUE(platform::write_text_file(book.c_str(), body));
  HGLOBAL h = GETNAMEBYBOOK(book.c_str(), nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  auto names = block_strings(h);
  GlobalFree(h);
  ASSERT_EQ(names.size(), 3000u);
  EXPECT_EQ(names.back(), "person2999@host.example");
  h = GETGROUPBYBOOK(book.c_str());
  EXPECT_EQ(block_strings(h), std::vector<std::string>{"team"});
  EXPECT_GE(GlobalSize(h), 32767u);
  GlobalFree(h);
  h = GETNAMEBYGROUPANDBOOK("team", book.c_str());
  EXPECT_EQ(block_strings(h), (std::vector<std::string>{"person1@host.example", "person2@host.example"}));
  GlobalFree(h);
  EXPECT_EQ(GETNAMEBYBOOK(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GETNAMEBYBOOK(std::string(260, 'a').c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(GETNAMEBYBOOK("c:\\notes.txt", nullptr, nullptr), nullptr);
  // A block is sized by what the list took the last time: a list grown far beyond that since
  // (a group of two that now has 5,000 members) still comes whole.
  for (int i = 0; i < 5000; ++i) body += "member" + std::to_string(i) + "@host.example=\r\n";
  ASSERT_TRUE(platform::write_text_file(book.c_str(), body));
  h = GETNAMEBYGROUPANDBOOK("team", book.c_str());
  names = block_strings(h);
  GlobalFree(h);
  ASSERT_EQ(names.size(), 5002u);
  EXPECT_EQ(names.back(), "member4999@host.example");
}

// Every query block is its keys, each ended by a NUL, the list's ending NUL, then zeros to
// the block's end, as a cleared block would be: whatever the memory held before (a block of
// the same size filled with a pattern and freed just before), for a long list, a short one in
// a block of the smallest size, an empty one, and one that outgrew its last size.
TEST_F(ContactsTest, QueryBlocksHoldTheirKeysThenZerosToTheEnd) {
  std::string book = mail_dir_ + "\\zeros.adb";
  std::string body = "[Users]\r\n";
  for (int i = 0; i < 2000; ++i) body += "Person " + std::to_string(i) + " <p" + std::to_string(i) + "@host.example>=\r\n";
  body += "[Groups]\r\nteam=\r\n[team]\r\na@host.example=\r\n";
  ASSERT_TRUE(platform::write_text_file(book.c_str(), body));
  auto dirty_then = [](size_t size, auto query) {
    HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
    std::memset(GlobalLock(junk), 0x5A, size);
    GlobalUnlock(junk);
    GlobalFree(junk);
    return query();
  };
  auto expect_keys_then_zeros = [](HGLOBAL h, size_t keys) {
    ASSERT_NE(h, nullptr);
    const char* p = static_cast<const char*>(GlobalLock(h));
    const size_t size = GlobalSize(h);
    size_t at = 0, seen = 0;
    while (at < size && p[at]) {
      at += std::strlen(p + at) + 1;
      ++seen;
    }
    EXPECT_EQ(seen, keys);
    ASSERT_LT(at, size);
    for (size_t i = at; i < size; ++i) ASSERT_EQ(p[i], '\0') << "byte " << i << " of " << size;
    GlobalUnlock(h);
    GlobalFree(h);
  };
  for (int round = 0; round < 2; ++round) {  // the first sized by the file, the next by the last list
    SCOPED_TRACE(round);
    expect_keys_then_zeros(dirty_then(64 * 1024, [&] { return GETNAMEBYBOOK(book.c_str(), nullptr, nullptr); }), 2000);
    expect_keys_then_zeros(dirty_then(64 * 1024, [&] { return GETGROUPBYBOOK(book.c_str()); }), 1);
    expect_keys_then_zeros(dirty_then(32767, [&] { return GETNAMEBYGROUPANDBOOK("team", book.c_str()); }), 1);
    expect_keys_then_zeros(dirty_then(32767, [&] { return GETNAMEBYGROUPANDBOOK("nobody", book.c_str()); }), 0);
  }
  // The group outgrows the size its last list took: the first try is cut and the list comes
  // in a larger block, as clean.
  for (int i = 0; i < 3000; ++i) body += "member" + std::to_string(i) + "@host.example=\r\n";
  ASSERT_TRUE(platform::write_text_file(book.c_str(), body));
  expect_keys_then_zeros(dirty_then(32767, [&] { return GETNAMEBYGROUPANDBOOK("team", book.c_str()); }), 3001);
}

TEST_F(ContactsTest, RenamedUserIsFollowedByEveryGroup) {
  std::string book = mail_dir_ + "\\home.adb";
  WriteBookEntry(book, "Users", "a=1@x.example", "");
  for (const char* g : {"one", "two", "three"}) {
    WriteBookEntry(book, "Groups", g, "");
    WritePrivateProfileString(g, EscapeKey("a=1@x.example").c_str(), "", book.c_str());
  }
  WritePrivateProfileString("three", "other@x.example", "", book.c_str());
  ASSERT_TRUE(RenameMemberInGroups(book, "a=1@x.example", "b@x.example"));
  for (const char* g : {"one", "two", "three"}) {
    auto keys = SectionKeys(book, g);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "b@x.example"), keys.end()) << g;
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "a\\;1@x.example"), keys.end()) << g;
  }
  EXPECT_TRUE(IsGroupName(book, "two"));
  // Deleting a group takes its section with it.
  ASSERT_TRUE(WriteBookEntry(book, "Groups", "two", nullptr));
  EXPECT_FALSE(IsGroupName(book, "two"));
  EXPECT_TRUE(SectionKeys(book, "two").empty());
}

TEST_F(ContactsTest, MergeAndCopyBetweenBooks) {
  std::string a = mail_dir_ + "\\a.adb";
  std::string b = mail_dir_ + "\\b.adb";
  EXPECT_EQ(MERGEADDRBOOK(a.c_str(), b.c_str()), 0);  // no source file
  WriteBookEntry(b, "Users", "u1@x.example", "");
  WriteBookEntry(b, "Users", "u=2@x.example", "");
  WriteBookEntry(b, "Groups", "team", "");
  WritePrivateProfileString("team", "u1@x.example", "", b.c_str());
  EXPECT_EQ(MERGEADDRBOOK(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(BookListing(a), (std::vector<std::string>{"u1@x.example", "u=2@x.example"}));
  std::string c = mail_dir_ + "\\c.adb";
  ASSERT_TRUE(CopyEntryToBook("[team]", c, b));
  EXPECT_EQ(SectionKeys(c, "team"), std::vector<std::string>{"u1@x.example"});
  EXPECT_TRUE(SectionKeys(c, "Users").empty());
  EXPECT_FALSE(CopyEntryToBook("u1@x.example", mail_dir_ + "\\p.orv", b));
}

TEST_F(ContactsTest, PhoneBooksComeThroughThePimLink) {
  std::string book = mail_dir_ + "\\phone.orv";
  // Not installed: a box, no names.
  EXPECT_EQ(GETNAMEBYBOOK(book.c_str(), nullptr, nullptr), nullptr);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("verify that .ORV files have an association in the win.ini."), std::string::npos);
  WriteProfileString("Orvia", "Installed", "1");
  platform::write_text_file(book.c_str(),
                            "BEGIN:VCARD\r\nFN:Ann Lee\r\nEMAIL:ann@x.example\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nFN:Bob\r\nEMAIL:bob@x.example\r\nEND:VCARD\r\n");
  HGLOBAL h = GETNAMEBYBOOK(book.c_str(), nullptr, nullptr);  // "Criteria" default "All"
  EXPECT_EQ(block_strings(h), (std::vector<std::string>{"Ann Lee <ann@x.example>", "Bob <bob@x.example>"}));
  GlobalFree(h);
  WritePrivateProfileString("Orvia", "Criteria", "B", cfg_.c_str());
  h = GETNAMEBYBOOK(book.c_str(), nullptr, nullptr);
  EXPECT_EQ(block_strings(h), std::vector<std::string>{"Bob <bob@x.example>"});
  GlobalFree(h);
  h = GETNAMEBYBOOK(book.c_str(), nullptr, "A");  // the argument wins
  EXPECT_EQ(block_strings(h), std::vector<std::string>{"Ann Lee <ann@x.example>"});
  GlobalFree(h);
}

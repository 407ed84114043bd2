// The book list: entries of both versions, remote specifications, defaults, "LastOpen",
// purpose 2, unreadable entries kept, and the records block of GETADDRBOOKLIST.
#include "contacts_fixture.h"

#include <cstring>

using contacts_test::ContactsTest;
using namespace qvcontacts;

// A spec reads host, protocol, port, search mode and delimiter, split by colons, and whatever is
// left out takes a default: protocol 0 brings port 43, protocol 1 brings port 15213, the mode is 0
// and the delimiter a blank. An unknown protocol such as 7 falls back to 0 with port 43. A
// delimiter counts only inside double quotes: "|" in quotes gives the bar, a bare | gives the
// blank, and an empty pair of quotes gives an empty delimiter.
TEST(RemoteSpec, ParsesFieldsWithDefaults) {
  struct Case {
    const char* spec;
    const char* host;
    int protocol, port, mode;
    const char* delimiter;
  } cases[] = {
      {"dir.example", "dir.example", 0, 43, 0, " "},
      {"ods.example:1", "ods.example", 1, 15213, 0, " "},
      {"w.example:0", "w.example", 0, 43, 0, " "},
      {"w.example:7", "w.example", 0, 43, 0, " "},
      {"w.example:0:4321", "w.example", 0, 4321, 0, " "},
      {"o.example:1:99:1:\"|\"", "o.example", 1, 99, 1, "|"},
      {"o.example:1:99:1:|", "o.example", 1, 99, 1, " "},
      {"o.example:1:99:1:\"\"", "o.example", 1, 99, 1, ""},
  };
  for (const auto& c : cases) {
    // Zeroed for each case, so a field the parser fails to set cannot pass on a value from the
    // case before.
    BookRecord r{};
    ParseRemoteSpec(c.spec, r);
    EXPECT_STREQ(r.host, c.host) << c.spec;
    EXPECT_EQ(int(r.protocol), c.protocol) << c.spec;
    EXPECT_EQ(int(r.port), c.port) << c.spec;
    EXPECT_EQ(int(r.search_mode), c.mode) << c.spec;
    EXPECT_STREQ(r.delimiter, c.delimiter) << c.spec;
  }
}

TEST(BookEntry, RefusesBadEntriesAndFollowsExtension) {
  BookRecord r{};
  // The second argument is the list version. A version 1 entry is "name,file", so a lone name is
  // refused. Version 2 has four fields, kind, name, file and remote part, so three are too few,
  // and kind 9 is not accepted even with four.
  EXPECT_FALSE(ParseBookEntry("only-name", 1, r));
  EXPECT_FALSE(ParseBookEntry("2,name,c:\\a.adb", 2, r));
  EXPECT_FALSE(ParseBookEntry("9,name,c:\\a.adb,null", 2, r));
  // For a book kept in a file the extension decides the kind, not the leading digit: this entry
  // says 2 and ends in .ORV, the next says 1 and ends in .ADB, and both follow their extension.
  // Paths come back in lower case.
  ASSERT_TRUE(ParseBookEntry("2,Work,C:\\BOOKS.ADB\\WORK.ORV,null", 2, r));
  EXPECT_EQ(int(r.kind), BOOK_KIND_ORVIA);  // ".adb" in a folder name is not the extension
  EXPECT_STREQ(r.file, "c:\\books.adb\\work.orv");
  ASSERT_TRUE(ParseBookEntry("1,Home,C:\\MAIL\\HOME.ADB,null", 2, r));
  EXPECT_EQ(int(r.kind), BOOK_KIND_LOCAL);
  ASSERT_TRUE(ParseBookEntry("3,Dir,null,ods.example:1", 2, r));
  EXPECT_EQ(int(r.kind), BOOK_KIND_REMOTE);
  EXPECT_EQ(int(r.protocol), BOOK_PROTO_ODS);
  EXPECT_EQ(int(r.port), 15213);
  EXPECT_EQ(int(r.search_mode), 0);
  EXPECT_STREQ(r.delimiter, " ");
  // The word null in the file field is read as no file, so the record holds an empty string.
  EXPECT_STREQ(r.file, "");
  EXPECT_EQ(int(r.local_copy), 0);
  // Formatting writes the defaults out: "ods.example:1" comes back with its port 15213, mode 0 and
  // quoted blank.
  EXPECT_EQ(FormatBookEntry(r), "3,Dir,null,ods.example:1:15213:0:\" \"");
}

TEST_F(ContactsTest, VersionOneListIsWrittenBackAsVersionTwo) {
  // No "version" key is written here, and that makes the reader take the entries as version 1.
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "1", "Home,C:\\MAIL\\HOME.ADB", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "2", "Pim,C:\\MAIL\\PHONE.ORV", cfg_.c_str());
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  ASSERT_EQ(list.books.size(), 2u);
  EXPECT_EQ(list.current, 1);  // "LastOpen" missing means 1
  EXPECT_EQ(int(list.books[0].kind), BOOK_KIND_LOCAL);
  EXPECT_EQ(int(list.books[1].kind), BOOK_KIND_ORVIA);
  // The write upgrades the list in place: each entry gains a leading kind taken from its
  // extension, 2 for .adb and 1 for .orv, a lower-case path and a null remote part.
  WriteBookList(list, cfg_);
  EXPECT_EQ(value("AddressBook", "version", cfg_), "2");
  EXPECT_EQ(value("AddressBook", "1", cfg_), "2,Home,c:\\mail\\home.adb,null");
  EXPECT_EQ(value("AddressBook", "2", cfg_), "1,Pim,c:\\mail\\phone.orv,null");
  EXPECT_EQ(value("AddressBook", "LastOpen", cfg_), "1");
}

// "LastOpen" is a zero-based index, so with a single book only 0 is in range. A missing key, which
// reads as 1, and the values 1, -3 and 7 must all end up as 0.
TEST_F(ContactsTest, LastOpenOutOfRangeOpensTheFirstBook) {
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "1", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "1", "2,Home,c:\\home.adb,null", cfg_.c_str());
  for (const char* last : {"", "1", "-3", "7"}) {
    // The empty string stands for the missing key: nothing is written in that round, and it has to
    // come first because the later rounds leave the key set.
    if (*last) WritePrivateProfileString("AddressBook", "LastOpen", last, cfg_.c_str());
    BookList list;
    ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
    EXPECT_EQ(list.current, 0) << last;
  }
}

TEST_F(ContactsTest, LocalPurposeDropsRemoteAndProfsBooks) {
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "3", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "1", "3,Dir,null,dir.example:0:43:1:\" \"", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "2", "4,Profs,null,NODE1", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "3", "2,Home,c:\\home.adb,null", cfg_.c_str());
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::LocalOnly, list), ReadResult::Ok);
  ASSERT_EQ(list.books.size(), 1u);
  EXPECT_STREQ(list.books[0].name, "Home");
  // The same list object is read into again. Three books, not four, show that a read replaces the
  // old contents instead of adding to them.
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  EXPECT_EQ(list.books.size(), 3u);
  // An entry of kind 4 has a plain node name in its last field, and that lands in host.
  EXPECT_STREQ(list.books[1].host, "NODE1");
  // With the count at 2 the reader stops before entry 3, the only local book. Nothing is left for
  // LocalOnly, and that is reported as a result other than Ok, not as an empty list.
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
  EXPECT_NE(ReadBookList(cfg_, ReadPurpose::LocalOnly, list), ReadResult::Ok);
}

TEST_F(ContactsTest, UnreadableEntrySurvivesTheClose) {
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "1", "7,Odd,c:\\odd.xyz,null", cfg_.c_str());
  WritePrivateProfileString("AddressBook", "2", "2,Home,c:\\home.adb,null", cfg_.c_str());
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  ASSERT_EQ(list.books.size(), 1u);
  // The entry of unknown kind 7 is not in list.books, yet the write keeps its text unchanged. It
  // moves behind the readable books, so Home becomes entry 1, the odd one entry 2, and the count
  // stays 2.
  WriteBookList(list, cfg_);
  EXPECT_EQ(value("AddressBook", "NumberOfAddrBook", cfg_), "2");
  EXPECT_EQ(value("AddressBook", "1", cfg_), "2,Home,c:\\home.adb,null");
  EXPECT_EQ(value("AddressBook", "2", cfg_), "7,Odd,c:\\odd.xyz,null");
}

TEST_F(ContactsTest, SearchModeCopyIsDroppedAtTheClose) {
  std::string copy = mail_dir_ + "\\123.456";
  // Writing one key creates the file, so the check at the end can tell that the copy was removed.
  WritePrivateProfileString("Users", "a@b.example", "", copy.c_str());
  BookList list;
  AppendBook(list, BookChoice::Remote, "Dir", copy, "dir.example", 0, 43, 1, " ");
  // A remote book in search mode 1 that is given a file is marked as holding a local copy.
  ASSERT_EQ(int(list.books[0].local_copy), 1);
  WriteBookList(list, cfg_);
  // The entry keeps the server but has null for the file, so the next read finds no path to the
  // deleted copy.
  EXPECT_EQ(value("AddressBook", "1", cfg_), "3,Dir,null,dir.example:0:43:1:\" \"");
  EXPECT_FALSE(std::filesystem::exists(platform::dos_to_host(copy.c_str())));
}

TEST_F(ContactsTest, DefaultListIsOneBookNamedAfterTheUser) {
  HGLOBAL records = nullptr;
  ASSERT_EQ(GETADDRBOOKLIST(&records), 1);
  ASSERT_NE(records, nullptr);
  // The block is checked by raw offsets, not through a struct, because the layout itself is what
  // callers depend on: name at 0, file at 65, port at 361, delimiter at 365, kind at 370.
  ASSERT_GE(GlobalSize(records), 376u);
  const unsigned char* raw = static_cast<const unsigned char*>(GlobalLock(records));
  EXPECT_STREQ(reinterpret_cast<const char*>(raw), "Ann.Lee Smith");
  std::string file = reinterpret_cast<const char*>(raw + 65);
  // The file name comes from the first eight characters of the user name, in lower case, with the
  // dot and the blank turned into underscores: "Ann.Lee " becomes "ann_lee_".
  EXPECT_NE(file.find("\\ann_lee_.adb"), std::string::npos) << file;
  // The words are put together low byte first from single bytes, so no unaligned read is needed;
  // the port starts at the odd offset 361.
  EXPECT_EQ(raw[370] | (raw[371] << 8), BOOK_KIND_LOCAL);
  EXPECT_EQ(raw[361] | (raw[362] << 8), 43);
  EXPECT_EQ(raw[365], ' ');
  // The caller owns the returned block and has to unlock and free it.
  GlobalUnlock(records);
  GlobalFree(records);
}

TEST_F(ContactsTest, DeleteBookAsksBeforeDeletingALocalFile) {
  std::string file = mail_dir_ + "\\home.adb";
  WritePrivateProfileString("Users", "a@b.example", "", file.c_str());
  BookList list;
  AppendBook(list, BookChoice::Local, "Home", file, "", 0, 43, 0, " ");
  AppendBook(list, BookChoice::Profs, "Profs", "", "NODE1", 0, 43, 0, " ");
  WritePrivateProfileString("PROFSAddressBook", "Profs", "SUCCESS", cfg_.c_str());
  // The answer is queued before the call, since the box opens inside DeleteBook. No keeps the file
  // on disk, but the book still leaves the list.
  platform::testing::answer_message_box("Do you want to delete file", IDNO);
  ASSERT_TRUE(DeleteBook(list, 0, cfg_));
  EXPECT_TRUE(std::filesystem::exists(platform::dos_to_host(file.c_str())));
  ASSERT_EQ(list.books.size(), 1u);
  // Index 0 again: after the first removal the Profs book has moved up. Deleting it also removes
  // its key from the PROFSAddressBook section.
  ASSERT_TRUE(DeleteBook(list, 0, cfg_));
  EXPECT_EQ(value("PROFSAddressBook", "Profs", cfg_), "<none>");
  EXPECT_TRUE(list.books.empty());
}

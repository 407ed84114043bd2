// QVCONTACTS: the address book. Books of four kinds (local .adb files, Orvia phone books,
// remote directories, PROFS books) listed per mail user, the query exports other libraries
// use, the site address-check hook and the hand-off of chosen recipients to the caller.
//
// A book list is kept in the user's configuration file, section "AddressBook"; each local
// book is an INI file whose "Users" and "Groups" sections hold escaped keys ("=" as "\;",
// "[" as "\~") with empty values, and one section per group holds its members.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Book kinds (BookRecord.kind).
#define BOOK_KIND_ORVIA 1
#define BOOK_KIND_LOCAL 2
#define BOOK_KIND_REMOTE 3
#define BOOK_KIND_PROFS 4

// Remote protocols (BookRecord.protocol).
#define BOOK_PROTO_WHOIS 0
#define BOOK_PROTO_ODS 1

// Field codes: wParam of QVABAddName.
#define QVAB_FIELD_TO 193
#define QVAB_FIELD_CC 194
#define QVAB_FIELD_BCC 195
#define QVAB_FIELD_FAX 5182

#define QVAB_ADDNAME_MESSAGE "QVABAddName"
#define QVAB_QUERYAPPNAME_MESSAGE "QVABQueryAppName"

// One book, 376 bytes, the layout other libraries read from GETADDRBOOKLIST's block.
#pragma pack(push, 1)
typedef struct tagBookRecord {
  char name[65];      // unique within the list (case-sensitive)
  char file[261];     // lower-cased; empty for a remote or PROFS book without a local copy
  char host[33];      // kind 3: host; kind 4: PROFS node
  uint16_t protocol;  // kind 3: BOOK_PROTO_*
  uint16_t port;      // kind 3: 43 Whois++, 15213 ODS by default
  uint16_t search_mode;  // kind 3: 1 search only, 0 download all
  char delimiter[5];  // kind 3 with ODS: field delimiter
  uint16_t kind;      // BOOK_KIND_*
  uint16_t reserved;  // zero
  uint16_t local_copy;  // kinds 3 and 4: 1 when `file` exists
} BookRecord;
#pragma pack(pop)
static_assert(sizeof(BookRecord) == 376, "BookRecord crosses libraries as 376 bytes");

// The record of SAVEADDRESS (fields in this order).
typedef struct tagSAVEADDRESSINFO {
  HWND hwndOwner;
  LPSTR lpszAddresses;   // comma-separated; changed in place when saved without the dialog
  LPCSTR lpszBookName;   // may be null
  WORD wAsk;             // non-zero: let the user choose among several books
  char szUserName[64];
} SAVEADDRESSINFO, *LPSAVEADDRESSINFO;

// ---- exports ----
QV_CAPI int WEP(int exit_type);
QV_CAPI void SETLOGINUSER(LPCSTR user);
// The validated text in a movable global block (the caller frees it), or 0.
QV_CAPI HGLOBAL ENHANCEDADDRVALIDATION(HWND hwnd, LPCSTR address, WORD length);
// Number of books; the records block (count BookRecords) through the pointer.
QV_CAPI WORD GETADDRBOOKLIST(HGLOBAL* records);
QV_CAPI HGLOBAL GETNAMEBYBOOK(LPCSTR book_file, LPCSTR field_name, LPCSTR criteria);
QV_CAPI HGLOBAL GETGROUPBYBOOK(LPCSTR book_file);
QV_CAPI HGLOBAL GETNAMEBYGROUPANDBOOK(LPCSTR group, LPCSTR book_file);
QV_CAPI WORD MERGEADDRBOOK(LPCSTR target_file, LPCSTR source_file);
QV_CAPI WORD SAVEADDRESS(LPSAVEADDRESSINFO info);
// Sends one name to the owner of the address book dialog `dialog` (see qvcontacts::send_name).
QV_CAPI void ABSENDADDNAME(HWND dialog, LPCSTR name, WORD field);
// The main dialog: management (ADDRBOOKDLG) or recipients with the send buttons of the mask
// (bit 0 To, 1 Cc, 2 Bcc, 3 Fax). 1 when names were sent to the owner, else 0.
QV_CAPI WORD ADDRBOOKDLG(HWND owner, LPCSTR user);
QV_CAPI WORD TOLISTDLG(HWND owner, LPCSTR user, WORD mask);
// The directory log callback handed to the Whois++ client (ordinal 25).
QV_CAPI void OUTLOGPROC(LPCSTR text);

// The extended recipients dialog (ordinals 18 and 19).
#pragma pack(push, 1)
typedef struct tagRECIPIENTENTRY {
  uint16_t kind;       // 193 To, 194 Cc, 195 Bcc, 5182 Fax
  char address[259];   // NUL-terminated
} RECIPIENTENTRY;
#pragma pack(pop)
static_assert(sizeof(RECIPIENTENTRY) == 261, "RECIPIENTENTRY is 261 bytes in the caller's blocks");
typedef struct tagTOLISTEXINFO {
  HWND hwndOwner;
  char szUser[64];
  WORD wButtonMask;     // bit 0 To, 1 Cc, 2 Bcc, 3 Fax
  WORD wInitialCount;
  HGLOBAL hInitialList;  // RECIPIENTENTRY array, read only
  WORD wResultCount;
  HGLOBAL hResultList;   // set by the dialog; the caller's after OK
} TOLISTEXINFO, *LPTOLISTEXINFO;
// 1 OK with recipients, 0 cancelled or another address book open, -1 no dialog.
QV_CAPI int TOLISTDLGEX(LPTOLISTEXINFO info);
QV_CAPI BOOL TOLISTEXDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

namespace qvcontacts {

// The in-memory book list.
struct BookList {
  int current = 0;
  std::vector<BookRecord> books;
  // Entries that could not be read, kept verbatim by their place (key number from 1), so
  // that writing the list back keeps them.
  std::vector<std::pair<int, std::string>> unreadable;
};

enum class ReadPurpose { All = 1, LocalOnly = 2 };
enum class BookChoice { Local, Remote, Profs };

// Why a list read gave no list.
enum class ReadResult { Ok, NoList, Failed };

QV_EXPORT ReadResult ReadBookList(const std::string& config_file, ReadPurpose purpose, BookList& out);
QV_EXPORT bool MakeDefaultBookList(BookList& out);
QV_EXPORT void WriteBookList(BookList& list, const std::string& config_file);
QV_EXPORT bool ParseBookEntry(const std::string& entry, int version, BookRecord& out);
QV_EXPORT void ParseRemoteSpec(const std::string& spec, BookRecord& out);
QV_EXPORT std::string FormatBookEntry(const BookRecord& record);
QV_EXPORT void FillBookRecord(BookRecord& r, BookChoice choice, const std::string& name,
                              const std::string& file, const std::string& host, int protocol,
                              int port, int search_mode, const std::string& delimiter);
QV_EXPORT bool AppendBook(BookList& list, BookChoice choice, const std::string& name,
                          const std::string& file, const std::string& host, int protocol, int port,
                          int search_mode, const std::string& delimiter);
QV_EXPORT bool FindBookByName(const BookList& list, const std::string& name, int skip);
QV_EXPORT bool FindBookByFile(const BookList& list, const std::string& file, int skip);
QV_EXPORT bool DeleteBook(BookList& list, int index, const std::string& config_file);
// The kind of a local book by its extension: 2 for ".adb", 1 for ".orv", 0 otherwise.
QV_EXPORT int LocalKindOf(const std::string& file);

// ---- book files ----
QV_EXPORT std::string EscapeKey(const std::string& name);
QV_EXPORT std::string UnescapeKey(const std::string& key);
// A key fit to store: CR, LF and NUL removed; empty when refused (empty, starting with ';').
QV_EXPORT std::string CleanKey(const std::string& text);
// A group name fit to store: also refused when it holds ']'.
QV_EXPORT std::string CleanGroupName(const std::string& text);
// Keys of a section as stored, any size.
QV_EXPORT std::vector<std::string> SectionKeys(const std::string& file, const std::string& section);
QV_EXPORT bool WriteBookEntry(const std::string& file, const std::string& section,
                              const std::string& name, const char* value);
QV_EXPORT bool KeyPresent(const std::string& file, const std::string& section, const std::string& key);
QV_EXPORT bool CopySectionKeys(const std::string& file, const std::string& from, const std::string& to);
QV_EXPORT bool RenameMemberInGroups(const std::string& file, const std::string& old_name,
                                    const std::string& new_name);
QV_EXPORT bool IsGroupName(const std::string& file, const std::string& name);
QV_EXPORT bool SaveAddressesToBook(char* addresses, const BookRecord& record);
QV_EXPORT bool CopyEntryToBook(const std::string& entry, const std::string& target,
                               const std::string& source);
// Users, then groups as "[name]", unescaped: what a book's list box shows.
QV_EXPORT std::vector<std::string> BookListing(const std::string& file);

// ---- hand-off ----
QV_EXPORT std::string QuotePersonalName(const std::string& text);
QV_EXPORT std::string UnquotePersonalName(const std::string& text);
QV_EXPORT std::string FormatEntry(const std::string& name, const std::string& address);
// The address tagged with `type` (untagged for the default transport); false when unparsable.
QV_EXPORT bool ApplyAddressType(const std::string& text, const std::string& type, std::string& out);
// The text as it leaves for `field` before validation (fax quoting and scrambling, or quoting
// of a personal name with a comma).
QV_EXPORT std::string PrepareForField(const std::string& name, WORD field);
// Sends one name: validation through the hook, else the address type; `owner` receives
// QVABAddName. False when refused (string 5344 shown).
QV_EXPORT bool send_name(HWND dialog, HWND owner, const std::string& name, WORD field,
                         const std::string& address_type);
// Sends the names (groups of `book_file` expanded) to the owner; returns the number sent.
QV_EXPORT int send_names(HWND dialog, HWND owner, const std::vector<std::string>& names, WORD field,
                         const std::string& address_type, const std::string& book_file);

// ---- remote directories ----
// One record of a directory reply: a user entry ("Name <address>") or a group with members.
struct DirectoryRecord {
  bool group = false;
  std::string name;
  std::vector<std::string> members;
};
// The USER and GROUP records of a Whois++ reply, in order; the walk stops at a record that
// cannot be read (it and everything after it are dropped).
QV_EXPORT std::vector<DirectoryRecord> ParseWhoisRecords(const std::string& reply);
struct OdsReply {
  int status = 0;              // the first line's number
  std::string error_line;      // status 3: the second line
  std::vector<std::string> entries;  // status 0 or 5: name, TAB, address
};
QV_EXPORT OdsReply ParseOdsRecords(const std::string& reply, const std::string& delimiter);
// The text up to the first separator (all of it without one), at most size - 1 characters.
QV_EXPORT std::string TextBefore(const std::string& text, const std::string& separator, size_t size);
// A local copy's file name for a time in seconds: the decimal number cut to 11 characters
// with a "." before its last three digits.
QV_EXPORT std::string LocalCopyStem(long long seconds);
// A free local copy path in the current user's mail directory ("" when none fits 260).
QV_EXPORT std::string MakeLocalCopyName();
// Writes Whois++ records into a local copy; false when a user entry could not be written
// (the entries written so far stay).
QV_EXPORT bool WriteDirectoryCopy(const std::string& file, const std::vector<DirectoryRecord>& records);

// ---- library state ----
QV_EXPORT std::string current_user();
// The current user's configuration file ("" when no user or unknown).
QV_EXPORT std::string user_config_file(const std::string& user);
QV_EXPORT bool hook_bound();

namespace testing {
// Binds the hook again as the start-up does (after a test changed MAIL.CFG).
QV_EXPORT void rebind_hook();
}  // namespace testing

}  // namespace qvcontacts

// The IMAP response data model and its parser: CQVIPARSER turns the text of one command's
// reply (untagged lines with their literals inline, then the tagged line) into a chain of
// response objects that the caller walks with the accessors below. Texts are NUL-terminated
// blocks of the shared heap owned by the object that holds them.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#ifndef QVIMAPPARSE_API
#define QVIMAPPARSE_API QV_EXPORT
#endif

// Every object of the model comes from the shared heap, as its texts do: a reply of thousands
// of responses builds and frees tens of objects for each, and the shared heap's small blocks
// cost a fraction of the C library's (which a large reply's literals send through its slow
// road again and again).
#define QVI_SHARED_HEAP_OBJECT                                                       \
  static void* operator new(std::size_t size);                                       \
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;       \
  static void operator delete(void* block) noexcept;                                 \
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

class CQVIPARSER;
class CQVIRESPONSEDATA;
class CQVILIST;
class CQVILISTITEM;
class CQVIBODY;
class CQVIENVELOPE;
class CQVIADDRESS;

// Token numbers of the keyword table (above the byte values, as a yacc scanner returns them).
enum : int {
  QVI_TOK_EOF = 0,
  QVI_TOK_UNKNOWN = 257,
  QVI_TOK_NUMBER,
  QVI_TOK_SPACE,
  QVI_TOK_CRLF,
  QVI_TOK_QUOTED,
  QVI_TOK_LITERAL,
  QVI_TOK_NULL,
  QVI_TOK_KEYWORD,  // a keyword of the table; the word is in the token value
};

// One STATUS item as parsed: kind 0 MESSAGES, 1 RECENT, 2 UIDNEXT, 3 UIDVALIDITY, 4 UNSEEN.
class QVIMAPPARSE_API CQVATTRIB {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVATTRIB(int32_t kind, char* value) : m_kind(kind), m_value(value) {}
  ~CQVATTRIB();
  int32_t m_kind;
  char* m_value;
};

class QVIMAPPARSE_API CQVATTRIBLIST {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVATTRIBLIST(CQVATTRIB* attrib);
  CQVATTRIBLIST(CQVATTRIBLIST* previous, CQVATTRIB* attrib);
  ~CQVATTRIBLIST();
  char* GETATTRIB(int kind);
  void Take(CQVATTRIB* attrib);
  char* m_values[5];
};

class QVIMAPPARSE_API CQVILISTITEM {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVILISTITEM() : m_text(nullptr), m_next(nullptr) {}
  explicit CQVILISTITEM(char* text) : m_text(text), m_next(nullptr) {}
  ~CQVILISTITEM();
  char* GETITEM() { return m_text; }
  CQVILISTITEM* GETNEXT() { return m_next; }
  void SETNEXT(CQVILISTITEM* next) { m_next = next; }
  char* m_text;
  CQVILISTITEM* m_next;
};

class QVIMAPPARSE_API CQVILIST {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVILIST() : m_first(nullptr), m_last(nullptr), m_cursor(nullptr) {}
  explicit CQVILIST(CQVILISTITEM* first) : m_first(first), m_last(first), m_cursor(nullptr) {}
  ~CQVILIST();
  void APPEND(CQVILISTITEM* item);
  CQVILISTITEM* GETFIRST();
  CQVILISTITEM* GETNEXT();
  char* GETCURRENTITEMTEXT();
  int CONTAINS(const char* text);
  CQVILISTITEM* m_first;
  CQVILISTITEM* m_last;
  CQVILISTITEM* m_cursor;
};

class QVIMAPPARSE_API CQVICONDSTATE {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVICONDSTATE(int32_t code) : m_text(nullptr), m_code(code) {}
  CQVICONDSTATE(int32_t code, char* text) : m_text(text), m_code(code) {}
  ~CQVICONDSTATE();
  char* GETCONDSTATE() { return m_text; }
  void PRINT() {}
  char* m_text;
  int32_t m_code;  // 0 OK, 1 NO, 2 BAD
};

class QVIMAPPARSE_API CQVICONDBYE {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVICONDBYE(char* text) : m_text(text) {}
  ~CQVICONDBYE();
  void PRINT() {}
  char* m_text;
};

// The atoms of a CAPABILITY response, as a list of texts.
class QVIMAPPARSE_API CQVICAPABILITYDATA {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVICAPABILITYDATA(CQVILIST* atoms) : m_atoms(atoms) {}
  ~CQVICAPABILITYDATA();
  CQVILIST* GETCAPABILITIES() { return m_atoms; }
  void PRINT() {}
  CQVILIST* m_atoms;
};

class QVIMAPPARSE_API CQVIMAILBOXLIST {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIMAILBOXLIST(CQVILIST* flags, char* separator, char* name)
      : m_flags(flags), m_separator(separator), m_name(name) {}
  ~CQVIMAILBOXLIST();
  CQVILIST* GETFLAGS() { return m_flags; }
  char* GETSEPERATOR() { return m_separator; }
  char* GETMAILBOX() { return m_name; }
  void PRINT() {}
  CQVILIST* m_flags;
  char* m_separator;
  char* m_name;
};

class QVIMAPPARSE_API CQVIMAILBOXDATA {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIMAILBOXDATA() : m_data(nullptr), m_kind(0), m_statusList(nullptr) {}
  ~CQVIMAILBOXDATA();
  void SETFLAGS(CQVILIST* list);
  void SETLIST(CQVIMAILBOXLIST* list);
  void SETLSUB(CQVIMAILBOXLIST* list);
  void SETMAILBOX(char* text);
  void SETSEARCH(CQVILIST* list);
  void SETEXISTS(char* text);
  void SETRECENT(char* text);
  void SETSTATUS(char* mailbox, CQVATTRIBLIST* list);
  CQVILIST* GETFLAGS();
  char* GETMAILBOX();
  char* GETSEPERATOR();
  CQVILIST* GETMAILBOXFLAGS();
  CQVILIST* GETSEARCHED();
  char* GETEXISTS();
  char* GETRECENT();
  char* GETSTATUS(int kind);
  char* GETSTATUSMAILBOX();
  void PRINT() {}
  void* m_data;
  int16_t m_kind;  // 0 FLAGS 1 LIST 2 LSUB 3 MAILBOX 4 SEARCH 5 EXISTS 6 RECENT 7 STATUS
  CQVATTRIBLIST* m_statusList;
};

class QVIMAPPARSE_API CQVIADDRESS {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIADDRESS(char* name, char* adl, char* mailbox, char* host)
      : m_name(name), m_adl(adl), m_mailbox(mailbox), m_host(host), m_next(nullptr) {}
  ~CQVIADDRESS();
  void APPEND(CQVIADDRESS* next) { m_next = next; }
  CQVIADDRESS* GETNEXT() { return m_next; }
  void PRINT() {}
  char* m_name;
  char* m_adl;
  char* m_mailbox;
  char* m_host;
  CQVIADDRESS* m_next;
};

class QVIMAPPARSE_API CQVIENVELOPE {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIENVELOPE(char* date, char* subject, CQVIADDRESS* from, CQVIADDRESS* sender, CQVIADDRESS* reply_to,
               CQVIADDRESS* to, CQVIADDRESS* cc, CQVIADDRESS* bcc, char* in_reply_to, char* message_id)
      : m_date(date), m_subject(subject), m_from(from), m_sender(sender), m_replyTo(reply_to), m_to(to),
        m_cc(cc), m_bcc(bcc), m_inReplyTo(in_reply_to), m_messageId(message_id) {}
  ~CQVIENVELOPE();
  void PRINT() {}
  char* m_date;
  char* m_subject;
  CQVIADDRESS* m_from;
  CQVIADDRESS* m_sender;
  CQVIADDRESS* m_replyTo;
  CQVIADDRESS* m_to;
  CQVIADDRESS* m_cc;
  CQVIADDRESS* m_bcc;
  char* m_inReplyTo;
  char* m_messageId;
};

class QVIMAPPARSE_API CQVIBODYFIELDS {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIBODYFIELDS(CQVILIST* params, char* id, char* description, char* encoding, char* octets)
      : m_params(params), m_id(id), m_description(description), m_encoding(encoding), m_octets(octets) {}
  ~CQVIBODYFIELDS();
  void PRINT() {}
  CQVILIST* m_params;
  char* m_id;
  char* m_description;
  char* m_encoding;
  char* m_octets;
};

class QVIMAPPARSE_API CQVIBODYTYPEBASIC {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIBODYTYPEBASIC(char* major, char* subtype, CQVIBODYFIELDS* fields)
      : m_major(major), m_subtype(subtype), m_fields(fields) {}
  ~CQVIBODYTYPEBASIC();
  char* GETMAJORTYPE() { return m_major; }
  char* GETSUBTYPE() { return m_subtype; }
  CQVIBODYFIELDS* GETBODYFIELDS() { return m_fields; }
  void PRINT() {}
  char* m_major;
  char* m_subtype;
  CQVIBODYFIELDS* m_fields;
};

class QVIMAPPARSE_API CQVIBODYTYPEMSG {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIBODYTYPEMSG(char* major, char* subtype, CQVIBODYFIELDS* fields, CQVIENVELOPE* envelope, CQVIBODY* body,
                  char* lines)
      : m_fields(fields), m_envelope(envelope), m_lines(lines), m_body(body), m_major(major), m_subtype(subtype) {}
  ~CQVIBODYTYPEMSG();
  CQVIENVELOPE* GETENVELOPE() { return m_envelope; }
  CQVIBODY* GETBODY() { return m_body; }
  char* GETBODYFLDLINES() { return m_lines; }
  void PRINT() {}
  CQVIBODYFIELDS* m_fields;
  CQVIENVELOPE* m_envelope;
  char* m_lines;
  CQVIBODY* m_body;
  char* m_major;
  char* m_subtype;
};

class QVIMAPPARSE_API CQVIBODYTYPETEXT {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIBODYTYPETEXT(char* major, char* subtype, CQVIBODYFIELDS* fields, char* lines)
      : m_major(major), m_fields(fields), m_lines(lines), m_subtype(subtype) {}
  ~CQVIBODYTYPETEXT();
  char* GETMAJORTYPE() { return m_major; }
  char* GETSUBTYPE() { return m_subtype; }
  CQVIBODYFIELDS* GETBODYFIELDS() { return m_fields; }
  char* GETBODYFLDLINES() { return m_lines; }
  void PRINT() {}
  char* m_major;
  CQVIBODYFIELDS* m_fields;
  char* m_lines;
  char* m_subtype;
};

class QVIMAPPARSE_API CQVIONEPART {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVIONEPART(CQVIBODYTYPEBASIC* type) : m_type(type), m_kind(0), m_extension(nullptr) {}
  explicit CQVIONEPART(CQVIBODYTYPEMSG* type) : m_type(type), m_kind(1), m_extension(nullptr) {}
  explicit CQVIONEPART(CQVIBODYTYPETEXT* type) : m_type(type), m_kind(2), m_extension(nullptr) {}
  ~CQVIONEPART();
  void* GETBODYTYPETEXT() { return m_type; }
  char* GETMAJORTYPE();
  char* GETSUBTYPE();
  CQVIBODYFIELDS* GETBODYFIELDS();
  CQVIENVELOPE* GETENVELOPE();
  CQVIBODY* GETBODY();
  char* GETBODYFLDLINES();
  int ISTEXTHTML();
  void PRINT() {}
  void* m_type;
  int16_t m_kind;     // 0 basic, 1 message, 2 text
  char* m_extension;  // extension data of the part, as raw text
};

class QVIMAPPARSE_API CQVIMANYPARTS {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIMANYPARTS(CQVIBODY* first, char* subtype) : m_first(first), m_subtype(subtype), m_reserved(nullptr) {}
  ~CQVIMANYPARTS();
  CQVIBODY* GETBODY() { return m_first; }
  char* GETSUBTYPE() { return m_subtype; }
  int ISALTERNATIVE();
  int ISALTERNATIVEHTML();
  void PRINT() {}
  CQVIBODY* m_first;
  char* m_subtype;
  char* m_reserved;  // extension data of the multipart, as raw text
};

class QVIMAPPARSE_API CQVIBODY {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVIBODY(CQVIONEPART* part) : m_part(part), m_kind(0), m_next(nullptr) {}
  explicit CQVIBODY(CQVIMANYPARTS* part) : m_part(part), m_kind(1), m_next(nullptr) {}
  ~CQVIBODY();
  void APPEND(CQVIBODY* next) { m_next = next; }
  CQVIBODY* GETNEXT() { return m_next; }
  CQVIONEPART* GETONEPART() { return static_cast<CQVIONEPART*>(m_part); }
  CQVIMANYPARTS* GETMANYPARTS() { return static_cast<CQVIMANYPARTS*>(m_part); }
  int32_t ISMULTIPART() { return m_kind; }
  int ISHTML();
  int ISHTMLWITHATTACHEMENTS() { return ISHTML() ? 0 : 1; }
  void PRINT() {}
  void* m_part;
  int16_t m_kind;
  CQVIBODY* m_next;
};

class QVIMAPPARSE_API CQVIMSGFETCH {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIMSGFETCH() : m_value(nullptr), m_kind(0), m_section(nullptr), m_next(nullptr) {}
  ~CQVIMSGFETCH();
  void SETBODY(CQVIBODY* body);
  void SETBODY(char* section, char* contents);
  void SETBODYSTRUCTURE(CQVIBODY* body);
  void SETENVELOPE(CQVIENVELOPE* envelope);
  void SETFLAGS(CQVILIST* flags);
  void SETDATE(char* text);
  void SETRFC822(char* text);
  void SETRFC822HEADER(char* text);
  void SETRFC822TEXT(char* text);
  void SETRFC822SIZE(char* text);
  void SETUID(char* text);
  void APPEND(CQVIMSGFETCH* next);
  CQVIMSGFETCH* GETNEXT() { return m_next; }
  CQVIBODY* GETBODY();
  CQVIENVELOPE* GETENVELOPE();
  CQVILIST* GETFETCHFLAGS();
  char* GETINTERNALDATE();
  char* GETRFC822();
  char* GETRFC822HEADER();
  char* GETRFC822TEXT();
  char* GETRFC822SIZE();
  char* GETUID();
  // Our own additions for the items the data model carries but names no getter for.
  CQVIBODY* GETBODYSTRUCTURE();
  char* GETBODYSECTION(const char* section);
  void PRINT() {}
  void* m_value;
  int16_t m_kind;
  char* m_section;
  CQVIMSGFETCH* m_next;

 private:
  CQVIMSGFETCH* Find(int kind);
};

class QVIMAPPARSE_API CQVIMESSAGEDATA {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVIMESSAGEDATA(char* number) : m_number(number), m_first(nullptr), m_kind(0) {}
  CQVIMESSAGEDATA(char* number, CQVIMSGFETCH* first) : m_number(number), m_first(first), m_kind(1) {}
  ~CQVIMESSAGEDATA();
  char* GETEXPUNGED() { return m_kind == 0 ? m_number : nullptr; }
  char* GETMSGNUM() { return m_number; }
  CQVIMSGFETCH* GETFETCH() { return m_kind == 1 ? m_first : nullptr; }
  CQVIENVELOPE* GETENVELOPE();
  CQVILIST* GETFETCHFLAGS();
  char* GETINTERNALDATE();
  char* GETRFC822();
  char* GETRFC822HEADER();
  char* GETRFC822TEXT();
  char* GETRFC822SIZE();
  char* GETUID();
  CQVIBODY* GETBODY();
  void PRINT() {}
  char* m_number;
  CQVIMSGFETCH* m_first;
  int16_t m_kind;  // 0 EXPUNGE, 1 FETCH
};

class QVIMAPPARSE_API CQVIRESPONSEDATA {
 public:
  QVI_SHARED_HEAP_OBJECT
  explicit CQVIRESPONSEDATA(CQVICONDSTATE* data) : m_data(data), m_kind(0), m_next(nullptr) {}
  explicit CQVIRESPONSEDATA(CQVICONDBYE* data) : m_data(data), m_kind(1), m_next(nullptr) {}
  explicit CQVIRESPONSEDATA(CQVIMAILBOXDATA* data) : m_data(data), m_kind(2), m_next(nullptr) {}
  explicit CQVIRESPONSEDATA(CQVIMESSAGEDATA* data) : m_data(data), m_kind(3), m_next(nullptr) {}
  explicit CQVIRESPONSEDATA(CQVICAPABILITYDATA* data) : m_data(data), m_kind(4), m_next(nullptr) {}
  ~CQVIRESPONSEDATA();
  void APPEND(CQVIRESPONSEDATA* next) { m_next = next; }
  CQVIRESPONSEDATA* GETNEXT();
  int GETKIND() { return m_kind; }
  char* GETCONDSTATE();
  CQVILIST* GETFLAGS();
  char* GETMAILBOX();
  char* GETSEPERATOR();
  CQVILIST* GETMAILBOXFLAGS();
  CQVILIST* GETSEARCHED();
  char* GETEXISTS();
  char* GETRECENT();
  char* GETSTATUS(int kind);
  char* GETSTATUSMAILBOX();
  char* GETEXPUNGED();
  char* GETMSGNUM();
  CQVIENVELOPE* GETENVELOPE();
  CQVILIST* GETFETCHFLAGS();
  char* GETINTERNALDATE();
  char* GETRFC822();
  char* GETRFC822HEADER();
  char* GETRFC822TEXT();
  char* GETRFC822SIZE();
  char* GETUID();
  CQVIBODY* GETBODY();
  CQVIMESSAGEDATA* GETMESSAGEDATA() { return m_kind == 3 ? static_cast<CQVIMESSAGEDATA*>(m_data) : nullptr; }
  CQVIMAILBOXDATA* GETMAILBOXDATA() { return m_kind == 2 ? static_cast<CQVIMAILBOXDATA*>(m_data) : nullptr; }
  CQVICAPABILITYDATA* GETCAPABILITYDATA() {
    return m_kind == 4 ? static_cast<CQVICAPABILITYDATA*>(m_data) : nullptr;
  }
  int GETCONDCODE() { return m_kind == 0 ? static_cast<CQVICONDSTATE*>(m_data)->m_code : -1; }
  char* GETBYETEXT() { return m_kind == 1 ? static_cast<CQVICONDBYE*>(m_data)->m_text : nullptr; }
  void PRINT() {}
  void* m_data;
  int16_t m_kind;
  CQVIRESPONSEDATA* m_next;
};

class QVIMAPPARSE_API CQVIPARSER {
 public:
  QVI_SHARED_HEAP_OBJECT
  CQVIPARSER();
  CQVIPARSER(const char* source, int32_t length);
  CQVIPARSER(const CQVIPARSER&) = delete;
  CQVIPARSER& operator=(const CQVIPARSER&) = delete;
  ~CQVIPARSER();
  const char* GETBUFFER() { return m_buffer; }
  int PARSE();
  CQVIRESPONSEDATA* GETRESPONSE();
  int GETRESPONSECOUNT();
  char* GETEXISTS();
  int FLAGS2INT(CQVILIST* list);
  void SETFILE(FILE* stream) { m_stream = stream; }
  void SETSTREAM(FILE* stream);
  void RECOVER();
  void REVERSERESPONSES(CQVIRESPONSEDATA* first);
  int GETERRORCOUNT() { return m_errors; }

  uint8_t m_recover;
  CQVIRESPONSEDATA* m_first;
  FILE* m_stream;
  char* m_aux;
  int16_t m_errors;
  char* m_buffer;
  int32_t m_length;
  int32_t m_position;
  CQVIRESPONSEDATA* m_last;
};

// The token reader: one token from the position (advanced past it). value receives the word
// of a keyword or unknown word (at most 29 characters and a NUL; a longer word is consumed
// whole), literal receives a LITERAL's own heap block, text receives a NUMBER's or QUOTED
// string's text (the buffer grows as needed; the caller frees it with QV_FREE).
QV_CAPI int IMAPLEX(const char* input, int32_t length, int32_t* position, char** text, int32_t* capacity,
                    char* value, char** literal);
// One run of the parser from the position: 0 when it reached the end of the input, 1 when it
// stopped at a bad token (the position is then just after that token). Complete responses are
// appended to the chain.
QV_CAPI int IMAPPARSE(const char* input, int32_t length, int32_t* position, CQVIRESPONSEDATA** first,
                      CQVIRESPONSEDATA** last);

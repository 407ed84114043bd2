// The response objects of the IMAP parser: construction, accessors, HTML predicates and the
// destruction table (each object frees exactly what it owns). Chains are walked and freed in
// loops, never by recursion along the chain, so a reply of many responses cannot exhaust
// the stack.
#include "parse_internal.h"

#include <cstring>
#include <new>

namespace {

// The pointer comes by reference and is nulled after the free, so a second call on the same member
// does nothing. The text must come from the QV heap.
void free_text(char*& text) {
  if (text) QV_FREE(text);
  text = nullptr;
}

// Only the ASCII letters A to Z are folded, so the result does not depend on the locale and other
// bytes must match exactly. A null on either side is a mismatch, even null against null. The
// inequality test stands before the terminator test: "HTML" against "HTM" stops at 'l' against 0,
// so neither string is read past its end.
bool same_no_case(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

bool qvi_same_no_case(const char* a, const char* b) { return same_no_case(a, b); }

// ---------------------------------------------------------------- objects on the shared heap

namespace {

// Every member of an object is set by its constructor, so its block comes uncleared.
void* shared_heap_object_or_null(std::size_t size) noexcept {
  // Sizes above 2147483583 answer null before the cast, so the value fits a signed 32-bit long
  // with 64 bytes to spare.
  return size <= 0x7FFFFFFF - 64 ? QV_MALLOCRAW(static_cast<long>(size)) : nullptr;
}

// An ordinary operator new may not return null, since the new expression would go on to construct
// there. Failure therefore becomes bad_alloc here, while the nothrow form passes the null on.
void* shared_heap_object(std::size_t size) {
  void* block = shared_heap_object_or_null(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

// Both forms of new draw on the same heap, and both forms of delete return the block there. The
// nothrow delete is the one the language calls when a constructor throws inside a new
// (std::nothrow) expression; without it that block would not be released.
#define QVI_DEFINE_SHARED_HEAP_OBJECT(T)                                                                        \
  void* T::operator new(std::size_t size) { return shared_heap_object(size); }                              \
  void* T::operator new(std::size_t size, const std::nothrow_t&) noexcept {                                 \
    return shared_heap_object_or_null(size);                                                                \
  }                                                                                                         \
  void T::operator delete(void* block) noexcept { QV_FREE(block); }                                         \
  void T::operator delete(void* block, const std::nothrow_t&) noexcept { QV_FREE(block); }
// A class must declare these four operators itself for its line here to compile.
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVATTRIB)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVATTRIBLIST)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVILISTITEM)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVILIST)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVICONDSTATE)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVICONDBYE)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVICAPABILITYDATA)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIMAILBOXLIST)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIMAILBOXDATA)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIADDRESS)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIENVELOPE)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIBODYFIELDS)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIBODYTYPEBASIC)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIBODYTYPEMSG)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIBODYTYPETEXT)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIONEPART)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIMANYPARTS)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIBODY)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIMSGFETCH)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIMESSAGEDATA)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIRESPONSEDATA)
QVI_DEFINE_SHARED_HEAP_OBJECT(CQVIPARSER)
#undef QVI_DEFINE_SHARED_HEAP_OBJECT

// ---------------------------------------------------------------- attributes

CQVATTRIB::~CQVATTRIB() { free_text(m_value); }

// The slots are nulled before Take runs, because Take frees whatever the slot holds and the block
// comes uncleared.
CQVATTRIBLIST::CQVATTRIBLIST(CQVATTRIB* attrib) {
  for (auto& v : m_values) v = nullptr;
  Take(attrib);
}

// Builds a longer list by moving the texts out of the previous one. Each moved slot is nulled at
// its source, so deleting the previous list later cannot free the same text twice; that deletion
// is not done here. With "231" in slot 0 of the previous list and an attribute of kind 2 holding
// "44292", the new list owns both. A null previous starts an empty list.
CQVATTRIBLIST::CQVATTRIBLIST(CQVATTRIBLIST* previous, CQVATTRIB* attrib) {
  for (int i = 0; i < 5; i++) {
    m_values[i] = previous ? previous->m_values[i] : nullptr;
    if (previous) previous->m_values[i] = nullptr;
  }
  Take(attrib);
}

void CQVATTRIBLIST::Take(CQVATTRIB* attrib) {
  // The kind is used as an index into five slots. An attribute outside 0 to 4 is ignored and keeps
  // its text, which its own destructor then frees.
  if (attrib == nullptr || attrib->m_kind < 0 || attrib->m_kind > 4) return;
  // A repeated item replaces the earlier value, which is freed rather than lost.
  free_text(m_values[attrib->m_kind]);
  m_values[attrib->m_kind] = attrib->m_value;
  // The text now belongs to the list; left in place, it would be freed again by the attribute's
  // destructor.
  attrib->m_value = nullptr;
}

CQVATTRIBLIST::~CQVATTRIBLIST() {
  for (auto& v : m_values) free_text(v);
}

// The returned text stays owned by the list. Null means either a kind outside 0 to 4 or an item
// that was not set.
char* CQVATTRIBLIST::GETATTRIB(int kind) { return kind >= 0 && kind < 5 ? m_values[kind] : nullptr; }

// ---------------------------------------------------------------- lists

CQVILISTITEM::~CQVILISTITEM() { free_text(m_text); }

// An item's destructor frees only its own text and does not follow the link, so the list has to
// delete each item itself.
CQVILIST::~CQVILIST() {
  CQVILISTITEM* item = m_first;
  while (item) {
    // The link is read first, since the item is gone after the delete.
    CQVILISTITEM* next = item->m_next;
    delete item;
    item = next;
  }
}

// Takes ownership of one item and adds it without walking the list. m_last is read only when
// m_first is set. The item's own link is not touched, so it should arrive unlinked: given a chain,
// m_last would stay at its head and the next append would overwrite the link to the rest.
void CQVILIST::APPEND(CQVILISTITEM* item) {
  if (item == nullptr) return;
  if (m_first) {
    m_last->m_next = item;
  } else {
    m_first = item;
  }
  m_last = item;
}

// The cursor lives in the list, so there is one walk at a time: a nested GETFIRST on the same list
// restarts the outer walk too.
CQVILISTITEM* CQVILIST::GETFIRST() {
  m_cursor = m_first;
  return m_cursor;
}

// After the last item the cursor is null and stays null, so further calls keep answering null
// until GETFIRST starts again.
CQVILISTITEM* CQVILIST::GETNEXT() {
  if (m_cursor == nullptr) return nullptr;
  m_cursor = m_cursor->m_next;
  return m_cursor;
}

char* CQVILIST::GETCURRENTITEMTEXT() { return m_cursor ? m_cursor->m_text : nullptr; }

// Walks with a local pointer and leaves the cursor alone, so it can be called in the middle of a
// GETFIRST and GETNEXT walk.
int CQVILIST::CONTAINS(const char* text) {
  if (text == nullptr) return 0;
  for (CQVILISTITEM* item = m_first; item; item = item->m_next) {
    if (item->m_text && same_no_case(item->m_text, text)) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- condition states

CQVICONDSTATE::~CQVICONDSTATE() { free_text(m_text); }
CQVICONDBYE::~CQVICONDBYE() { free_text(m_text); }
CQVICAPABILITYDATA::~CQVICAPABILITYDATA() { delete m_atoms; }

// ---------------------------------------------------------------- mailbox data

CQVIMAILBOXLIST::~CQVIMAILBOXLIST() {
  delete m_flags;
  free_text(m_name);
  free_text(m_separator);
}

CQVIMAILBOXDATA::~CQVIMAILBOXDATA() {
  // m_data is an untyped pointer, and m_kind alone tells which destructor it needs. Kinds 0 and 4
  // hold an item list, 1 and 2 a mailbox list, and 3, 5, 6 and 7 plain text. A new kind needs its
  // case here, or its data falls to the default and is not freed.
  switch (m_kind) {
    case 0:
    case 4:
      delete static_cast<CQVILIST*>(m_data);
      break;
    case 1:
    case 2:
      delete static_cast<CQVIMAILBOXLIST*>(m_data);
      break;
    case 3:
    case 5:
    case 6:
    case 7:
      if (m_data) QV_FREE(m_data);
      break;
    default:
      break;
  }
  // Filled by SETSTATUS beside the mailbox name in m_data, so it is freed apart from the switch.
  // For the other kinds a null here makes the delete do nothing.
  delete m_statusList;
}

// Each setter takes ownership and stores the pointer together with the kind that describes it; the
// destructor and the getters rely on that pair. The earlier m_data is not freed, so an object is
// meant to be set once.
void CQVIMAILBOXDATA::SETFLAGS(CQVILIST* list) { m_data = list, m_kind = 0; }
void CQVIMAILBOXDATA::SETLIST(CQVIMAILBOXLIST* list) { m_data = list, m_kind = 1; }
void CQVIMAILBOXDATA::SETLSUB(CQVIMAILBOXLIST* list) { m_data = list, m_kind = 2; }
void CQVIMAILBOXDATA::SETMAILBOX(char* text) { m_data = text, m_kind = 3; }
void CQVIMAILBOXDATA::SETSEARCH(CQVILIST* list) { m_data = list, m_kind = 4; }
void CQVIMAILBOXDATA::SETEXISTS(char* text) { m_data = text, m_kind = 5; }
void CQVIMAILBOXDATA::SETRECENT(char* text) { m_data = text, m_kind = 6; }
void CQVIMAILBOXDATA::SETSTATUS(char* mailbox, CQVATTRIBLIST* list) {
  m_data = mailbox;
  m_statusList = list;
  m_kind = 7;
}

// The getters check the kind before the cast, so asking for data of another kind gives null
// instead of a wrongly typed pointer.
CQVILIST* CQVIMAILBOXDATA::GETFLAGS() { return m_kind == 0 ? static_cast<CQVILIST*>(m_data) : nullptr; }
// LIST and LSUB replies share one type and answer alike. The bare text stored by SETMAILBOX has
// kind 3 and gives null here.
char* CQVIMAILBOXDATA::GETMAILBOX() {
  return (m_kind == 1 || m_kind == 2) && m_data ? static_cast<CQVIMAILBOXLIST*>(m_data)->GETMAILBOX() : nullptr;
}
char* CQVIMAILBOXDATA::GETSEPERATOR() {
  return (m_kind == 1 || m_kind == 2) && m_data ? static_cast<CQVIMAILBOXLIST*>(m_data)->GETSEPERATOR() : nullptr;
}
CQVILIST* CQVIMAILBOXDATA::GETMAILBOXFLAGS() {
  return (m_kind == 1 || m_kind == 2) && m_data ? static_cast<CQVIMAILBOXLIST*>(m_data)->GETFLAGS() : nullptr;
}
CQVILIST* CQVIMAILBOXDATA::GETSEARCHED() { return m_kind == 4 ? static_cast<CQVILIST*>(m_data) : nullptr; }
char* CQVIMAILBOXDATA::GETEXISTS() { return m_kind == 5 ? static_cast<char*>(m_data) : nullptr; }
char* CQVIMAILBOXDATA::GETRECENT() { return m_kind == 6 ? static_cast<char*>(m_data) : nullptr; }
// The parameter is a slot of the attribute list, 0 to 4, and has nothing to do with m_kind.
char* CQVIMAILBOXDATA::GETSTATUS(int kind) {
  return m_kind == 7 && m_statusList ? m_statusList->GETATTRIB(kind) : nullptr;
}
char* CQVIMAILBOXDATA::GETSTATUSMAILBOX() { return m_kind == 7 ? static_cast<char*>(m_data) : nullptr; }

// ---------------------------------------------------------------- envelopes and addresses

CQVIADDRESS::~CQVIADDRESS() {
  free_text(m_name);
  free_text(m_adl);
  free_text(m_mailbox);
  free_text(m_host);
}

namespace {
// The destructor of an address frees its four texts but not its successor, so the chain is walked
// here. An empty chain is null and the loop does not run.
void free_addresses(CQVIADDRESS* a) {
  while (a) {
    CQVIADDRESS* next = a->m_next;
    delete a;
    a = next;
  }
}
}  // namespace

CQVIENVELOPE::~CQVIENVELOPE() {
  free_text(m_date);
  free_text(m_subject);
  free_addresses(m_from);
  free_addresses(m_sender);
  free_addresses(m_replyTo);
  free_addresses(m_to);
  free_addresses(m_cc);
  free_addresses(m_bcc);
  free_text(m_inReplyTo);
  free_text(m_messageId);
}

// ---------------------------------------------------------------- bodies

CQVIBODYFIELDS::~CQVIBODYFIELDS() {
  delete m_params;
  free_text(m_id);
  free_text(m_description);
  free_text(m_encoding);
  free_text(m_octets);
}

CQVIBODYTYPEBASIC::~CQVIBODYTYPEBASIC() {
  delete m_fields;
  free_text(m_major);
  free_text(m_subtype);
}

CQVIBODYTYPEMSG::~CQVIBODYTYPEMSG() {
  delete m_fields;
  delete m_envelope;
  // This leads back through ~CQVIBODY, so destruction recurses once per level of nested message.
  // The depth follows the nesting of one body, not the length of a chain.
  delete m_body;
  free_text(m_lines);
  free_text(m_major);
  free_text(m_subtype);
}

CQVIBODYTYPETEXT::~CQVIBODYTYPETEXT() {
  delete m_fields;
  free_text(m_lines);
  free_text(m_subtype);
  free_text(m_major);
}

CQVIONEPART::~CQVIONEPART() {
  // Kind 0 is a basic type, 1 an embedded message and 2 a text type. The cast must match, because
  // each of the three destructors frees a different set of members.
  switch (m_kind) {
    case 0:
      delete static_cast<CQVIBODYTYPEBASIC*>(m_type);
      break;
    case 1:
      delete static_cast<CQVIBODYTYPEMSG*>(m_type);
      break;
    case 2:
      delete static_cast<CQVIBODYTYPETEXT*>(m_type);
      break;
    default:
      break;
  }
  free_text(m_extension);
}

// Answers for basic types only. Text and message parts give null although they hold a major type
// too, so a caller tells those apart by m_kind.
char* CQVIONEPART::GETMAJORTYPE() {
  return m_kind == 0 && m_type ? static_cast<CQVIBODYTYPEBASIC*>(m_type)->m_major : nullptr;
}
// Basic and text parts have an answer here; an embedded message gives null.
char* CQVIONEPART::GETSUBTYPE() {
  if (m_type == nullptr) return nullptr;
  if (m_kind == 0) return static_cast<CQVIBODYTYPEBASIC*>(m_type)->m_subtype;
  if (m_kind == 2) return static_cast<CQVIBODYTYPETEXT*>(m_type)->m_subtype;
  return nullptr;
}
CQVIBODYFIELDS* CQVIONEPART::GETBODYFIELDS() {
  if (m_type == nullptr) return nullptr;
  if (m_kind == 0) return static_cast<CQVIBODYTYPEBASIC*>(m_type)->m_fields;
  if (m_kind == 2) return static_cast<CQVIBODYTYPETEXT*>(m_type)->m_fields;
  return nullptr;
}
CQVIENVELOPE* CQVIONEPART::GETENVELOPE() {
  return m_kind == 1 && m_type ? static_cast<CQVIBODYTYPEMSG*>(m_type)->m_envelope : nullptr;
}
CQVIBODY* CQVIONEPART::GETBODY() {
  return m_kind == 1 && m_type ? static_cast<CQVIBODYTYPEMSG*>(m_type)->m_body : nullptr;
}
// The line count exists for embedded messages and text parts; a basic part gives null.
char* CQVIONEPART::GETBODYFLDLINES() {
  if (m_type == nullptr) return nullptr;
  if (m_kind == 1) return static_cast<CQVIBODYTYPEMSG*>(m_type)->m_lines;
  if (m_kind == 2) return static_cast<CQVIBODYTYPETEXT*>(m_type)->m_lines;
  return nullptr;
}
// MIME type words compare without regard to case (servers send "text" "html" as often as
// "TEXT" "HTML").
int CQVIONEPART::ISTEXTHTML() {
  // Kind 2 is the one whose m_type is a CQVIBODYTYPETEXT, so this check has to come before the
  // cast.
  if (m_kind != 2 || m_type == nullptr) return 0;
  auto* t = static_cast<CQVIBODYTYPETEXT*>(m_type);
  return same_no_case(t->m_major, "TEXT") && same_no_case(t->m_subtype, "HTML") ? 1 : 0;
}

CQVIMANYPARTS::~CQVIMANYPARTS() {
  // The parts are siblings linked by m_next, which ~CQVIBODY does not follow. Deleting a part that
  // is itself a multipart comes back to this destructor one level deeper.
  CQVIBODY* body = m_first;
  while (body) {
    CQVIBODY* next = body->m_next;
    delete body;
    body = next;
  }
  free_text(m_subtype);
  free_text(m_reserved);
}

int CQVIMANYPARTS::ISALTERNATIVE() { return same_no_case(m_subtype, "ALTERNATIVE") ? 1 : 0; }

// Looks only at the direct parts. A plain part beside an HTML part under "alternative" gives 1,
// the same HTML part under "mixed" gives 0, and HTML inside a nested multipart is not searched
// for.
int CQVIMANYPARTS::ISALTERNATIVEHTML() {
  if (!ISALTERNATIVE()) return 0;
  for (CQVIBODY* b = m_first; b; b = b->m_next) {
    if (b->m_kind == 0 && b->m_part && b->GETONEPART()->ISTEXTHTML()) return 1;
  }
  return 0;
}

// Frees the part but not m_next: whoever holds the chain of bodies frees the siblings.
CQVIBODY::~CQVIBODY() {
  if (m_kind == 0) {
    delete static_cast<CQVIONEPART*>(m_part);
  } else {
    delete static_cast<CQVIMANYPARTS*>(m_part);
  }
}

int CQVIBODY::ISHTML() {
  if (m_part == nullptr) return 0;
  return m_kind ? GETMANYPARTS()->ISALTERNATIVEHTML() : GETONEPART()->ISTEXTHTML();
}

// ---------------------------------------------------------------- FETCH items

CQVIMSGFETCH::~CQVIMSGFETCH() {
  // Kinds 0 and 2 both hold a body, 3 an envelope and 4 a flag list.
  switch (m_kind) {
    case 0:
    case 2:
      delete static_cast<CQVIBODY*>(m_value);
      break;
    case 3:
      delete static_cast<CQVIENVELOPE*>(m_value);
      break;
    case 4:
      delete static_cast<CQVILIST*>(m_value);
      break;
    // Kind 1 and kinds 5 to 10 hold plain text. A new kind that holds an object needs a case of
    // its own, or its block would be freed here without its destructor running.
    default:
      if (m_value) QV_FREE(m_value);
      break;
  }
  free_text(m_section);
}

// As in the mailbox data, pointer and kind are set together and ownership passes to the item. The
// kind numbers are repeated in the destructor and in the getters below, so they have to change
// together.
void CQVIMSGFETCH::SETBODY(CQVIBODY* body) { m_value = body, m_kind = 0; }
// The form for one section of a body: the section name and the contents are separate texts, both
// owned by the item and freed on their own.
void CQVIMSGFETCH::SETBODY(char* section, char* contents) {
  m_section = section;
  m_value = contents;
  m_kind = 1;
}
void CQVIMSGFETCH::SETBODYSTRUCTURE(CQVIBODY* body) { m_value = body, m_kind = 2; }
void CQVIMSGFETCH::SETENVELOPE(CQVIENVELOPE* envelope) { m_value = envelope, m_kind = 3; }
void CQVIMSGFETCH::SETFLAGS(CQVILIST* flags) { m_value = flags, m_kind = 4; }
void CQVIMSGFETCH::SETDATE(char* text) { m_value = text, m_kind = 5; }
void CQVIMSGFETCH::SETRFC822(char* text) { m_value = text, m_kind = 6; }
void CQVIMSGFETCH::SETRFC822HEADER(char* text) { m_value = text, m_kind = 7; }
void CQVIMSGFETCH::SETRFC822TEXT(char* text) { m_value = text, m_kind = 8; }
void CQVIMSGFETCH::SETRFC822SIZE(char* text) { m_value = text, m_kind = 9; }
void CQVIMSGFETCH::SETUID(char* text) { m_value = text, m_kind = 10; }

void CQVIMSGFETCH::APPEND(CQVIMSGFETCH* next) {
  // The chain grows at its end, so items stand in the order the server sent them.
  CQVIMSGFETCH* tail = this;
  while (tail->m_next) tail = tail->m_next;
  // What is appended may be a chain itself, since only the link of the old tail changes. A null
  // leaves the chain as it was.
  tail->m_next = next;
}

// Searches from this item onward, so it has to be called on the head to see the whole chain. If a
// kind occurs twice, the earlier item wins.
CQVIMSGFETCH* CQVIMSGFETCH::Find(int kind) {
  for (CQVIMSGFETCH* f = this; f; f = f->m_next) {
    if (f->m_kind == kind) return f;
  }
  return nullptr;
}

// BODY and BODYSTRUCTURE are separate kinds, so a reply that carries only one of them gives null
// for the other.
CQVIBODY* CQVIMSGFETCH::GETBODY() {
  CQVIMSGFETCH* f = Find(0);
  return f ? static_cast<CQVIBODY*>(f->m_value) : nullptr;
}
CQVIBODY* CQVIMSGFETCH::GETBODYSTRUCTURE() {
  CQVIMSGFETCH* f = Find(2);
  return f ? static_cast<CQVIBODY*>(f->m_value) : nullptr;
}
char* CQVIMSGFETCH::GETBODYSECTION(const char* section) {
  for (CQVIMSGFETCH* f = this; f; f = f->m_next) {
    if (f->m_kind != 1) continue;
    // A null argument accepts the first section of the chain, whatever its name. An empty string
    // matches only BODY[], whose section may be stored as null or as empty text, hence the
    // substitution.
    if (section == nullptr || same_no_case(f->m_section ? f->m_section : "", section)) {
      return static_cast<char*>(f->m_value);
    }
  }
  return nullptr;
}
CQVIENVELOPE* CQVIMSGFETCH::GETENVELOPE() {
  CQVIMSGFETCH* f = Find(3);
  return f ? static_cast<CQVIENVELOPE*>(f->m_value) : nullptr;
}
CQVILIST* CQVIMSGFETCH::GETFETCHFLAGS() {
  CQVIMSGFETCH* f = Find(4);
  return f ? static_cast<CQVILIST*>(f->m_value) : nullptr;
}
#define QVI_TEXT_GETTER(name, kind)      \
  char* CQVIMSGFETCH::name() {           \
    CQVIMSGFETCH* f = Find(kind);        \
    return f ? static_cast<char*>(f->m_value) : nullptr; \
  }
// The numbers 5 to 10 must match those stored by SETDATE to SETUID; each getter casts on the
// strength of its number alone.
QVI_TEXT_GETTER(GETINTERNALDATE, 5)
QVI_TEXT_GETTER(GETRFC822, 6)
QVI_TEXT_GETTER(GETRFC822HEADER, 7)
QVI_TEXT_GETTER(GETRFC822TEXT, 8)
QVI_TEXT_GETTER(GETRFC822SIZE, 9)
QVI_TEXT_GETTER(GETUID, 10)
#undef QVI_TEXT_GETTER

// ---------------------------------------------------------------- message data

CQVIMESSAGEDATA::~CQVIMESSAGEDATA() {
  CQVIMSGFETCH* f = m_first;
  while (f) {
    CQVIMSGFETCH* next = f->m_next;
    delete f;
    f = next;
  }
  free_text(m_number);
}

// The call goes to the head of the chain, so the search there covers all items of the message. A
// message of another kind, or one without items, gives null.
#define QVI_FETCH_FORWARD(type, name) \
  type CQVIMESSAGEDATA::name() { return m_kind == 1 && m_first ? m_first->name() : nullptr; }
QVI_FETCH_FORWARD(CQVIENVELOPE*, GETENVELOPE)
QVI_FETCH_FORWARD(CQVILIST*, GETFETCHFLAGS)
QVI_FETCH_FORWARD(char*, GETINTERNALDATE)
QVI_FETCH_FORWARD(char*, GETRFC822)
QVI_FETCH_FORWARD(char*, GETRFC822HEADER)
QVI_FETCH_FORWARD(char*, GETRFC822TEXT)
QVI_FETCH_FORWARD(char*, GETRFC822SIZE)
QVI_FETCH_FORWARD(char*, GETUID)
QVI_FETCH_FORWARD(CQVIBODY*, GETBODY)
#undef QVI_FETCH_FORWARD

// ---------------------------------------------------------------- responses

CQVIRESPONSEDATA::~CQVIRESPONSEDATA() {
  // The kind picks the real type behind m_data, as in the mailbox data. The successor in m_next is
  // left alone, so the owner of the chain has to free the responses one by one.
  switch (m_kind) {
    case 0:
      delete static_cast<CQVICONDSTATE*>(m_data);
      break;
    case 1:
      delete static_cast<CQVICONDBYE*>(m_data);
      break;
    case 2:
      delete static_cast<CQVIMAILBOXDATA*>(m_data);
      break;
    case 3:
      delete static_cast<CQVIMESSAGEDATA*>(m_data);
      break;
    case 4:
      delete static_cast<CQVICAPABILITYDATA*>(m_data);
      break;
    default:
      break;
  }
}

CQVIRESPONSEDATA* CQVIRESPONSEDATA::GETNEXT() { return m_next; }

// Covers kind 0 only, so the text of a BYE, which is kind 1, is not returned here. Null also
// stands for a condition that came without text.
char* CQVIRESPONSEDATA::GETCONDSTATE() {
  return m_kind == 0 && m_data ? static_cast<CQVICONDSTATE*>(m_data)->m_text : nullptr;
}

// Two checks follow each other: kind 2 here proves the cast, then the called getter checks the
// kind of mailbox data. Asking a RECENT reply for GETEXISTS passes the first and gets null from
// the second.
#define QVI_MAILBOX_FORWARD(type, name) \
  type CQVIRESPONSEDATA::name() { return m_kind == 2 && m_data ? static_cast<CQVIMAILBOXDATA*>(m_data)->name() : nullptr; }
QVI_MAILBOX_FORWARD(CQVILIST*, GETFLAGS)
QVI_MAILBOX_FORWARD(char*, GETMAILBOX)
QVI_MAILBOX_FORWARD(char*, GETSEPERATOR)
QVI_MAILBOX_FORWARD(CQVILIST*, GETMAILBOXFLAGS)
QVI_MAILBOX_FORWARD(CQVILIST*, GETSEARCHED)
QVI_MAILBOX_FORWARD(char*, GETEXISTS)
QVI_MAILBOX_FORWARD(char*, GETRECENT)
QVI_MAILBOX_FORWARD(char*, GETSTATUSMAILBOX)
#undef QVI_MAILBOX_FORWARD

char* CQVIRESPONSEDATA::GETSTATUS(int kind) {
  // Written out because the macro makes getters without a parameter.
  return m_kind == 2 && m_data ? static_cast<CQVIMAILBOXDATA*>(m_data)->GETSTATUS(kind) : nullptr;
}

// Kind 3 proves the cast. For the FETCH items the call then passes through the message to the head
// of its item chain, so a null can come from any of the three levels.
#define QVI_MESSAGE_FORWARD(type, name) \
  type CQVIRESPONSEDATA::name() { return m_kind == 3 && m_data ? static_cast<CQVIMESSAGEDATA*>(m_data)->name() : nullptr; }
QVI_MESSAGE_FORWARD(char*, GETEXPUNGED)
QVI_MESSAGE_FORWARD(char*, GETMSGNUM)
QVI_MESSAGE_FORWARD(CQVIENVELOPE*, GETENVELOPE)
QVI_MESSAGE_FORWARD(CQVILIST*, GETFETCHFLAGS)
QVI_MESSAGE_FORWARD(char*, GETINTERNALDATE)
QVI_MESSAGE_FORWARD(char*, GETRFC822)
QVI_MESSAGE_FORWARD(char*, GETRFC822HEADER)
QVI_MESSAGE_FORWARD(char*, GETRFC822TEXT)
QVI_MESSAGE_FORWARD(char*, GETRFC822SIZE)
QVI_MESSAGE_FORWARD(char*, GETUID)
QVI_MESSAGE_FORWARD(CQVIBODY*, GETBODY)
#undef QVI_MESSAGE_FORWARD

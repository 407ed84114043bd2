// QVPIMLINK: the link to the Orvia PIM's phone books. Here a phone book (.orv) is a file of
// vCard 3.0 cards, one per entry: FN holds the personal name and the configured field (a
// property name, "EMAIL" when none is configured) the address. Writes go through a temporary
// file and a rename, so a book is never left half written.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

#define QVPIMLINK_ORD_OPENLINK 31
#define QVPIMLINK_ORD_OPENBOOK 12
#define QVPIMLINK_ORD_ADDENTRY 9
#define QVPIMLINK_ORD_CHANGEENTRY 7
#define QVPIMLINK_ORD_DELETEENTRY 8
#define QVPIMLINK_ORD_CLOSELINK 30
#define QVPIMLINK_ORD_GETLIST 13

// The 8-byte link record the caller zeroes and hands to every call of one operation.
typedef struct tagPIMLINK {
  BYTE bytes[8];
} PIMLINK, *LPPIMLINK;

QV_CAPI WORD PIMOPENLINK(LPPIMLINK link);                                                 // 31
QV_CAPI void PIMOPENBOOK(LPCSTR book_file, LPPIMLINK link);                               // 12
QV_CAPI WORD PIMADDENTRY(LPPIMLINK link, LPCSTR field, LPCSTR name, LPCSTR address);      // 9
QV_CAPI WORD PIMCHANGEENTRY(LPPIMLINK link, LPCSTR field, LPCSTR old_name, LPCSTR new_name,
                            LPCSTR new_address);                                          // 7
QV_CAPI WORD PIMDELETEENTRY(LPPIMLINK link, LPCSTR field, LPCSTR name);                   // 8
QV_CAPI void PIMCLOSELINK(LPPIMLINK link);                                                // 30
// The entries as "Name <address>" texts one after another, ended by an empty text, in a
// movable global block of any size (the caller frees it); criteria "A" to "Z" keeps the
// names that begin with that letter, null keeps all. 0 when the book cannot be read.
QV_CAPI HGLOBAL PIMGETLIST(LPCSTR book_file, LPCSTR field, LPCSTR criteria, WORD reserved);  // 13

namespace qvpimlink {
struct Card {
  std::string name;
  std::string address;
};
// Cards of a vCard text; the address is the value of the property `field` ("EMAIL" when
// empty). Malformed cards are skipped.
QV_EXPORT std::vector<Card> read_cards(const std::string& text, const std::string& field);
QV_EXPORT std::string write_cards(const std::vector<Card>& cards, const std::string& field);
}  // namespace qvpimlink

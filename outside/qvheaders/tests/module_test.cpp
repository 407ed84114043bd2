// QVHEADERS as the suite loads it: every entry by ordinal and by name in any case.
#include "qvheaders.h"

#include <win/module.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// Checks that the loaded module hands out the very functions this test is linked with. Each row of
// kTable pairs an ordinal and a name with the linked address, and the first test looks the row up
// through GetProcAddress and compares addresses, with recase supplying the upper- and lower-case
// spellings. Ordinal 0 marks a row that is looked up by name only. The second test fetches four
// entries by ordinal and calls them on real data.
struct Export {
  int ordinal;
  const char* name;
  void* fn;
};

// One spelling gives both the lookup string and the address, so the two cannot drift apart in a
// row.
#define E(o, f) {o, #f, reinterpret_cast<void*>(&f)}
const Export kTable[] = {
    E(2, QVNewEnvelope),        E(3, QVNewAddress),          E(4, QVNewBody),
    E(5, QVClearBody),          E(6, QVNewParameter),        E(7, QVNewListPart),
    E(8, mail_newmessage),      E(9, QVFreeBody),            E(11, QVFreeParameters),
    E(12, QVFreePartList),      E(13, QVFreeEnvelope),       E(14, QVFreeAddress),
    E(15, mail_free_message),   E(16, QVCopyAddressList),    E(17, QVCopyEnvelope),
    E(18, QVCopyBody),          E(19, QVCopyMessage),        E(21, QVCopyPartList),
    E(23, QVCopyPart),          E(24, QVSameAddress),        E(25, QVFindParameter),
    E(30, QVCopyText),          E(32, QVMin),                E(38, QVRenderHeader),
    E(41, QVWriteAddressList),  E(42, QVWriteAddress),       E(43, QVAddressListLength),
    E(44, QVAddressLength),     E(47, QVParseMessage),       E(48, QVWriteMessage),
    E(49, QVNewMessage),        E(50, QVAttachFile),         E(51, QVSetDescription),
    E(53, QVFirstAttachment),   E(54, QVNextAttachment),     E(56, QVAddMessageId),
    E(57, QVGetAttachmentData), E(61, QVParseAddressList),   E(62, QVParseAddress),
    E(71, QVCopyAddress),       E(74, QVRenderBody),         E(75, QVRenderMessage),
    E(76, QVPrepareRender),     E(77, QVDecodeBase64),       E(79, QVDecodeQuotedPrintable),
    E(81, QVExtensionForPart),  E(82, QVTypeForFileName),    E(83, QVSubtypesOfType),
    E(86, QVAddHeaderField),    E(87, QVFreeText),           E(89, QVParseAddresses),
    E(92, QVFormatDate),
    E(0, QVFreeAddressFields),  E(0, QVIsValidAddressList),  E(0, QVAppendAddressList),
    E(0, QVParseDate),
};
#undef E

// The casts to unsigned char matter: toupper and tolower are undefined for negative values, which
// a plain char can hold.
std::string recase(const char* s, bool upper) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(HeadersModule, EveryEntryResolvesByOrdinalAndByNameInAnyCase) {
  HINSTANCE h = LoadLibrary("QVHEADERS.DLL");
  // As in 16-bit Windows, a handle of 32 or less counts as an error code, not a module.
  ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
  int ordinals = 0;
  for (const Export& e : kTable) {
    SCOPED_TRACE(e.name);
    void* by_name = reinterpret_cast<void*>(GetProcAddress(h, e.name));
    EXPECT_EQ(by_name, e.fn);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, recase(e.name, true).c_str())), e.fn);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, recase(e.name, false).c_str())), e.fn);
    if (e.ordinal) {
      ++ordinals;
      EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(e.ordinal))), e.fn);
    }
  }
  // Guards the table itself: of its 56 rows, four have ordinal 0, so a row added or dropped must
  // change this number too.
  EXPECT_EQ(ordinals, 52);
  // Ordinals between the listed ones are not exported.
  for (int o : {1, 10, 20, 22, 26, 31, 33, 40, 45, 52, 55, 60, 70, 78, 80, 84, 88, 90, 93})
    EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(o)), nullptr) << o;
  FreeLibrary(h);
}

TEST(HeadersModule, EntriesCalledThroughOrdinalsWork) {
  HINSTANCE h = LoadLibrary("qvheaders");
  ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
  // GetProcAddress returns an untyped entry, so the compiler cannot check these signatures. Each
  // must match the declaration in the header, or the call is undefined.
  auto parse = reinterpret_cast<AddressNode* (*)(AddressNode*, const char*, const char*, int)>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(89))));
  auto length = reinterpret_cast<LONG (*)(const AddressNode*)>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(43))));
  auto release = reinterpret_cast<void (*)(AddressNode*)>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(14))));
  auto minimum = reinterpret_cast<DWORD (*)(DWORD, DWORD)>(
      reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(32))));
  ASSERT_TRUE(parse && length && release && minimum);
  AddressNode* a = parse(nullptr, "Ann <@Fax:ann@example.com>", nullptr, 0);
  ASSERT_NE(a, nullptr);
  // The computed length must match the source text, 26 characters here, so the name, brackets and
  // route all count.
  EXPECT_EQ(length(a), static_cast<LONG>(std::string("Ann <@Fax:ann@example.com>").size()));
  release(a);
  EXPECT_EQ(minimum(7, 3), 3u);
  // A signed comparison would take 0xFFFFFFFF for -1 and return it instead of 5.
  EXPECT_EQ(minimum(0xFFFFFFFFu, 5), 5u);  // unsigned
  FreeLibrary(h);
}

}  // namespace

// The picon settings in the "Picons" section of picons.cfg: the tree's root, the user's own
// picture, four switches (on only for exactly "YES"), and the user's picture as X-Face text,
// written only when that picture is a two-colour face.
#include "picons_internal.h"

#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/sysinfo.h>

#include <cstring>
#include <string>

namespace qvpicons {
namespace {

// Moves the picon settings between a PICONCONFIG and a profile file, with the section and key
// names taken from the string table. Loading fills the two paths and folds the switches into one
// flags word; saving writes them back and also derives the X-Face text from the user's picture.
// That text is not part of the config: GETCOMPRESSEDFACE reads it from the file separately.
constexpr int kValueSize = 260;

struct Switch {
  UINT key;
  const char* fallback;
  uint16_t bit;
};
// The fallback applies when the key is missing, so a file without any of these keys loads with
// just PICON_CFG_COLLECTION set.
const Switch kSwitches[] = {
    {IDS_KEY_ATTACH, "NO", PICON_CFG_ATTACH},
    {IDS_KEY_COLLECTION, "YES", PICON_CFG_COLLECTION},
    {IDS_KEY_HEADER_FIRST, "NO", PICON_CFG_HEADER_FIRST},
    {IDS_KEY_EXACT, "NO", PICON_CFG_EXACT},
};

// An empty name only causes a beep; it is still returned and the callers carry on with it.
std::string Section() {
  std::string section = LoadPiconString(IDS_SECTION);
  if (section.empty()) MessageBeep(MB_ICONINFORMATION);
  return section;
}

// Passes kValueSize as the buffer size whatever out is, so out must have room for 260 bytes.
void ReadString(const std::string& section, UINT key, const char* fallback, char* out, LPCSTR file) {
  GetPrivateProfileString(section.c_str(), LoadPiconString(key).c_str(), fallback, out, kValueSize, file);
}

}  // namespace
}  // namespace qvpicons

using namespace qvpicons;

// A missing file is no error: the fallbacks fill the config and the result is 1. Zero means a null
// config or an exception.
QV_CAPI int16_t LOADPICONCONFIG(WORD, LPCSTR file, LPPICONCONFIG config) {
  return NoThrow<int16_t>(int16_t{0}, [&]() -> int16_t {
    if (config == nullptr) return 0;
    // Cleared first because the loop below only adds bits.
    config->flags = 0;
    std::string section = Section();
    char value[kValueSize];
    ReadString(section, IDS_KEY_DIRECTORY, "", config->directory, file);
    ReadString(section, IDS_KEY_USER_PICON, "", config->userPicon, file);
    for (const Switch& s : kSwitches) {
      ReadString(section, s.key, s.fallback, value, file);
      if (std::strcmp(value, "YES") == 0) config->flags |= s.bit;
    }
    return 1;
  });
}

QV_CAPI void SAVEPICONCONFIG(WORD, LPCSTR file, LPPICONCONFIG config) {
  NoThrow([&] {
    if (config == nullptr || file == nullptr) return;
    std::string section = Section();
    auto write = [&](UINT key, const char* value) {
      WritePrivateProfileString(section.c_str(), LoadPiconString(key).c_str(), value, file);
    };
    // Both paths are kept NUL-terminated within their fields.
    char directory[sizeof config->directory + 1] = "";
    char user[sizeof config->userPicon + 1] = "";
    std::memcpy(directory, config->directory, sizeof config->directory);
    std::memcpy(user, config->userPicon, sizeof config->userPicon);
    write(IDS_KEY_DIRECTORY, directory);
    write(IDS_KEY_ATTACH, config->flags & PICON_CFG_ATTACH ? "YES" : "NO");
    write(IDS_KEY_USER_PICON, user);
    write(IDS_KEY_COLLECTION, config->flags & PICON_CFG_COLLECTION ? "YES" : "NO");
    write(IDS_KEY_HEADER_FIRST, config->flags & PICON_CFG_HEADER_FIRST ? "YES" : "NO");
    write(IDS_KEY_EXACT, config->flags & PICON_CFG_EXACT ? "YES" : "NO");
    LPFACE face = nullptr;
    // When the picture does not load or has another number of colours, the X-Face key is not
    // written, so a text saved earlier stays in the file.
    if (FACEFROMFILE(user, &face) == PICON_OK && GETCOLORSNUM(face) == 2) {
      LPSTR text = nullptr;
      if (FACETOHEADER(face, &text) == PICON_OK && text != nullptr) {
        write(IDS_KEY_XFACE, text);
        // The text from FACETOHEADER belongs to the caller and is released here.
        QV_FREE(text);
      }
    }
    // Outside the test above, so a face that loaded but was not two-coloured is freed too.
    if (face) FREEFACE(face);
  });
}

// Returns the length of the text. The caller's buffer must hold PICON_XFACE_BUFFER bytes.
QV_CAPI uint16_t GETCOMPRESSEDFACE(WORD, LPCSTR file, LPSTR out) {
  return NoThrow<uint16_t>(uint16_t{0}, [&]() -> uint16_t {
    if (out == nullptr) return 0;
    out[0] = 0;
    std::string section = Section();
    int n = GetPrivateProfileString(section.c_str(), LoadPiconString(IDS_KEY_XFACE).c_str(), "", out,
                                    PICON_XFACE_BUFFER, file);
    return static_cast<uint16_t>(n < 0 ? 0 : n);
  });
}

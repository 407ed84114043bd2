// What the picon manager's files share inside the library.
#pragma once

#include <qvpicons.h>

#include <string>

namespace qvpicons {

// compface's two entries, declared here because its header defines WORD as a macro that
// would clash with the layer's type.
extern "C" int compface(char* buffer);
extern "C" int uncompface(char* buffer);

// Bytes of the packed face bits that hold the picture: 48 rows of 8 bytes, bottom-up.
constexpr int kPackedRowBytes = 8;
constexpr int kPackedPictureBytes = PICON_FACE_SIDE * kPackedRowBytes;

enum class HexMode { kXbm, kXFace };

// Parses "0x" values of text into packed face bits (which must hold kPackedPictureBytes bytes),
// from the top line down; values past the 48th line are ignored.
void ParseHexValues(const char* text, uint8_t* packed, HexMode mode);
// A face made from packed face bits; *out is null on failure.
int32_t FaceFromPacked(const uint8_t* packed, LPFACE* out);

// The library's instance and its strings.
HINSTANCE PiconInstance();
std::string LoadPiconString(UINT id);

// Runs the body of an export; memory running out inside it gives the export's failure value
// instead of an exception crossing the library's border.
template <typename R, typename Fn>
R NoThrow(R on_failure, Fn&& body) {
  try {
    return body();
  } catch (...) {
    return on_failure;
  }
}
template <typename Fn>
void NoThrow(Fn&& body) {
  try {
    body();
  } catch (...) {
  }
}

// String ids.
enum : UINT {
  IDS_CFG_FILE = 69,
  IDS_SECTION = 70,
  IDS_KEY_DIRECTORY = 71,
  IDS_KEY_USER_PICON = 72,
  IDS_KEY_ATTACH = 73,
  IDS_KEY_XFACE = 76,
  IDS_KEY_COLLECTION = 77,
  IDS_KEY_HEADER_FIRST = 78,
  IDS_KEY_EXACT = 79,
  IDS_KEY_OLD_XFACE = 80,
  IDS_CHANGE_QUESTION = 81,
  IDS_CHANGE_CAPTION = 82,
};

// Registers and unregisters the "QVPicon" class (at the application object's start and end).
void RegisterPiconClass(HINSTANCE instance);
void UnregisterPiconClass(HINSTANCE instance);

}  // namespace qvpicons

// Fuzzes the X-Face input path before and through compface: any text is expanded with
// FACEFROMHEADER; a face that comes out is compressed again and must expand to the same pixels.
#include <qvhelpers.h>
#include <qvpicons.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  LPFACE face = nullptr;
  int32_t r = FACEFROMHEADER(text.c_str(), &face);
  if ((r == PICON_OK) != (face != nullptr)) std::abort();
  if (face == nullptr) return 0;
  LPSTR again = nullptr;
  if (FACETOHEADER(face, &again) != PICON_OK) std::abort();
  LPFACE back = nullptr;
  if (FACEFROMHEADER(again, &back) != PICON_OK) std::abort();
  if (std::memcmp(back->bits, face->bits, static_cast<size_t>(face->bytesPerLine) * 48) != 0) std::abort();
  FREEFACE(back);
  QV_FREE(again);
  FREEFACE(face);
  return 0;
}

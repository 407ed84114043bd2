// Fuzzes the picture readers: the bytes become a file named .xbm (the own XBM reader), .Xbm,
// .bmp or .gif (the decoder check, then the imaging layer), chosen by the first byte. Every face
// that loads is converted to a DIB and, when it has two colours, to X-Face text and back.
#include "fuzz_common.h"

#include <qvhelpers.h>
#include <qvimaging.h>
#include <qvpicons.h>

#include <win/kernel.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kNames[] = {"f.xbm", "f.Xbm", "f.bmp", "f.gif"};
  std::string path = picon_fuzz::WriteInput(kNames[data[0] % 4], data + 1, size - 1);
  LPFACE face = nullptr;
  int32_t r = (data[0] & 4) ? FACEFROMXBM(path.c_str(), &face) : FACEFROMFILE(path.c_str(), &face);
  if ((r == PICON_OK) != (face != nullptr)) std::abort();
  if (face != nullptr) {
    if (face->width != 48 || face->height != 48) std::abort();
    HGLOBAL dib = FACETODIB(face);
    if (dib == nullptr) std::abort();
    GlobalFree(dib);
    if (GETCOLORSNUM(face) == 2) {
      LPSTR text = nullptr;
      if (FACETOHEADER(face, &text) != PICON_OK) std::abort();
      LPFACE back = nullptr;
      if (FACEFROMHEADER(text, &back) != PICON_OK) std::abort();
      FREEFACE(back);
      QV_FREE(text);
    }
    FREEFACE(face);
  }
  // The imaging layer on its own, whatever the name says.
  QVIMAGE image{};
  QVIMAGEINFO info{};
  if (QVImgFileInfo(path.c_str(), &info) == QVIMG_SUCCESS && QVImgLoad(path.c_str(), &image, 0, 0) == QVIMG_SUCCESS) {
    if (image.width != info.width || image.height != info.height) std::abort();
    QVImgColorRes(&image, &image, 1, 0x00010002, nullptr, 0);
  }
  QVImgFree(&image);
  return 0;
}

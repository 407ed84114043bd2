// Faces: loading picture files (after a run through the streaming decoders), the own XBM
// reader, X-Face headers in and out through compface, and the conversions the message windows
// use to show and print a face. Every path releases what it allocated; out pointers are set
// only on success.
#include "picons_internal.h"

#include <htmlview/images/decoder.h>
#include <platform/ascii.h>
#include <qvcommon.h>
#include <qvhelpers.h>

#include <win/kernel.h>

#include <cstdlib>
#include <cstring>

namespace qvpicons {

namespace {

constexpr DWORD kCheckChunk = 2048;
// An XBM file must be smaller than this; 65535 bytes is the largest size accepted.
constexpr LONG kXbmLimit = 65536;

// Frees its block on every return path of the function holding it. The pointer is null when the
// allocation failed, so users test it before use.
struct HeapBlock {
  explicit HeapBlock(LONG size) : p(static_cast<char*>(QV_MALLOC(size))) {}
  ~HeapBlock() { QV_FREE(p); }
  // A copy would free the same block twice.
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  char* p;
};

std::string LowerExtension(LPCSTR path) {
  char ext[QV_MAXPATH] = "";
  QV_GETFILEEXTENSION(path, ext);
  return platform::ascii::lower(ext);
}

// Runs the whole file through the decoder of its extension; true when it decodes completely.
bool DecoderCheck(LPCSTR path) {
  std::string kind = LowerExtension(path);
  if (kind != "bmp" && kind != "gif" && kind != "xbm") return false;
  std::unique_ptr<CImageDecoder> decoder = CreateImageDecoder(kind.c_str(), nullptr);
  if (!decoder) return false;
  decoder->options = kCheckOnlyDecoderOptions;
  HFILE file = QV_OPENFILEREAD(path);
  if (file == HFILE_ERROR) return false;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kCheckChunk);
  void* buffer = block ? GlobalLock(block) : nullptr;
  // Starts as an error, so a failed allocation, a failed lock or a Begin that refuses all give
  // false without further tests.
  int16_t status = DECODE_ERROR;
  if (buffer != nullptr && decoder->Begin() == DECODE_MORE) {
    for (;;) {
      LONG got = QV_READFILE(file, buffer, kCheckChunk);
      // A read error is treated as the end of the file. The decoder then gets a write of zero
      // bytes, which marks the end of input.
      if (got < 0) got = 0;
      status = decoder->Write(buffer, static_cast<uint32_t>(got));
      // A 5000-byte file goes in as 2048, 2048, 904 and then 0 bytes, as long as the decoder asks
      // for more. The test for 0 ends the loop even if it still does.
      if (status != DECODE_MORE || got == 0) break;
    }
    decoder->End();
  }
  decoder.reset();
  QV_CLOSEFILE(file);
  if (block) {
    if (buffer) GlobalUnlock(block);
    GlobalFree(block);
  }
  // A decoder that wants more data after the final empty write leaves another status, so a
  // truncated file fails here.
  return status == DECODE_DONE;
}

bool FileExists(LPCSTR path) {
  // A length strictly below QV_MAXPATH leaves room for the terminator in the copy.
  if (path == nullptr || std::strlen(path) >= QV_MAXPATH) return false;
  char copy[QV_MAXPATH];
  std::strcpy(copy, path);
  return QV_FILEEXISTS(copy, 0) != FALSE;
}

LPFACE NewFaceRecord() { return static_cast<LPFACE>(QV_MALLOC(sizeof(FACE))); }

void ReleaseFace(LPFACE face) {
  // The pixel data is released through the record, so it has to go before the record itself.
  QVImgFree(face);
  QV_FREE(face);
}

// Reverses the bit order by swapping nibbles, then pairs, then single bits: 0x01 becomes 0x10,
// then 0x40, then 0x80.
uint8_t Reverse8(uint8_t v) {
  v = static_cast<uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
  v = static_cast<uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
  return static_cast<uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

}  // namespace

// The text lists the picture from the top, while a DIB stores its bottom line first, so filling
// starts at row 47 and moves down to 0. Values past the last row are ignored.
void ParseHexValues(const char* text, uint8_t* packed, HexMode mode) {
  int line = PICON_FACE_SIDE - 1;  // stored row of the picture line being filled
  int column = 0;
  auto put = [&](uint8_t byte) {
    if (line < 0) return;
    uint8_t* row = packed + line * kPackedRowBytes;
    row[column++] = byte;
    if (column == 6) {
      // A line of 48 pixels takes six bytes; the two zero bytes pad the row to the four-byte
      // boundary DIB rows need.
      row[6] = row[7] = 0;
      column = 0;
      --line;
    }
  };
  const char* p = text;
  while (line >= 0 && (p = std::strstr(p, "0x")) != nullptr) {
    char* end = nullptr;
    unsigned long value = std::strtoul(p, &end, 0);
    // The search always moves forward, even when no number could be read, so a stray "0x" cannot
    // stall the loop.
    p = end > p ? end : p + 1;
    if (mode == HexMode::kXbm) {
      // XBM keeps the leftmost pixel in the lowest bit, a DIB in the highest, hence the reversal.
      // Set bits mean dark, but colour 1 is the light one, hence the inversion: 0x01 becomes 0x80,
      // then 0x7F, so only the leftmost pixel is dark.
      put(static_cast<uint8_t>(~Reverse8(static_cast<uint8_t>(value))));
    } else {
      // Each compface word covers 16 pixels with the leftmost in the highest bit, so it is only
      // split and inverted: 0x8001 gives 0x7F and 0xFE.
      put(static_cast<uint8_t>(~(value >> 8)));
      put(static_cast<uint8_t>(~value));
    }
  }
}

// Wraps the rows in a two-colour DIB header and lets the imaging layer build the face from them.
// The packed rows stay the caller's, and the caller owns the face returned.
int32_t FaceFromPacked(const uint8_t* packed, LPFACE* out) {
  *out = nullptr;
  auto* header = static_cast<BITMAPINFO*>(QV_MALLOC(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD)));
  if (header == nullptr) return PICON_ERR_NOMEMORY;
  BITMAPINFOHEADER& h = header->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = PICON_FACE_SIDE;
  h.biHeight = PICON_FACE_SIDE;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = kPackedPictureBytes;
  RGBQUAD* table = header->bmiColors;
  // Colour 1 is the light background, a grey of 220. It matches the inversion in ParseHexValues,
  // which turns unmarked pixels into ones.
  table[1].rgbBlue = table[1].rgbGreen = table[1].rgbRed = 220;
  LPFACE face = NewFaceRecord();
  if (face == nullptr) {
    QV_FREE(header);
    return PICON_ERR_NOMEMORY;
  }
  int32_t result = PICON_OK;
  if (QVImgInit(face, 0, 0, 1) != QVIMG_SUCCESS || QVImgFromDIB(packed, header, face) != QVIMG_SUCCESS) {
    ReleaseFace(face);
    result = PICON_ERR_PICTURE;
  } else {
    *out = face;
  }
  QV_FREE(header);
  return result;
}

}  // namespace qvpicons

using namespace qvpicons;

QV_CAPI int32_t FREEFACE(LPFACE face) {
  if (face == nullptr) {
    QVASSERTREPORT(__FILE__, __LINE__);
    return PICON_ERR_NULLFACE;
  }
  ReleaseFace(face);
  return PICON_OK;
}

QV_CAPI int32_t FACEFROMFILE(LPCSTR path, LPFACE* out) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (out == nullptr) return PICON_ERR_PICTURE;
    *out = nullptr;
    if (!FileExists(path)) return PICON_ERR_NOTFOUND;
    // The complete trial decode comes before the imaging layer opens the file, so a picture that
    // breaks off midway is refused before any face is allocated.
    if (!DecoderCheck(path)) return PICON_ERR_PICTURE;
    std::string ext = LowerExtension(path);
    if (ext != "bmp" && ext != "gif" && ext != "pcx" && ext != "xbm") return PICON_ERR_PICTURE;
    char written[QV_MAXPATH] = "";
    QV_GETFILEEXTENSION(path, written);
    // The comparison uses the extension as written: "xbm" and "XBM" go to the own reader, while a
    // mixed form such as "Xbm" continues to the imaging layer.
    if (std::strcmp(written, "xbm") == 0 || std::strcmp(written, "XBM") == 0) return FACEFROMXBM(path, out);
    LPFACE face = NewFaceRecord();
    if (face == nullptr) return PICON_ERR_NOMEMORY;
    int32_t result = PICON_OK;
    QVIMAGEINFO info{};
    if (!FileExists(path)) {
      result = PICON_ERR_NOTFOUND;
    } else if (QVImgFileInfo(path, &info) != QVIMG_SUCCESS) {
      result = PICON_ERR_PICTURE;
    } else if (info.width != PICON_FACE_SIDE || info.height != PICON_FACE_SIDE) {
      result = PICON_ERR_SIZE;
    } else if (QVImgLoad(path, face, info.bitsPerPixel, info.order) != QVIMG_SUCCESS) {
      result = PICON_ERR_PICTURE;
    }
    if (result != PICON_OK) {
      ReleaseFace(face);
      return result;
    }
    *out = face;
    return PICON_OK;
  });
}

QV_CAPI int32_t FACEFROMXBM(LPCSTR path, LPFACE* out) {
  if (out == nullptr) return PICON_ERR_PICTURE;
  *out = nullptr;
  LONG size = QV_SIZEOFFILE(path);
  HFILE file = QV_OPENFILEREAD(path);
  // The open is tested before the size, so a file that cannot be opened reports the open error
  // whatever its size query returned.
  if (file == HFILE_ERROR) return PICON_ERR_XBMOPEN;
  if (size >= kXbmLimit) {
    QV_CLOSEFILE(file);
    return PICON_ERR_XBMSIZE;
  }
  if (size < 0) {
    QV_CLOSEFILE(file);
    return PICON_ERR_XBMREAD;
  }
  HeapBlock text(size + 1);
  if (text.p == nullptr) {
    QV_CLOSEFILE(file);
    return PICON_ERR_NOMEMORY;
  }
  LONG got = size > 0 ? QV_READFILE(file, text.p, size) : 0;
  QV_CLOSEFILE(file);
  if (got != size) return PICON_ERR_XBMREAD;
  text.p[size] = 0;
  // The text is cut at the first closing brace before the opening one is sought. Numbers after the
  // array are thus ignored, and a file whose first "}" comes before any "{" is refused.
  char* close = std::strchr(text.p, '}');
  if (close == nullptr) return PICON_ERR_PICTURE;
  *close = 0;
  char* open = std::strchr(text.p, '{');
  if (open == nullptr) return PICON_ERR_PICTURE;
  HeapBlock packed(PICON_XFACE_BUFFER);
  if (packed.p == nullptr) return PICON_ERR_NOMEMORY;
  ParseHexValues(open + 1, reinterpret_cast<uint8_t*>(packed.p), HexMode::kXbm);
  return FaceFromPacked(reinterpret_cast<uint8_t*>(packed.p), out);
}

QV_CAPI int32_t FACEFROMHEADER(LPCSTR xface, LPFACE* out) {
  if (out == nullptr) return PICON_ERR_EXPAND;
  *out = nullptr;
  HeapBlock text(PICON_XFACE_BUFFER);
  HeapBlock packed(PICON_XFACE_BUFFER);
  if (text.p == nullptr || packed.p == nullptr) return PICON_ERR_NOMEMORY;
  // The text and compface's expansion of it must fit the buffer.
  // An empty text carries no face.
  if (xface == nullptr || std::strlen(xface) >= PICON_XFACE_BUFFER || std::strspn(xface, " \t\r\n") == std::strlen(xface))
    return PICON_ERR_EXPAND;
  std::strcpy(text.p, xface);
  // uncompface works in place and replaces the short text with its much longer hex form, which is
  // why the copy sits in a full work buffer.
  if (uncompface(text.p) != 0) return PICON_ERR_EXPAND;
  // Guarantees an end for the string search in ParseHexValues.
  text.p[PICON_XFACE_BUFFER - 1] = 0;
  ParseHexValues(text.p, reinterpret_cast<uint8_t*>(packed.p), HexMode::kXFace);
  return FaceFromPacked(reinterpret_cast<uint8_t*>(packed.p), out);
}

// Reverses FACEFROMHEADER: the rows become hex words, which compface packs in place. The caller
// frees the returned text with QV_FREE; a null face gives the picture error because FACETODIB
// returns null.
QV_CAPI int32_t FACETOHEADER(LPFACE face, LPSTR* out) {
  if (out == nullptr) return PICON_ERR_PICTURE;
  *out = nullptr;
  HGLOBAL dib = FACETODIB(face);
  if (dib == nullptr) return PICON_ERR_PICTURE;
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(dib));
  int32_t result = PICON_OK;
  char* text = p ? static_cast<char*>(QV_MALLOC(PICON_XFACE_BUFFER)) : nullptr;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(p);
  if (p == nullptr || text == nullptr) {
    result = PICON_ERR_NOMEMORY;
  } else if (header->biBitCount != 1) {
    result = PICON_ERR_COLOURS;
  } else if (header->biWidth != PICON_FACE_SIDE || header->biHeight != PICON_FACE_SIDE) {
    result = PICON_ERR_SIZE;  // the rows read below are those of a 48 by 48 picture
  } else {
    const auto* table = reinterpret_cast<const RGBQUAD*>(p + header->biSize);
    int sum0 = table[0].rgbBlue + table[0].rgbGreen + table[0].rgbRed;
    int sum1 = table[1].rgbBlue + table[1].rgbGreen + table[1].rgbRed;
    // compface expects set bits for dark pixels. When colour 1 is at least as bright as colour 0
    // the bits are inverted; a face with the table from FaceFromPacked has a sum of 3 * 220 = 660
    // for colour 1.
    bool invert = sum1 >= sum0;
    const uint8_t* rows = p + header->biSize + 2 * sizeof(RGBQUAD);
    const int stride = QVImgBytesPerLine(PICON_FACE_SIDE, 1);
    char* w = text;
    // Rows are stored bottom line first, so counting down from 47 writes the top line first, as
    // ParseHexValues reads it.
    for (int line = PICON_FACE_SIDE - 1; line >= 0; --line) {
      const uint8_t* row = rows + line * stride;
      for (int k = 0; k < 3; ++k) {
        unsigned word = static_cast<unsigned>(row[2 * k] << 8 | row[2 * k + 1]);
        // Bytes 0x7F and 0xFE form 0x7FFE, which inverts to 0x8001, the word ParseHexValues would
        // have started from.
        if (invert) word = ~word & 0xFFFF;
        // Each word takes seven characters, and the limit of 8 adds the terminator. The whole text
        // is 48 * (3 * 7 + 1) = 1056 characters, well within the work buffer.
        w += std::snprintf(w, 8, "0x%04X,", word);
      }
      *w++ = '\n';
    }
    *w = 0;
    if (compface(text) < 0) {
      result = PICON_ERR_COMPRESS;
    } else {
      text[PICON_XFACE_BUFFER - 1] = 0;
      // Line breaks become spaces so that the result is a single line.
      for (char* c = text; *c; ++c)
        if (*c == '\n') *c = ' ';
      size_t len = std::strlen(text);
      char* copy = static_cast<char*>(QV_MALLOC(static_cast<LONG>(len + 2)));
      if (copy == nullptr) {
        result = PICON_ERR_NOMEMORY;
      } else {
        std::memcpy(copy, text, len + 1);
        *out = copy;
      }
    }
  }
  // Every outcome after the DIB was made passes through here, so the work buffer, the lock and the
  // block are released in one place.
  QV_FREE(text);
  if (p) GlobalUnlock(dib);
  GlobalFree(dib);
  return result;
}

QV_CAPI HBITMAP FACETOBITMAP(HDC dc, LPFACE face) { return face ? QVImgToDDB(dc, face) : nullptr; }

QV_CAPI HGLOBAL FACETODIB(LPFACE face) { return face ? QVImgToDIB(face) : nullptr; }

QV_CAPI uint16_t GETCOLORSNUM(LPFACE face) {
  if (face == nullptr || face->bitsPerPixel <= 0 || face->bitsPerPixel > 24) return 0;
  // 1 bit gives 2 and 8 bits give 256. From 16 bits on, the count no longer fits the 16-bit result
  // and comes out as 0, the same value as for a null face.
  return static_cast<uint16_t>(1UL << face->bitsPerPixel);
}

QV_CAPI int16_t ISVALIDFORATTACHMENT(LPCSTR path) {
  LPFACE face = nullptr;
  int32_t r = FACEFROMFILE(path, &face);
  // The error codes are small negative numbers, so narrowing them to 16 bits loses nothing.
  if (r != PICON_OK) return static_cast<int16_t>(r);
  r = GETCOLORSNUM(face) == 2 ? PICON_OK : PICON_ERR_COLOURS;
  FREEFACE(face);
  return static_cast<int16_t>(r);
}

QV_CAPI void FITFACETODEVICE(LPFACE face, HDC dc) {
  if (face == nullptr || !(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE)) return;
  int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  // Only a palette device with fewer bits than the face needs the reduction; otherwise the face
  // stays untouched.
  if (bits >= face->bitsPerPixel) return;
  // Rounds down to a DIB depth: an 8-bit face becomes 4-bit on a 4-bit device and 1-bit on a 2-bit
  // one. The face is both source and target, so the caller's copy itself changes.
  int target = bits >= 8 ? 8 : bits >= 4 ? 4 : 1;
  QVImgColorRes(face, face, target, 0x00010002, nullptr, 0);
}

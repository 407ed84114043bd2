// X11 bitmap files: the _width and _height #defines, then the hex bytes between the braces.
#include <htmlview/images/decoder.h>

#include <cstring>

namespace {
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

CXbmDecoder::CXbmDecoder(IImageSink* s) : CImageDecoder(s) {
  bitsPerPixel = 1;
  bandRows = 1;
}

CXbmDecoder::~CXbmDecoder() = default;

int16_t CXbmDecoder::Begin() {
  if (!input_.Allocate()) return DECODE_ERROR;
  flags_ = 0;
  column_ = 0;
  return DECODE_MORE;
}

int16_t CXbmDecoder::End() {
  FreeRowsAndPalette();
  input_.Free();
  return DECODE_MORE;
}

int16_t CXbmDecoder::Write(const void* data, uint32_t length) {
  if (flags_ == 31) return DECODE_DONE;
  return input_.Feed(static_cast<const uint8_t*>(data), data ? length : 0,
                     [this](const uint8_t* d, size_t held, size_t* consumed) { return Parse(d, held, consumed); });
}

void CXbmDecoder::PutByte(uint8_t value) {
  if (flags_ & 16) return;
  if (column_ < rowStride) rowBuffer[column_] = value;
  ++column_;
  // X10 bitmaps hold 16-bit values, so their rows are padded to a multiple of two bytes.
  int32_t fileRow = wide_ ? ((width + 15) / 16) * 2 : rowStride;
  if (column_ < fileRow) return;
  if (sink) sink->ImageRows(this, 0);
  column_ = 0;
  if (++bandTop >= height) flags_ |= 16;
}

int16_t CXbmDecoder::Parse(const uint8_t* d, size_t held, size_t* consumed) {
  size_t pos = 0;
  *consumed = 0;
  while ((flags_ & 3) != 3) {
    if (pos >= held) {
      *consumed = pos;
      return DECODE_MORE;
    }
    if (d[pos] != '_') {
      ++pos;
      continue;
    }
    if (held - pos < 20) {
      *consumed = pos;
      return DECODE_MORE;
    }
    int which = 0;
    size_t word = 0;
    if (std::memcmp(d + pos, "_width ", 7) == 0) {
      which = 1;
      word = 7;
    } else if (std::memcmp(d + pos, "_height ", 8) == 0) {
      which = 2;
      word = 8;
    }
    if (which == 0) {
      ++pos;
      continue;
    }
    size_t start = pos;
    pos += word;
    while (pos < held && (d[pos] == ' ' || d[pos] == '\t')) ++pos;
    int64_t value = 0;
    while (pos < held && d[pos] >= '0' && d[pos] <= '9') {
      if (value <= kImageMaxSide) value = value * 10 + (d[pos] - '0');
      ++pos;
    }
    if (pos >= held) {
      // The number may go on in the next piece: read the whole definition again then.
      *consumed = start;
      return DECODE_MORE;
    }
    if (which == 1) {
      width = static_cast<int32_t>(value > kImageMaxSide ? kImageMaxSide + 1 : value);
      updateRect.right = width;
    } else {
      height = static_cast<int32_t>(value > kImageMaxSide ? kImageMaxSide + 1 : value);
    }
    flags_ |= static_cast<uint16_t>(which);
  }
  if (!(flags_ & 4)) {
    if (!ImageSizeAcceptable(width, height)) {
      *consumed = pos;
      return DECODE_ERROR;
    }
    rowStride = (width + 7) / 8;
    rowBuffer = AllocBlock(static_cast<size_t>(rowStride));
    if (rowBuffer == nullptr) {
      *consumed = pos;
      return DECODE_ERROR;
    }
    bitsPerPixel = 1;
    bandRows = 1;
    flags_ |= 4;
    if (sink) sink->ImageBegin(this);
  }
  if (!(flags_ & 8)) {
    while (pos < held && d[pos] != '{') ++pos;
    if (pos >= held) {
      *consumed = pos;
      return DECODE_MORE;
    }
    ++pos;
    flags_ |= 8;
  }
  while (!(flags_ & 16) && pos < held) {
    uint8_t c = d[pos];
    if (c == '}') {
      flags_ |= 16;
      ++pos;
      break;
    }
    if (c != 'x' && c != 'X') {
      ++pos;
      continue;
    }
    size_t q = pos + 1;
    int digits = 0;
    while (digits < 4 && q < held && HexDigit(d[q]) >= 0) {
      ++q;
      ++digits;
    }
    if (q == held && digits < 4) break;  // the value may go on in the next piece
    int first = 0;
    for (int i = 0; i < digits && i < 2; ++i) first = first * 16 + HexDigit(d[pos + 1 + i]);
    if (digits > 2) {
      // A 16-bit X10 value holds its leftmost pixels in its low byte, so 0x1234 gives the bytes
      // 0x34 and 0x12, in that order.
      int second = 0;
      for (int i = 2; i < digits; ++i) second = second * 16 + HexDigit(d[pos + 1 + i]);
      if (digits == 3) {
        second = (first & 15) * 16 + second;
        first >>= 4;
      }
      wide_ = true;
      PutByte(static_cast<uint8_t>(second));
      PutByte(static_cast<uint8_t>(first));
    } else if (digits > 0) {
      PutByte(static_cast<uint8_t>(first));
    }
    pos = q;
  }
  *consumed = pos;
  if (flags_ == 31) {
    if (sink) sink->ImageRows(this, 1);
    return DECODE_DONE;
  }
  return DECODE_MORE;
}

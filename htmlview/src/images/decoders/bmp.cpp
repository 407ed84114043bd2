// Uncompressed Windows (40-byte header) and OS/2 (12-byte header) bitmap files of 1, 4, 8 and 24
// bits per pixel. Rows come bottom first as stored, or top first for a negative height.
#include <htmlview/images/decoder.h>

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr int kMaxColours = 256;
}  // namespace

CBmpDecoder::CBmpDecoder(IImageSink* s) : CImageDecoder(s) {
  bitsPerPixel = 1;
  bandRows = 1;
}

CBmpDecoder::~CBmpDecoder() = default;

int16_t CBmpDecoder::Begin() {
  if (!input_.Allocate()) return DECODE_ERROR;
  state_ = 0;
  column_ = 0;
  position_ = 0;
  return DECODE_MORE;
}

int16_t CBmpDecoder::End() {
  FreeRowsAndPalette();
  input_.Free();
  return DECODE_MORE;
}

int16_t CBmpDecoder::Write(const void* data, uint32_t length) {
  if (state_ == 7) return DECODE_DONE;
  return input_.Feed(static_cast<const uint8_t*>(data), data ? length : 0,
                     [this](const uint8_t* d, size_t held, size_t* consumed) {
                       int16_t r = Parse(d, held, consumed);
                       position_ += static_cast<int64_t>(*consumed);
                       return r;
                     });
}

int16_t CBmpDecoder::StartImage(int64_t w, int64_t h, int bits, int colours, int entryBytes) {
  if (!ImageSizeAcceptable(w, h)) return DECODE_ERROR;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  bitCount_ = static_cast<int16_t>(bits);
  switch (bits) {
    case 1: rowStride = (width + 31) & ~31; break;
    case 4: rowStride = (width + 7) & ~7; break;
    case 8: rowStride = (width + 3) & ~3; break;
    case 24: rowStride = (3 * width + 3) & ~3; break;
    default: return DECODE_ERROR;
  }
  bitsPerPixel = bits == 24 ? 24 : 8;
  tableEntries_ = bits == 24 ? 0 : colours;
  colourCount_ = tableEntries_ > kMaxColours ? kMaxColours : tableEntries_;
  if (colourCount_ > 0) {
    palette = AllocBlock(static_cast<size_t>(3 * colourCount_ + 3));
    if (palette == nullptr) return DECODE_ERROR;
  }
  rowBuffer = AllocBlock(static_cast<size_t>(rowStride));
  if (rowBuffer == nullptr) return DECODE_ERROR;
  // Rows start at bfOffBits when it points past the colour table we keep; otherwise they follow
  // the whole table directly.
  int64_t tableStart = position_;
  int64_t minimum = tableStart + static_cast<int64_t>(colourCount_) * entryBytes;
  if (bitsOffset_ < minimum) bitsOffset_ = tableStart + static_cast<int64_t>(tableEntries_) * entryBytes;
  bandTop = topDown_ ? 0 : height - 1;
  updateRect.bottom = bandTop;
  updateRect.right = width;
  rowsLeft_ = height;
  if (sink) sink->ImageBegin(this);
  return DECODE_MORE;
}

int16_t CBmpDecoder::Parse(const uint8_t* d, size_t held, size_t* consumed) {
  size_t pos = 0;
  for (;;) {
    size_t avail = held - pos;
    *consumed = pos;
    switch (state_) {
      case 0:
        if (avail < 14) return DECODE_MORE;
        if (Le16(d + pos) != 0x4D42) return DECODE_ERROR;
        bitsOffset_ = Le32(d + pos + 10);
        pos += 14;
        state_ = 1;
        break;
      case 1: {
        if (avail < 4) return DECODE_MORE;
        uint32_t size = Le32(d + pos);
        if (size == 40) state_ = 2;
        else if (size == 12) state_ = 3;
        else return DECODE_ERROR;
        break;
      }
      case 2: {
        if (avail < 40) return DECODE_MORE;
        const uint8_t* h = d + pos;
        int64_t w = static_cast<int32_t>(Le32(h + 4));
        int64_t ht = static_cast<int32_t>(Le32(h + 8));
        int bits = Le16(h + 14);
        compression_ = Le32(h + 16);
        uint32_t used = Le32(h + 32);
        topDown_ = ht < 0;
        if (ht < 0) ht = -ht;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return DECODE_ERROR;
        int64_t colours = bits == 24 ? 0 : (used != 0 ? used : (1u << bits));
        if (colours > 0x1000000) return DECODE_ERROR;
        pos += 40;
        position_ += 40;  // StartImage reads the offset of the colour table from here
        int16_t r = StartImage(w, ht, bits, static_cast<int>(colours), 4);
        position_ -= 40;
        *consumed = pos;
        if (r != DECODE_MORE) return r;
        state_ = bits == 24 ? 8 : 4;
        break;
      }
      case 3: {
        if (avail < 12) return DECODE_MORE;
        const uint8_t* h = d + pos;
        int bits = Le16(h + 10);
        compression_ = 0;
        topDown_ = false;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return DECODE_ERROR;
        pos += 12;
        position_ += 12;
        int16_t r = StartImage(Le16(h + 4), Le16(h + 6), bits, bits == 24 ? 0 : 1 << bits, 3);
        position_ -= 12;
        *consumed = pos;
        if (r != DECODE_MORE) return r;
        state_ = bits == 24 ? 8 : 5;
        break;
      }
      case 4:
      case 5: {
        size_t entry = state_ == 4 ? 4 : 3;
        size_t need = entry * static_cast<size_t>(colourCount_);
        if (avail < need) return DECODE_MORE;
        palette[0] = static_cast<uint8_t>(colourCount_ - 1);
        for (int i = 0; i < colourCount_; ++i) {
          const uint8_t* e = d + pos + entry * static_cast<size_t>(i);
          palette[1 + 3 * i] = e[0];
          palette[2 + 3 * i] = e[1];
          palette[3 + 3 * i] = e[2];
        }
        pos += need;
        state_ = 8;
        break;
      }
      case 8: {  // skip to the first row
        int64_t here = position_ + static_cast<int64_t>(pos);
        int64_t skip = bitsOffset_ - here;
        if (skip > 0) {
          if (avail == 0) return DECODE_MORE;
          size_t n = skip < static_cast<int64_t>(avail) ? static_cast<size_t>(skip) : avail;
          pos += n;
          break;
        }
        state_ = 6;
        break;
      }
      case 6: {
        if (compression_ != 0) return DECODE_ERROR;
        if (avail == 0) return DECODE_MORE;
        while (pos < held) {
          uint8_t b = d[pos++];
          switch (bitCount_) {
            case 1:
              for (int k = 7; k >= 0; --k) rowBuffer[column_++] = static_cast<uint8_t>((b >> k) & 1);
              break;
            case 4:
              rowBuffer[column_++] = static_cast<uint8_t>(b >> 4);
              rowBuffer[column_++] = static_cast<uint8_t>(b & 15);
              break;
            default:
              rowBuffer[column_++] = b;
              break;
          }
          if (column_ >= rowStride) {
            if (sink) sink->ImageRows(this, 0);
            column_ = 0;
            bandTop += topDown_ ? 1 : -1;
            if (--rowsLeft_ == 0) {
              *consumed = pos;
              state_ = 7;
              if (sink) sink->ImageRows(this, 1);
              return DECODE_DONE;
            }
          }
        }
        *consumed = pos;
        return DECODE_MORE;
      }
      default:
        *consumed = held;
        return DECODE_DONE;
    }
  }
}

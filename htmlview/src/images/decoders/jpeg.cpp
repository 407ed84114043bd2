// JPEG decoding: marker parsing over the 4096-byte input window, resumable entropy decoding at
// symbol granularity, the AAN float inverse DCT truncated without rounding, replication
// upsampling and shift-and-add colour conversion, a row of MCUs at a time.
#include <htmlview/images/jpeg.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg_kernels.h"

namespace {
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr float kAanScale[8] = {1.0f, 1.387039845f, 1.306562965f, 1.175875602f,
                                1.0f, 0.785694958f, 0.5411961f,   0.275899379f};
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The 64 coefficients of a block set to zero with eight vector stores (a plain fill of the
// array compiles to a string instruction, slow to start, once per block).
void ClearBlock(int16_t* c) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i* v = reinterpret_cast<__m128i*>(c);
  _mm_store_si128(v, zero);
  _mm_store_si128(v + 1, zero);
  _mm_store_si128(v + 2, zero);
  _mm_store_si128(v + 3, zero);
  _mm_store_si128(v + 4, zero);
  _mm_store_si128(v + 5, zero);
  _mm_store_si128(v + 6, zero);
  _mm_store_si128(v + 7, zero);
#else
  std::memset(c, 0, 64 * sizeof(int16_t));
#endif
}
int Extend(int value, int bits) { return bits == 0 ? 0 : value < (1 << (bits - 1)) ? value - (1 << bits) + 1 : value; }
// The same for 1 to 15 bits without a branch (the sign of a coefficient is as good as random,
// so a branch on it is mispredicted half the time): below half the range, the value less
// 2^bits - 1.
int ExtendSome(int value, int bits) { return value + (((value - (1 << (bits - 1))) >> 31) & (1 - (1 << bits))); }

}  // namespace

CJpegDecoder::CJpegDecoder(IImageSink* s) : CImageDecoder(s), roads_(&jpeg_kernels::CurrentRoads()) { input_.Allocate(); }

CJpegDecoder::~CJpegDecoder() { FreeWorking(); }

void CJpegDecoder::FreeWorking() {
  FreeRowsAndPalette();
  FreeBlock(mcuBuffer_);
}

int16_t CJpegDecoder::Begin() { return DECODE_MORE; }

int16_t CJpegDecoder::End() {
  FreeWorking();
  input_.Free();
  return DECODE_MORE;
}

int16_t CJpegDecoder::Write(const void* data, uint32_t length) {
  if (failed_) return DECODE_ERROR;
  if (done_) return DECODE_DONE;
  int16_t r = input_.Feed(static_cast<const uint8_t*>(data), data ? length : 0,
                          [this](const uint8_t* d, size_t held, size_t* consumed) { return Parse(d, held, consumed); });
  if (r == DECODE_ERROR) failed_ = true;
  return r;
}

void CJpegDecoder::ResetEntropy() {
  bitBuffer_ = 0;
  bitCount_ = 0;
  markerHit_ = false;
  blockState_ = 0;
}

int16_t CJpegDecoder::Parse(const uint8_t* d, size_t held, size_t* consumed) {
  size_t pos = 0;
  for (;;) {
    *consumed = pos;
    if (skip_ > 0) {
      size_t n = static_cast<size_t>(skip_ < static_cast<int64_t>(held - pos) ? skip_ : static_cast<int64_t>(held - pos));
      pos += n;
      skip_ -= static_cast<int64_t>(n);
      *consumed = pos;
      if (skip_ > 0) return DECODE_MORE;
    }
    if (inScan_) {
      Scan s = DecodeScan(d, held, &pos);
      *consumed = pos;
      if (s == Scan::kNoData) return DECODE_MORE;
      inScan_ = false;
      continue;
    }
    if (pos >= held) return DECODE_MORE;
    uint8_t code = d[pos];
    size_t avail = held - pos;
    if (code == 0xFF || code == 0x01 || code == 0xD8) {
      ++pos;
      continue;
    }
    if (code >= 0xD0 && code <= 0xD7) {
      ++pos;
      for (Component& c : components_) c.prediction = 0;
      ResetEntropy();
      inScan_ = haveFrame_ && mcusDecoded_ < mcuTotal_;
      continue;
    }
    if (code == 0xD9) {
      *consumed = pos + 1;
      done_ = true;
      if (sink && haveFrame_) sink->ImageRows(this, 1);
      return DECODE_DONE;
    }
    if (code == 0x00) {  // scan data where a marker was expected
      ++pos;
      inScan_ = haveFrame_ && mcusDecoded_ < mcuTotal_ && blocksPerMcu_ > 0 && dcTables_[0].defined;
      continue;
    }
    if (code == 0xDF) {
      if (avail < 3) return DECODE_MORE;
      pos += 3;
      continue;
    }
    if (code == 0xDC) {  // number of lines
      if (avail < 5) return DECODE_MORE;
      int lines = Be16(d + pos + 3);
      pos += 5;
      if (haveFrame_ && lines > 0 && lines < height) {
        height = lines;
        mcuTotal_ = static_cast<uint32_t>(mcusPerRow_) * static_cast<uint32_t>((height + mcuHeight_ - 1) / mcuHeight_);
      }
      continue;
    }
    bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame && code != 0xC0 && code != 0xC1) return DECODE_ERROR;  // progressive, lossless, arithmetic
    if (avail < 3) return DECODE_MORE;
    size_t length = Be16(d + pos + 1);
    if (length < 2) return DECODE_ERROR;
    if (code == 0xC0 || code == 0xC1 || code == 0xC4 || code == 0xDB || code == 0xDA) {
      if (1 + length > input_.capacity()) return DECODE_ERROR;
      if (avail < 1 + length) return DECODE_MORE;
      const uint8_t* seg = d + pos + 3;
      size_t segLength = length - 2;
      int16_t r = code == 0xDB   ? ReadQuant(seg, segLength)
                  : code == 0xC4 ? ReadHuffman(seg, segLength)
                  : code == 0xDA ? ReadScan(seg, segLength)
                                 : ReadFrame(seg, segLength);
      if (r != DECODE_MORE) return r;
      pos += 1 + length;
      if (code == 0xC0 || code == 0xC1) {
        *consumed = pos;
        if (sink) sink->ImageBegin(this);
      }
      if (code == 0xDA) {
        ResetEntropy();
        inScan_ = mcusDecoded_ < mcuTotal_;
      }
      continue;
    }
    pos += 1;
    skip_ = static_cast<int64_t>(length);
  }
}

int16_t CJpegDecoder::ReadFrame(const uint8_t* s, size_t length) {
  if (haveFrame_ || length < 6) return DECODE_ERROR;
  int h = Be16(s + 1), w = Be16(s + 3), n = s[5];
  if (n < 1 || n > 4 || length < 6 + 3 * static_cast<size_t>(n)) return DECODE_ERROR;
  if (!ImageSizeAcceptable(w, h)) return DECODE_ERROR;
  hMax_ = vMax_ = 1;
  for (int i = 0; i < n; ++i) {
    Component& c = components_[static_cast<size_t>(i)];
    c = Component{};
    c.id = s[6 + 3 * i];
    c.h = s[7 + 3 * i] >> 4;
    c.v = s[7 + 3 * i] & 15;
    c.quant = s[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return DECODE_ERROR;
    if (c.h > hMax_) hMax_ = c.h;
    if (c.v > vMax_) vMax_ = c.v;
  }
  blocksPerMcu_ = 0;
  for (int i = 0; i < n; ++i) {
    Component& c = components_[static_cast<size_t>(i)];
    if (hMax_ % c.h != 0 || vMax_ % c.v != 0) return DECODE_ERROR;
    if (blocksPerMcu_ + c.h * c.v > 10) return DECODE_ERROR;
    c.firstBlock = blocksPerMcu_;
    for (int k = 0; k < c.h * c.v; ++k) mcuBlocks_[static_cast<size_t>(blocksPerMcu_++)] = static_cast<uint8_t>(i);
  }
  componentCount_ = n;
  width = w;
  height = h;
  mcuWidth_ = 8 * hMax_;
  mcuHeight_ = 8 * vMax_;
  mcusPerRow_ = (width + mcuWidth_ - 1) / mcuWidth_;
  mcuTotal_ = static_cast<uint32_t>(mcusPerRow_) * static_cast<uint32_t>((height + mcuHeight_ - 1) / mcuHeight_);
  // Each component's plane spans the whole row of MCUs at its own resolution; three rows of
  // the picture's width follow for components repeated across.
  size_t planes = 0;
  for (int i = 0; i < n; ++i) {
    Component& c = components_[static_cast<size_t>(i)];
    c.planeOffset = planes;
    c.planeStride = static_cast<size_t>(mcusPerRow_) * 8 * c.h;
    c.repeatX = hMax_ / c.h;
    c.repeatY = vMax_ / c.v;
    planes += c.planeStride * 8 * c.v;
    // Where each of its blocks of an MCU goes, from the MCU's left edge in the plane.
    for (int k = 0; k < c.h * c.v; ++k)
      blockOffset_[static_cast<size_t>(c.firstBlock + k)] =
          c.planeOffset + static_cast<size_t>(8 * (k / c.h)) * c.planeStride + static_cast<size_t>(8 * (k % c.h));
  }
  rowStride = (3 * width + 3) & ~3;
  bandRows = mcuHeight_;
  bitsPerPixel = 24;
  wideStride_ = static_cast<size_t>(mcusPerRow_) * mcuWidth_;
  mcuBuffer_ = AllocBlock(planes + 3 * wideStride_);
  wideRows_ = mcuBuffer_ ? mcuBuffer_ + planes : nullptr;
  mcuColumn_ = 0;
  rowBuffer = AllocBlock(static_cast<size_t>(rowStride) * mcuHeight_);
  if (mcuBuffer_ == nullptr || rowBuffer == nullptr) return DECODE_ERROR;
  updateRect.right = width;
  bandTop = 0;
  haveFrame_ = true;
  return DECODE_MORE;
}

int16_t CJpegDecoder::ReadQuant(const uint8_t* s, size_t length) {
  size_t p = 0;
  while (p < length) {
    int precision = s[p] >> 4, number = s[p] & 15;
    if (number > 3) return DECODE_ERROR;
    size_t need = 1 + (precision ? 128 : 64);
    if (p + need > length) return DECODE_ERROR;
    for (int k = 0; k < 64; ++k)
      quant_[static_cast<size_t>(number)][static_cast<size_t>(k)] =
          precision ? Be16(s + p + 1 + 2 * k) : s[p + 1 + static_cast<size_t>(k)];
    quantPending_[static_cast<size_t>(number)] = true;
    p += need;
  }
  return DECODE_MORE;
}

int16_t CJpegDecoder::ReadHuffman(const uint8_t* s, size_t length) {
  size_t p = 0;
  while (p < length) {
    if (p + 17 > length) return DECODE_ERROR;
    int cls = s[p] >> 4, number = s[p] & 15;
    if (number > 3) return DECODE_ERROR;
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += s[p + static_cast<size_t>(l)];
    if (total > 256 || p + 17 + static_cast<size_t>(total) > length) return DECODE_ERROR;
    Huffman& t = cls ? acTables_[static_cast<size_t>(number)] : dcTables_[static_cast<size_t>(number)];
    t = Huffman{};
    std::memcpy(t.values.data(), s + p + 17, static_cast<size_t>(total));
    int32_t codeValue = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
      int count = s[p + static_cast<size_t>(l)];
      t.firstIndex[static_cast<size_t>(l)] = index;
      t.minCode[static_cast<size_t>(l)] = codeValue;
      if (count > 0) {
        codeValue += count;
        if (codeValue > (1 << l)) return DECODE_ERROR;  // more codes than the length can hold
        t.maxCode[static_cast<size_t>(l)] = codeValue - 1;
        t.longest = l;
        if (l <= Huffman::kLookBits) {
          for (int c = t.minCode[static_cast<size_t>(l)]; c < codeValue; ++c) {
            int first = c << (Huffman::kLookBits - l), span = 1 << (Huffman::kLookBits - l);
            for (int k = 0; k < span; ++k) {
              t.lookLength[static_cast<size_t>(first + k)] = static_cast<uint8_t>(l);
              t.lookSymbol[static_cast<size_t>(first + k)] = t.values[static_cast<size_t>(index + c - t.minCode[static_cast<size_t>(l)])];
            }
          }
        }
      } else {
        t.maxCode[static_cast<size_t>(l)] = -1;
      }
      index += count;
      codeValue <<= 1;
    }
    for (int look = 0; look < static_cast<int>(Huffman::kLookSize); ++look) {
      const int l = t.lookLength[static_cast<size_t>(look)], symbol = t.lookSymbol[static_cast<size_t>(look)];
      // A DC symbol is the count of extra bits (more than 15 never fits); an AC symbol is a
      // run and a count, whose count 0 is no value: the end of the block (symbol 0) or
      // sixteen zeros (which keeps no entry).
      const int size = cls ? symbol & 15 : symbol;
      const int run = !cls ? 0 : symbol == 0 ? Huffman::kEndOfBlock : symbol >> 4;
      if (l == 0 || (cls && size == 0 && symbol != 0) || l + size > Huffman::kLookBits) continue;
      const int value = size ? Extend((look >> (Huffman::kLookBits - l - size)) & ((1 << size) - 1), size) : 0;
      t.fast[static_cast<size_t>(look)] =
          static_cast<uint32_t>(l + size) | static_cast<uint32_t>(run) << 8 | static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
    }
    t.defined = true;
    p += 17 + static_cast<size_t>(total);
  }
  return DECODE_MORE;
}

int16_t CJpegDecoder::ReadScan(const uint8_t* s, size_t length) {
  if (!haveFrame_ || length < 1) return DECODE_ERROR;
  int n = s[0];
  if (n < 1 || n > 4 || length < 1 + 2 * static_cast<size_t>(n)) return DECODE_ERROR;
  int next = 0;
  for (int i = 0; i < n; ++i) {
    int id = s[1 + 2 * i], tables = s[2 + 2 * i];
    while (next < componentCount_ && components_[static_cast<size_t>(next)].id != id) ++next;
    if (next >= componentCount_) return DECODE_ERROR;
    Component& c = components_[static_cast<size_t>(next++)];
    c.dcTable = static_cast<uint8_t>(tables >> 4);
    c.acTable = static_cast<uint8_t>(tables & 15);
    if (c.dcTable > 3 || c.acTable > 3) return DECODE_ERROR;
  }
  for (int i = 0; i < componentCount_; ++i) {
    const Component& c = components_[static_cast<size_t>(i)];
    if (!dcTables_[c.dcTable].defined || !acTables_[c.acTable].defined) return DECODE_ERROR;
  }
  for (size_t t = 0; t < 4; ++t) {
    if (!quantPending_[t]) continue;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        int zz = 0;
        while (kZigzag[zz] != r * 8 + c) ++zz;
        floatTables_[t][static_cast<size_t>(r * 8 + c)] = quant_[t][static_cast<size_t>(zz)] * kAanScale[r] * kAanScale[c];
      }
    quantPending_[t] = false;
  }
  return DECODE_MORE;
}

// Eight bytes without 0xFF among them at the read position: the bytes of them that bring the
// buffer (held at 48 bits or fewer) above 48 bits are taken at once, as the byte loop of Fill
// would take them. False, with nothing taken, when the eight are not there or hold a 0xFF.
static inline bool FillWord(const uint8_t* d, size_t held, size_t* pos, uint64_t* buffer, int* count) {
  if (*pos + 8 > held) return false;
  uint64_t word;
  std::memcpy(&word, d + *pos, 8);
  const uint64_t inverted = ~word;
  if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0) return false;
  const int take = (48 - *count) / 8 + 1;
  const uint64_t bytes = __builtin_bswap64(word) >> (64 - 8 * take);
  *buffer |= bytes << (64 - *count - 8 * take);
  *count += 8 * take;
  *pos += static_cast<size_t>(take);
  return true;
}

// Takes bytes into the bit buffer: stuffed 0xFF 0x00 pairs become 0xFF, a marker stops the
// reader (markerHit_) with the read position left on its 0xFF.
void CJpegDecoder::Fill(const uint8_t* d, size_t held, size_t* pos) {
  while (bitCount_ <= 48 && !markerHit_) {
    if (FillWord(d, held, pos, &bitBuffer_, &bitCount_)) return;
    if (*pos >= held) return;
    uint8_t b = d[*pos];
    if (b == 0xFF) {
      if (*pos + 1 >= held) return;
      if (d[*pos + 1] != 0x00) {
        markerHit_ = true;
        return;
      }
      *pos += 2;
    } else {
      *pos += 1;
    }
    bitBuffer_ |= static_cast<uint64_t>(b) << (56 - bitCount_);
    bitCount_ += 8;
  }
}

// 1 with a symbol, 0 when the bits held run out first.
int CJpegDecoder::DecodeSymbol(const Huffman& t, int* symbol) {
  int firstLength = 1;
  if (bitCount_ >= Huffman::kLookBits) {
    int look = static_cast<int>(bitBuffer_ >> (64 - Huffman::kLookBits));
    int l = t.lookLength[static_cast<size_t>(look)];
    if (l != 0) {
      *symbol = t.lookSymbol[static_cast<size_t>(look)];
      bitBuffer_ <<= l;
      bitCount_ -= l;
      return 1;
    }
    // No code as short as the lookahead matches these bits (the lengths below it are no
    // code, as the bit-by-bit search from length 1 would find).
    firstLength = t.longest < Huffman::kLookBits + 1 ? t.longest + 1 : Huffman::kLookBits + 1;
  }
  for (int l = firstLength; l <= 16; ++l) {
    if (bitCount_ < l) return 0;
    int32_t code = static_cast<int32_t>(bitBuffer_ >> (64 - l));
    if (l > t.longest) {
      // No code of this table is this long: a damaged stream; symbol 0.
      *symbol = 0;
      bitBuffer_ <<= l;
      bitCount_ -= l;
      return 1;
    }
    if (t.maxCode[static_cast<size_t>(l)] >= 0 && code <= t.maxCode[static_cast<size_t>(l)]) {
      int index = t.firstIndex[static_cast<size_t>(l)] + code - t.minCode[static_cast<size_t>(l)];
      *symbol = t.values[static_cast<size_t>(index & 255)];
      bitBuffer_ <<= l;
      bitCount_ -= l;
      return 1;
    }
  }
  *symbol = 0;
  bitBuffer_ <<= 16;
  bitCount_ -= 16;
  return 1;
}

void CJpegDecoder::BeginBlock(Component& comp, int difference, const uint8_t* d, size_t held, size_t* pos) {
  comp.prediction += difference;
  ClearBlock(coefficients_.data());
  coefficients_[0] = static_cast<int16_t>(comp.prediction);
  acSeen_ = false;
  coefficientIndex_ = 1;
  blockState_ = 1;
  DecodeAcRun(d, held, pos);
}

// A block's DC unit without the general loop's saving and checking, where that loop would
// decode the same unit from the same bits: above 48 bits held (it would not fill), or from 32
// bits (any unit fits) with eight more bytes held (its filling would succeed) outside the
// scan's last block (whose reader must stop where the general loop's stops).
[[gnu::always_inline]] inline bool CJpegDecoder::QuickDcAllowed(int count, size_t at, size_t held) const {
  return blockState_ == 0 && !markerHit_ &&
         (count > 48 ||
          (count >= 32 && at + 8 <= held && !(mcusDecoded_ + 1 == mcuTotal_ && blockInMcu_ + 1 == blocksPerMcu_)));
}

[[gnu::always_inline]] inline int CJpegDecoder::TakeDcDifference(const Component& comp, uint64_t* buffer, int* count) {
  const Huffman& table = dcTables_[comp.dcTable];
  const uint32_t entry = table.fast[static_cast<size_t>(*buffer >> (64 - Huffman::kLookBits))];
  if (entry != 0) {
    *buffer <<= entry & 255;
    *count -= static_cast<int>(entry & 255);
    return static_cast<int16_t>(entry >> 16);
  }
  bitBuffer_ = *buffer;
  bitCount_ = *count;
  int symbol = 0;
  DecodeSymbol(table, &symbol);
  const int size = symbol > 16 ? 16 : symbol;
  int value = 0;
  if (size > 0) {
    value = Extend(static_cast<int>(bitBuffer_ >> (64 - size)), size);
    bitBuffer_ <<= size;
    bitCount_ -= size;
  }
  *buffer = bitBuffer_;
  *count = bitCount_;
  return value;
}

CJpegDecoder::Scan CJpegDecoder::DecodeScan(const uint8_t* d, size_t held, size_t* pos) {
  while (mcusDecoded_ < mcuTotal_) {
    if (QuickDcAllowed(bitCount_, *pos, held)) {
      Component& comp = components_[mcuBlocks_[static_cast<size_t>(blockInMcu_)]];
      const int value = TakeDcDifference(comp, &bitBuffer_, &bitCount_);
      BeginBlock(comp, value, d, held, pos);
      continue;
    }
    Fill(d, held, pos);
    // A unit is decoded only with more bits held than any unit needs, or once the marker that
    // ends the data is in sight: so where the pieces split never changes what is decoded.
    if (!markerHit_ && bitCount_ <= 48) return Scan::kNoData;
    // Before a marker, the last byte is padded with one bits, which are never a whole code.
    if (markerHit_ && bitCount_ < 8 &&
        (bitCount_ == 0 || (bitBuffer_ >> (64 - bitCount_)) == (uint64_t{1} << bitCount_) - 1)) {
      return Scan::kMarker;
    }
    // Each symbol and its extra bits is one unit: when the bits run out inside it, the unit is
    // taken again from its start with the next piece.
    uint64_t savedBuffer = bitBuffer_;
    int savedCount = bitCount_;
    Component& comp = components_[mcuBlocks_[static_cast<size_t>(blockInMcu_)]];
    int symbol = 0;
    bool ok = DecodeSymbol(blockState_ == 0 ? dcTables_[comp.dcTable] : acTables_[comp.acTable], &symbol) != 0;
    int size = blockState_ == 0 ? (symbol > 16 ? 16 : symbol) : (symbol & 15);
    int run = symbol >> 4;
    bool readBits = ok && size > 0 && !(blockState_ != 0 && coefficientIndex_ + run >= 64);
    if (ok && readBits && bitCount_ < size) ok = false;
    if (!ok) {
      bitBuffer_ = savedBuffer;
      bitCount_ = savedCount;
      return markerHit_ ? Scan::kMarker : Scan::kNoData;
    }
    int value = 0;
    if (readBits) {
      value = static_cast<int>(bitBuffer_ >> (64 - size));
      bitBuffer_ <<= size;
      bitCount_ -= size;
      value = Extend(value, size);
    }
    if (blockState_ == 0) {
      BeginBlock(comp, value, d, held, pos);
    } else if (size == 0 && run == 15) {
      coefficientIndex_ += 16;
    } else if (size == 0) {
      coefficientIndex_ = 64;
    } else {
      coefficientIndex_ += run;
      if (coefficientIndex_ < 64) {
        coefficients_[static_cast<size_t>(kZigzag[coefficientIndex_++])] = static_cast<int16_t>(value);
        acSeen_ = true;
      } else {
        coefficientIndex_ = 64;
      }
    }
    if (blockState_ == 1 && coefficientIndex_ >= 64) FinishBlock();
  }
  return Scan::kComplete;
}

// The same units as the general loop of DecodeScan, without its saving and checking: a unit
// (a code of up to 16 bits and up to 15 extra bits) always fits in 32 bits, so with that many
// held every symbol and its extra bits are there, and the buffer is filled only below that. The bit buffer and position are kept in
// locals and stored back only around Fill and the long-code road.
void CJpegDecoder::DecodeAcRun(const uint8_t* d, size_t held, size_t* pos) {
  int16_t* const coefficients = coefficients_.data();
  uint64_t buffer = bitBuffer_;
  int count = bitCount_;
  int index = coefficientIndex_;
  bool seen = acSeen_;
  size_t at = *pos;
  for (;;) {
    const Component& comp = components_[mcuBlocks_[static_cast<size_t>(blockInMcu_)]];
    const Huffman& table = acTables_[comp.acTable];
    // Below `least` bits held the buffer is filled before the next unit. In the scan's last
    // block that is 49: the buffer is kept above 48 bits before every unit, as the general loop
    // keeps it, so where the scan ends the reader stands where it always has. Elsewhere a unit
    // is taken from 32 bits on without filling only while eight more bytes are held (those
    // bring the buffer above 48 bits or show a marker, so the units decoded are the ones the
    // general loop decodes, wherever the data stops); with fewer held, 49 again. Worked out
    // again whenever the read position moves.
    const bool lastBlock = mcusDecoded_ + 1 == mcuTotal_ && blockInMcu_ + 1 == blocksPerMcu_;
    int least = lastBlock || at + 8 > held ? 49 : 32;
    while (index < 64) {
      if (count < least) {
        if (markerHit_ || !FillWord(d, held, &at, &buffer, &count)) {
          bitBuffer_ = buffer;
          bitCount_ = count;
          Fill(d, held, &at);
          buffer = bitBuffer_;
          count = bitCount_;
          if (markerHit_ || count <= 48) break;
        }
        least = lastBlock || at + 8 > held ? 49 : 32;
      }
      const int look = static_cast<int>(buffer >> (64 - Huffman::kLookBits));
      if (const uint32_t entry = table.fast[static_cast<size_t>(look)]) {
        // A short code with few extra bits: its value straight from the table.
        const int skip = static_cast<int>(entry >> 8 & 255);
        if (index + skip < 64) {
          buffer <<= entry & 255;
          count -= static_cast<int>(entry & 255);
          index += skip;
          // Stored through the object (at a fixed offset from it): one register fewer in the loop.
          coefficients_[kZigzag[index++]] = static_cast<int16_t>(entry >> 16);
          seen = true;
          continue;
        }
        if (skip == Huffman::kEndOfBlock) {
          buffer <<= entry & 255;
          count -= static_cast<int>(entry & 255);
          index = 64;
          continue;
        }
      }
      int symbol = 0;
      if (const int length = table.lookLength[static_cast<size_t>(look)]) {
        symbol = table.lookSymbol[static_cast<size_t>(look)];
        buffer <<= length;
        count -= length;
      } else {
        bitBuffer_ = buffer;
        bitCount_ = count;
        int longSymbol = 0;
        DecodeSymbol(table, &longSymbol);
        symbol = longSymbol;
        buffer = bitBuffer_;
        count = bitCount_;
      }
      const int size = symbol & 15, run = symbol >> 4;
      if (size == 0) {
        index = run == 15 ? index + 16 : 64;
        continue;
      }
      index += run;
      if (index >= 64) {
        index = 64;
        continue;
      }
      const int value = static_cast<int>(buffer >> (64 - size));
      buffer <<= size;
      count -= size;
      coefficients_[kZigzag[index++]] = static_cast<int16_t>(ExtendSome(value, size));
      seen = true;
    }
    bitBuffer_ = buffer;
    bitCount_ = count;
    *pos = at;
    coefficientIndex_ = index;
    acSeen_ = seen;
    if (index < 64) return;  // the bits held ran out inside the block
    // The block is whole: out it goes, and the next one starts here where the DC unit can be
    // taken as DecodeScan would take it.
    FinishBlock();
    if (mcusDecoded_ >= mcuTotal_ || !QuickDcAllowed(count, at, held)) return;
    Component& next = components_[mcuBlocks_[static_cast<size_t>(blockInMcu_)]];
    next.prediction += TakeDcDifference(next, &buffer, &count);
    ClearBlock(coefficients);
    coefficients[0] = static_cast<int16_t>(next.prediction);
    seen = false;
    index = 1;
    blockState_ = 1;
  }
}

// Inlined into the decoding loops: it runs once a block.
[[gnu::always_inline]] inline void CJpegDecoder::FinishBlock() {
  const Component& comp = components_[mcuBlocks_[static_cast<size_t>(blockInMcu_)]];
  const float* table = floatTables_[comp.quant].data();
  const size_t stride = comp.planeStride;
  uint8_t* const out = mcuBuffer_ + blockOffset_[static_cast<size_t>(blockInMcu_)] + static_cast<size_t>(8 * mcuColumn_ * comp.h);
  if (acSeen_) {
    roads_->inverseDct(coefficients_.data(), table, out, stride);
  } else {
    // A block of its DC value alone: every sum of the inverse DCT is that value, so all 64
    // samples are the one it gives.
    float x = coefficients_[0] * table[0];
    x = x < -1e6f ? -1e6f : x > 1e6f ? 1e6f : x;
    const uint8_t v = Clamp((static_cast<int>(x) >> 3) + 128);
    for (int r = 0; r < 8; ++r) std::memset(out + stride * static_cast<size_t>(r), v, 8);
  }
  blockState_ = 0;
  if (++blockInMcu_ < blocksPerMcu_) return;
  blockInMcu_ = 0;
  ++mcusDecoded_;
  if (++mcuColumn_ < mcusPerRow_) return;
  mcuColumn_ = 0;
  ConvertBand();
  if (sink) sink->ImageRows(this, 0);
  bandTop += mcuHeight_;
}

void CJpegDecoder::ConvertBand() {
  const Component& lum = components_[0];
  const Component& blue = components_[1];
  const Component& red = components_[2];
  if (componentCount_ >= 3 && lum.repeatX == 1 && lum.repeatY == 1 && blue.repeatX == 2 && red.repeatX == 2 &&
      blue.repeatY == red.repeatY && blue.repeatY <= 2) {
    // Chroma at half the width (4:2:2), or half the width and height (4:2:0): rows that share
    // a chroma row are converted together.
    const int step = blue.repeatY;
    for (int y = 0; y < mcuHeight_; y += step) {
      const uint8_t* y0 = mcuBuffer_ + lum.planeOffset + static_cast<size_t>(y) * lum.planeStride;
      uint8_t* out0 = rowBuffer + static_cast<size_t>(y) * rowStride;
      const size_t chromaRow = static_cast<size_t>(y / step);
      roads_->convertHalf(y0, step == 2 ? y0 + lum.planeStride : nullptr,
                          mcuBuffer_ + blue.planeOffset + chromaRow * blue.planeStride,
                          mcuBuffer_ + red.planeOffset + chromaRow * red.planeStride, width, out0,
                          step == 2 ? out0 + rowStride : nullptr);
    }
    return;
  }
  for (int y = 0; y < mcuHeight_; ++y) {
    // Each component's row for this picture row, repeated across where it is subsampled.
    const uint8_t* rows[3];
    const int used = componentCount_ < 3 ? 1 : 3;
    for (int i = 0; i < used; ++i) {
      const Component& c = components_[static_cast<size_t>(i)];
      const uint8_t* row = mcuBuffer_ + c.planeOffset + static_cast<size_t>(y / c.repeatY) * c.planeStride;
      if (c.repeatX > 1) {
        // Made again only when the component's row changes (not on the rows it is repeated down).
        uint8_t* wide = wideRows_ + static_cast<size_t>(i) * wideStride_;
        if (y % c.repeatY == 0) roads_->repeat(row, c.repeatX, width, wide);
        row = wide;
      }
      rows[i] = row;
    }
    uint8_t* out = rowBuffer + static_cast<size_t>(y) * rowStride;
    if (used == 1) {
      // A grey image, or a two-component one whose first component is shown as grey.
      roads_->greyRow(rows[0], width, out);
    } else {
      roads_->convertRow(rows[0], rows[1], rows[2], width, out);
    }
  }
}

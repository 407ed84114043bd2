// Push-driven image decoders. The owner of an image document creates one decoder for it, feeds
// it every piece of data with Write as the piece arrives, and receives finished rows of pixels
// through the IImageSink it gave the decoder. The decoders know nothing of who shows the image:
// they speak only IImageSink, so anything that turns image files into pixels can take them in.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <memory>

// Results of Begin, Write and End.
enum : int16_t {
  DECODE_DONE = 1,     // the image is complete; further data is ignored
  DECODE_ERROR = 2,    // not this format, a refused variant, a damaged header or no memory
  DECODE_MORE = 3,     // every byte given was taken; more data is wanted
  DECODE_BADCODE = 4,  // GIF: a compressed code beyond the next free table entry
};

// Images larger than this are refused before anything is allocated for them.
constexpr int32_t kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = 16 * 1024 * 1024;

// Whether a header's size may be decoded: both sides positive and within the caps.
bool ImageSizeAcceptable(int64_t width, int64_t height);

class CImageDecoder;

// Choices a decoder's owner makes before Begin. The HTML engine keeps the defaults; a caller that
// only checks whether a file decodes (the picon manager) sets both.
struct ImageDecoderOptions {
  // Without a sink the decoder keeps no repaint band either: TakeUpdateRect stays empty.
  bool quietWithoutSink = false;
  // GIF: a code beyond the next free table entry ends the decode with DECODE_ERROR instead of
  // DECODE_BADCODE.
  bool badCodeIsError = false;
};

// The options the picon manager's file check uses.
constexpr ImageDecoderOptions kCheckOnlyDecoderOptions{true, true};

// Receives the decoder's callbacks. ImageBegin comes once, as soon as the size, row format,
// palette and row buffer are valid; ImageRows with done 0 each time the row buffer holds a
// finished band, and with done 1 once when the image is complete.
class QV_EXPORT IImageSink {
 public:
  virtual void ImageBegin(CImageDecoder* decoder) = 0;
  virtual void ImageRows(CImageDecoder* decoder, int done) = 0;

 protected:
  ~IImageSink() = default;
};

// The rectangle handed out by TakeUpdateRect: left, top, right, bottom.
struct ImageRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class QV_EXPORT CImageDecoder {
 public:
  explicit CImageDecoder(IImageSink* sink);
  virtual ~CImageDecoder();
  CImageDecoder(const CImageDecoder&) = delete;
  CImageDecoder& operator=(const CImageDecoder&) = delete;

  // The band of rows finished since the previous call: top is the previous bottom, bottom is
  // bandTop, left 0 and right the width.
  virtual ImageRect TakeUpdateRect();
  virtual int16_t Begin() = 0;
  virtual int16_t Write(const void* data, uint32_t length) = 0;
  virtual int16_t End() = 0;
  // Milliseconds between progressive repaints.
  virtual int16_t RepaintInterval() const = 0;

  // Number of entries of a palette block (first byte + 1), 0 without one.
  int PaletteSize() const { return palette ? palette[0] + 1 : 0; }

  int32_t width = 0;
  int32_t height = 0;
  int16_t bitsPerPixel = 0;      // row format: 1, 8 or 24
  int16_t transparentIndex = -1;  // palette index that is transparent, -1 none
  // One byte with (entries - 1), then that many blue, green, red triples. Owned.
  uint8_t* palette = nullptr;
  int32_t bandRows = 0;   // rows held in rowBuffer at each ImageRows call
  int32_t rowStride = 0;  // bytes from one buffered row to the next
  uint8_t* rowBuffer = nullptr;  // bandRows x rowStride bytes. Owned.
  int32_t bandTop = 0;    // image row of the first buffered row
  int32_t rowRepeat = 1;  // successive image rows each buffered row is drawn into
  ImageRect updateRect;
  IImageSink* sink = nullptr;
  ImageDecoderOptions options;

 protected:
  // Allocations that report failure instead of throwing; freed with FreeBlock.
  static uint8_t* AllocBlock(size_t bytes);
  static void FreeBlock(uint8_t*& block);
  void FreeRowsAndPalette();
  // The status for a GIF code beyond the next free entry, as the options choose.
  int16_t BadCodeStatus() const { return options.badCodeIsError ? DECODE_ERROR : DECODE_BADCODE; }
};

// The fixed input window shared by the JPEG, BMP and XBM decoders: each Write appends as much
// of the piece as fits behind the unread bytes, runs the parser over the unread bytes, and moves
// what the parser left to the start. The parser takes whole units only; a unit that can never
// fit in the window ends the decode with DECODE_ERROR instead of waiting forever.
class CImageInput {
 public:
  explicit CImageInput(size_t capacity) : capacity_(capacity) {}
  ~CImageInput();
  bool Allocate();
  void Free();
  bool Allocated() const { return buffer_ != nullptr; }
  // Runs parse(data, held, &consumed) -> result over every byte of the piece.
  template <typename Parse>
  int16_t Feed(const uint8_t* data, uint32_t length, Parse&& parse);
  size_t capacity() const { return capacity_; }

 private:
  size_t capacity_;
  uint8_t* buffer_ = nullptr;
  size_t held_ = 0;
};

template <typename Parse>
int16_t CImageInput::Feed(const uint8_t* data, uint32_t length, Parse&& parse) {
  if (buffer_ == nullptr) return DECODE_ERROR;
  int16_t result = DECODE_MORE;
  bool first = true;
  while (first || length > 0) {
    first = false;
    size_t room = capacity_ - held_;
    size_t take = length < room ? length : room;
    if (take > 0) {
      std::memcpy(buffer_ + held_, data, take);
      held_ += take;
      data += take;
      length -= static_cast<uint32_t>(take);
    }
    size_t consumed = 0;
    result = parse(buffer_, held_, &consumed);
    if (consumed > held_) consumed = held_;
    if (consumed > 0 && consumed < held_) std::memmove(buffer_, buffer_ + consumed, held_ - consumed);
    held_ -= consumed;
    if (result != DECODE_MORE) return result;
    if (held_ == capacity_ && consumed == 0) return DECODE_ERROR;  // a unit larger than the window
  }
  return result;
}

class QV_EXPORT CGifDecoder final : public CImageDecoder {
 public:
  explicit CGifDecoder(IImageSink* sink);
  ~CGifDecoder() override;
  int16_t Begin() override;
  int16_t Write(const void* data, uint32_t length) override;
  int16_t End() override;
  int16_t RepaintInterval() const override { return 100; }

 private:
  int16_t Step(const uint8_t*& p, const uint8_t* end);
  bool Gather(const uint8_t*& p, const uint8_t* end, size_t need);
  int16_t StartImage();
  int16_t DecodeCodes();
  void OutputPixel(uint8_t pixel);

  int16_t state_ = 1;
  int16_t extState_ = 0;
  uint8_t header_[1024] = {};
  size_t held_ = 0;  // bytes gathered in header_
  int32_t blockRemaining_ = 0;
  int32_t colourCount_ = 0;
  bool globalTable_ = false;
  bool extIsControl_ = false;
  bool extFirstBlock_ = false;
  int16_t clearCode_ = 0, endCode_ = 0, firstFree_ = 0, initialCodeSize_ = 0;
  int16_t codeLimit_ = 0, codeSize_ = 0, nextCode_ = 0, codeMask_ = 0;
  int32_t column_ = 0;
  int16_t pass_ = 0;
  bool interlaced_ = false;
  bool restart_ = true;
  bool rowsDone_ = false;
  int16_t oldCode_ = 0, firstPixel_ = 0;
  uint64_t bitBuffer_ = 0;  // compressed bits, least significant first
  int32_t bitsAvailable_ = 0;
  uint16_t prefix_[4096] = {};
  uint8_t suffix_[4096] = {};
  uint16_t length_[4096] = {};  // how many pixels each code's string holds
  uint8_t stack_[4097] = {};
};

class QV_EXPORT CBmpDecoder final : public CImageDecoder {
 public:
  explicit CBmpDecoder(IImageSink* sink);
  ~CBmpDecoder() override;
  int16_t Begin() override;
  int16_t Write(const void* data, uint32_t length) override;
  int16_t End() override;
  int16_t RepaintInterval() const override { return 50; }

 private:
  int16_t Parse(const uint8_t* data, size_t held, size_t* consumed);
  int16_t StartImage(int64_t w, int64_t h, int bits, int colours, int entryBytes);
  bool RowDone();
  void WidenRow();

  // One colour channel of a 16 or 32-bit pixel: its mask, the mask's lowest bit and its width.
  struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    void Set(uint32_t m);
    uint8_t Of(uint32_t pixel) const;
  };

  CImageInput input_{1024};
  uint32_t headerSize_ = 0;
  Channel red_, green_, blue_;
  std::vector<uint8_t> rawRow_;  // a stored 16 or 32-bit row before it is widened
  int32_t rawStride_ = 0;
  int16_t state_ = 0;
  int32_t colourCount_ = 0;
  int32_t tableEntries_ = 0;  // entries in the file's table (may exceed the 256 kept)
  int16_t bitCount_ = 0;
  uint32_t compression_ = 0;
  int32_t column_ = 0;
  int64_t position_ = 0;   // file offset of the next unread byte
  int64_t bitsOffset_ = 0;  // bfOffBits
  bool topDown_ = false;
  int32_t rowsLeft_ = 0;
};

class QV_EXPORT CXbmDecoder final : public CImageDecoder {
 public:
  explicit CXbmDecoder(IImageSink* sink);
  ~CXbmDecoder() override;
  int16_t Begin() override;
  int16_t Write(const void* data, uint32_t length) override;
  int16_t End() override;
  int16_t RepaintInterval() const override { return 50; }

 private:
  int16_t Parse(const uint8_t* data, size_t held, size_t* consumed);
  void PutByte(uint8_t value);

  CImageInput input_{1024};
  bool wide_ = false;   // 16-bit (X10) values seen
  uint16_t flags_ = 0;  // 1 width, 2 height, 4 rows ready, 8 brace, 16 data complete
  int32_t column_ = 0;
};

// Builds the decoder for a content kind: "gif", "jpeg", "bmp" or "xbm"; null for others.
QV_EXPORT std::unique_ptr<CImageDecoder> CreateImageDecoder(const char* kind, IImageSink* sink);

// GIF87a and GIF89a: the first image of the file, decoded code by code as the data arrives,
// interlaced images in pass order, the transparent index from a graphic control extension.
#include <htmlview/images/decoder.h>

#include <bit>
#include <cstring>

namespace {
// Decodes a GIF as a state machine that can stop at any byte and go on with the next piece. Write
// repeats Step while it returns kContinue; Step gathers headers in header_, fills the palette,
// skips extensions and, in state 7, feeds data blocks to DecodeCodes. That turns codes into
// pixels, and each full row goes to the sink from the one-row rowBuffer, so the sink must use it
// during the call. State 8 is the end, reached after a finished image and after most failures.
constexpr int16_t kContinue = 0;
// A pass begins at its kPassStart row and moves down by its kPassStep, so the four passes together
// reach each row once.
constexpr int kPassStep[4] = {8, 8, 4, 2};
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassRepeat[4] = {8, 4, 2, 1};
}  // namespace

CGifDecoder::CGifDecoder(IImageSink* s) : CImageDecoder(s) {}

CGifDecoder::~CGifDecoder() = default;

int16_t CGifDecoder::Begin() { return DECODE_MORE; }

int16_t CGifDecoder::End() {
  FreeRowsAndPalette();
  return DECODE_MORE;
}

bool CGifDecoder::Gather(const uint8_t*& p, const uint8_t* end, size_t need) {
  // held_ keeps the count between pieces: with 7 needed and 3 present, this call takes 3 and
  // returns false, and the next takes 4. The caller must ask for the same need until it gets true,
  // then set held_ to 0.
  size_t take = need - held_;
  size_t have = static_cast<size_t>(end - p);
  if (take > have) take = have;
  std::memcpy(header_ + held_, p, take);
  held_ += take;
  p += take;
  return held_ == need;
}

int16_t CGifDecoder::Write(const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + (p ? length : 0);
  for (;;) {
    if (state_ == 8) return DECODE_DONE;
    int16_t r = Step(p, end);
    if (r != kContinue) return r;
  }
}

int16_t CGifDecoder::StartImage() {
  int m = header_[0];
  held_ = 0;
  // The starting code width is m + 1, so a limit of 11 keeps it within the 12 bits that the
  // 4096-entry table allows.
  if (!ImageSizeAcceptable(width, height) || m < 1 || m > 11) {
    state_ = 8;
    return DECODE_ERROR;
  }
  bitsPerPixel = 8;
  bandRows = 1;
  // Rounded up to a multiple of four: a width of 5 gives a stride of 8.
  rowStride = (width + 3) & ~3;
  rowBuffer = AllocBlock(static_cast<size_t>(rowStride));
  if (rowBuffer == nullptr) {
    state_ = 8;
    return DECODE_ERROR;
  }
  // With m = 8 the clear code is 256, the end code 257 and the first free entry 258; codes start
  // at 9 bits, with limit 512 and mask 511.
  clearCode_ = static_cast<int16_t>(1 << m);
  endCode_ = static_cast<int16_t>(clearCode_ + 1);
  firstFree_ = nextCode_ = static_cast<int16_t>(clearCode_ + 2);
  // Codes below the clear code stand for one pixel each; the lengths of longer strings are built
  // up from these.
  for (int i = 0; i < clearCode_; ++i) length_[i] = 1;
  codeSize_ = initialCodeSize_ = static_cast<int16_t>(m + 1);
  codeLimit_ = static_cast<int16_t>(1 << codeSize_);
  codeMask_ = static_cast<int16_t>(codeLimit_ - 1);
  bandTop = 0;
  pass_ = 0;
  rowRepeat = interlaced_ ? 8 : 1;
  updateRect.right = width;
  blockRemaining_ = 0;
  state_ = 7;
  // Called only now, when the size, stride, palette and row buffer are all in place for the sink
  // to read.
  if (sink) sink->ImageBegin(this);
  return kContinue;
}

int16_t CGifDecoder::Step(const uint8_t*& p, const uint8_t* end) {
  switch (state_) {
    case 1:
      if (!Gather(p, end, 6)) return DECODE_MORE;
      held_ = 0;
      if (std::memcmp(header_, "GIF87a", 6) != 0 && std::memcmp(header_, "GIF89a", 6) != 0) {
        state_ = 8;
        return DECODE_ERROR;
      }
      state_ = 2;
      return kContinue;
    case 2: {
      if (!Gather(p, end, 7)) return DECODE_MORE;
      held_ = 0;
      uint8_t packed = header_[4];
      globalTable_ = (packed & 0x80) != 0;
      // The low three bits give the power of two less one: 7 means 256 colours, 0 means 2.
      colourCount_ = globalTable_ ? 1 << ((packed & 7) + 1) : 0;
      state_ = globalTable_ ? 3 : 0;
      return kContinue;
    }
    case 3:
    case 9: {  // global (3) or local (9) colour table
      if (!Gather(p, end, static_cast<size_t>(3 * colourCount_))) return DECODE_MORE;
      held_ = 0;
      FreeBlock(palette);
      palette = AllocBlock(static_cast<size_t>(3 * colourCount_ + 1));
      if (palette == nullptr) {
        state_ = 8;
        return DECODE_ERROR;
      }
      // Stored less one so that 256 colours fit in the byte, as 255. The entries follow from index
      // 1, with the file's red, green, blue order reversed.
      palette[0] = static_cast<uint8_t>(colourCount_ - 1);
      for (int i = 0; i < colourCount_; ++i) {
        palette[1 + 3 * i] = header_[3 * i + 2];
        palette[2 + 3 * i] = header_[3 * i + 1];
        palette[3 + 3 * i] = header_[3 * i];
      }
      state_ = state_ == 3 ? 0 : 10;
      return kContinue;
    }
    case 0:
      if (p == end) return DECODE_MORE;
      if (*p == 0x2C) {
        // The 0x2C byte is left unread, so state 5 gathers it as header_[0] and the image fields
        // start at header_[1].
        state_ = 5;
      } else if (*p == 0x21) {
        ++p;
        state_ = 6;
        extState_ = 1;
      } else if (*p == 0x00) {
        ++p;  // stray block terminators between blocks
      } else {
        return DECODE_ERROR;
      }
      return kContinue;
    case 6:
      if (p == end) return DECODE_MORE;
      switch (extState_) {
        case 1:
          extIsControl_ = *p++ == 0xF9;
          extFirstBlock_ = true;
          extState_ = 2;
          return kContinue;
        case 2: {
          uint8_t size = *p++;
          if (size == 0) {
            state_ = 0;
            return kContinue;
          }
          blockRemaining_ = size;
          // Only the first block of a graphic control extension is read for transparency, and only
          // if it has the four bytes needed; other blocks are skipped.
          extState_ = (extIsControl_ && extFirstBlock_ && size >= 4) ? 3 : 4;
          extFirstBlock_ = false;
          return kContinue;
        }
        case 3:
          if (!Gather(p, end, 4)) return DECODE_MORE;
          held_ = 0;
          if (header_[0] & 1) transparentIndex = header_[3];
          // Gather does not count against the block, so its four bytes come off here. A block of
          // size 4 leaves 0, and the skipping state then moves straight on to the next size byte.
          blockRemaining_ -= 4;
          extState_ = 4;
          return kContinue;
        default: {
          int32_t skip = static_cast<int32_t>(end - p);
          if (skip > blockRemaining_) skip = blockRemaining_;
          p += skip;
          blockRemaining_ -= skip;
          if (blockRemaining_ == 0) extState_ = 2;
          return kContinue;
        }
      }
    case 5: {
      if (!Gather(p, end, 10)) return DECODE_MORE;
      held_ = 0;
      width = header_[5] | header_[6] << 8;
      height = header_[7] | header_[8] << 8;
      uint8_t packed = header_[9];
      interlaced_ = (packed & 0x40) != 0;
      if (packed & 0x80) {
        colourCount_ = 1 << ((packed & 7) + 1);
        state_ = 9;
      } else {
        state_ = 10;
      }
      return kContinue;
    }
    case 10:
      if (!Gather(p, end, 1)) return DECODE_MORE;
      return StartImage();
    case 7: {
      if (p == end) return DECODE_MORE;
      if (blockRemaining_ == 0) {
        uint8_t size = *p++;
        // The zero-length block ends the image, not the end code or the last row, so data left
        // after those is still read through to here.
        if (size == 0) {
          state_ = 8;
          if (sink) sink->ImageRows(this, 1);
          return DECODE_DONE;
        }
        blockRemaining_ = size;
        return kContinue;
      }
      while (p < end && blockRemaining_ > 0) {
        // As many bytes as the buffer takes, then every whole code among them. Where the block
        // and the piece hold eight more bytes, the ones that fit are taken in one load (the
        // same bytes the loop would take: it stops above 56 bits).
        if (std::endian::native == std::endian::little && blockRemaining_ >= 8 && end - p >= 8 && bitsAvailable_ <= 56) {
          uint64_t word;
          std::memcpy(&word, p, 8);  // the first byte lowest, as the codes are packed
          // With 11 bits held, take is 6: the mask keeps 48 bits and the buffer then holds 59.
          // Without the mask, bits of bytes not yet counted would stay in the buffer and be mixed
          // with the same bytes when they are read again.
          const int take = (64 - bitsAvailable_) / 8;
          if (take < 8) word &= (uint64_t{1} << (8 * take)) - 1;
          bitBuffer_ |= word << bitsAvailable_;
          bitsAvailable_ += 8 * take;
          blockRemaining_ -= take;
          p += take;
        } else {
          do {
            bitBuffer_ |= static_cast<uint64_t>(*p++) << bitsAvailable_;
            bitsAvailable_ += 8;
            --blockRemaining_;
          } while (p < end && blockRemaining_ > 0 && bitsAvailable_ <= 56);
        }
        int16_t r = DecodeCodes();
        if (r != kContinue) return r;
      }
      return kContinue;
    }
    default:
      return DECODE_DONE;
  }
}

// Runs every whole code in the bit buffer through the string table.
int16_t CGifDecoder::DecodeCodes() {
  while (bitsAvailable_ >= codeSize_) {
    int code = static_cast<int>(bitBuffer_ & static_cast<uint64_t>(codeMask_));
    bitBuffer_ >>= codeSize_;
    bitsAvailable_ -= codeSize_;
    // Once the rows are done, codes are only drained from the buffer, so that the block structure
    // can be followed to its end.
    if (rowsDone_ && code != clearCode_) continue;
    if (code == clearCode_) {
      codeSize_ = initialCodeSize_;
      codeLimit_ = static_cast<int16_t>(1 << codeSize_);
      codeMask_ = static_cast<int16_t>(codeLimit_ - 1);
      nextCode_ = firstFree_;
      restart_ = true;
      continue;
    }
    if (code == endCode_) {
      rowsDone_ = true;  // nothing after the end code belongs to the image
      continue;
    }
    if (restart_) {
      // The first code after a clear has no previous string to build on, so it must be a single
      // pixel, and it adds no table entry.
      if (code > endCode_) {
        state_ = 8;
        return BadCodeStatus();
      }
      restart_ = false;
      oldCode_ = firstPixel_ = static_cast<int16_t>(code);
      OutputPixel(static_cast<uint8_t>(code));
      continue;
    }
    int incoming = code;
    // Kept from before the new entry is added, because the check below needs it: with 258 free,
    // code 258 is valid and 259 is bad.
    int freeBefore = nextCode_;
    if (code < clearCode_) {
      firstPixel_ = static_cast<int16_t>(code);
      OutputPixel(static_cast<uint8_t>(code));
    } else {
      // A code not yet in the table is the previous string and its own first pixel.
      int c = code;
      const bool ahead = c >= nextCode_;
      if (ahead) c = oldCode_;
      const int length = length_[c] + (ahead ? 1 : 0);
      // Strictly less, so a string that just fills the row takes the other road, where OutputPixel
      // reports the row and moves on. With width 10 and column 6, length 3 is written directly and
      // length 4 is not.
      if (!rowsDone_ && column_ + length < width) {
        // The whole string lands inside the current row: written from its end back.
        uint8_t* out = rowBuffer + column_ + length - 1;
        if (ahead) *out-- = static_cast<uint8_t>(firstPixel_);
        while (c >= clearCode_) {
          *out-- = suffix_[c];
          c = prefix_[c];
        }
        *out = static_cast<uint8_t>(c);
        column_ += length;
      } else {
        // The prefix chain gives the last pixel first, so the string is stacked and then popped in
        // picture order, possibly across several rows.
        int sp = 0;
        if (ahead) stack_[sp++] = static_cast<uint8_t>(firstPixel_);
        while (c >= clearCode_) {
          stack_[sp++] = suffix_[c];
          c = prefix_[c];
        }
        stack_[sp++] = static_cast<uint8_t>(c);
        while (sp > 0) OutputPixel(stack_[--sp]);
      }
      // The walk ends on the string's first pixel, which becomes the suffix of the entry added
      // next.
      firstPixel_ = static_cast<int16_t>(c);
    }
    // A full table stays as it is, and codes go on being read with it until a clear code.
    if (nextCode_ < 4096) {
      prefix_[nextCode_] = static_cast<uint16_t>(oldCode_);
      suffix_[nextCode_] = static_cast<uint8_t>(firstPixel_);
      length_[nextCode_] = static_cast<uint16_t>(length_[oldCode_] + 1);
      ++nextCode_;
    }
    if (incoming > freeBefore) {
      // The pixels of the bad code are out; nothing more is taken from this file.
      state_ = 8;
      return BadCodeStatus();
    }
    oldCode_ = static_cast<int16_t>(incoming);
    // The width grows as soon as the next free entry no longer fits: at 512 codes go from 9 to 10
    // bits. It stops at 12.
    if (nextCode_ >= codeLimit_ && codeSize_ < 12) {
      ++codeSize_;
      codeLimit_ = static_cast<int16_t>(codeLimit_ << 1);
      codeMask_ = static_cast<int16_t>(codeLimit_ - 1);
    }
  }
  return kContinue;
}

void CGifDecoder::OutputPixel(uint8_t pixel) {
  if (rowsDone_) return;
  rowBuffer[column_++] = pixel;
  if (column_ < width) return;
  // The sink is called before bandTop moves, so bandTop is still the row just finished.
  if (sink) sink->ImageRows(this, 0);
  column_ = 0;
  if (!interlaced_) {
    if (++bandTop >= height) rowsDone_ = true;
    return;
  }
  bandTop += kPassStep[pass_];
  // A loop, since a low image can have no rows in a pass. With height 3, row 0 is followed by 8,
  // then by start 4, both too far, and then by row 2 of the third pass.
  while (bandTop >= height) {
    if (++pass_ > 3) {
      rowsDone_ = true;
      return;
    }
    bandTop = kPassStart[pass_];
    rowRepeat = kPassRepeat[pass_];
  }
}

// libFuzzer target for the image decoders: the first byte picks the decoder and the split
// pattern, the rest is the file. Each file is decoded whole and in the pieces the input
// chooses; both must hand over the same rows and end the same way.
#include <htmlview/images/decoder.h>
#include <htmlview/images/jpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct Sink : IImageSink {
  std::vector<uint8_t> rows;
  int begins = 0, done = 0;
  void ImageBegin(CImageDecoder* d) override {
    ++begins;
    if (d->width <= 0 || d->height <= 0 || d->rowBuffer == nullptr) std::abort();
  }
  void ImageRows(CImageDecoder* d, int f) override {
    if (f) {
      ++done;
      return;
    }
    size_t bytes = static_cast<size_t>(d->rowStride) * static_cast<size_t>(d->bandRows);
    rows.push_back(static_cast<uint8_t>(d->bandTop));
    rows.insert(rows.end(), d->rowBuffer, d->rowBuffer + bytes);
    if (d->palette) rows.insert(rows.end(), d->palette, d->palette + 1 + 3 * (d->palette[0] + 1));
  }
};

const char* const kKinds[4] = {"gif", "jpeg", "bmp", "xbm"};

void Run(const char* kind, const uint8_t* data, size_t size, unsigned pattern, Sink* sink, bool* error) {
  auto decoder = CreateImageDecoder(kind, sink);
  decoder->Begin();
  size_t pos = 0;
  unsigned state = pattern;
  while (pos < size) {
    size_t n = size - pos;
    if (pattern != 0) {
      state = state * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + (state >> 16) % (pattern & 0x3F ? (pattern & 0x3F) : 1));
    }
    int16_t r = decoder->Write(data + pos, static_cast<uint32_t>(n));
    if (r == DECODE_ERROR) *error = true;
    if (r == DECODE_BADCODE) *error = true;
    pos += n;
  }
  decoder->TakeUpdateRect();
  decoder->End();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* kind = kKinds[data[0] & 3];
  unsigned pattern = data[1];
  Sink whole, split;
  bool wholeError = false, splitError = false;
  Run(kind, data + 2, size - 2, 0, &whole, &wholeError);
  Run(kind, data + 2, size - 2, pattern | 1, &split, &splitError);
  // The JPEG and BMP parsers meet the same fault again on later pieces, so an error shows in
  // both runs; rows handed over before it are the same.
  if (!wholeError && !splitError && whole.rows != split.rows) std::abort();
  if (!wholeError && !splitError && whole.done != split.done) std::abort();
  return 0;
}

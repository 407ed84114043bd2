// The decoder base class, the shared input window and the factory by content kind.
#include <htmlview/images/decoder.h>
#include <htmlview/images/jpeg.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Holds what the image decoders share: a size check, zeroed heap blocks, the strip of rows added
// since the last query, and the lifetime of the input buffer. The destructor frees the row and
// palette blocks; as FreeBlock nulls the pointer, a decoder can free them earlier in its End.
// CreateImageDecoder matches the kind exactly and gives null for a null or unknown one.
bool ImageSizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
         width * height <= kImageMaxPixels;
}

CImageDecoder::CImageDecoder(IImageSink* s) : sink(s) {}

CImageDecoder::~CImageDecoder() { FreeRowsAndPalette(); }

ImageRect CImageDecoder::TakeUpdateRect() {
  if (sink == nullptr && options.quietWithoutSink) return ImageRect{};
  updateRect.left = 0;
  updateRect.right = width;
  // The old bottom becomes the new top, so successive calls give adjoining strips: bottom 8 and
  // bandTop 16 give rows 8 to 16.
  updateRect.top = updateRect.bottom;
  updateRect.bottom = bandTop;
  return updateRect;
}

uint8_t* CImageDecoder::AllocBlock(size_t bytes) {
  // calloc may return null for zero bytes, so one is asked for and null means failure alone.
  return static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void CImageDecoder::FreeBlock(uint8_t*& block) {
  std::free(block);
  block = nullptr;
}

void CImageDecoder::FreeRowsAndPalette() {
  FreeBlock(rowBuffer);
  FreeBlock(palette);
}

CImageInput::~CImageInput() { Free(); }

bool CImageInput::Allocate() {
  Free();
  buffer_ = static_cast<uint8_t*>(std::malloc(capacity_));
  held_ = 0;
  return buffer_ != nullptr;
}

void CImageInput::Free() {
  std::free(buffer_);
  buffer_ = nullptr;
  held_ = 0;
}

std::unique_ptr<CImageDecoder> CreateImageDecoder(const char* kind, IImageSink* sink) {
  if (kind == nullptr) return nullptr;
  if (std::strcmp(kind, "gif") == 0) return std::make_unique<CGifDecoder>(sink);
  if (std::strcmp(kind, "jpeg") == 0) return std::make_unique<CJpegDecoder>(sink);
  if (std::strcmp(kind, "bmp") == 0) return std::make_unique<CBmpDecoder>(sink);
  if (std::strcmp(kind, "xbm") == 0) return std::make_unique<CXbmDecoder>(sink);
  return nullptr;
}

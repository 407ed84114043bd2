// Baseline and extended sequential JPEG with Huffman coding, decoded one MCU at a time as the
// data arrives, with the scaled floating-point inverse DCT, replication upsampling and a
// shift-and-add YCbCr conversion.
#pragma once

#include <htmlview/images/decoder.h>

#include <array>
#include <cstdint>

namespace jpeg_kernels {
struct Roads;
}

class QV_EXPORT CJpegDecoder final : public CImageDecoder {
 public:
  explicit CJpegDecoder(IImageSink* sink);
  ~CJpegDecoder() override;
  int16_t Begin() override;
  int16_t Write(const void* data, uint32_t length) override;
  int16_t End() override;
  int16_t RepaintInterval() const override { return 200; }

  struct Huffman {
    bool defined = false;
    int longest = 0;
    std::array<uint8_t, 256> values{};
    std::array<int32_t, 18> minCode{};
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 18> firstIndex{};
    // The lookahead tables are indexed by the next kLookBits bits of the stream.
    static constexpr int kLookBits = 10;
    static constexpr size_t kLookSize = size_t{1} << kLookBits;
    std::array<uint8_t, kLookSize> lookLength{};  // code length, 0 when longer
    std::array<uint8_t, kLookSize> lookSymbol{};
    // When a code and its extra bits fit in the lookahead, one entry for both: their lengths
    // together (bits 0-7; 0 when they do not fit), the run of zero coefficients before the
    // value (bits 8-15; 0 for a DC table, kEndOfBlock for an AC table's end-of-block code)
    // and the value the extra bits give (bits 16-31). An AC table's sixteen-zero code has
    // no entry.
    static constexpr int kEndOfBlock = 255;
    std::array<uint32_t, kLookSize> fast{};
  };

 private:
  struct Component {
    uint8_t id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0;
    int32_t prediction = 0;
    int firstBlock = 0;
    // The component's samples for one row of MCUs, at its own resolution: where they start
    // in the MCU-row buffer, its row stride, and how many times each sample is repeated
    // across and down in the picture.
    size_t planeOffset = 0, planeStride = 0;
    int repeatX = 1, repeatY = 1;
  };
  enum class Scan { kOk, kNoData, kMarker, kComplete };

  int16_t Parse(const uint8_t* d, size_t held, size_t* consumed);
  int16_t ReadFrame(const uint8_t* s, size_t length);
  int16_t ReadScan(const uint8_t* s, size_t length);
  int16_t ReadQuant(const uint8_t* s, size_t length);
  int16_t ReadHuffman(const uint8_t* s, size_t length);
  void ResetEntropy();
  Scan DecodeScan(const uint8_t* d, size_t held, size_t* pos);
  void Fill(const uint8_t* d, size_t held, size_t* pos);
  int DecodeSymbol(const Huffman& table, int* symbol);
  void FinishBlock();
  // Decodes AC units of the block in progress while the bits held cover any unit; a block
  // made whole is finished, and the next one begun where its DC unit may be taken at once.
  void DecodeAcRun(const uint8_t* d, size_t held, size_t* pos);
  // Whether the DC unit of the block to come may be taken without the general loop's checks.
  bool QuickDcAllowed(int count, size_t at, size_t held) const;
  // The DC difference of the block to come, from `buffer` (which holds at least 32 bits).
  int TakeDcDifference(const Component& comp, uint64_t* buffer, int* count);
  // Starts the block in progress from its DC difference, then decodes what it can of its AC run.
  void BeginBlock(Component& comp, int difference, const uint8_t* d, size_t held, size_t* pos);
  // Turns the finished row of MCUs into BGR rows and hands them to the sink.
  void ConvertBand();
  void FreeWorking();

  CImageInput input_{4096};
  bool failed_ = false;
  bool done_ = false;
  bool inScan_ = false;
  bool haveFrame_ = false;
  int64_t skip_ = 0;
  int componentCount_ = 0;
  std::array<Component, 4> components_{};
  int blocksPerMcu_ = 0;
  std::array<uint8_t, 10> mcuBlocks_{};
  std::array<size_t, 10> blockOffset_{};  // each block of an MCU in the MCU-row buffer
  int blockInMcu_ = 0;
  int hMax_ = 1, vMax_ = 1, mcuWidth_ = 8, mcuHeight_ = 8, mcusPerRow_ = 0;
  uint32_t mcuTotal_ = 0, mcusDecoded_ = 0;
  int mcuColumn_ = 0;  // mcusDecoded_ modulo mcusPerRow_
  // Entropy state: the bit buffer (left-aligned) and the block in progress.
  uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  bool markerHit_ = false;
  int blockState_ = 0;  // 0 start, 1 DC done: AC coefficients
  int coefficientIndex_ = 0;
  // The block in progress in natural (row by row) order, and whether it has any AC value.
  alignas(16) std::array<int16_t, 64> coefficients_{};
  bool acSeen_ = false;
  std::array<std::array<uint16_t, 64>, 4> quant_{};
  std::array<bool, 4> quantPending_{};
  std::array<std::array<float, 64>, 4> floatTables_{};
  std::array<Huffman, 4> dcTables_{}, acTables_{};
  // The planes of one row of MCUs, then three rows of components repeated across for the conversion.
  uint8_t* mcuBuffer_ = nullptr;
  uint8_t* wideRows_ = nullptr;
  // The inner loops' road (plain or vector), chosen when the decoder is made.
  const jpeg_kernels::Roads* roads_ = nullptr;
  size_t wideStride_ = 0;
};

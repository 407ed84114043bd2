// The JPEG decoder's inner loops, each on several roads: plain C++ (the reference, and the road
// on machines without the vector units below), SSE2 (every x86-64 machine) and AVX2 (taken when
// the processor has it). Every road does the same arithmetic in the same order (a road may
// leave out an operation on a known zero where that changes no sample), so all give the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jpeg_kernels {

// The scaled float inverse DCT of one block: `in` holds 64 coefficients in natural order,
// `factors` the dequantisation and scaling folded per coefficient; eight rows of eight
// samples go out `stride` bytes apart, truncated toward zero, shifted by 3, offset by 128 and
// saturated to 0..255.
using InverseDctFn = void (*)(const int16_t* in, const float* factors, uint8_t* out, size_t stride);
// One row of `count` pixels from full-resolution Y, Cb and Cr samples to blue, green, red
// bytes with the shift-and-add conversion, saturated to 0..255.
using ConvertRowFn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int count, uint8_t* bgr);
// `count` samples, each of `in` repeated `factor` times across.
using RepeatFn = void (*)(const uint8_t* in, int factor, int count, uint8_t* out);
// One row of grey samples to three equal bytes per pixel.
using GreyRowFn = void (*)(const uint8_t* grey, int count, uint8_t* bgr);
// One or two rows (y1 and bgr1 null for one) of `count` pixels whose Cb and Cr samples are
// each shared by two pixels across (and by both rows): the same bytes as repeating the
// chroma across and converting each row, with the chroma terms worked out once per sample.
using ConvertHalfFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, int count,
                               uint8_t* bgr0, uint8_t* bgr1);

struct Roads {
  const char* name;
  InverseDctFn inverseDct;
  ConvertRowFn convertRow;
  RepeatFn repeat;
  GreyRowFn greyRow;
  ConvertHalfFn convertHalf;
};

// The plain road, then each vector road this processor can take (at most 3); returns how many.
int AvailableRoads(const Roads** out);
// The fastest road this processor can take.
const Roads& BestRoads();
// The road decoders made from now on take: the fastest unless a test chose another
// (nullptr goes back to the fastest).
const Roads& CurrentRoads();
void UseRoads(const Roads* roads);

}  // namespace jpeg_kernels

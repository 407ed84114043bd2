// The JPEG decoder's inner loops on the plain, SSE2 and AVX2 roads.
#include "jpeg_kernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define QV_JPEG_X86 1
#include <immintrin.h>
#endif

namespace jpeg_kernels {
namespace {

uint8_t ClampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The last steps of a pass of the float IDCT: the even part's sums t0-t3 and the odd part's
// terms give the eight outputs.
template <typename V>
[[gnu::always_inline]] inline void IdctPassEnd(V (&x)[8], const V& t0, const V& t1, const V& t2, const V& t3,
                                               const V& t7, const V& u10, const V& u11, const V& u12) {
  V t6 = u12 - t7, t5 = u11 - t6, t4 = u10 + t5;
  x[0] = t0 + t7;
  x[7] = t0 - t7;
  x[1] = t1 + t6;
  x[6] = t1 - t6;
  x[2] = t2 + t5;
  x[5] = t2 - t5;
  x[4] = t3 + t4;
  x[3] = t3 - t4;
}

// One pass of the float IDCT: x[k] holds input k of one column (or row) when V is float, of
// four with SSE2's vectors, of eight with AVX2's. Written with the types' own operators, so
// one body in one order of operations serves every road and every lane gives the value the
// plain road gives; inlined into an AVX2 function it is compiled for AVX2 (whose target
// leaves out fused multiply-add, which would round otherwise).
template <typename V>
[[gnu::always_inline]] inline void IdctPass(V (&x)[8], const V& k1414, const V& k1847, const V& k1082, const V& k2613) {
  V t10 = x[0] + x[4], t11 = x[0] - x[4], t13 = x[2] + x[6];
  V t12 = (x[2] - x[6]) * k1414 - t13;
  V t0 = t10 + t13, t3 = t10 - t13, t1 = t11 + t12, t2 = t11 - t12;
  V z13 = x[5] + x[3], z10 = x[5] - x[3];
  V z11 = x[1] + x[7], z12 = x[1] - x[7];
  V t7 = z11 + z13;
  V u11 = (z11 - z13) * k1414;
  V z5 = (z10 + z12) * k1847;
  V u10 = z12 * k1082 - z5;
  V u12 = z10 * k2613 + z5;
  IdctPassEnd(x, t0, t1, t2, t3, t7, u10, u11, u12);
}

// The same pass where inputs 4 to 7 are zero, without the operations on those zeros: each
// one left out adds or takes away a zero, or is the negation the full pass would multiply
// (-x3 times a constant is minus x3 times it, and a plus minus b is a minus b, exactly), so
// every value is the full pass's save the sign of a zero, which no sample shows.
template <typename V>
[[gnu::always_inline]] inline void IdctPassLowHalf(V (&x)[8], const V& k1414, const V& k1847, const V& k1082,
                                                   const V& k2613) {
  V t12 = x[2] * k1414 - x[2];
  V t0 = x[0] + x[2], t3 = x[0] - x[2], t1 = x[0] + t12, t2 = x[0] - t12;
  V t7 = x[1] + x[3];
  V d = x[1] - x[3];
  V u11 = d * k1414;
  V z5 = d * k1847;
  V u10 = x[1] * k1082 - z5;
  V u12 = z5 - x[3] * k2613;
  IdctPassEnd(x, t0, t1, t2, t3, t7, u10, u11, u12);
}

// Column then row passes of the scaled float IDCT; f folds dequantisation and scaling.
void InverseDctScalar(const int16_t* in, const float* f, uint8_t* out, size_t stride) {
  float ws[64];
  for (int c = 0; c < 8; ++c) {
    const int16_t* i = in + c;
    const float* q = f + c;
    float* w = ws + c;
    if (i[8] == 0 && i[16] == 0 && i[24] == 0 && i[32] == 0 && i[40] == 0 && i[48] == 0 && i[56] == 0) {
      // The pass gives the DC term in every row.
      float dc = i[0] * q[0];
      for (int r = 0; r < 8; ++r) w[8 * r] = dc;
      continue;
    }
    float x[8];
    for (int r = 0; r < 8; ++r) x[r] = i[8 * r] * q[8 * r];
    IdctPass(x, 1.414213562f, 1.847759065f, 1.082392200f, -2.613125930f);
    for (int r = 0; r < 8; ++r) w[8 * r] = x[r];
  }
  for (int r = 0; r < 8; ++r) {
    float x[8];
    for (int c = 0; c < 8; ++c) x[c] = ws[8 * r + c];
    IdctPass(x, 1.414213562f, 1.847759065f, 1.082392200f, -2.613125930f);
    uint8_t* o = out + stride * static_cast<size_t>(r);
    for (int k = 0; k < 8; ++k) {
      // Truncated toward zero (sums this large only come from damaged data), then placed in
      // 0..255 as the block is written out.
      float v = x[k] < -1e6f ? -1e6f : x[k] > 1e6f ? 1e6f : x[k];
      o[k] = ClampByte((static_cast<int>(v) >> 3) + 128);
    }
  }
}

// One pixel of the shift-and-add conversion.
inline void ConvertPixel(int lum, int cbSample, int crSample, uint8_t* out) {
  const int cb = cbSample - 128, cr = crSample - 128;
  out[2] = ClampByte(lum + cr + (cr >> 1));
  out[1] = ClampByte(lum - (cb >> 2) - (cb >> 3) - (cr >> 1) - (cr >> 2));
  out[0] = ClampByte(lum + cb + (cb >> 1) + (cb >> 2));
}

void ConvertRowScalar(const uint8_t* yp, const uint8_t* cbp, const uint8_t* crp, int count, uint8_t* out) {
  for (int x = 0; x < count; ++x) ConvertPixel(yp[x], cbp[x], crp[x], out + 3 * x);
}

// From pixel `from` on: chroma sample x / 2 for pixel x.
void ConvertHalfFrom(int from, const uint8_t* y0, const uint8_t* y1, const uint8_t* cbp, const uint8_t* crp, int count,
                     uint8_t* out0, uint8_t* out1) {
  for (int x = from; x < count; ++x) {
    ConvertPixel(y0[x], cbp[x / 2], crp[x / 2], out0 + 3 * x);
    if (y1) ConvertPixel(y1[x], cbp[x / 2], crp[x / 2], out1 + 3 * x);
  }
}

void ConvertHalfScalar(const uint8_t* y0, const uint8_t* y1, const uint8_t* cbp, const uint8_t* crp, int count,
                       uint8_t* out0, uint8_t* out1) {
  ConvertHalfFrom(0, y0, y1, cbp, crp, count, out0, out1);
}

void RepeatScalar(const uint8_t* in, int factor, int count, uint8_t* out) {
  for (int x = 0, s = 0; x < count; ++s)
    for (int k = 0; k < factor && x < count; ++k) out[x++] = in[s];
}

void GreyRowScalar(const uint8_t* grey, int count, uint8_t* out) {
  for (int x = 0; x < count; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = grey[x];
}

#if QV_JPEG_X86
inline void IdctPass(__m128 (&x)[8]) {
  IdctPass(x, _mm_set1_ps(1.414213562f), _mm_set1_ps(1.847759065f), _mm_set1_ps(1.082392200f), _mm_set1_ps(-2.613125930f));
}

// Four int16 coefficients times their four table entries.
inline __m128 Dequantise(const int16_t* in, const float* f) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_loadu_ps(f));
}

// Eight rows of eight samples go out `stride` bytes apart.
void InverseDctSse2(const int16_t* in, const float* f, uint8_t* out, size_t stride) {
  // Columns: lanes are columns 0-3 (left) and 4-7 (right), x[k] row k.
  __m128 left[8], right[8];
  // Columns 4-7 are often all zero: their pass then gives +0.0 in every lane (zero times a
  // table entry is +0.0, and the pass's last operation on each lane adds or subtracts +0.0
  // values), so zeros are put there without the work.
  uint64_t high = 0;
  for (int r = 0; r < 8; ++r) {
    uint64_t four;
    std::memcpy(&four, in + 8 * r + 4, 8);
    high |= four;
  }
  for (int r = 0; r < 8; ++r) left[r] = Dequantise(in + 8 * r, f + 8 * r);
  IdctPass(left);
  if (high != 0) {
    for (int r = 0; r < 8; ++r) right[r] = Dequantise(in + 8 * r + 4, f + 8 * r + 4);
    IdctPass(right);
  } else {
    for (__m128& v : right) v = _mm_setzero_ps();
  }
  // Rows: transposed so that lanes are rows 0-3 (top) and 4-7 (bottom), x[k] column k.
  __m128 top[8] = {left[0], left[1], left[2], left[3], right[0], right[1], right[2], right[3]};
  __m128 bottom[8] = {left[4], left[5], left[6], left[7], right[4], right[5], right[6], right[7]};
  _MM_TRANSPOSE4_PS(top[0], top[1], top[2], top[3]);
  _MM_TRANSPOSE4_PS(top[4], top[5], top[6], top[7]);
  _MM_TRANSPOSE4_PS(bottom[0], bottom[1], bottom[2], bottom[3]);
  _MM_TRANSPOSE4_PS(bottom[4], bottom[5], bottom[6], bottom[7]);
  IdctPass(top);
  IdctPass(bottom);
  // Back to rows of eight samples: truncated toward zero, >> 3, + 128, saturated to 0..255.
  const __m128 lo = _mm_set1_ps(-1e6f), hi = _mm_set1_ps(1e6f);
  const __m128i bias = _mm_set1_epi32(128);
  auto finish = [&](__m128 (&v)[8], uint8_t* rows) {
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    _MM_TRANSPOSE4_PS(v[4], v[5], v[6], v[7]);
    for (int r = 0; r < 4; ++r) {
      __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v[r], lo), hi));
      __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v[r + 4], lo), hi));
      a = _mm_add_epi32(_mm_srai_epi32(a, 3), bias);
      b = _mm_add_epi32(_mm_srai_epi32(b, 3), bias);
      __m128i words = _mm_packs_epi32(a, b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + stride * static_cast<size_t>(r)), _mm_packus_epi16(words, words));
    }
  };
  finish(top, out);
  finish(bottom, out + 4 * stride);
}

// The three colour values of eight pixels in 16-bit lanes, from Y, Cb and Cr there: the
// scalar road's shifts and sums (every sum fits in 16 bits).
inline void ColourLanes(__m128i lum, __m128i cb, __m128i cr, __m128i* blue, __m128i* green, __m128i* red) {
  const __m128i half = _mm_set1_epi16(128);
  cb = _mm_sub_epi16(cb, half);
  cr = _mm_sub_epi16(cr, half);
  *red = _mm_add_epi16(_mm_add_epi16(lum, cr), _mm_srai_epi16(cr, 1));
  *green = _mm_sub_epi16(
      _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(lum, _mm_srai_epi16(cb, 2)), _mm_srai_epi16(cb, 3)), _mm_srai_epi16(cr, 1)),
      _mm_srai_epi16(cr, 2));
  *blue = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(lum, cb), _mm_srai_epi16(cb, 1)), _mm_srai_epi16(cb, 2));
}

// Sixteen pixels of blue, green and red bytes interleaved into 48 bytes, with SSE2 alone: four
// pixels to a lane of 32 bits, then the unused fourth bytes squeezed out.
inline void InterleaveSse2(__m128i b, __m128i g, __m128i r, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i r0Lo = _mm_unpacklo_epi8(r, zero), r0Hi = _mm_unpackhi_epi8(r, zero);
  __m128i quad[4] = {_mm_unpacklo_epi16(bgLo, r0Lo), _mm_unpackhi_epi16(bgLo, r0Lo), _mm_unpacklo_epi16(bgHi, r0Hi),
                     _mm_unpackhi_epi16(bgHi, r0Hi)};
  // In each 64-bit half, the second pixel moved down a byte beside the first (6 bytes), then
  // the upper half's six bytes moved down beside the lower half's: 12 bytes, the rest zero.
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll), high3 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i firstSix = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  for (__m128i& q : quad) {
    const __m128i six = _mm_or_si128(_mm_and_si128(q, low3), _mm_and_si128(_mm_srli_epi64(q, 8), high3));
    q = _mm_or_si128(_mm_and_si128(six, firstSix), _mm_andnot_si128(firstSix, _mm_srli_si128(six, 2)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(quad[0], _mm_slli_si128(quad[1], 12)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(quad[1], 4), _mm_slli_si128(quad[2], 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(quad[2], 8), _mm_slli_si128(quad[3], 4)));
}

void ConvertRowSse2(const uint8_t* yp, const uint8_t* cbp, const uint8_t* crp, int count, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yp + x));
    const __m128i cb16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cbp + x));
    const __m128i cr16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(crp + x));
    __m128i bLo, gLo, rLo, bHi, gHi, rHi;
    ColourLanes(_mm_unpacklo_epi8(y16, zero), _mm_unpacklo_epi8(cb16, zero), _mm_unpacklo_epi8(cr16, zero), &bLo, &gLo, &rLo);
    ColourLanes(_mm_unpackhi_epi8(y16, zero), _mm_unpackhi_epi8(cb16, zero), _mm_unpackhi_epi8(cr16, zero), &bHi, &gHi, &rHi);
    InterleaveSse2(_mm_packus_epi16(bLo, bHi), _mm_packus_epi16(gLo, gHi), _mm_packus_epi16(rLo, rHi), out + 3 * x);
  }
  ConvertRowScalar(yp + x, cbp + x, crp + x, count - x, out + 3 * x);
}

// The chroma terms of eight samples in 16-bit lanes: what red and blue add to the luma and
// what green takes from it (integer sums, so adding them whole gives the scalar road's value).
// Taken from the eight Cb and Cr bytes at `cbp` and `crp`.
inline void ChromaTerms(const uint8_t* cbp, const uint8_t* crp, __m128i* addRed, __m128i* takeGreen, __m128i* addBlue) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbp)), zero), half);
  const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crp)), zero), half);
  *addRed = _mm_add_epi16(cr, _mm_srai_epi16(cr, 1));
  *takeGreen = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(cb, 2), _mm_srai_epi16(cb, 3)), _mm_srai_epi16(cr, 1)),
                             _mm_srai_epi16(cr, 2));
  *addBlue = _mm_add_epi16(_mm_add_epi16(cb, _mm_srai_epi16(cb, 1)), _mm_srai_epi16(cb, 2));
}

void ConvertHalfSse2(const uint8_t* y0, const uint8_t* y1, const uint8_t* cbp, const uint8_t* crp, int count,
                     uint8_t* out0, uint8_t* out1) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i r, g, b;
    ChromaTerms(cbp + x / 2, crp + x / 2, &r, &g, &b);
    // Each term twice across: pixels 0-7 and 8-15.
    const __m128i rLo = _mm_unpacklo_epi16(r, r), rHi = _mm_unpackhi_epi16(r, r);
    const __m128i gLo = _mm_unpacklo_epi16(g, g), gHi = _mm_unpackhi_epi16(g, g);
    const __m128i bLo = _mm_unpacklo_epi16(b, b), bHi = _mm_unpackhi_epi16(b, b);
    for (int row = 0; row < 2; ++row) {
      const uint8_t* yp = row == 0 ? y0 : y1;
      if (yp == nullptr) break;
      const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yp + x));
      const __m128i lumLo = _mm_unpacklo_epi8(y16, zero), lumHi = _mm_unpackhi_epi8(y16, zero);
      InterleaveSse2(_mm_packus_epi16(_mm_add_epi16(lumLo, bLo), _mm_add_epi16(lumHi, bHi)),
                     _mm_packus_epi16(_mm_sub_epi16(lumLo, gLo), _mm_sub_epi16(lumHi, gHi)),
                     _mm_packus_epi16(_mm_add_epi16(lumLo, rLo), _mm_add_epi16(lumHi, rHi)), (row == 0 ? out0 : out1) + 3 * x);
    }
  }
  ConvertHalfFrom(x, y0, y1, cbp, crp, count, out0, out1);
}

void RepeatSse2(const uint8_t* in, int factor, int count, uint8_t* out) {
  int x = 0;
  if (factor == 2) {
    for (; x + 32 <= count; x += 32) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x / 2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(v, v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 16), _mm_unpackhi_epi8(v, v));
    }
  }
  RepeatScalar(in + x / factor, factor, count - x, out + x);
}

void GreyRowSse2(const uint8_t* grey, int count, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    InterleaveSse2(v, v, v, out + 3 * x);
  }
  GreyRowScalar(grey + x, count - x, out + 3 * x);
}

// The AVX2 road: the IDCT over all eight columns (then rows) at once, and the colour
// conversion sixteen pixels to a register, interleaved with byte shuffles.
#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 inline void IdctPass8(__m256 (&x)[8]) {
  IdctPass(x, _mm256_set1_ps(1.414213562f), _mm256_set1_ps(1.847759065f), _mm256_set1_ps(1.082392200f),
           _mm256_set1_ps(-2.613125930f));
}

QV_AVX2 inline void IdctPassLowHalf8(__m256 (&x)[8]) {
  IdctPassLowHalf(x, _mm256_set1_ps(1.414213562f), _mm256_set1_ps(1.847759065f), _mm256_set1_ps(1.082392200f),
                  _mm256_set1_ps(-2.613125930f));
}

QV_AVX2 inline void Transpose8(__m256 (&x)[8]) {
  const __m256 a0 = _mm256_unpacklo_ps(x[0], x[1]), a1 = _mm256_unpackhi_ps(x[0], x[1]);
  const __m256 a2 = _mm256_unpacklo_ps(x[2], x[3]), a3 = _mm256_unpackhi_ps(x[2], x[3]);
  const __m256 a4 = _mm256_unpacklo_ps(x[4], x[5]), a5 = _mm256_unpackhi_ps(x[4], x[5]);
  const __m256 a6 = _mm256_unpacklo_ps(x[6], x[7]), a7 = _mm256_unpackhi_ps(x[6], x[7]);
  const __m256 b0 = _mm256_shuffle_ps(a0, a2, 0x44), b1 = _mm256_shuffle_ps(a0, a2, 0xEE);
  const __m256 b2 = _mm256_shuffle_ps(a1, a3, 0x44), b3 = _mm256_shuffle_ps(a1, a3, 0xEE);
  const __m256 b4 = _mm256_shuffle_ps(a4, a6, 0x44), b5 = _mm256_shuffle_ps(a4, a6, 0xEE);
  const __m256 b6 = _mm256_shuffle_ps(a5, a7, 0x44), b7 = _mm256_shuffle_ps(a5, a7, 0xEE);
  x[0] = _mm256_permute2f128_ps(b0, b4, 0x20);
  x[1] = _mm256_permute2f128_ps(b1, b5, 0x20);
  x[2] = _mm256_permute2f128_ps(b2, b6, 0x20);
  x[3] = _mm256_permute2f128_ps(b3, b7, 0x20);
  x[4] = _mm256_permute2f128_ps(b0, b4, 0x31);
  x[5] = _mm256_permute2f128_ps(b1, b5, 0x31);
  x[6] = _mm256_permute2f128_ps(b2, b6, 0x31);
  x[7] = _mm256_permute2f128_ps(b3, b7, 0x31);
}

// Rows 0-7 whose columns 4-7 are zero to columns 0-3 (lanes the rows), columns 4-7 left zero:
// each row's first four values beside those of the row four further down, then a four by four
// transpose within each half.
QV_AVX2 inline void TransposeLeftHalf(__m256 (&x)[8]) {
  const __m256 p0 = _mm256_insertf128_ps(x[0], _mm256_castps256_ps128(x[4]), 1);
  const __m256 p1 = _mm256_insertf128_ps(x[1], _mm256_castps256_ps128(x[5]), 1);
  const __m256 p2 = _mm256_insertf128_ps(x[2], _mm256_castps256_ps128(x[6]), 1);
  const __m256 p3 = _mm256_insertf128_ps(x[3], _mm256_castps256_ps128(x[7]), 1);
  const __m256 a0 = _mm256_unpacklo_ps(p0, p1), a1 = _mm256_unpackhi_ps(p0, p1);
  const __m256 a2 = _mm256_unpacklo_ps(p2, p3), a3 = _mm256_unpackhi_ps(p2, p3);
  x[0] = _mm256_shuffle_ps(a0, a2, 0x44);
  x[1] = _mm256_shuffle_ps(a0, a2, 0xEE);
  x[2] = _mm256_shuffle_ps(a1, a3, 0x44);
  x[3] = _mm256_shuffle_ps(a1, a3, 0xEE);
  x[4] = x[5] = x[6] = x[7] = _mm256_setzero_ps();
}

// Two registers of truncated sums packed to 16 bits with saturation, >> 3, + 128.
QV_AVX2 inline __m256i SampleWords(__m256i first, __m256i second, __m256i bias) {
  return _mm256_add_epi16(_mm256_srai_epi16(_mm256_packs_epi32(first, second), 3), bias);
}

// Row r of the block's coefficients times its table entries, as floats in eight lanes.
QV_AVX2 inline __m256 DequantiseRow(__m128i words, const float* f) {
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words)), _mm256_loadu_ps(f));
}

QV_AVX2 void InverseDctAvx2(const int16_t* in, const float* f, uint8_t* out, size_t stride) {
  // x[k] holds row k of the block, its lanes the eight columns.
  __m256 x[8];
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
  // Rows 4-7 all zero (lowRows) and columns 4-7 all zero (lowCols) are common in smooth
  // pictures: the passes over those zeros then leave their operations out (IdctPassLowHalf).
  const __m128i top = _mm_or_si128(_mm_or_si128(rows[0], rows[1]), _mm_or_si128(rows[2], rows[3]));
  const __m128i bottom = _mm_or_si128(_mm_or_si128(rows[4], rows[5]), _mm_or_si128(rows[6], rows[7]));
  const bool lowRows = _mm_testz_si128(bottom, bottom) != 0;
  const bool lowCols = _mm_testz_si128(_mm_or_si128(top, bottom), _mm_set_epi64x(-1, 0)) != 0;
  if (lowRows) {
    for (int r = 0; r < 4; ++r) x[r] = DequantiseRow(rows[r], f + 8 * r);
    IdctPassLowHalf8(x);  // columns
  } else {
    for (int r = 0; r < 8; ++r) x[r] = DequantiseRow(rows[r], f + 8 * r);
    IdctPass8(x);  // columns
  }
  if (lowCols) {
    // Columns 4-7 of the column pass's rows are zero (the pass of zero columns gives zeros).
    TransposeLeftHalf(x);
    IdctPassLowHalf8(x);  // rows
  } else {
    Transpose8(x);
    IdctPass8(x);  // rows: x[k] is now column k of the output, its lanes the rows
  }
  // Truncated toward zero, >> 3, + 128 and saturated to 0..255, as the other roads give it,
  // with less work: only the upper bound of +-1e6 is applied (a sum below -1e6, or one that
  // truncates to the integer conversion's out-of-range value, gives 0 all the same), and the
  // shift and the offset are made on 16-bit lanes after a saturating pack (a value beyond 16
  // bits saturates to one that still gives 0 or 255). The transpose back to rows is made on
  // the bytes.
  const __m256 hi = _mm256_set1_ps(1e6f);
  const __m256i bias = _mm256_set1_epi16(128);
  __m256i v[8];
  for (int k = 0; k < 8; ++k) v[k] = _mm256_cvttps_epi32(_mm256_min_ps(x[k], hi));
  // Each 128-bit half: columns 0-3 (a) or 4-7 (b) of rows 0-3 (low half) or 4-7 (high half),
  // byte 4c + r for column c and row r.
  __m256i a = _mm256_packus_epi16(SampleWords(v[0], v[1], bias), SampleWords(v[2], v[3], bias));
  __m256i b = _mm256_packus_epi16(SampleWords(v[4], v[5], bias), SampleWords(v[6], v[7], bias));
  // To byte 4r + c: four bytes of a row's columns together.
  const __m256i rowsFirst = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                             0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  a = _mm256_shuffle_epi8(a, rowsFirst);
  b = _mm256_shuffle_epi8(b, rowsFirst);
  // Rows 0, 1 | 4, 5 and rows 2, 3 | 6, 7, eight bytes each.
  const __m256i even = _mm256_unpacklo_epi32(a, b), odd = _mm256_unpackhi_epi32(a, b);
  const __m128i pairs[4] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd), _mm256_extracti128_si256(even, 1),
                            _mm256_extracti128_si256(odd, 1)};
  for (int g = 0; g < 4; ++g) {
    uint8_t* o = out + stride * static_cast<size_t>(2 * g);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), pairs[g]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + stride), _mm_unpackhi_epi64(pairs[g], pairs[g]));
  }
}

// Sixteen pixels interleaved with byte shuffles: each 16 bytes out gathers its blue, green and
// red bytes from the three registers.
QV_AVX2 inline void InterleaveShuffle(__m128i b, __m128i g, __m128i r, uint8_t* out) {
  struct Masks {
    alignas(16) uint8_t m[3][3][16];
  };
  static constexpr Masks kMasks = [] {
    Masks t{};
    for (int o = 0; o < 3; ++o)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int p = 16 * o + j;
          t.m[o][c][j] = static_cast<uint8_t>(p % 3 == c ? p / 3 : 0x80);
        }
    return t;
  }();
  for (int o = 0; o < 3; ++o) {
    const __m128i* m = reinterpret_cast<const __m128i*>(kMasks.m[o]);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, _mm_load_si128(m)), _mm_shuffle_epi8(g, _mm_load_si128(m + 1))),
                                   _mm_shuffle_epi8(r, _mm_load_si128(m + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), v);
  }
}

// Sixteen 16-bit lanes saturated to bytes, in order.
QV_AVX2 inline __m128i Bytes16(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

QV_AVX2 void ConvertRowAvx2(const uint8_t* yp, const uint8_t* cbp, const uint8_t* crp, int count, uint8_t* out) {
  const __m256i half = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m256i lum = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yp + x)));
    const __m256i cb = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cbp + x))), half);
    const __m256i cr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(crp + x))), half);
    const __m256i red = _mm256_add_epi16(_mm256_add_epi16(lum, cr), _mm256_srai_epi16(cr, 1));
    const __m256i green = _mm256_sub_epi16(
        _mm256_sub_epi16(_mm256_sub_epi16(_mm256_sub_epi16(lum, _mm256_srai_epi16(cb, 2)), _mm256_srai_epi16(cb, 3)),
                         _mm256_srai_epi16(cr, 1)),
        _mm256_srai_epi16(cr, 2));
    const __m256i blue =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(lum, cb), _mm256_srai_epi16(cb, 1)), _mm256_srai_epi16(cb, 2));
    InterleaveShuffle(Bytes16(blue), Bytes16(green), Bytes16(red), out + 3 * x);
  }
  ConvertRowScalar(yp + x, cbp + x, crp + x, count - x, out + 3 * x);
}

QV_AVX2 void ConvertHalfAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* cbp, const uint8_t* crp, int count,
                             uint8_t* out0, uint8_t* out1) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i r, g, b;
    ChromaTerms(cbp + x / 2, crp + x / 2, &r, &g, &b);
    // Each term twice across, for pixels 0-15 in one register.
    const __m256i r16 = _mm256_set_m128i(_mm_unpackhi_epi16(r, r), _mm_unpacklo_epi16(r, r));
    const __m256i g16 = _mm256_set_m128i(_mm_unpackhi_epi16(g, g), _mm_unpacklo_epi16(g, g));
    const __m256i b16 = _mm256_set_m128i(_mm_unpackhi_epi16(b, b), _mm_unpacklo_epi16(b, b));
    for (int row = 0; row < 2; ++row) {
      const uint8_t* yp = row == 0 ? y0 : y1;
      if (yp == nullptr) break;
      const __m256i lum = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yp + x)));
      InterleaveShuffle(Bytes16(_mm256_add_epi16(lum, b16)), Bytes16(_mm256_sub_epi16(lum, g16)),
                        Bytes16(_mm256_add_epi16(lum, r16)), (row == 0 ? out0 : out1) + 3 * x);
    }
  }
  ConvertHalfFrom(x, y0, y1, cbp, crp, count, out0, out1);
}

QV_AVX2 void RepeatAvx2(const uint8_t* in, int factor, int count, uint8_t* out) {
  int x = 0;
  if (factor == 2) {
    for (; x + 64 <= count; x += 64) {
      // Unpacking works within each 128-bit half: the halves are put in order first.
      const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x / 2)), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_unpacklo_epi8(v, v));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 32), _mm256_unpackhi_epi8(v, v));
    }
  }
  RepeatSse2(in + x / factor, factor, count - x, out + x);
}

QV_AVX2 void GreyRowAvx2(const uint8_t* grey, int count, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
    InterleaveShuffle(v, v, v, out + 3 * x);
  }
  GreyRowScalar(grey + x, count - x, out + 3 * x);
}
#endif

constexpr Roads kScalar{"plain", InverseDctScalar, ConvertRowScalar, RepeatScalar, GreyRowScalar, ConvertHalfScalar};
#if QV_JPEG_X86
constexpr Roads kSse2{"sse2", InverseDctSse2, ConvertRowSse2, RepeatSse2, GreyRowSse2, ConvertHalfSse2};
constexpr Roads kAvx2{"avx2", InverseDctAvx2, ConvertRowAvx2, RepeatAvx2, GreyRowAvx2, ConvertHalfAvx2};
#endif

}  // namespace

int AvailableRoads(const Roads** out) {
  int n = 0;
  out[n++] = &kScalar;
#if QV_JPEG_X86
  out[n++] = &kSse2;
  if (__builtin_cpu_supports("avx2")) out[n++] = &kAvx2;
#endif
  return n;
}

const Roads& BestRoads() {
  static const Roads* best = [] {
    const Roads* all[3];
    return all[AvailableRoads(all) - 1];
  }();
  return *best;
}

namespace {
const Roads* g_chosen = nullptr;
}  // namespace

const Roads& CurrentRoads() { return g_chosen ? *g_chosen : BestRoads(); }

void UseRoads(const Roads* roads) { g_chosen = roads; }

}  // namespace jpeg_kernels

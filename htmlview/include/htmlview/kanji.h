// Conversion of Japanese document text (ISO-2022-JP, EUC-JP or Shift_JIS) to Shift_JIS, piece
// by piece, with incomplete characters carried to the next piece. Each tokenizer has its own
// converter, so two documents converting at once never mix their carries.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <vector>

class QV_EXPORT CHtmlKanjiConverter {
 public:
  enum Encoding { kUndecided = 0, kShiftJis = 1, kEucJp = 2 };
  // 8-bit text waits at most this long for a byte that tells the encoding; then EUC-JP.
  static constexpr size_t kUndecidedLimit = 65536;

  CHtmlKanjiConverter();
  // Forgets carries, two-byte mode and the guessed encoding.
  void KanjiReset();
  // Frees the buffers.
  void KanjiRelease();
  // Converts one piece; the result stays valid until the next call. final set converts what
  // is carried too (an unfinished escape or a lone first byte is written as it is). Answers 1.
  int KanjiToShiftJis(const char* text, uint32_t length, const char** out, uint32_t* out_length,
                      BOOL final = FALSE);

  Encoding GetEncoding() const { return m_encoding; }
  uint32_t GetCarryLength() const { return static_cast<uint32_t>(m_carry.size()); }

 private:
  void Detect(const unsigned char* p, size_t n);
  void DecodePair(unsigned char first, unsigned char second);
  void WriteJis(unsigned char j1, unsigned char j2);
  void WriteByte(unsigned char c) { m_out.push_back(static_cast<char>(c)); }

  std::vector<char> m_work;   // carried bytes followed by the new piece
  std::vector<char> m_carry;  // an unfinished character or escape, or undecided 8-bit text
  std::vector<char> m_out;
  BOOL m_twoByte = FALSE;
  Encoding m_encoding = kUndecided;
  Encoding m_decoder = kEucJp;
};

// Japanese code conversion to Shift_JIS. The encoding of the text is guessed from its bytes
// (and kept once known); ISO-2022-JP two-byte mode lasts across pieces, so only an unfinished
// character or escape sequence is ever carried to the next piece and nothing converted is
// withheld.
#include <htmlview/kanji.h>

#include <cstring>

CHtmlKanjiConverter::CHtmlKanjiConverter() = default;

void CHtmlKanjiConverter::KanjiReset() {
  m_work.clear();
  m_carry.clear();
  m_out.clear();
  m_twoByte = FALSE;
  m_encoding = kUndecided;
  m_decoder = kEucJp;
}

void CHtmlKanjiConverter::KanjiRelease() {
  std::vector<char>().swap(m_work);
  std::vector<char>().swap(m_carry);
  std::vector<char>().swap(m_out);
}

void CHtmlKanjiConverter::Detect(const unsigned char* p, size_t n) {
  if (m_encoding != kUndecided) return;
  bool ambiguous = false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (ambiguous) {
      if (c >= 0x40 && c <= 0x9F) {
        m_encoding = kShiftJis;
        return;
      }
      ambiguous = false;
      continue;
    }
    if (c <= 0x7F) continue;
    if ((c >= 0x81 && c <= 0x8D) || (c >= 0x8F && c <= 0x9F)) {
      m_encoding = kShiftJis;
      return;
    }
    if ((c >= 0xA1 && c <= 0xDF) || c == 0xFD || c == 0xFE) {
      m_encoding = kEucJp;
      return;
    }
    ambiguous = true;  // 0x80, 0x8E, 0xA0, 0xE0 to 0xFC, 0xFF
  }
}

void CHtmlKanjiConverter::WriteJis(unsigned char j1, unsigned char j2) {
  unsigned char s1 = static_cast<unsigned char>(((j1 - 1) >> 1) + (j1 <= 0x5E ? 0x71 : 0xB1));
  unsigned char s2;
  if (j1 & 1) s2 = static_cast<unsigned char>(j2 + (j2 < 0x60 ? 0x1F : 0x20));
  else s2 = static_cast<unsigned char>(j2 + 0x7E);
  WriteByte(s1);
  WriteByte(s2);
}

void CHtmlKanjiConverter::DecodePair(unsigned char s1, unsigned char s2) {
  if (m_decoder == kShiftJis) {
    int j1 = s1 <= 0x9F ? 2 * s1 - 0xE1 : 2 * s1 - 0x161;
    int j2;
    if (s2 < 0x9F) {
      j2 = s2 > 0x7F ? s2 - 0x20 : s2 - 0x1F;
    } else {
      j2 = s2 - 0x7E;
      j1 += 1;
    }
    WriteJis(static_cast<unsigned char>(j1), static_cast<unsigned char>(j2));
    return;
  }
  if (s1 == 0x8E) {  // single-shift half-width katakana
    WriteByte(s2);
    return;
  }
  WriteJis(static_cast<unsigned char>(s1 & 0x7F), static_cast<unsigned char>(s2 & 0x7F));
}

int CHtmlKanjiConverter::KanjiToShiftJis(const char* text, uint32_t length, const char** out,
                                         uint32_t* out_length, BOOL final) {
  m_work.assign(m_carry.begin(), m_carry.end());
  m_carry.clear();
  if (text && length) m_work.insert(m_work.end(), text, text + length);
  m_out.clear();
  m_out.reserve(m_work.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m_work.data());
  const size_t n = m_work.size();
  Detect(p, n);
  // While the bytes have not said which encoding they are, 8-bit text waits (up to a bound)
  // for a byte that decides, so the guess never depends on where the pieces end.
  size_t limit = n;
  if (m_encoding == kUndecided && !final) {
    size_t first8 = 0;
    while (first8 < n && p[first8] < 0x80) ++first8;
    if (first8 < n && n - first8 <= kUndecidedLimit) limit = first8;
    else if (first8 < n) m_encoding = kEucJp;
  }
  // Until the text says otherwise it is taken as EUC-JP, which passes 7-bit JIS pairs too.
  m_decoder = m_encoding == kShiftJis ? kShiftJis : kEucJp;

  size_t i = 0;
  int pending = -1;
  bool carried = false;
  for (; i < limit; ++i) {
    const unsigned char c = p[i];
    if (pending >= 0) {
      const unsigned char lead = static_cast<unsigned char>(pending);
      pending = -1;
      if ((lead >= 0x80 && c < 0x40) || (lead < 0x80 && (c <= 0x20 || c == 0x7F))) continue;  // both dropped
      // A pair of two-byte mode is a JIS code whatever the 8-bit bytes of the text are.
      if (lead < 0x80) WriteJis(lead, c);
      else DecodePair(lead, c);
      continue;
    }
    if (c >= 0x80) {
      if (m_decoder == kShiftJis && c >= 0xA1 && c <= 0xDF) WriteByte(c);
      else pending = c;
      continue;
    }
    if (c >= 0x21 && c <= 0x7E) {
      if (m_twoByte) pending = c;
      else WriteByte(c);
      continue;
    }
    if (c == 0x1B) {
      // An escape sequence needs two more bytes; an unfinished one waits for the next piece.
      if (i + 1 >= limit || ((p[i + 1] == '$' || p[i + 1] == '(') && i + 2 >= limit)) {
        if (!final) {
          m_carry.assign(m_work.begin() + static_cast<long>(i), m_work.end());
          carried = true;
          break;
        }
        for (; i < n; ++i) WriteByte(p[i]);
        break;
      }
      const unsigned char b1 = p[i + 1];
      if (b1 == '$' || b1 == '(') {
        const unsigned char b2 = p[i + 2];
        bool known = true;
        if (b1 == '$' && (b2 == 'B' || b2 == 0x40)) m_twoByte = TRUE;
        else if (b1 == '$' && b2 == 'J') m_twoByte = FALSE;
        else if (b1 == '(' && (b2 == 'J' || b2 == 'B')) m_twoByte = FALSE;
        else if (b1 == '(' && b2 == 0x40) m_twoByte = TRUE;
        else known = false;
        if (known) {
          i += 2;
        } else {
          // Unknown: the escape and its first byte are written through; conversion goes on.
          WriteByte(c);
          WriteByte(b1);
          i += 1;
        }
        continue;
      }
      WriteByte(c);
      WriteByte(b1);
      i += 1;
      continue;
    }
    WriteByte(c);  // other control bytes, space, NUL
  }
  if (!carried) {
    if (pending >= 0) {
      if (final) WriteByte(static_cast<unsigned char>(pending));
      else m_carry.assign(1, static_cast<char>(pending));
    }
    m_carry.insert(m_carry.end(), m_work.begin() + static_cast<long>(limit), m_work.end());
  }
  *out = m_out.data();
  *out_length = static_cast<uint32_t>(m_out.size());
  return 1;
}

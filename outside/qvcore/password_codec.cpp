// Password obfuscation (2) and the character-pair codec (15, 16) that makes a stored form safe
// for settings files. This is obfuscation only: the key is a setting, not a secret.
#include "qvcore_internal.h"

#include <cstring>

namespace qvcore {

namespace {

constexpr char kDefaultKey[] = "QVCORE";
constexpr int kAlphabetSize = 93;  // 0x21..0x7E without ';'

// The position of a character in the scrambled alphabet, -1 for one that stays as it is.
int alphabet_index(unsigned char c) {
  if (c < 0x21 || c > 0x7E || c == ';') return -1;
  return c < ';' ? c - 0x21 : c - 0x22;
}
char alphabet_char(int index) {
  int c = index + 0x21;
  if (c >= ';') ++c;
  return static_cast<char>(c);
}

std::string scramble_key() {
  std::string key = detail::suite_setting("ScrambleKey", kDefaultKey);
  return key.empty() ? std::string(kDefaultKey) : key;
}

// Mode 0 shifts each alphabet character forward by a key- and position-dependent amount;
// mode 1 shifts it back.
std::string scramble(const std::string& text, bool undo) {
  std::string key = scramble_key();
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    int index = alphabet_index(static_cast<unsigned char>(out[i]));
    if (index < 0) continue;
    int shift = static_cast<int>((static_cast<unsigned char>(key[i % key.size()]) + 7 * i) % kAlphabetSize);
    int moved = undo ? (index - shift + kAlphabetSize) % kAlphabetSize : (index + shift) % kAlphabetSize;
    out[i] = alphabet_char(moved);
  }
  return out;
}

size_t pair_limit(char from, char to) {
  return from == QVCORE_PASSWORD_FROM && to == QVCORE_PASSWORD_TO ? QVCORE_STORED_PASSWORD_MAX
                                                                   : QVCORE_ENCODE_MAX;
}

}  // namespace

bool encode_chars(const char* src, char from, char to, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!src) return false;
  std::string result;
  for (const char* p = src; *p; ++p) {
    if (*p == to) {
      result += to;
      result += to;
    } else if (*p == from) {
      result += to;
    } else {
      result += *p;
    }
  }
  return detail::put_text(out, out_size, result);
}

bool decode_chars(const char* src, char to, char from, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!src) return false;
  std::string result;
  for (const char* p = src; *p; ++p) {
    if (*p == to) {
      if (p[1] == to) {
        result += to;
        ++p;
      } else {
        result += from;
      }
    } else {
      result += *p;
    }
  }
  return detail::put_text(out, out_size, result);
}

std::optional<std::string> store_password(const std::string& clear) {
  if (clear.size() > QVCORE_SCRAMBLE_MAX || clear.find('\0') != std::string::npos) return std::nullopt;
  std::string scrambled = scramble(clear, false);
  char out[QVCORE_STORED_PASSWORD_MAX + 1];
  if (!encode_chars(scrambled.c_str(), QVCORE_PASSWORD_FROM, QVCORE_PASSWORD_TO, out, sizeof out))
    return std::nullopt;
  return std::string(out);
}

std::optional<std::string> load_password(const std::string& stored) {
  char out[QVCORE_STORED_PASSWORD_MAX + 1];
  if (!decode_chars(stored.c_str(), QVCORE_PASSWORD_TO, QVCORE_PASSWORD_FROM, out, sizeof out))
    return std::nullopt;
  return scramble(out, true);
}

}  // namespace qvcore

QV_CAPI LPSTR QVSCRAMBLE(WORD mode, LPCSTR text) {
  // One buffer per task (each task is a thread); the caller copies the text at once.
  thread_local char buffer[QVCORE_SCRAMBLE_MAX + 1];
  // text may be this buffer (a result handed straight back): read it before writing.
  size_t n = text ? strnlen(text, QVCORE_SCRAMBLE_MAX + 1) : 0;
  if (!text || mode > 1 || n > QVCORE_SCRAMBLE_MAX) {
    buffer[0] = '\0';
    return buffer;
  }
  std::string out = qvcore::scramble(std::string(text, n), mode == 1);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return buffer;
}

QV_CAPI WORD QVENCODECHARS(LPCSTR src, LPSTR dst, WORD from, WORD to) {
  char f = static_cast<char>(from & 0xFF), t = static_cast<char>(to & 0xFF);
  return qvcore::encode_chars(src, f, t, dst, qvcore::pair_limit(f, t) + 1) ? 1 : 0;
}

QV_CAPI WORD QVDECODECHARS(LPCSTR src, LPSTR dst, WORD to, WORD from) {
  char t = static_cast<char>(to & 0xFF), f = static_cast<char>(from & 0xFF);
  return qvcore::decode_chars(src, t, f, dst, qvcore::pair_limit(f, t) + 1) ? 1 : 0;
}

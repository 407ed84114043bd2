#include "hsqterm/keys.h"

#include <cstring>

namespace hsqterm {

namespace {

struct Mnemonic {
  char code;
  Key key;
};

constexpr Mnemonic kMnemonics[] = {
    {'E', Key::kEnter}, {'T', Key::kTab},      {'B', Key::kBackTab},  {'<', Key::kBackspace},
    {'D', Key::kDelete}, {'I', Key::kInsert},   {'U', Key::kUp},       {'V', Key::kDown},
    {'L', Key::kLeft},  {'Z', Key::kRight},    {'0', Key::kHome},     {'q', Key::kEnd},
    {'u', Key::kPageUp}, {'v', Key::kPageDown}, {'Q', Key::kEscape},
};

bool parse_mnemonic(const std::string& keys, size_t* at, std::vector<KeyStroke>* out) {
  const char c = keys[*at];
  KeyStroke k;
  if (c == '@') {
    k.text = '@';
  } else if (c == '^') {
    if (*at + 1 >= keys.size()) return false;
    char x = keys[++*at];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x < '@' || x > '_') return false;
    k.text = static_cast<char>(x - '@');
  } else if (c >= '1' && c <= '9') {
    k.key = Key::kFunction;
    k.function = c - '0';
  } else if (c >= 'a' && c <= 'c') {
    k.key = Key::kFunction;
    k.function = 10 + (c - 'a');
  } else {
    const Mnemonic* m = nullptr;
    for (const auto& e : kMnemonics)
      if (e.code == c) m = &e;
    if (!m) return false;
    k.key = m->key;
  }
  out->push_back(k);
  return true;
}

}  // namespace

bool parse_keys(const std::string& keys, std::vector<KeyStroke>* out) {
  std::vector<KeyStroke> strokes;
  strokes.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '@') {
      strokes.push_back(KeyStroke{Key::kText, keys[i], 0});
      continue;
    }
    if (++i >= keys.size() || !parse_mnemonic(keys, &i, &strokes)) return false;
  }
  out->insert(out->end(), strokes.begin(), strokes.end());
  return true;
}

}  // namespace hsqterm

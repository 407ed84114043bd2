// The key syntax of SENDKEYEM: text is typed as it stands; "@" starts a mnemonic:
//   @E Enter      @T Tab        @B Back tab   @< Backspace  @D Delete     @I Insert
//   @U Up         @V Down       @L Left       @Z Right      @0 Home       @q End
//   @u Page up    @v Page down  @Q Escape     @1..@9 F1..F9 @a @b @c F10..F12
//   @^X Control+X (X a letter or one of @[\]^_)              @@ a literal "@"
// Anything else after "@" (or "@" at the end) makes the whole text invalid.
#pragma once

#include <string>
#include <vector>

namespace hsqterm {

enum class Key {
  kText, kEnter, kTab, kBackTab, kBackspace, kDelete, kInsert, kUp, kDown, kLeft, kRight,
  kHome, kEnd, kPageUp, kPageDown, kEscape, kFunction
};

struct KeyStroke {
  Key key = Key::kText;
  char text = 0;     // the byte typed, for kText (control keys included)
  int function = 0;  // 1 to 12, for kFunction
  bool operator==(const KeyStroke&) const = default;
};

// Parses keys; false (and *out untouched) when the text holds an unknown mnemonic.
bool parse_keys(const std::string& keys, std::vector<KeyStroke>* out);

}  // namespace hsqterm

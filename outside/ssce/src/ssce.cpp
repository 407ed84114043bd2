// The SSCEWD engine: sessions, lexicons and blocks in plain tables, Hunspell behind the ".li"
// lexicons. Words are runs of letters and digits with apostrophes inside; a word list file is
// one word a line. Paths are DOS paths through the layer's file functions, or host paths.
#include "ssce.h"

#include <hunspell/hunspell.h>
#include <platform/module.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ssce {
namespace {

constexpr size_t kMaxIds = 256;

struct Lexicon {
  enum Kind { kChange, kWords, kHunspell } kind = kWords;
  std::map<std::string, std::string> changes;  // lower-case word -> replacement
  std::set<std::string> words;                 // as written and lower-cased
  std::string file;                            // written through by ADDTOLEX
  Hunhandle* hunspell = nullptr;
  ~Lexicon() {
    if (hunspell) Hunspell_destroy(hunspell);
  }
};

struct Block {
  std::string text;
  size_t cursor = 0;  // start of the current word (or the end)
  size_t length = 0;  // of the current word
  // The word before, for doubled words: where it stands in the text (the text before the current
  // word is never changed, so it stays there) and its length.
  size_t previous_from = 0, previous_length = 0;
  bool previous_adjacent = false;
  // The word being checked and its lower-case form, made only when a word list or change list
  // is open (Hunspell reads the word in place), kept so that a walk reuses their room.
  std::string word, lowered;
};

struct Session {
  std::vector<std::unique_ptr<Lexicon>> lexicons;
  std::vector<std::unique_ptr<Block>> blocks;
  // Whether an open lexicon is a change list or a word list (both are looked up by the
  // lower-case word, which is made only when one is open).
  bool any_of(Lexicon::Kind kind) const {
    for (const auto& l : lexicons)
      if (l && l->kind == kind) return true;
    return false;
  }
};

std::vector<std::unique_ptr<Session>> g_sessions;

// Character classes of the C locale, with the bytes from 0xC0 up as letters, in one table:
// the word walk asks them of every byte of a text.
enum : uint8_t { kLetter = 1, kDigit = 2, kUpper = 4, kLower = 8 };
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 'A' && c <= 'Z') t[c] = kLetter | kUpper;
    else if (c >= 'a' && c <= 'z') t[c] = kLetter | kLower;
    else if (c >= '0' && c <= '9') t[c] = kDigit;
    else if (c >= 0xC0) t[c] = kLetter;
  }
  return t;
}();
inline uint8_t classes(unsigned char c) { return kClasses[c]; }
inline bool word_char(unsigned char c) { return classes(c) & (kLetter | kDigit); }
inline char lower_char(char c) { return (classes(static_cast<unsigned char>(c)) & kUpper) ? static_cast<char>(c + 32) : c; }

std::string lower(std::string s) {
  for (char& c : s) c = lower_char(c);
  return s;
}

// Two words equal without regard to case.
bool same_without_case(const char* a, size_t a_length, const char* b, size_t n) {
  if (a_length != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

Session* session_of(int16_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_sessions.size()) return nullptr;
  return g_sessions[static_cast<size_t>(id)].get();
}

template <typename T>
T* item(std::vector<std::unique_ptr<T>>& table, int16_t id) {
  if (id < 0 || static_cast<size_t>(id) >= table.size()) return nullptr;
  return table[static_cast<size_t>(id)].get();
}

template <typename T>
int16_t keep(std::vector<std::unique_ptr<T>>& table, std::unique_ptr<T> p) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) {
      table[i] = std::move(p);
      return static_cast<int16_t>(i);
    }
  }
  if (table.size() >= kMaxIds) return SSCE_TOO_MANY_ERR;
  table.push_back(std::move(p));
  return static_cast<int16_t>(table.size() - 1);
}

// A file's bytes: a DOS path through the layer, a host path (beginning with '/') directly.
bool read_file(const std::string& name, std::string* out) {
  std::string host = name;
  if (!host.empty() && host[0] == '/') {
    std::replace(host.begin(), host.end(), '\\', '/');
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
  }
  HFILE f = _lopen(name.c_str(), OF_READ);
  if (f == HFILE_ERROR) return false;
  char buf[4096];
  for (;;) {
    UINT n = _lread(f, buf, sizeof buf);
    if (n == static_cast<UINT>(HFILE_ERROR) || n == 0) break;
    out->append(buf, n);
  }
  _lclose(f);
  return true;
}

bool append_file(const std::string& name, const std::string& bytes) {
  std::string host = name;
  if (!host.empty() && host[0] == '/') {
    std::replace(host.begin(), host.end(), '\\', '/');
    FILE* f = std::fopen(host.c_str(), "ab");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
  HFILE f = _lopen(name.c_str(), OF_READWRITE);
  if (f == HFILE_ERROR) f = _lcreat(name.c_str(), 0);
  if (f == HFILE_ERROR) return false;
  _llseek(f, 0, 2);
  bool ok = bytes.empty() || _lwrite(f, bytes.data(), static_cast<UINT>(bytes.size())) == bytes.size();
  _lclose(f);
  return ok;
}

// One word a line (CR LF or LF); a line is trimmed of blanks and taken up to 64 characters.
int parse_words(const std::string& data, std::set<std::string>* words) {
  int taken = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first, 64);
    if (line.find('\0') != std::string::npos) continue;  // a damaged line
    words->insert(line);
    words->insert(lower(line));
    ++taken;
  }
  return taken;
}

// The dictionary a ".li" file names: its first word (en_US, en_GB), found in Debian's folder.
Hunhandle* open_dictionary(const std::string& li) {
  size_t first = li.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return nullptr;
  size_t end = li.find_first_of(" \t\r\n", first);
  std::string name = li.substr(first, end == std::string::npos ? std::string::npos : end - first);
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return nullptr;
  for (const char* dir : {"/usr/share/hunspell/", "/usr/share/myspell/dicts/"}) {
    std::string aff = std::string(dir) + name + ".aff", dic = std::string(dir) + name + ".dic";
    if (FILE* f = std::fopen(dic.c_str(), "rb")) {
      std::fclose(f);
      return Hunspell_create(aff.c_str(), dic.c_str());
    }
  }
  return nullptr;
}

// Moves the block to the word starting at or after from. The text holds no NUL (it is cut at
// its first) and ends in one, which is no word byte: the walk through a word needs no bound.
void seek_word(Block* b, size_t from) {
  const unsigned char* const t = reinterpret_cast<const unsigned char*>(b->text.c_str());
  const size_t size = b->text.size();
  size_t i = from;
  while (i < size && !word_char(t[i])) ++i;
  size_t j = i;
  for (;;) {
    while (word_char(t[j])) ++j;
    // An apostrophe inside a word (t[j] is no NUL, so t[j + 1] is at most the closing one).
    if (t[j] == '\'' && j > i && word_char(t[j + 1])) {
      ++j;
      continue;
    }
    break;
  }
  b->cursor = i;
  b->length = j - i;
}

void advance(Block* b) {
  if (b->length == 0) return;
  size_t end = b->cursor + b->length;
  b->previous_from = b->cursor;
  b->previous_length = b->length;
  seek_word(b, end);
  // Doubled words are two equal words with only blanks between them.
  b->previous_adjacent = true;
  for (size_t i = end; i < b->cursor; ++i)
    if (b->text[i] != ' ' && b->text[i] != '\t') b->previous_adjacent = false;
}

void copy_out(const char* s, size_t length, char* out, int16_t size) {
  if (!out || size <= 0) return;
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(out, s, n);
  out[n] = 0;
}
void copy_out(const std::string& s, char* out, int16_t size) { copy_out(s.data(), s.size(), out, size); }

// Hunspell's judgement of the block's current word, read in place: the byte behind the word is
// a NUL for the length of the call.
bool hunspell_knows(Hunhandle* h, Block* b) {
  char* const t = b->text.data();
  const size_t end = b->cursor + b->length;
  const char behind = t[end];
  t[end] = '\0';
  const bool yes = Hunspell_spell(h, t + b->cursor) != 0;
  t[end] = behind;
  return yes;
}

// Whether a lexicon of the session holds the block's current word: a word list as written or in
// lower case (b->word and b->lowered, made by the caller when a word list is open), a dictionary
// by Hunspell's judgement.
bool known(Session* s, Block* b) {
  for (auto& l : s->lexicons) {
    if (!l) continue;
    if (l->kind == Lexicon::kWords && (l->words.count(b->word) || l->words.count(b->lowered))) return true;
    if (l->kind == Lexicon::kHunspell && hunspell_knows(l->hunspell, b)) return true;
  }
  return false;
}

}  // namespace

namespace testing {
int parse_word_list(const char* data, size_t size) {
  std::set<std::string> words;
  return parse_words(std::string(data, size), &words);
}
int walk_block(const char* data, size_t size) {
  Block b;
  b.text.assign(data, size);
  seek_word(&b, 0);
  int n = 0;
  while (b.length > 0) {
    if (b.cursor + b.length > b.text.size()) return -1;
    ++n;
    advance(&b);
  }
  return n;
}
}  // namespace testing

}  // namespace ssce

using namespace ssce;

QV_CAPI int16_t SSCE_OPENSESSION(void) { return keep(g_sessions, std::make_unique<Session>()); }

QV_CAPI int16_t SSCE_CLOSESESSION(int16_t session) {
  if (!session_of(session)) return SSCE_BAD_SESSION_ERR;
  g_sessions[static_cast<size_t>(session)].reset();
  return 0;
}

QV_CAPI int16_t SSCE_CREATELEX(int16_t session, LPCSTR file_name, int16_t kind) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (kind != SSCE_CHANGE_LEX && kind != SSCE_WORD_LEX) return SSCE_BAD_ARG_ERR;
  auto l = std::make_unique<Lexicon>();
  l->kind = kind == SSCE_CHANGE_LEX ? Lexicon::kChange : Lexicon::kWords;
  if (file_name && *file_name && kind == SSCE_WORD_LEX) {
    std::string existing;
    if (read_file(file_name, &existing)) parse_words(existing, &l->words);
    else if (!append_file(file_name, "")) return SSCE_FILE_OPEN_ERR;
    l->file = file_name;
  }
  return keep(s->lexicons, std::move(l));
}

QV_CAPI int16_t SSCE_OPENLEX(int16_t session, LPCSTR file_name, int16_t, int16_t) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (!file_name || !*file_name) return SSCE_BAD_ARG_ERR;
  std::string data;
  if (!read_file(file_name, &data)) return SSCE_FILE_OPEN_ERR;
  auto l = std::make_unique<Lexicon>();
  std::string name = lower(file_name);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".li") == 0) {
    l->kind = Lexicon::kHunspell;
    l->hunspell = open_dictionary(data);
    if (!l->hunspell) return SSCE_FILE_OPEN_ERR;
  } else {
    l->kind = Lexicon::kWords;
    parse_words(data, &l->words);
    l->file = file_name;
  }
  return keep(s->lexicons, std::move(l));
}

QV_CAPI int16_t SSCE_CLOSELEX(int16_t session, int16_t lexicon) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (!item(s->lexicons, lexicon)) return SSCE_BAD_ID_ERR;
  s->lexicons[static_cast<size_t>(lexicon)].reset();
  return 0;
}

QV_CAPI int16_t SSCE_ADDTOLEX(int16_t session, int16_t lexicon, LPCSTR word, LPCSTR other) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Lexicon* l = item(s->lexicons, lexicon);
  if (!l) return SSCE_BAD_ID_ERR;
  if (!word || !*word) return SSCE_BAD_ARG_ERR;
  std::string w(word, strnlen(word, 64));
  if (l->kind == Lexicon::kChange) {
    if (!other) return SSCE_BAD_ARG_ERR;
    l->changes[lower(w)] = std::string(other, strnlen(other, 64));
    return 0;
  }
  if (l->kind != Lexicon::kWords) return SSCE_BAD_ID_ERR;
  bool fresh = !l->words.count(w);
  l->words.insert(w);
  l->words.insert(lower(w));
  if (fresh && !l->file.empty() && !append_file(l->file, w + "\r\n")) return SSCE_FILE_WRITE_ERR;
  return 0;
}

QV_CAPI int16_t SSCE_OPENBLOCK(int16_t session, LPCSTR text, int32_t length, int32_t size, int16_t) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (!text || length < 0 || size < length) return SSCE_BAD_ARG_ERR;
  auto b = std::make_unique<Block>();
  b->text.assign(text, strnlen(text, static_cast<size_t>(length)));
  seek_word(b.get(), 0);
  return keep(s->blocks, std::move(b));
}

QV_CAPI int16_t SSCE_CLOSEBLOCK(int16_t session, int16_t block) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (!item(s->blocks, block)) return SSCE_BAD_ID_ERR;
  s->blocks[static_cast<size_t>(block)].reset();
  return 0;
}

QV_CAPI int32_t SSCE_CHECKBLOCK(int16_t session, int16_t block, uint32_t options, LPSTR word, int16_t word_size,
                                LPSTR other, int16_t other_size) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Block* b = item(s->blocks, block);
  if (!b) return SSCE_BAD_ID_ERR;
  copy_out("", 0, word, word_size);
  copy_out("", 0, other, other_size);
  const bool changes = s->any_of(Lexicon::kChange), word_lists = s->any_of(Lexicon::kWords);
  for (; b->length > 0; advance(b)) {
    const char* w = b->text.data() + b->cursor;
    const size_t n = b->length;
    if ((options & SSCE_REPORT_DOUBLED_WORD_OPT) && b->previous_adjacent &&
        same_without_case(b->text.data() + b->previous_from, b->previous_length, w, n)) {
      copy_out(w, n, word, word_size);
      return SSCE_DOUBLED_WORD;
    }
    // The classes of the word's bytes, and mixed case (a capital right after a small letter), in
    // one pass.
    uint8_t seen = 0, before = 0;
    bool mixed = false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = classes(static_cast<unsigned char>(w[i]));
      mixed |= (c & kUpper) && (before & kLower);
      seen |= c;
      before = c;
    }
    if (!(seen & kLetter)) continue;  // a number
    if (seen & kDigit) {
      if (options & SSCE_IGNORE_NUMERIC_WORD_OPT) continue;
      if (options & SSCE_REPORT_MIXED_DIGITS_OPT) {
        copy_out(w, n, word, word_size);
        return SSCE_MIXED_DIGITS_WORD;
      }
      continue;
    }
    if (mixed) {
      if (options & SSCE_IGNORE_MIXED_CASE_OPT) continue;
      if (options & SSCE_REPORT_MIXED_CASE_OPT) {
        copy_out(w, n, word, word_size);
        return SSCE_MIXED_CASE_WORD;
      }
    }
    if ((options & SSCE_IGNORE_CAPPED_WORD_OPT) && (classes(static_cast<unsigned char>(w[0])) & kUpper)) continue;
    b->word.clear();
    b->lowered.clear();
    if (changes || word_lists) {
      b->word.assign(w, n);
      b->lowered.assign(w, n);
      for (char& c : b->lowered) c = lower_char(c);
    }
    if (changes) {
      for (auto& l : s->lexicons) {
        if (!l || l->kind != Lexicon::kChange) continue;
        auto it = l->changes.find(b->lowered);
        if (it != l->changes.end()) {
          copy_out(w, n, word, word_size);
          copy_out(it->second, other, other_size);
          return SSCE_AUTO_CHANGE_WORD;
        }
      }
    }
    if (!known(s, b)) {
      copy_out(w, n, word, word_size);
      return SSCE_MISSPELLED_WORD;
    }
  }
  copy_out("", 0, word, word_size);
  return SSCE_END_OF_BLOCK;
}

QV_CAPI int16_t SSCE_NEXTBLOCKWORD(int16_t session, int16_t block) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Block* b = item(s->blocks, block);
  if (!b) return SSCE_BAD_ID_ERR;
  advance(b);
  return b->length > 0 ? 0 : static_cast<int16_t>(SSCE_END_OF_BLOCK);
}

QV_CAPI int16_t SSCE_GETBLOCKINFO(int16_t session, int16_t block, int32_t* offset, int32_t* length) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Block* b = item(s->blocks, block);
  if (!b) return SSCE_BAD_ID_ERR;
  if (offset) *offset = static_cast<int32_t>(b->cursor);
  if (length) *length = static_cast<int32_t>(b->length);
  return 0;
}

QV_CAPI int16_t SSCE_REPLACEBLOCKWORD(int16_t session, int16_t block, LPCSTR word) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Block* b = item(s->blocks, block);
  if (!b) return SSCE_BAD_ID_ERR;
  if (!word || b->length == 0) return SSCE_BAD_ARG_ERR;
  std::string w(word, strnlen(word, 64));
  b->text.replace(b->cursor, b->length, w);
  b->length = w.size();
  advance(b);
  return 0;
}

QV_CAPI int16_t SSCE_DELBLOCKWORD(int16_t session, int16_t block) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  Block* b = item(s->blocks, block);
  if (!b) return SSCE_BAD_ID_ERR;
  if (b->length == 0) return SSCE_BAD_ARG_ERR;
  size_t n = std::min(b->length + 1, b->text.size() - b->cursor);
  b->text.erase(b->cursor, n);
  b->previous_length = 0;
  b->previous_adjacent = false;
  seek_word(b, b->cursor);
  return 0;
}

QV_CAPI int16_t SSCE_SUGGEST(int16_t session, LPCSTR word, int16_t, LPSTR buffer, int16_t size, int16_t* scores,
                             int16_t count) {
  Session* s = session_of(session);
  if (!s) return SSCE_BAD_SESSION_ERR;
  if (!word || !buffer || size < 2) return SSCE_BAD_ARG_ERR;
  buffer[0] = buffer[1] = 0;
  int max = std::min<int>(std::max<int>(count, 0), 10);
  if (!scores) max = 0;
  int16_t n = 0;
  size_t used = 0;
  for (auto& l : s->lexicons) {
    if (!l || l->kind != Lexicon::kHunspell || n > 0) continue;
    char** list = nullptr;
    int got = Hunspell_suggest(l->hunspell, &list, word);
    for (int i = 0; i < got && n < max; ++i) {
      size_t len = std::strlen(list[i]);
      if (used + len + 2 > static_cast<size_t>(size)) break;  // room for it, its NUL and the end
      std::memcpy(buffer + used, list[i], len + 1);
      used += len + 1;
      buffer[used] = 0;
      scores[n] = static_cast<int16_t>(100 - 5 * n);
      ++n;
    }
    if (list) Hunspell_free_list(l->hunspell, &list, got);
  }
  return n;
}

namespace {

int sscewd_wep(int) {
  g_sessions.clear();
  return 1;
}

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(SSCE_OPENSESSION),   QV_ENTRY(SSCE_CLOSESESSION),     QV_ENTRY(SSCE_CREATELEX),
    QV_ENTRY(SSCE_OPENLEX),       QV_ENTRY(SSCE_CLOSELEX),         QV_ENTRY(SSCE_ADDTOLEX),
    QV_ENTRY(SSCE_OPENBLOCK),     QV_ENTRY(SSCE_CLOSEBLOCK),       QV_ENTRY(SSCE_CHECKBLOCK),
    QV_ENTRY(SSCE_NEXTBLOCKWORD), QV_ENTRY(SSCE_GETBLOCKINFO),     QV_ENTRY(SSCE_REPLACEBLOCKWORD),
    QV_ENTRY(SSCE_DELBLOCKWORD),  QV_ENTRY(SSCE_SUGGEST),
};
#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "SSCEWD", nullptr, &sscewd_wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

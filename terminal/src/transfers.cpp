// File transfers: the option text read into the file-transfer library's structure, the
// structure packed into the flat block of the transfer request, and the emulator's way back
// from the block to a structure.
#include "asyncterm.h"
#include "blocks.h"

#include "qvcommon.h"

#include <platform/ascii.h>
#include <win/kernel.h>
#include <win/module.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using asyncterm::get16;
using asyncterm::get32;
using asyncterm::put16;
using asyncterm::put32;

namespace {

// These offsets and the sizes below run in parallel, and their order is also the order of the
// blocks in the flat request. Packing in transfer and unpacking in ATAPIAFTFILLSTRUCT both walk
// them, so a change of order changes the format for both sides.
constexpr size_t kBlockOffsets[] = {ATAPI_AFT_ASCII,    ATAPI_AFT_KERMIT,  ATAPI_AFT_XMODEM,
                                    ATAPI_AFT_XMODEM1K, ATAPI_AFT_YMODEM, ATAPI_AFT_ZMODEM};
// Together 15398 bytes. ATAPI_FLAT_FIXED has to follow when a size changes, since both sides
// derive the length of the texts from it.
constexpr size_t kBlockSizes[] = {2568, 2572, 2560, 2560, 2564, 2574};
// Both sizes include the terminating NUL, so the texts hold at most 319 and 265 characters.
constexpr size_t kText1Room = 320, kText2Room = 266;
constexpr size_t kWorkBuffer = 256;

// Ties a mode word to the protocol number stored in the structure and to the offset of that
// protocol's block, from which the option offsets are counted.
struct Mode {
  const char* word;
  uint16_t protocol;
  size_t block;
};
// In the order they are tried, so "/xmodem1k" is taken before "/xmodem".
constexpr Mode kModes[] = {
    {"/zmodem", ATAPI_PROTO_ZMODEM, ATAPI_AFT_ZMODEM},   {"/ascii", ATAPI_PROTO_ASCII, ATAPI_AFT_ASCII},
    {"/kermit", ATAPI_PROTO_KERMIT, ATAPI_AFT_KERMIT},   {"/xmodem1k", ATAPI_PROTO_XMODEM1K, ATAPI_AFT_XMODEM1K},
    {"/xmodem", ATAPI_PROTO_XMODEM, ATAPI_AFT_XMODEM},   {"/ymodem", ATAPI_PROTO_YMODEM, ATAPI_AFT_YMODEM},
};

// Every option field of every protocol block, with its width.
struct Field {
  // The offset is relative to the protocol block, not to the structure.
  size_t block;
  size_t offset;
  size_t width;
};
// The fields are zeroed before the options are parsed, so an option that is not named reads as 0.
// A new option field has to be added here as well, or it keeps whatever AFT_Create left in it.
constexpr Field kOptionFields[] = {
    {ATAPI_AFT_ASCII, 2558, 4},    {ATAPI_AFT_ASCII, 2562, 2},    {ATAPI_AFT_ASCII, 2564, 2},
    {ATAPI_AFT_KERMIT, 2558, 2},   {ATAPI_AFT_KERMIT, 2560, 2},   {ATAPI_AFT_KERMIT, 2562, 2},
    {ATAPI_AFT_KERMIT, 2564, 2},   {ATAPI_AFT_KERMIT, 2566, 2},   {ATAPI_AFT_XMODEM, 2558, 2},
    {ATAPI_AFT_XMODEM1K, 2558, 2}, {ATAPI_AFT_YMODEM, 2558, 2},   {ATAPI_AFT_YMODEM, 2560, 2},
    {ATAPI_AFT_YMODEM, 2562, 2},   {ATAPI_AFT_ZMODEM, 2558, 2},   {ATAPI_AFT_ZMODEM, 2562, 2},
    {ATAPI_AFT_ZMODEM, 2564, 2},   {ATAPI_AFT_ZMODEM, 2566, 2},
};

// The option words after the mode word: split at blanks and commas, matched whole.
class Words {
 public:
  explicit Words(const std::string& rest) {
    std::string word;
    // The added blank ends the last word, so it is stored like the others. Runs of separators give
    // no empty words: ",g, usepath" becomes "g" and "usepath".
    for (char c : rest + " ") {
      if (c == ' ' || c == ',' || c == '\t') {
        if (!word.empty()) words_.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
  }
  bool empty() const { return words_.empty(); }
  bool has(const char* w) const { return std::find(words_.begin(), words_.end(), w) != words_.end(); }
  // The number after "key=" (in the same word, or the next word when the word ends at "=");
  // false when the key is absent; *ok false when what follows is no positive decimal number.
  bool number(const char* key, long* value, bool* ok) const {
    // The first word that begins with the key decides. Both "timeout=30" and "timeout= 30" give
    // 30, while "timeout = 30" does not match, because the key includes the equals sign.
    const size_t n = std::strlen(key);
    for (size_t i = 0; i < words_.size(); ++i) {
      if (words_[i].compare(0, n, key) != 0) continue;
      std::string digits = words_[i].substr(n);
      if (digits.empty() && i + 1 < words_.size()) digits = words_[i + 1];
      LONG v = 0;
      *ok = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            QVTEXTTONUMBER(digits.c_str(), &v) && v != 0;
      *value = v;
      // True means only that the key was found; the caller must check *ok before it uses the
      // value.
      return true;
    }
    return false;
  }
  const std::vector<std::string>& list() const { return words_; }

 private:
  std::vector<std::string> words_;
};

struct Options {
  char* structure;
  size_t block;
  std::string* trace;
  // Writes a 16-bit option into the chosen protocol's block and adds its line to the trace; wider
  // fields have to be written directly.
  void set(size_t offset, uint16_t v, const char* line) {
    put16(structure, block + offset, v);
    if (line) *trace += line;
  }
};

LONG zmodem(const Words& w, bool receive, Options& o) {
  // The index of a word here is the value stored in the block, and kActionLines runs parallel to
  // it, so neither list can be reordered alone.
  static const char* const kActions[] = {"append", "overwrite", "nooverwrite", "newer", "newerlonger", "different"};
  static const char* const kActionLines[] = {"Append\n", "Overwrite\n", "NoOverwrite\n",
                                             "Newer\n",  "NewerLonger\n", "Different\n"};
  // At least one known word is required: "/zmodem foo" is refused, although "/zmodem" alone is
  // accepted before this function is reached. When receiving, "includesubdir" does not count.
  bool any = (!receive && w.has("includesubdir")) || w.has("usepath") || w.has("resume");
  for (const char* a : kActions) any = any || w.has(a);
  if (!any) return ATAPI_ERR_BADOPTION;
  if (!receive && w.has("includesubdir")) o.set(2564, 1, "IncludeSubDir\n");
  if (w.has("usepath")) o.set(2566, 1, "UsePath\n");
  if (w.has("resume")) o.set(2562, 1, "Resume\n");
  // The first action word given, "append" (0) when there is none.
  int action = 0;
  // The order of the caller's words decides, not that of kActions: "newer append" stores 3. Words
  // are matched whole, so "newerlonger" is not taken for "newer".
  for (const std::string& word : w.list()) {
    auto hit = std::find(std::begin(kActions), std::end(kActions), word);
    if (hit != std::end(kActions)) {
      action = static_cast<int>(hit - std::begin(kActions));
      break;
    }
  }
  o.set(2558, static_cast<uint16_t>(action), kActionLines[action]);
  return 0;
}

LONG ascii(const Words& w, bool receive, Options& o) {
  if (w.has("striplf")) o.set(2564, 1, "StripLF\n");
  long value = 0;
  bool ok = false;
  char line[64];
  if (receive && w.number("timeout=", &value, &ok)) {
    if (!ok) return ATAPI_ERR_BADOPTION;
    // This field is 4 bytes wide, so it is written with put32 and not through set.
    put32(o.structure, o.block + 2558, static_cast<uint32_t>(value));
    std::snprintf(line, sizeof line, "TimeOut = %ld\n", value);
    *o.trace += line;
  }
  if (!receive && w.number("linedelay=", &value, &ok)) {
    // The field has 16 bits. Without the limit, 70000 would be stored as 4464.
    if (!ok || value > 0xFFFF) return ATAPI_ERR_BADOPTION;
    std::snprintf(line, sizeof line, "LineDelay = %ld\n", value);
    o.set(2562, static_cast<uint16_t>(value), line);
  }
  if (!receive && w.has("includesubdir")) *o.trace += "IncludeSubDirs\n";
  return 0;
}

LONG kermit(const Words& w, bool receive, Options& o) {
  // One of these five words must be present; "includesubdir" alone does not satisfy the check, and
  // on receiving it is an error even beside them.
  if (!(w.has("usepath") || w.has("7bit") || w.has("rle") || w.has("binary") || w.has("text")))
    return ATAPI_ERR_BADOPTION;
  if (receive && w.has("includesubdir")) return ATAPI_ERR_BADOPTION;
  // "binary" has no field of its own: it is what results without "text", and "text" wins when both
  // are given.
  if (w.has("text"))
    o.set(2560, 1, "Text\n");
  else
    o.set(2560, 0, "Binary\n");
  if (!receive && w.has("includesubdir")) o.set(2564, 1, "IncludeSubDir\n");
  if (w.has("usepath")) o.set(2566, 1, "UsePath\n");
  if (w.has("7bit")) o.set(2558, 1, "7BIT\n");
  if (w.has("rle")) o.set(2562, 1, "RLE\n");
  return 0;
}

LONG xmodem(const Words& w, bool, Options& o) {
  // Checksum is chosen only when "crc" is absent. Any other words end in CRC, so this parser never
  // refuses.
  if (w.has("addchecksum") && !w.has("crc"))
    o.set(2558, 1, "AddCheckSum\n");
  else
    o.set(2558, 0, "CRC\n");
  return 0;
}

LONG xmodem1k(const Words& w, bool, Options& o) {
  // "g" is the only option here, so any list of words without it is refused.
  if (!w.has("g")) return ATAPI_ERR_BADOPTION;
  o.set(2558, 1, "G\n");
  return 0;
}

LONG ymodem(const Words& w, bool receive, Options& o) {
  // As with zmodem, some known word must be given, and "includesubdir" counts only when sending.
  if (!(w.has("g") || w.has("usepath") || (!receive && w.has("includesubdir")))) return ATAPI_ERR_BADOPTION;
  if (w.has("g")) o.set(2558, 1, "G\n");
  if (w.has("usepath")) o.set(2562, 1, "UsePath\n");
  if (!receive && w.has("includesubdir")) o.set(2560, 1, "IncludeSubDir\n");
  return 0;
}

void trace(const std::string& text) { OutputDebugString(text.c_str()); }

// The structure's first text, reached through its pointer, at most 319 characters.
std::string first_text(const char* s) {
  const char* p = nullptr;
  // The pointer is copied out bytewise, because the structure is handled as plain characters and
  // its alignment is not assumed.
  std::memcpy(&p, s + ATAPI_AFT_TEXTPTR, sizeof p);
  return p ? std::string(p, strnlen(p, kText1Room - 1)) : std::string();
}

// Lets the transfer library create its structure, fills in the options and file name, packs the
// result into one flat block and sends that to the emulator. The host file is only traced here.
// Returns 0 unless a step fails or the emulator refuses.
LONG transfer(HWND emulator, LPCSTR host_file, LPCSTR local_file, LPCSTR options, bool receive) {
  if (!host_file || !local_file) return ATAPI_ERR_NULL;
  trace(receive ? "<----- Receive File ------->\n" : "<----- Send File ------->\n");
  trace(std::string("Host File: ") + host_file + "\n");
  trace(std::string("Local File: ") + local_file + "\n");
  // A local name fills the protocol blocks at offset 0 or 1024; a longer one would run into
  // the next field.
  if (std::strlen(local_file) >= ATAPI_AFT_RECEIVE_NAME) return ATAPI_ERR_NULL;
  WORD error = 0;
  HINSTANCE lib = QVLOADSUITELIBRARY(QVCOMMON_LIB_FILETRANSFER, 0, 1, &error);
  if (!lib) return ATAPI_ERR_NOTRANSFERLIB;
  auto create = reinterpret_cast<ATAPI_AFT_CREATE>(reinterpret_cast<void*>(GetProcAddress(lib, "AFT_Create")));
  char* s = create ? create(emulator) : nullptr;
  if (!s) {
    FreeLibrary(lib);
    return ATAPI_ERR_NOTRANSFERLIB;
  }
  // The structure goes before the library, whose code is needed to destroy it. Once the structure
  // exists, each way out has to call this once.
  auto destroy = [&] {
    auto d = reinterpret_cast<ATAPI_AFT_DESTROY>(reinterpret_cast<void*>(GetProcAddress(lib, "AFT_Destroy")));
    if (d) d(s);
    FreeLibrary(lib);
  };
  for (const Field& f : kOptionFields) std::memset(s + f.block + f.offset, 0, f.width);
  std::string lines;
  LONG rc = asyncterm::parse_transfer_options(options, receive, s, &lines);
  trace(lines);
  // Only an unknown mode ends here. A bad option runs on to the common end, where rc keeps the
  // request from being sent.
  if (rc == ATAPI_ERR_BADMODE) {
    destroy();
    return rc;
  }
  const size_t name_at = receive ? ATAPI_AFT_RECEIVE_NAME : 0;
  // The name goes into all six blocks, whichever mode was chosen.
  for (size_t block : kBlockOffsets) std::strcpy(s + block + name_at, local_file);
  if (rc == 0) {
    const std::string text1 = first_text(s);
    const std::string text2(s + ATAPI_AFT_TEXT2, strnlen(s + ATAPI_AFT_TEXT2, kText2Room - 1));
    const size_t total = text1.size() + text2.size() + ATAPI_FLAT_FIXED;
    // The zero-filled memory supplies the NUL after each text: the copies below leave the
    // terminators out, and the extra 1 added to the position steps over them.
    asyncterm::RequestBlock flat(total + 4, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!flat) {
      rc = ATAPI_ERR_NULL;
    } else {
      char* b = flat.data();
      put32(b, 0, static_cast<uint32_t>(total));
      size_t at = 4;
      std::memcpy(b + at, text1.data(), text1.size());
      at += text1.size() + 1;
      std::memcpy(b + at, text2.data(), text2.size());
      at += text2.size() + 1;
      put16(b, at, get16(s, ATAPI_AFT_PROTOCOL));
      at += 2;
      for (size_t i = 0; i < 6; ++i) {
        std::memcpy(b + at, s + kBlockOffsets[i], kBlockSizes[i]);
        at += kBlockSizes[i];
      }
      LONG answer = asyncterm::send_request(emulator, ATAPI_MSG_TRANSFER, receive ? ATAPI_XFER_RECEIVE : ATAPI_XFER_SEND,
                                            flat.lparam());
      // For a transfer an answer of 0 is a refusal, unlike the script requests, where 0 means
      // success.
      if (answer == 0) rc = ATAPI_ERR_REFUSED;
    }
  }
  destroy();
  trace(receive ? "<----- File Transfer Finished ------->\n" : "\n<----- File Transfer Finished ------->\n");
  return rc;
}

}  // namespace

namespace asyncterm {

// Finds the mode, stores its protocol number and hands the remaining words to that protocol's
// parser. It does not clear the option fields; the caller must have done so.
LONG parse_transfer_options(LPCSTR options, bool receive, char* structure, std::string* trace_out) {
  if (!options) {
    *trace_out += "<----- Invalid FT Mode. ---------->\n";
    return ATAPI_ERR_BADMODE;
  }
  // A lower-case copy of at most 255 characters; the caller's text stays as it is.
  std::string work(options, strnlen(options, kWorkBuffer - 1));
  work = platform::ascii::lower(work);
  size_t start = work.find_first_not_of(' ');
  // For a blank text the start becomes the end of the string, since compare would throw on npos.
  // No mode matches there, so the result is ATAPI_ERR_BADMODE.
  if (start == std::string::npos) start = work.size();
  const Mode* mode = nullptr;
  for (const Mode& m : kModes)
    if (work.compare(start, std::strlen(m.word), m.word) == 0) {
      mode = &m;
      break;
    }
  if (!mode) {
    *trace_out += "<----- Invalid FT Mode. ---------->\n";
    return ATAPI_ERR_BADMODE;
  }
  *trace_out += "Transfer mode : " + work.substr(start) + "\n";
  put16(structure, ATAPI_AFT_PROTOCOL, mode->protocol);
  // No blank is needed after the mode word: "/xmodem1kg" leaves the single word "g".
  const Words words(work.substr(start + std::strlen(mode->word)));
  // A mode without options is valid and leaves its fields as the caller cleared them.
  if (words.empty()) return 0;
  Options o{structure, mode->block, trace_out};
  switch (mode->protocol) {
    case ATAPI_PROTO_ZMODEM: return zmodem(words, receive, o);
    case ATAPI_PROTO_ASCII: return ascii(words, receive, o);
    case ATAPI_PROTO_KERMIT: return kermit(words, receive, o);
    case ATAPI_PROTO_XMODEM: return xmodem(words, receive, o);
    case ATAPI_PROTO_XMODEM1K: return xmodem1k(words, receive, o);
    // Takes every protocol without a case above, which is only ymodem among the present kModes; a
    // new mode needs its own case.
    default: return ymodem(words, receive, o);
  }
}

}  // namespace asyncterm

QV_CAPI LONG ATAPISENDFILE(HWND emulator, LPCSTR host_file, LPCSTR local_file, LPCSTR options) {
  return transfer(emulator, host_file, local_file, options, false);
}

QV_CAPI LONG ATAPIRECEIVEFILE(HWND emulator, LPCSTR host_file, LPCSTR local_file, LPCSTR options) {
  return transfer(emulator, host_file, local_file, options, true);
}

// The block is read only as far as its length field says, and only a block whose texts end
// where that length says is taken; the texts are cut to their fields.
QV_CAPI LONG ATAPIAFTFILLSTRUCT(LPSTR structure, LPCSTR block) {
  if (!structure) return ATAPI_ERR_NOTRANSFERLIB;
  if (!block) return ATAPI_ERR_NULL;
  const uint32_t total = get32(block, 0);
  if (total < ATAPI_FLAT_FIXED) return ATAPI_ERR_NULL;
  // The combined length of both texts without their NULs, as transfer added it in.
  const size_t texts = total - ATAPI_FLAT_FIXED;
  const char* t1 = block + 4;
  // The limit is one more than the texts may hold, so a missing NUL shows as a length above texts.
  const size_t len1 = strnlen(t1, texts + 1);
  if (len1 > texts) return ATAPI_ERR_NULL;
  const char* t2 = t1 + len1 + 1;
  const size_t len2 = strnlen(t2, texts - len1 + 1);
  // With texts of 3 and 5 characters, 8 is expected and 3 + 5 matches. If the second text has no
  // NUL where it should end, its length comes out as 6, and the sum of 9 is refused.
  if (len1 + len2 != texts) return ATAPI_ERR_NULL;
  const char* rest = t2 + len2 + 1;
  // Only the copies are cut: a first text of 400 characters is stored as 319. The position of the
  // rest was taken from the full lengths, so cutting does not shift what follows.
  const size_t n1 = std::min(len1, kText1Room - 1), n2 = std::min(len2, kText2Room - 1);
  std::memcpy(structure + ATAPI_AFT_TEXT1, t1, n1);
  structure[ATAPI_AFT_TEXT1 + n1] = 0;
  std::memcpy(structure + ATAPI_AFT_TEXT2, t2, n2);
  structure[ATAPI_AFT_TEXT2 + n2] = 0;
  put16(structure, ATAPI_AFT_PROTOCOL, get16(rest, 0));
  rest += 2;
  for (size_t i = 0; i < 6; ++i) {
    std::memcpy(structure + kBlockOffsets[i], rest, kBlockSizes[i]);
    rest += kBlockSizes[i];
  }
  return 0;
}

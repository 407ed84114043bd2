// Fonts and text: LOGFONT faces mapped onto the installed DejaVu (or Liberation) files,
// realized with FreeType at the DC's scale, with real metrics; text output and measurement.
#include <platform/ascii.h>
#include "gdi_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <iconv.h>
#include <platform/text.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <map>
#include <mutex>
#include <strings.h>

namespace platform::gdi {

namespace {

// Turns a DC's LOGFONT into a font file, opens it with FreeType at a pixel size, and measures and
// draws text with it. dc_font keeps its answer on the DC until invalidate_font marks it stale,
// realize keeps each opened face for the life of the process, and glyphs are rendered when first
// asked for. Measuring and drawing both take their widths from advances, so they agree. Sizes are
// device pixels inside and logical units at the exported functions. The values of Family index the
// file name tables, so their order matters.
enum Family { kSans = 0, kSerif = 1, kMono = 2 };

bool file_exists_at(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Code page 1252's characters 0x80-0x9F; the rest of the page is Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 gives 0x20AC; bytes outside 0x80-0x9F are their own Unicode values.
uint32_t unicode_of(unsigned char c) {
  if (c >= 0x80 && c < 0xA0) return kCp1252High[c - 0x80];
  return c;
}

// A single byte of code page 932: ASCII, or half-width katakana at 0xA1-0xDF; a lone lead byte
// or an unassigned byte shows the geta mark.
uint32_t unicode_of_932(unsigned char c) {
  if (c < 0x80) return c;
  // Katakana keep their order in Unicode, so 0xA1 gives 0xFF61 and 0xDF gives 0xFF9F.
  if (c >= 0xA1 && c <= 0xDF) return 0xFF61 + (c - 0xA1);
  return 0x3013;
}

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Trail bytes overlap both ASCII and the lead bytes; 0x5C, for instance, may be a backslash or the
// second half of a character. Text can therefore be paired only by walking it from the start.
bool sjis_trail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// One double-byte character of code page 932 as Unicode, through glibc's converter; 0x3013 (the
// geta mark) for a pair the code page does not assign.
uint32_t unicode_of_932(unsigned char lead, unsigned char trail) {
  // One converter is opened on first use and shared. An iconv descriptor carries conversion state,
  // so the mutex must be held across the reset and the conversion.
  struct Converter {
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    std::mutex lock;
    ~Converter() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  static Converter conv;
  iconv_t cd = conv.cd;
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0x3013;
  std::lock_guard<std::mutex> hold(conv.lock);
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 2, ol = sizeof out;
  // Returns the converter to its initial state, so a pair that failed earlier cannot affect this
  // one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four of the eight output bytes left over means exactly one UTF-32 character was written; a
  // pair that decodes to more or less also gets the geta mark.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 4) return 0x3013;
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

// The Japanese faces (Debian's fonts-ipafont-gothic): proportional, and fixed for monospace.
std::string japanese_font_file(bool fixed) {
  static const char* kDir = "/usr/share/fonts/opentype/ipafont-gothic/";
  std::string p = std::string(kDir) + (fixed ? "ipag.ttf" : "ipagp.ttf");
  if (file_exists_at(p)) return p;
  p = std::string(kDir) + "ipag.ttf";
  // The fixed face stands in when the proportional one is missing. An empty result makes dc_font
  // fall back to the ordinary families.
  return file_exists_at(p) ? p : std::string();
}

struct NameMap {
  const char* name;
  Family family;
  bool metric_alias;  // Liberation has a metric-compatible face for it
};

// Names must be in lower case and without trailing blanks, since dc_font compares them exactly
// with a name folded by lower, and the first match wins.
const NameMap kNames[] = {
    {"courier", kMono, true}, {"courier new", kMono, true}, {"fixedsys", kMono, false},
    {"terminal", kMono, false}, {"lucida console", kMono, false}, {"consolas", kMono, false},
    {"lucida sans typewriter", kMono, false}, {"letter gothic", kMono, false}, {"monospace", kMono, false},
    {"mono", kMono, false}, {"dejavu sans mono", kMono, false}, {"liberation mono", kMono, true},
    {"system fixed", kMono, false}, {"line printer", kMono, false}, {"pica", kMono, false},
    {"elite", kMono, false},
    {"times", kSerif, true}, {"times new roman", kSerif, true}, {"tms rmn", kSerif, true},
    {"roman", kSerif, false}, {"ms serif", kSerif, true}, {"serif", kSerif, false},
    {"georgia", kSerif, false}, {"garamond", kSerif, false}, {"book antiqua", kSerif, false},
    {"bookman old style", kSerif, false}, {"century schoolbook", kSerif, false},
    {"palatino", kSerif, false}, {"new york", kSerif, false}, {"dejavu serif", kSerif, false},
    {"liberation serif", kSerif, true}, {"cambria", kSerif, false}, {"script", kSerif, false},
    {"arial", kSans, true}, {"helv", kSans, true}, {"helvetica", kSans, true},
    {"ms sans serif", kSans, true}, {"system", kSans, false}, {"swiss", kSans, false},
    {"modern", kSans, false}, {"small fonts", kSans, false}, {"tahoma", kSans, false},
    {"verdana", kSans, false}, {"ms shell dlg", kSans, true}, {"sans serif", kSans, false},
    {"sans", kSans, false}, {"dejavu sans", kSans, false}, {"liberation sans", kSans, true},
    {"univers", kSans, false}, {"geneva", kSans, false}, {"trebuchet ms", kSans, false},
    {"arial narrow", kSans, true}, {"wingdings", kSans, false}, {"symbol", kSerif, false},
};

// A face name folded, without trailing blanks.
std::string lower(const char* s) {
  std::string out = platform::ascii::lower(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool file_exists(const std::string& p) { return file_exists_at(p); }

// Tries the wanted style in Liberation if asked, then in DejaVu, then the regular face of the
// family, then DejaVu Sans, and ends with an empty string. The style number is 1 for bold plus 2
// for italic, so bold italic picks column 3; the name tables must keep that order.
std::string find_font_file(Family fam, bool bold, bool italic, bool prefer_liberation) {
  static const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
  static const char* kLiberation = "/usr/share/fonts/truetype/liberation/";
  static const char* kLiberation2 = "/usr/share/fonts/truetype/liberation2/";
  int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  if (prefer_liberation) {
    static const char* base[] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
    static const char* suffix[] = {"-Regular.ttf", "-Bold.ttf", "-Italic.ttf", "-BoldItalic.ttf"};
    for (const char* dir : {kLiberation2, kLiberation}) {
      std::string p = std::string(dir) + base[fam] + suffix[style];
      if (file_exists(p)) return p;
    }
  }
  static const char* dv[3][4] = {
      {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
      {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
      {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf", "DejaVuSansMono-BoldOblique.ttf"}};
  std::string p = std::string(kDejaVu) + dv[fam][style];
  if (file_exists(p)) return p;
  p = std::string(kDejaVu) + dv[fam][0];
  if (file_exists(p)) return p;
  p = std::string(kDejaVu) + dv[0][0];
  if (file_exists(p)) return p;
  return "";
}

// The font file of a family and style, looked up on the disk once per process: every font a
// device context selects asks for it, and the answer is the same until fonts are installed.
std::string font_file(Family fam, bool bold, bool italic, bool prefer_liberation) {
  static std::mutex lock;
  static std::string found[3][4][2];
  // Tells a lookup that found no file, which is remembered too, from one not yet made.
  static bool known[3][4][2] = {};
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0), alias = prefer_liberation ? 1 : 0;
  std::lock_guard<std::mutex> hold(lock);
  if (!known[fam][style][alias]) {
    found[fam][style][alias] = find_font_file(fam, bold, italic, prefer_liberation);
    known[fam][style][alias] = true;
  }
  return found[fam][style][alias];
}

FT_Library library() { return static_cast<FT_Library>(freetype_library()); }

struct FontCache {
  std::map<std::pair<std::string, long>, RealFont*> fonts;  // never freed: DCs point at them
};

FontCache& cache() {
  static FontCache* c = new FontCache();
  return *c;
}

// Realizes a face at an em size in 26.6 pixels (or, cell_pixels > 0, so that the cell height is
// exactly that many pixels).
// Fonts are made at most this many pixels high: a glyph is rendered as a bitmap of about its
// size squared, so a damaged font request (a dialog template's point size of 30000) must not
// take gigabytes.
constexpr int kMaxFontPixels = 1024;

// A positive cell_pixels fixes the whole cell height; otherwise em_pixels sets the em. With 2048
// units per em, ascent 1854 and descent 434, a cell of 20 gives an em of about 17.9, ascent 16,
// descent 4 and an internal leading of 2.
RealFont* realize(const std::string& file, int cell_pixels, int em_pixels, bool shift_jis) {
  cell_pixels = std::min(cell_pixels, kMaxFontPixels);
  em_pixels = std::min(em_pixels, kMaxFontPixels);
  FT_Library lib = library();
  FT_Face face = nullptr;
  // Em sizes are stored as negative numbers, so a cell of 16 and an em of 16 are separate entries.
  long key_size = cell_pixels > 0 ? cell_pixels : -em_pixels;
  // The suffix separates fonts that share a file but read bytes by another code page, because
  // their glyph tables are indexed by byte.
  auto key = std::make_pair(shift_jis ? file + "|932" : file, key_size);
  auto it = cache().fonts.find(key);
  if (it != cache().fonts.end()) return it->second;
  auto* rf = new RealFont();
  rf->file = file;
  rf->shift_jis = shift_jis;
  if (lib && !file.empty() && FT_New_Face(lib, file.c_str(), 0, &face) == 0) {
    int upem = face->units_per_EM ? face->units_per_EM : 2048;
    int asc = face->ascender, desc = -face->descender;
    int line_gap = face->height - (face->ascender - face->descender);
    TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    int avg = 0;
    // The Windows ascent and descent replace the face's own when present, so heights follow the
    // cell that Windows programs expect.
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      asc = os2->usWinAscent;
      desc = os2->usWinDescent;
      avg = os2->xAvgCharWidth;
    }
    int units = asc + desc;
    double em;
    if (cell_pixels > 0) {
      em = double(cell_pixels) * upem / units;
      rf->ascent = static_cast<int>(std::lround(double(cell_pixels) * asc / units));
      // Taken as the remainder, not rounded by itself, so that ascent and descent add up to the
      // requested cell exactly.
      rf->descent = cell_pixels - rf->ascent;
    } else {
      em = em_pixels;
      rf->ascent = static_cast<int>(std::lround(em * asc / upem));
      rf->descent = static_cast<int>(std::lround(em * desc / upem));
    }
    // The size is in 1/64 points, and at 72 dots per inch a point is one pixel, so em * 64 asks
    // for em pixels.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    rf->em_pixels = static_cast<int>(std::lround(em));
    rf->em_size = std::lround(em * 64) / 64.0;
    rf->internal_leading = std::max(0, rf->ascent + rf->descent - rf->em_pixels);
    int hhea_span = face->ascender - face->descender;
    // The line gap is reduced by whatever the Windows cell already adds to the face's own span: a
    // gap of 100 with units 2300 and a span of 2250 leaves 50. A negative rest counts as none.
    int ext = line_gap - (units - hhea_span);
    rf->external_leading = ext > 0 ? static_cast<int>(std::lround(em * ext / upem)) : 0;
    rf->ave_width = avg > 0 ? std::max(1, static_cast<int>(std::lround(em * avg / upem))) : 0;
    // FreeType gives a negative position below the baseline; the sign is turned to make it a
    // distance downwards, of at least one pixel.
    rf->underline_pos = std::max(1, static_cast<int>(std::lround(-em * face->underline_position / upem)));
    rf->underline_thickness = std::max(1, static_cast<int>(std::lround(em * face->underline_thickness / upem)));
    rf->strike_pos = os2 && os2->yStrikeoutPosition > 0 ? static_cast<int>(std::lround(em * os2->yStrikeoutPosition / upem))
                                                       : rf->ascent / 3;
    rf->fixed_pitch = FT_IS_FIXED_WIDTH(face);
    rf->family = face->family_name ? face->family_name : "";
    rf->face = face;
  } else {
    // No font file: a plain cell with no ink keeps every measurement consistent.
    int cell = cell_pixels > 0 ? cell_pixels : em_pixels * 5 / 4;
    // An em of 16 makes a cell of 20 here, with ascent 16, descent 4 and internal leading 4.
    rf->ascent = cell * 4 / 5;
    rf->descent = cell - rf->ascent;
    rf->em_pixels = cell_pixels > 0 ? cell : em_pixels;
    rf->internal_leading = std::max(0, cell - rf->em_pixels);
    rf->family = "System";
  }
  // Goes through advance_of instead of glyph, so making a font renders none of these 224
  // characters.
  int maxw = 0, sum = 0, nx = 0;
  for (int c = 32; c < 256; ++c) {
    int advance = rf->advance_of(static_cast<unsigned char>(c));  // measured, not yet drawn
    maxw = std::max(maxw, advance);
    if (c == 'x') nx = advance;
    sum += advance;
  }
  (void)sum;
  rf->max_width = maxw;
  // Without an average from the OS/2 table the width of 'x' serves, and failing that half the em,
  // so the value is at least 1.
  if (rf->ave_width == 0) rf->ave_width = nx > 0 ? nx : std::max(1, rf->em_pixels / 2);
  // A font without a usable file is stored as well, so later requests for that key do not try to
  // open it again.
  cache().fonts.emplace(key, rf);
  return rf;
}

}  // namespace

namespace {

// Loads the glyph of a Unicode character into g, rendered unless it is a control character.
void load_glyph(RealFont& rf, Glyph& g, uint32_t code, bool control) {
  // Set before anything can fail, so a glyph that cannot be loaded is not tried again at each use.
  g.loaded = true;
  FT_Face f = static_cast<FT_Face>(rf.face);
  if (!f) {
    g.advance = std::max(1, rf.em_pixels / 2);
    return;
  }
  FT_UInt index = FT_Get_Char_Index(f, code);
  if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0) return;
  // Rounds 1/64 pixels to the nearest whole pixel: 617 (about 9.6) gives 10.
  g.advance = static_cast<int>((f->glyph->advance.x + 32) >> 6);
  // A control character keeps its advance but gets no bitmap, so it takes room without showing
  // ink.
  if (control || FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
  FT_Bitmap& bm = f->glyph->bitmap;
  g.left = f->glyph->bitmap_left;
  g.top = f->glyph->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.height = static_cast<int>(bm.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * g.height);
  for (int y = 0; y < g.height; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One-bit bitmaps hold the leftmost pixel in the highest bit; they are widened to 0 or 255
      // so that blending sees one format.
      for (int x = 0; x < g.width; ++x) g.coverage[y * g.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    } else {
      std::memcpy(&g.coverage[y * g.width], row, g.width);
    }
  }
}

}  // namespace

// Gives the same width that load_glyph would store, but leaves the glyph unloaded so that glyph
// still renders it later.
int RealFont::advance_of(unsigned char ch) {
  const Glyph& g = glyphs[ch];
  if (g.loaded) return g.advance;
  FT_Face f = static_cast<FT_Face>(face);
  if (!f) return std::max(1, em_pixels / 2);
  FT_UInt index = FT_Get_Char_Index(f, shift_jis ? unicode_of_932(ch) : unicode_of(ch));
  if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<int>((f->glyph->advance.x + 32) >> 6);
}

const Glyph& RealFont::glyph(unsigned char ch) {
  Glyph& g = glyphs[ch];
  if (!g.loaded) load_glyph(*this, g, shift_jis ? unicode_of_932(ch) : unicode_of(ch), ch < 32);
  return g;
}

const Glyph& RealFont::glyph2(unsigned char lead, unsigned char trail) {
  // The two bytes form the key, so 0x82 and 0xA0 share the entry 0x82A0.
  Glyph& g = wide[static_cast<uint32_t>(lead) << 8 | trail];
  if (!g.loaded) load_glyph(*this, g, unicode_of_932(lead, trail), false);
  return g;
}

// Nothing is rebuilt here; the next dc_font call does it. Since the pixel size is computed from
// the DC's scale, a changed mapping needs this as much as a newly selected font.
void invalidate_font(Dc& dc) { dc.font_dirty = true; }

// Initialised once. A failure is kept as null, and realize then makes fonts without ink.
void* freetype_library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Returns a reference into the DC, which is overwritten when a stale font is resolved again. The
// face name decides the family first; the pitch and family bits count just for names missing from
// kNames.
const FontUse& dc_font(Dc& dc) {
  if (!dc.font_dirty && dc.font_use.real) return dc.font_use;
  const LOGFONT& lf = dc.st.font->lf;
  FontUse use;
  use.lf = lf;
  std::string name = lower(lf.lfFaceName);
  Family fam = kSans;
  bool known = false, metric = false;
  for (const NameMap& m : kNames) {
    if (name == m.name) {
      fam = m.family;
      known = true;
      metric = m.metric_alias;
      break;
    }
  }
  if (!known) {
    int family_bits = lf.lfPitchAndFamily & 0xF0;
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || family_bits == FF_MODERN) fam = kMono;
    else if (family_bits == FF_ROMAN) fam = kSerif;
    else fam = kSans;
  }
  use.weight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  use.italic = lf.lfItalic != 0;
  use.underline = lf.lfUnderline != 0;
  use.strike = lf.lfStrikeOut != 0;
  // Text is code page 932 in a font made for that character set, and on a desktop whose code
  // page is 932 in every font but a symbol font; the Japanese faces draw it.
  use.shift_jis = lf.lfCharSet == SHIFTJIS_CHARSET || (platform::code_page() == 932 && lf.lfCharSet != SYMBOL_CHARSET);
  std::string file = use.shift_jis ? japanese_font_file(fam == kMono) : std::string();
  // Weight and slant choose a file in this path alone; the Japanese faces are picked by pitch.
  if (file.empty()) file = font_file(fam, use.weight >= FW_SEMIBOLD, use.italic, metric);
  int h = lf.lfHeight;
  int cell = 0, em = 0;
  // Height 0 means 16 pixels at 96 dots per inch, so 20 at 120. A positive height is the full
  // cell, a negative one the em without internal leading. At least one pixel remains after
  // scaling.
  if (h == 0) {
    cell = std::max(1, 16 * dc.logpixels_y / 96);
  } else if (h > 0) {
    cell = std::max(1, scale_y(dc, h));
  } else {
    em = std::max(1, scale_y(dc, -h));
  }
  cell = std::min(cell, 2000);
  em = std::min(em, 2000);
  // Either cell or em is zero here, which is how realize knows which of the two was asked for.
  use.real = realize(file, cell, em, use.shift_jis);
  dc.font_use = use;
  dc.font_dirty = false;
  return dc.font_use;
}

namespace {

// Device-pixel advances of each character as the DC lays them out.
void advances(Dc& dc, const char* text, int count, const int* dx, std::vector<int>* out) {
  const FontUse& f = dc_font(dc);
  // One entry per byte, not per character, so callers can step through text and widths with the
  // same index.
  out->resize(count);
  // The magnitude is scaled and the sign put back afterwards, as is done for the dx entries below.
  int extra = dc.st.char_extra ? (dc.st.char_extra < 0 ? -scale_x(dc, -dc.st.char_extra) : scale_x(dc, dc.st.char_extra)) : 0;
  int breaks = 0;
  int break_extra = scale_x(dc, dc.st.break_extra);
  for (int i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int a;
    if (f.shift_jis && sjis_lead(c) && i + 1 < count && sjis_trail(static_cast<unsigned char>(text[i + 1]))) {
      // A double-byte character: its whole advance on the lead byte, none on the trail byte.
      if (dx) {
        a = 0;
        // dx has an entry for each byte, so a double-byte character takes the sum of two. For the
        // same reason the branch below adds the extra spacing twice.
        for (int k = i; k < i + 2; ++k) a += dx[k] < 0 ? -scale_x(dc, -dx[k]) : scale_x(dc, dx[k]);
      } else {
        a = f.real->glyph2(c, static_cast<unsigned char>(text[i + 1])).advance + 2 * extra;
      }
      (*out)[i] = a;
      (*out)[++i] = 0;
      continue;
    }
    // Given widths replace everything: neither the glyph's advance nor the extra spacing nor the
    // justification is added.
    if (dx) {
      a = dx[i] < 0 ? -scale_x(dc, -dx[i]) : scale_x(dc, dx[i]);
    } else {
      a = f.real->glyph(c).advance + extra;
      // With 10 extra pixels over 4 breaks, the spaces get 3, 3, 2 and 2. Counting starts afresh
      // in each call.
      if (c == ' ' && dc.st.break_count > 0) {
        // Spread the justification evenly, the remainder going to the first breaks.
        int share = break_extra / dc.st.break_count + (breaks < break_extra % dc.st.break_count ? 1 : 0);
        a += share;
        ++breaks;
      }
    }
    (*out)[i] = a;
  }
}

int logical_x(const Dc& dc, int device_len) {
  if (dc.st.map_mode == MM_TEXT || dc.st.vp_ext.cx == 0) return device_len;
  // With a window extent of 1000 and a viewport extent of 500, 20 pixels are 40 units. The result
  // is a length, so the sign of a mirrored axis is dropped.
  return static_cast<int>(std::lround(std::abs(double(device_len) * dc.st.win_ext.cx / dc.st.vp_ext.cx)));
}
int logical_y(const Dc& dc, int device_len) {
  if (dc.st.map_mode == MM_TEXT || dc.st.vp_ext.cy == 0) return device_len;
  return static_cast<int>(std::lround(std::abs(double(device_len) * dc.st.win_ext.cy / dc.st.vp_ext.cy)));
}

// (v + 127) / 255 for v up to 255 * 255, in each of the two 16-bit lanes of v (red in the
// upper lane, blue in the lower; no lane carries into the other).
inline uint32_t div255_lanes(uint32_t v) {
  // Divides by 255 without a division: 127 gives 255 >> 8 = 0, while 128 gives (256 + 1) >> 8 = 1.
  // The largest lane, 65025, grows to 65407 and still fits in 16 bits.
  uint32_t t = v + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// One row of a glyph's coverage blended onto a row of pixels, x0 to x1 (surface columns).
inline void blend_row(uint32_t* row, const uint8_t* cov, int x0, int x1, uint32_t color, uint32_t q, bool threshold,
                      const Surface& s, bool exact) {
  const uint32_t c_rb = color & 0x00FF00FFu, c_g = (color >> 8) & 0xFF;
  int x = x0;
#if defined(__SSE2__)
  // Shallower surfaces need a quantise call per pixel or a plain threshold, so they take the loop
  // below. That loop also finishes the last one to three pixels here.
  if (exact && !threshold) {
    // Four pixels at a time, each channel (c * a + d * (255 - a) + 127) / 255 in 16-bit lanes:
    // the same values as the one-pixel path below (a = 0 keeps the pixel, a = 255 gives the
    // colour).
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), zero);
    const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
    const __m128i rgb_mask = _mm_set1_epi32(0x00FFFFFF);
    auto mix = [&](__m128i d, __m128i a) {
      // The weights a and 255 - a add up to 255, so the sum is at most 65025 + 128 and fits an
      // unsigned 16-bit lane; the low halves of the products are enough.
      __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(d, _mm_sub_epi16(k255, a))), k128);
      return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    for (; x + 4 <= x1; x += 4) {
      uint32_t a4;
      std::memcpy(&a4, cov + x, 4);
      // Four uncovered pixels are skipped without being read or written, as most of a glyph's box
      // may be blank.
      if (a4 == 0) continue;
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
      a = _mm_unpacklo_epi8(a, a);
      a = _mm_unpacklo_epi16(a, a);  // each pixel's coverage in its four bytes
      __m128i r = _mm_packus_epi16(mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero)),
                                   mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero)));
      // Drawn pixels are plain RGB; untouched ones keep every bit.
      __m128i keep = _mm_cmpeq_epi32(a, zero);
      r = _mm_and_si128(r, _mm_or_si128(rgb_mask, keep));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), r);
    }
  }
#endif
  for (; x < x1; ++x) {
    unsigned a = cov[x];
    if (a == 0) continue;
    // With 8 bits or fewer there are no blended shades: coverage of 128 or more draws the solid
    // colour and less draws nothing. Full coverage takes the same path at any depth.
    if (threshold || a == 255) {
      if (a >= 128) row[x] = q;
      continue;
    }
    uint32_t d = row[x];
    // Red and blue are mixed in one multiplication, green by itself so that the lanes stay apart.
    // Red 0xFF0000 over white at coverage 128 gives 0xFF7F7F.
    uint32_t rb = div255_lanes(c_rb * a + (d & 0x00FF00FFu) * (255 - a));
    uint32_t g = div255_lanes(c_g * a + ((d >> 8) & 0xFF) * (255 - a));
    uint32_t mixed = rb | (g << 8);
    row[x] = exact ? mixed : s.quantise(mixed);
  }
}

// Nothing below checks the surface's bounds, so the clip must lie within the surface.
void blend_glyph(Dc& dc, const Region& clip, const Glyph& g, int pen_x, int baseline, uint32_t color) {
  Surface& s = *dc.surface;
  bool threshold = s.bits() <= 8;
  bool exact = s.bits() >= 24;  // every colour is a pixel value as it is
  color &= 0xFFFFFF;
  uint32_t q = s.quantise(color);
  // The glyph's top is measured upwards from the baseline while rows count downwards, hence the
  // subtraction.
  int ox = pen_x + g.left, oy = baseline - g.top;
  RECT box{ox, oy, ox + g.width, oy + g.height};
  auto blend_rect = [&](const RECT& r) {
    for (int y = r.top; y < r.bottom; ++y) {
      // Shifted by ox so that blend_row can use a surface column as the index for both pixels and
      // coverage.
      const uint8_t* cov = &g.coverage[static_cast<size_t>(y - oy) * g.width] - ox;
      blend_row(s.row(y), cov, r.left, r.right, color, q, threshold, s, exact);
    }
  };
  // The common case of a rectangular clip needs no region arithmetic per glyph.
  if (clip.complexity() == SIMPLEREGION) {
    RECT c = clip.box();
    RECT r{std::max(c.left, box.left), std::max(c.top, box.top), std::min(c.right, box.right), std::min(c.bottom, box.bottom)};
    if (r.right > r.left && r.bottom > r.top) blend_rect(r);
    return;
  }
  Region area = clip.intersect(Region(box));
  for (auto& band : area.bands()) {
    for (auto& span : band.spans) blend_rect(RECT{span.first, band.top, span.second, band.bottom});
  }
}

void fill_rgb(Dc& dc, const Region& clip, const RECT& r, uint32_t color) {
  Surface& s = *dc.surface;
  uint32_t q = s.quantise(color);
  // A clip of one rectangle (a DC without a clip region, or one clipped to a rectangle) meets r
  // in a rectangle: filled without building the region, as the many small fills of frames,
  // faces and strips are.
  const std::vector<Region::Band>& clip_bands = clip.bands();
  // A vector target is left to the general path, because vector_fill needs the clipped region
  // itself.
  if (clip_bands.size() == 1 && clip_bands[0].spans.size() == 1 && !vector_target(dc)) {
    const Region::Band& band = clip_bands[0];
    const int left = std::max<int>(r.left, band.spans[0].first), right = std::min<int>(r.right, band.spans[0].second);
    const int top = std::max<int>(r.top, band.top), bottom = std::min<int>(r.bottom, band.bottom);
    // When r misses the clip, left may exceed right, and std::fill would be given a reversed
    // range. The row loop needs no such test.
    if (left < right)
      for (int y = top; y < bottom; ++y) std::fill(s.row(y) + left, s.row(y) + right, q);
    return;
  }
  Region area = clip.intersect(Region(r));
  for (auto& band : area.bands()) {
    for (int y = band.top; y < band.bottom; ++y) {
      for (auto& span : band.spans) std::fill(s.row(y) + span.first, s.row(y) + span.second, q);
    }
  }
  if (vector_target(dc)) vector_fill(dc, area, color);
}

}  // namespace

int text_width(Dc& dc, const char* text, int count) {
  std::vector<int> adv;
  advances(dc, text, count, nullptr, &adv);
  int w = 0;
  for (int a : adv) w += a;
  return w;
}

// Draws text at a logical reference point; returns the device width drawn.
int draw_text(Dc& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count, const int* dx) {
  // The DC's alignment places the text around the reference point; the background comes first,
  // then the glyphs, then the underline and strike lines. Without a surface just the width and the
  // current position are worked out.
  const FontUse& f = dc_font(dc);
  RealFont* rf = f.real;
  std::vector<int> adv;
  advances(dc, text, count, dx, &adv);
  int width = 0;
  for (int a : adv) width += a;
  UINT align = dc.st.text_align;
  bool update_cp = (align & TA_UPDATECP) != 0;
  // With TA_UPDATECP the caller's x and y are ignored and the text starts at the current position.
  POINT ref = update_cp ? dc.st.cur_pos : POINT{x, y};
  POINT p = lp_to_dp(dc, ref);
  p.x += dc.origin.x;
  p.y += dc.origin.y;
  int start;
  // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask for the horizontal choice;
  // TA_BASELINE does the same for the vertical one below.
  switch (align & TA_CENTER) {
    case TA_RIGHT: start = p.x - width; break;
    case TA_CENTER: start = p.x - width / 2; break;
    default: start = p.x; break;
  }
  int baseline;
  switch (align & TA_BASELINE) {
    case TA_BASELINE: baseline = p.y; break;
    case TA_BOTTOM: baseline = p.y - rf->descent; break;
    default: baseline = p.y + rf->ascent; break;
  }
  if (dc.surface) {
    Region clip = dc_clip(dc);
    RECT box{0, 0, 0, 0};
    if (rect) box = lp_rect_to_surface(dc, rect->left, rect->top, rect->right, rect->bottom);
    // Filled before the clip is narrowed and before any glyph is drawn, since it would cover them.
    if (rect && (options & ETO_OPAQUE)) fill_rgb(dc, clip, box, resolve_color(dc, dc.st.bk_color));
    if (rect && (options & ETO_CLIPPED)) clip = clip.intersect(Region(box));
    // The opaque rectangle already serves as background, so the text cell is not filled on top of
    // it.
    if (dc.st.bk_mode == OPAQUE && !(rect && (options & ETO_OPAQUE))) {
      // Negative dx entries can make the width negative; the edges are ordered so that the fill
      // still has an area.
      int l = std::min(start, start + width), r = std::max(start, start + width);
      fill_rgb(dc, clip, RECT{l, baseline - rf->ascent, r, baseline + rf->descent}, resolve_color(dc, dc.st.bk_color));
    }
    uint32_t color = resolve_color(dc, dc.st.text_color);
    if (options & ETO_GRAYED) color = 0x808080;
    int pen = start;
    bool vector = vector_target(dc);
    std::vector<PlacedChar> placed;
    for (int i = 0; i < count; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      // This test must stay the same as the one in advances. If they differed, the wide glyph
      // would be paired with the wrong entries of adv.
      bool pair = f.shift_jis && sjis_lead(c) && i + 1 < count && sjis_trail(static_cast<unsigned char>(text[i + 1]));
      const Glyph& g = pair ? rf->glyph2(c, static_cast<unsigned char>(text[i + 1])) : rf->glyph(c);
      if (g.width > 0 && g.height > 0) blend_glyph(dc, clip, g, pen, baseline, color);
      if (vector) {
        uint32_t code = pair ? unicode_of_932(c, static_cast<unsigned char>(text[i + 1]))
                             : f.shift_jis ? unicode_of_932(c) : unicode_of(c);
        // Control characters move the pen but are not passed on as text.
        if (c >= 32 || pair) placed.push_back(PlacedChar{code, pen});
      }
      pen += adv[i];
      // Steps over the trail byte; its entry is zero, so the pen stays where the lead byte put it.
      if (pair) pen += adv[++i];
    }
    if (vector) vector_text(dc, clip, *rf, placed, baseline, color);
    int l = std::min(start, pen), r = std::max(start, pen);
    if (f.underline) {
      int top = baseline + rf->underline_pos - rf->underline_thickness / 2;
      fill_rgb(dc, clip, RECT{l, top, r, top + rf->underline_thickness}, color);
    }
    if (f.strike) {
      int top = baseline - rf->strike_pos;
      fill_rgb(dc, clip, RECT{l, top, r, top + rf->underline_thickness}, color);
    }
  }
  if (update_cp) {
    // Left-aligned text moves the current position to its end and right-aligned text to its start;
    // centred text leaves it alone.
    int nx = p.x;
    if ((align & TA_CENTER) == TA_LEFT) nx = start + width;
    else if ((align & TA_CENTER) == TA_RIGHT) nx = start;
    // The DC's origin was added after lp_to_dp, so it has to come off before the way back. The
    // vertical position is not stored.
    POINT back = dp_to_lp(dc, POINT{nx - dc.origin.x, p.y - dc.origin.y});
    dc.st.cur_pos.x = back.x;
  }
  return width;
}

int logical_width(Dc& dc, int device_len) { return logical_x(dc, device_len); }
int logical_height(Dc& dc, int device_len) { return logical_y(dc, device_len); }

}  // namespace platform::gdi

using namespace platform::gdi;

// Expands to several statements in the caller's scope, with a return among them, so it cannot be
// the body of an unbraced if. The _ref variable stays in scope for as long as the reference is
// used.
#define GET_DC(name, h, fail)  \
  auto name##_ref = find_dc(h); \
  if (!name##_ref) return fail; \
  Dc& name = *name##_ref

QV_CAPI BOOL ExtTextOut(HDC h, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx) {
  GET_DC(dc, h, FALSE);
  // Null text is accepted with a count of zero, which lets a caller fill just the opaque
  // rectangle.
  if (!text && count) return FALSE;
  if (count > 0x7FFF) return FALSE;
  draw_text(dc, x, y, options, rect, text ? text : "", static_cast<int>(count), dx);
  return TRUE;
}

QV_CAPI BOOL TextOut(HDC h, int x, int y, LPCSTR text, int count) {
  // Checked before the cast, which would turn a negative count into a huge one.
  if (count < 0) return FALSE;
  return ExtTextOut(h, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

QV_CAPI BOOL GetTextExtentPoint(HDC h, LPCSTR text, int count, LPSIZE size) {
  GET_DC(dc, h, FALSE);
  if (!size || count < 0 || (!text && count)) return FALSE;
  const FontUse& f = dc_font(dc);
  int w = text_width(dc, text ? text : "", count);
  size->cx = logical_width(dc, w);
  size->cy = logical_height(dc, f.real->ascent + f.real->descent);
  return TRUE;
}

QV_CAPI DWORD GetTextExtent(HDC h, LPCSTR text, int count) {
  SIZE s{0, 0};
  if (!GetTextExtentPoint(h, text, count, &s)) return 0;
  // Width goes in the low word and height in the high word, 16 bits each; a failure returns 0.
  return static_cast<DWORD>(MAKELONG(s.cx, s.cy));
}

QV_CAPI BOOL GetTextMetrics(HDC h, LPTEXTMETRIC tm) {
  GET_DC(dc, h, FALSE);
  if (!tm) return FALSE;
  const FontUse& f = dc_font(dc);
  const RealFont& r = *f.real;
  *tm = TEXTMETRIC{};
  tm->tmAscent = logical_height(dc, r.ascent);
  tm->tmDescent = logical_height(dc, r.descent);
  // Added from the converted parts, so that the sum holds exactly; converting the total by itself
  // could round differently.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = logical_height(dc, r.internal_leading);
  tm->tmExternalLeading = logical_height(dc, r.external_leading);
  tm->tmAveCharWidth = logical_width(dc, r.ave_width);
  tm->tmMaxCharWidth = logical_width(dc, r.max_width);
  tm->tmWeight = f.weight;
  tm->tmItalic = f.italic ? 1 : 0;
  tm->tmUnderlined = f.underline ? 1 : 0;
  tm->tmStruckOut = f.strike ? 1 : 0;
  tm->tmFirstChar = 0x1E;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  std::string fam = r.family;
  BYTE family_bits = FF_SWISS;
  // Judged by the name of the face that was opened, not the one requested. "Mono" is tested first,
  // so DejaVu Sans Mono becomes FF_MODERN.
  if (fam.find("Mono") != std::string::npos) family_bits = FF_MODERN;
  else if (fam.find("Serif") != std::string::npos) family_bits = FF_ROMAN;
  // TMPF_FIXED_PITCH means the reverse of its name: the bit is set for a font of variable pitch.
  tm->tmPitchAndFamily = static_cast<BYTE>(family_bits | TMPF_TRUETYPE | TMPF_VECTOR | (r.fixed_pitch ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = f.lf.lfCharSet == SYMBOL_CHARSET ? SYMBOL_CHARSET : f.shift_jis ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  tm->tmOverhang = 0;
  tm->tmDigitizedAspectX = dc.logpixels_x;
  tm->tmDigitizedAspectY = dc.logpixels_y;
  return TRUE;
}

QV_CAPI BOOL GetCharWidth(HDC h, UINT first, UINT last, LPINT widths) {
  GET_DC(dc, h, FALSE);
  // widths needs room for last - first + 1 entries. The limit of 255 keeps c within a byte, so
  // double-byte characters cannot be asked for here.
  if (!widths || first > last || last > 255) return FALSE;
  const FontUse& f = dc_font(dc);
  for (UINT c = first; c <= last; ++c) widths[c - first] = logical_width(dc, f.real->glyph(static_cast<unsigned char>(c)).advance);
  return TRUE;
}

QV_CAPI BOOL GetCharABCWidths(HDC h, UINT first, UINT last, LPABC widths) {
  GET_DC(dc, h, FALSE);
  if (!widths || first > last || last > 255) return FALSE;
  const FontUse& f = dc_font(dc);
  for (UINT c = first; c <= last; ++c) {
    const Glyph& g = f.real->glyph(static_cast<unsigned char>(c));
    ABC& abc = widths[c - first];
    abc.abcA = logical_width(dc, g.left);
    abc.abcB = static_cast<UINT>(logical_width(dc, g.width));
    // In device pixels the three parts add up to the advance; this one turns negative when the ink
    // reaches past it.
    abc.abcC = logical_width(dc, g.advance - g.left - g.width);
  }
  return TRUE;
}

QV_CAPI int GetTextFace(HDC h, int size, LPSTR face) {
  GET_DC(dc, h, 0);
  const FontUse& f = dc_font(dc);
  const std::string& name = f.real->family;
  // Without a buffer the answer includes the terminator; with one it is the number of characters
  // copied, without it. A size of 5 copies four characters and the zero.
  if (!face) return static_cast<int>(name.size()) + 1;
  if (size <= 0) return 0;
  int n = std::min<int>(size - 1, static_cast<int>(name.size()));
  std::memcpy(face, name.data(), n);
  face[n] = '\0';
  return n;
}

// Tab expansion shared by TabbedTextOut and GetTabbedTextExtent: positions are logical.
static int next_tab(int pos, int origin, int tab_count, const int* tabs, int default_tab) {
  int rel = pos - origin;
  if (tab_count <= 0 || !tabs) {
    int step = std::max(1, default_tab);
    // Goes to the next stop strictly beyond pos: with steps of 40 from origin 0, both 50 and 40
    // itself lead to 80. A single entry in tabs repeats in the same way.
    return origin + (rel / step + 1) * step;
  }
  if (tab_count == 1) {
    int step = std::max(1, tabs[0]);
    return origin + (rel / step + 1) * step;
  }
  // The stops must be in ascending order for the first one beyond rel to be the nearest.
  for (int i = 0; i < tab_count; ++i) {
    if (tabs[i] > rel) return origin + tabs[i];
  }
  return pos;  // past the last stop: a tab is just no space
}

static LONG tabbed(HDC h, int x, int y, LPCSTR text, int count, int tab_count, const int* tabs, int origin, bool draw) {
  auto dcp = find_dc(h);
  if (!dcp || (!text && count) || count < 0) return 0;
  Dc& dc = *dcp;
  const FontUse& f = dc_font(dc);
  int default_tab = logical_width(dc, f.real->ave_width * 8);
  int pos = x;
  int start = 0;
  UINT saved_align = dc.st.text_align;
  // The runs are placed at pos, so draw_text must not start from the current position or move it;
  // the caller's alignment is put back at the end.
  if (draw) dc.st.text_align &= ~TA_UPDATECP;
  // Runs one step past the text, so that the last run is flushed without a closing tab. Testing i
  // == count first avoids reading beyond the text.
  for (int i = 0; i <= count; ++i) {
    if (i == count || text[i] == '\t') {
      int n = i - start;
      if (n > 0) {
        int w = logical_width(dc, text_width(dc, text + start, n));
        if (draw) draw_text(dc, pos, y, 0, nullptr, text + start, n, nullptr);
        pos += w;
      }
      if (i < count) {
        int next = next_tab(pos, origin, tab_count, tabs, default_tab);
        if (draw && dc.st.bk_mode == OPAQUE && next > pos) {
          // The gap a tab leaves is filled like the text's background.
          POINT a = lp_to_dp(dc, POINT{pos, y});
          POINT b = lp_to_dp(dc, POINT{next, y});
          int top = a.y + dc.origin.y;
          RECT r{std::min(a.x, b.x) + dc.origin.x, top, std::max(a.x, b.x) + dc.origin.x, top + f.real->ascent + f.real->descent};
          // The gap has to line up with the text cell, which begins one ascent above y when y is
          // the baseline.
          if ((saved_align & TA_BASELINE) == TA_BASELINE) {
            r.top -= f.real->ascent;
            r.bottom -= f.real->ascent;
          }
          BrushObj bk;
          bk.lb.lbStyle = BS_SOLID;
          bk.lb.lbColor = dc.st.bk_color;
          fill_region(dc, platform::Region(r), &bk, R2_COPYPEN);
        }
        pos = next;
      }
      start = i + 1;
    }
  }
  dc.st.text_align = saved_align;
  int height = logical_height(dc, f.real->ascent + f.real->descent);
  // Width in the low word and height in the high word, in logical units, with the space of the
  // tabs included.
  return MAKELONG(pos - x, height);
}

QV_CAPI LONG TabbedTextOut(HDC h, int x, int y, LPCSTR text, int count, int tab_count, const int* tabs, int origin) {
  return tabbed(h, x, y, text, count, tab_count, tabs, origin, true);
}

QV_CAPI DWORD GetTabbedTextExtent(HDC h, LPCSTR text, int count, int tab_count, const int* tabs) {
  return static_cast<DWORD>(tabbed(h, 0, 0, text, count, tab_count, tabs, 0, false));
}

QV_CAPI BOOL GrayString(HDC h, HBRUSH brush, GRAYSTRINGPROC proc, LPARAM data, int count, int x, int y, int width,
                        int height) {
  (void)brush;
  (void)width;
  (void)height;
  GET_DC(dc, h, FALSE);
  // A callback does the whole drawing and its answer is returned as it is; position and colour are
  // then not applied here.
  if (proc) return proc(h, data, count);
  const char* text = reinterpret_cast<const char*>(data);
  if (!text) return FALSE;
  // Without a callback data is the text itself, and a count of zero or less means it ends at a
  // zero byte.
  if (count <= 0) count = static_cast<int>(std::strlen(text));
  COLORREF old = dc.st.text_color;
  int old_mode = dc.st.bk_mode;
  dc.st.text_color = RGB(128, 128, 128);
  // Gray text is drawn without a background, so what lies under it stays visible. Colour and mode
  // are changed for this one call and put back.
  dc.st.bk_mode = TRANSPARENT;
  draw_text(dc, x, y, 0, nullptr, text, count, nullptr);
  dc.st.text_color = old;
  dc.st.bk_mode = old_mode;
  return TRUE;
}

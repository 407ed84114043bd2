// Logical palettes, their realization into the system palette of a palette device, and the
// colour resolution of palette-relative COLORREFs.
#include "gdi_private.h"

#include <algorithm>
#include <functional>

namespace platform::gdi {

namespace {

// One instance serves the whole process, because all palettes compete for the same 256 system
// entries.
struct PaletteState {
  uint32_t owner[256] = {};  // palette id owning a non-static entry (0: none)
  // Numbering starts at 1 because 0 means no owner in the array above and not yet realized in
  // PaletteObj.
  uint32_t next_id = 1;
  UINT use = SYSPAL_STATIC;
  std::function<void(HDC)> changed_hook;
};

PaletteState& pstate() {
  static PaletteState* s = new PaletteState();
  return *s;
}

// Packs the colour as 0x00RRGGBB and drops the flags: red 1, green 2, blue 3 gives 0x010203.
uint32_t entry_rgb(const PALETTEENTRY& e) {
  return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}

// Compares squared RGB distances, at most 3 * 255 * 255 = 195075, which fits an int. The lowest
// index wins a tie. An empty list would also return 0, so callers check for that first.
int nearest_entry(const std::vector<PALETTEENTRY>& entries, uint32_t rgb) {
  int best = 0, best_d = INT32_MAX;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t c = entry_rgb(entries[i]);
    int dr = int((c >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
    int dg = int((c >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
    int db = int(c & 0xFF) - int(rgb & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// Static entries are never handed out by realize: ten at each end normally, only the first and
// last under SYSPAL_NOSTATIC.
bool is_static(int i) {
  if (pstate().use == SYSPAL_NOSTATIC) return i == 0 || i == 255;
  return i < 10 || i >= 246;
}

}  // namespace

uint32_t resolve_color(const Dc& dc, COLORREF color) {
  // The top byte selects the meaning: 1 is an index into the DC's palette, 2 asks for the
  // palette's nearest colour, and others are plain RGB. 0x01000005 therefore yields entry 5. With
  // no palette or an empty one, the low 24 bits are read as RGB in every case.
  uint32_t kind = color >> 24;
  const PaletteObj* pal = dc.st.palette.get();
  if (kind == 0x01 && pal && !pal->entries.empty()) {
    size_t i = color & 0xFFFF;
    // An index past the end falls back to the first entry.
    if (i >= pal->entries.size()) i = 0;
    return entry_rgb(pal->entries[i]);
  }
  uint32_t rgb = platform::rgb_of_colorref(color & 0xFFFFFF);
  if (kind == 0x02 && pal && !pal->entries.empty()) return entry_rgb(pal->entries[nearest_entry(pal->entries, rgb)]);
  return rgb;
}

// Realizes a palette into the system palette; returns how many system entries changed.
static UINT realize(PaletteObj& pal, bool foreground) {
  // Each logical entry tries, in order, an explicit index, the slot it had before, an equal colour
  // already present, a free slot, and finally the nearest colour in use.
  PaletteState& ps = pstate();
  auto& sys = const_cast<std::vector<uint32_t>&>(system_palette());
  auto& in_use = system_palette_in_use();
  // The id is given at the first realization and then kept, so slots owned from earlier passes are
  // still recognised.
  if (pal.id == 0) pal.id = ps.next_id++;
  pal.system_index.resize(pal.entries.size(), -1);
  if (foreground) {
    // The foreground palette may take every entry other palettes hold.
    for (int i = 0; i < 256; ++i) {
      // Releasing a slot leaves its colour in the table until something overwrites it. A
      // background palette skips this step and can fill only entries that are already unused.
      if (!is_static(i) && ps.owner[i] != pal.id) {
        in_use[i] = false;
        ps.owner[i] = 0;
      }
    }
  }
  UINT changed = 0;
  // Marks slots taken in this pass by reserved or no-collapse entries, so no later entry of this
  // palette shares them by colour match.
  std::vector<bool> claimed(256, false);
  for (size_t k = 0; k < pal.entries.size(); ++k) {
    const PALETTEENTRY& e = pal.entries[k];
    uint32_t rgb = entry_rgb(e);
    if (e.peFlags & PC_EXPLICIT) {
      // An explicit entry holds a system index in its red and green bytes, reduced to 8 bits: red
      // 5 and green 1 form 0x105, which becomes 5.
      pal.system_index[k] = (e.peRed | (e.peGreen << 8)) & 0xFF;
      continue;
    }
    bool own_slot = (e.peFlags & (PC_RESERVED | PC_NOCOLLAPSE)) != 0;
    int prev = pal.system_index[k];
    // The old slot is kept only while this palette still owns it and the colour is unchanged.
    // Realizing the same palette again then moves nothing.
    if (prev >= 0 && prev < 256 && in_use[prev] && ps.owner[prev] == pal.id && sys[prev] == rgb && !claimed[prev]) {
      pal.system_index[k] = prev;
      claimed[prev] = own_slot;
      continue;
    }
    // A shared match may be a static colour or another palette's entry, and its ownership is left
    // as it was. Entries flagged reserved or no-collapse skip this search.
    if (!own_slot) {
      int found = -1;
      for (int i = 0; i < 256; ++i) {
        if (in_use[i] && sys[i] == rgb && !claimed[i]) {
          found = i;
          break;
        }
      }
      if (found >= 0) {
        pal.system_index[k] = found;
        continue;
      }
    }
    int slot = -1;
    for (int i = 0; i < 256; ++i) {
      if (!is_static(i) && !in_use[i]) {
        slot = i;
        break;
      }
    }
    if (slot < 0) {
      // Full: the nearest colour already there.
      int best = 0, best_d = INT32_MAX;
      for (int i = 0; i < 256; ++i) {
        if (!in_use[i]) continue;
        int dr = int((sys[i] >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
        int dg = int((sys[i] >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
        int db = int(sys[i] & 0xFF) - int(rgb & 0xFF);
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      pal.system_index[k] = best;
      continue;
    }
    // A slot that already held this colour is taken over without counting as a change.
    if (sys[slot] != rgb) ++changed;
    sys[slot] = rgb;
    in_use[slot] = true;
    ps.owner[slot] = pal.id;
    claimed[slot] = own_slot;
    pal.system_index[k] = slot;
  }
  // Called even when the count is zero, since slots may have been released or changed owner
  // without any colour changing.
  system_palette_changed();
  return changed;
}

}  // namespace platform::gdi

namespace platform {
// Replaces any earlier hook; an empty function turns the notification off, because RealizePalette
// tests it before calling.
void set_palette_changed_hook(std::function<void(HDC)> hook) { gdi::pstate().changed_hook = std::move(hook); }
}  // namespace platform

using namespace platform::gdi;

// Declares a local share, which keeps the DC alive until the calling function returns, and a
// reference to it. It expands to several statements, so it can't be the body of an unbraced if.
#define GET_DC(name, h, fail)  \
  auto name##_ref = find_dc(h); \
  if (!name##_ref) return fail; \
  Dc& name = *name##_ref

QV_CAPI HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<PaletteObj>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  p->system_index.assign(p->entries.size(), -1);
  return static_cast<HPALETTE>(add_object(p));
}

QV_CAPI HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL background) {
  GET_DC(dc, h, nullptr);
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  // A handle that is not a live palette leaves the current selection untouched.
  if (!p) return nullptr;
  HPALETTE old = static_cast<HPALETTE>(dc.st.palette_h);
  // The DC holds its own share, so the palette survives DeleteObject while selected. The handle is
  // stored beside it to be returned by the next selection.
  dc.st.palette = p;
  dc.st.palette_h = palette;
  dc.st.palette_background = background != FALSE;
  return old;
}

QV_CAPI UINT RealizePalette(HDC h) {
  GET_DC(dc, h, 0);
  // Realization applies only to 8-bit devices other than printers; the rest return 0.
  if (!dc.st.palette || dc.bits != 8 || dc.kind == DcKind::kPrinter) return 0;
  if (dc.st.palette->stock) return 0;  // the default palette is the static colours, always there
  UINT changed = realize(*dc.st.palette, !dc.st.palette_background);
  // The hook runs after the system palette is fully updated, and only if a colour changed.
  if (changed && pstate().changed_hook) pstate().changed_hook(h);
  return changed;
}

QV_CAPI BOOL ResizePalette(HPALETTE palette, UINT entries) {
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  if (!p || p->stock || entries == 0 || entries > 4096) return FALSE;
  // Added entries are black and not yet realized; shrinking drops the tail.
  p->entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
  p->system_index.resize(entries, -1);
  return TRUE;
}

QV_CAPI UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  if (!p || p->stock || !entries || start >= p->entries.size()) return 0;
  // The start was checked above, so this subtraction can't wrap. With 16 entries, start 10 and
  // count 20, six are written.
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  // Only the logical palette changes here. The next realize sees that the old slot's colour no
  // longer matches and places the entry again.
  std::copy(entries, entries + n, p->entries.begin() + start);
  return n;
}

QV_CAPI UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  if (!p) return 0;
  // A null buffer asks for the number of entries.
  if (!entries) return static_cast<UINT>(p->entries.size());
  if (start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::copy(p->entries.begin() + start, p->entries.begin() + start + n, entries);
  return n;
}

// Changes colours directly in the system slots the palette already holds, without a new
// realization.
QV_CAPI void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  if (!p || !entries || start >= p->entries.size()) return;
  auto& sys = const_cast<std::vector<uint32_t>&>(system_palette());
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  bool any = false;
  for (UINT i = 0; i < n; ++i) {
    PALETTEENTRY& e = p->entries[start + i];
    if (!(e.peFlags & PC_RESERVED)) continue;  // only reserved entries animate
    e.peRed = entries[i].peRed;
    e.peGreen = entries[i].peGreen;
    e.peBlue = entries[i].peBlue;
    int slot = start + i < p->system_index.size() ? p->system_index[start + i] : -1;
    // Another palette may have taken the slot since realization; then only the logical entry
    // changes.
    if (slot >= 0 && slot < 256 && pstate().owner[slot] == p->id) {
      sys[slot] = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
      any = true;
    }
  }
  // One notification covers the whole run of entries.
  if (any) system_palette_changed();
}

QV_CAPI UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  auto p = find<PaletteObj>(palette, ObjType::kPalette);
  // Rules out an empty palette, for which nearest_entry would return a misleading 0.
  if (!p || p->entries.empty()) return CLR_INVALID;
  return static_cast<UINT>(nearest_entry(p->entries, platform::rgb_of_colorref(color & 0xFFFFFF)));
}

QV_CAPI UINT GetSystemPaletteEntries(HDC h, UINT start, UINT count, PALETTEENTRY* entries) {
  GET_DC(dc, h, 0);
  // Palette devices report their system palette; the fixed-colour depths their fixed colours.
  if (dc.kind == DcKind::kPrinter || dc.bits > 8) return 0;
  UINT size = dc.bits == 8 ? 256 : dc.bits == 4 ? 16 : 2;
  if (!entries) return size;
  if (start >= size) return 0;
  UINT n = std::min<UINT>(count, size - start);
  for (UINT i = 0; i < n; ++i) {
    // The one-bit case has two fixed colours, black at 0 and white at 1.
    uint32_t c = dc.bits == 8 ? system_palette()[start + i] : dc.bits == 4 ? kVgaColors[start + i] : (start + i ? 0xFFFFFF : 0);
    entries[i] = PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0};
  }
  return n;
}

QV_CAPI UINT GetSystemPaletteUse(HDC h) {
  GET_DC(dc, h, 0);
  (void)dc;
  return pstate().use;
}

QV_CAPI UINT SetSystemPaletteUse(HDC h, UINT use) {
  GET_DC(dc, h, 0);
  if (dc.bits != 8 || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return 0;
  UINT old = pstate().use;
  // Entries already placed stay where they are; the new setting takes effect through is_static at
  // the next realize.
  pstate().use = use;
  return old;
}

QV_CAPI int UpdateColors(HDC h) {
  GET_DC(dc, h, 0);
  if (!dc.surface) return 0;
  // Pixels keep their colours; bring each to the nearest colour the palette now holds.
  const platform::Region& clip = dc_clip(dc);
  platform::Surface& s = *dc.surface;
  for (auto& band : clip.bands()) {
    // Band bottoms and span ends are exclusive. The clip is in surface coordinates, so rows and
    // columns index the surface directly.
    for (int y = band.top; y < band.bottom; ++y) {
      uint32_t* row = s.row(y);
      for (auto& span : band.spans) {
        for (int x = span.first; x < span.second; ++x) row[x] = s.quantise(row[x]);
      }
    }
  }
  return 1;
}

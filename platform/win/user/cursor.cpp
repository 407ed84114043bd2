// Cursors and icons: stock and module cursors and icons (RT_GROUP_CURSOR/RT_CURSOR,
// RT_GROUP_ICON/RT_ICON resources, .ICO files), the current cursor, cursor clipping and
// position, WM_SETCURSOR's default, and DrawIcon.
#include <platform/ascii.h>
#include <platform/surface_windows.h>
#include <platform/paths.h>
#include <platform/module.h>
#include <platform/gdi_testing.h>

#include <windows.h>
#include <win/gdi.h>
#include <win/paint.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace platform::paint {

namespace {

// Keeps icons and cursors as one kind of object: a screen-depth colour bitmap and a monochrome
// mask, found in a map by a made-up handle number. Images come from drawn stock pictures, module
// resources, .ICO files or bits passed by the caller, and add_icon gives them their handle.
// DrawIcon combines mask and colour image on the target, while destroy_icon releases both unless
// the object is stock. The same shared state holds the current cursor, the show count and the clip
// rectangle. A WM_SETCURSOR hook picks a cursor by hit code and sets it through the public calls.
struct IconObj {
  int width = 32;
  int height = 32;
  POINT hotspot{0, 0};
  HBITMAP color = nullptr;  // screen depth
  HBITMAP mask = nullptr;   // 1 bit: white = transparent
  bool cursor = false;
  bool stock = false;
};

struct CursorState {
  std::map<uintptr_t, IconObj> icons;
  std::map<uintptr_t, uintptr_t> stock_handles;  // stock id (with a cursor flag) -> handle
  uintptr_t next = 0x51000;
  HCURSOR current = nullptr;
  int show_count = 0;
  bool clipped = false;
  RECT clip{0, 0, 0, 0};
};

// Built on first use, so it works regardless of the order in which static objects are initialised,
// and it is not destroyed at exit.
CursorState& cs() {
  static CursorState* s = new CursorState();
  return *s;
}

// Handles count up by 0x10 and are not reused, so a destroyed handle fails in find_icon instead of
// naming a later icon. The map entry takes over the object's bitmaps.
HICON add_icon(IconObj obj) {
  uintptr_t h = cs().next;
  cs().next += 0x10;
  cs().icons[h] = obj;
  return reinterpret_cast<HICON>(h);
}

// The pointer stays valid while other icons are added, since map nodes do not move, but not once
// this icon is erased.
IconObj* find_icon(HICON h) {
  auto it = cs().icons.find(reinterpret_cast<uintptr_t>(h));
  return it == cs().icons.end() ? nullptr : &it->second;
}

// Draws a stock picture into a colour image and a mask with the DC calls themselves.
IconObj make_stock(uintptr_t id, bool cursor) {
  IconObj o;
  o.cursor = cursor;
  o.stock = true;
  int n = 32;
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  o.color = CreateCompatibleBitmap(screen, n, n);
  o.mask = CreateBitmap(n, n, 1, 1, nullptr);
  DeleteDC(screen);
  HDC c = CreateCompatibleDC(nullptr), m = CreateCompatibleDC(nullptr);
  HGDIOBJ oc = SelectObject(c, o.color), om = SelectObject(m, o.mask);
  // Transparent pixels must be black in the colour image, because DrawIcon XORs it onto the target
  // and black leaves the target unchanged.
  PatBlt(c, 0, 0, n, n, BLACKNESS);
  PatBlt(m, 0, 0, n, n, WHITENESS);  // transparent everywhere to start
  // Runs the same drawing twice: with the fill brush into the colour image, then in solid black
  // into the mask, which makes exactly that area opaque. A drawing added without this helper would
  // stay transparent wherever the mask is still white.
  auto shape = [&](auto draw, COLORREF fill) {
    HBRUSH b = CreateSolidBrush(fill);
    HGDIOBJ ob = SelectObject(c, b);
    draw(c);
    SelectObject(c, ob);
    DeleteObject(b);
    HGDIOBJ mb = SelectObject(m, GetStockObject(BLACK_BRUSH));
    HGDIOBJ mp = SelectObject(m, GetStockObject(BLACK_PEN));
    draw(m);
    SelectObject(m, mb);
    SelectObject(m, mp);
  };
  if (cursor) {
    POINT arrow[7] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
    switch (id) {
      case 32513:  // I-beam
        shape([](HDC d) { Rectangle(d, 7, 0, 9, 18); }, RGB(0, 0, 0));
        o.hotspot = POINT{8, 9};
        break;
      case 32514:  // hourglass
        shape([](HDC d) {
          POINT p[4] = {{2, 0}, {14, 0}, {2, 20}, {14, 20}};
          Polygon(d, p, 4);
        }, RGB(255, 255, 255));
        o.hotspot = POINT{8, 10};
        break;
      case 32515:  // cross
        shape([](HDC d) {
          Rectangle(d, 7, 0, 9, 17);
          Rectangle(d, 0, 7, 17, 9);
        }, RGB(0, 0, 0));
        o.hotspot = POINT{8, 8};
        break;
      // Cursor ids without a case of their own, 32512 and the 32640 range among them, get the
      // arrow. Its tip is at 0, 0, which is already the default hotspot.
      default:
        shape([&](HDC d) { Polygon(d, arrow, 7); }, RGB(255, 255, 255));
        break;
    }
  } else {
    switch (id) {
      case 32513:  // hand (stop)
        shape([](HDC d) { Ellipse(d, 2, 2, 30, 30); }, RGB(255, 0, 0));
        break;
      case 32514:  // question
      case 32516:  // asterisk (information)
        shape([](HDC d) { Ellipse(d, 2, 2, 30, 30); }, RGB(0, 0, 255));
        break;
      case 32515: {  // exclamation
        shape([](HDC d) {
          POINT p[3] = {{16, 2}, {30, 29}, {2, 29}};
          Polygon(d, p, 3);
        }, RGB(255, 255, 0));
        break;
      }
      default:  // application: a small window
        shape([](HDC d) { Rectangle(d, 2, 4, 30, 28); }, RGB(255, 255, 255));
        {
          // The caption bar is painted into the colour image alone. It lies inside the rectangle
          // just drawn, so the mask is already opaque there.
          HBRUSH cap = CreateSolidBrush(RGB(0, 0, 128));
          RECT r{3, 5, 29, 10};
          FillRect(c, &r, cap);
          DeleteObject(cap);
        }
        break;
    }
    if (id == 32514 || id == 32515 || id == 32516) {
      const char* mark = id == 32514 ? "?" : id == 32515 ? "!" : "i";
      // The mark needs no mask drawing either, as it sits on the shape below it. It is black on
      // the yellow triangle and white on the other two.
      SetBkMode(c, TRANSPARENT);
      SetTextColor(c, id == 32515 ? RGB(0, 0, 0) : RGB(255, 255, 255));
      RECT r{0, 4, 32, 30};
      DrawText(c, mark, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  // The bitmaps must be deselected before the DCs go, since they live on in the returned object
  // and a bitmap can be selected into only one DC at a time.
  SelectObject(c, oc);
  SelectObject(m, om);
  DeleteDC(c);
  DeleteDC(m);
  return o;
}

// Draws a stock picture on first request and returns the same handle from then on. Bit 16
// separates the two kinds, which share id numbers: 32513 is stored as 0x7F01 for the icon and
// 0x17F01 for the cursor.
HICON stock(uintptr_t id, bool cursor) {
  uintptr_t key = id | (cursor ? 0x10000 : 0);
  auto it = cs().stock_handles.find(key);
  if (it != cs().stock_handles.end()) return reinterpret_cast<HICON>(it->second);
  HICON h = add_icon(make_stock(id, cursor));
  cs().stock_handles[key] = reinterpret_cast<uintptr_t>(h);
  return h;
}

bool known_stock(uintptr_t id, bool cursor) {
  if (cursor) return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32650);
  return id >= 32512 && id <= 32516;
}

// An icon or cursor image: BITMAPINFOHEADER with twice the height, colours, XOR bits, AND bits.
bool image_from_dib(const uint8_t* p, size_t size, IconObj* o) {
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, p, sizeof h);
  // The height limit is 512 because the header counts the XOR and AND images together, so each can
  // be up to 256 rows.
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biWidth > 256 || h.biHeight <= 0 ||
      h.biHeight > 512 || h.biPlanes != 1)
    return false;
  int w = h.biWidth, ht = h.biHeight / 2;
  int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // A zero biClrUsed means a full palette. The next line caps a larger count at what the depth can
  // index, and depths above 8 bits have no table here.
  size_t colors = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : 0;
  if (colors > (1u << (bits <= 8 ? bits : 0))) colors = bits <= 8 ? (1u << bits) : 0;
  size_t table = h.biSize + colors * 4;
  // Rows are padded to 32 bits. A 32x32 image with 16 colours has a 104-byte header and table, 32
  // XOR rows of 16 bytes and 32 AND rows of 4 bytes, so it needs at least 744 bytes.
  size_t xor_stride = ((w * bits + 31) / 32) * 4;
  size_t and_stride = ((w + 31) / 32) * 4;
  if (table + xor_stride * ht + and_stride * ht > size) return false;
  // Header and palette are copied so the height can be halved without writing to the source, which
  // may be resource memory. With the doubled height, the header would describe the AND rows as
  // part of the picture.
  std::vector<uint8_t> info(table);
  std::memcpy(info.data(), p, table);
  auto* ih = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  ih->biHeight = ht;
  ih->biSizeImage = 0;
  ih->biCompression = BI_RGB;
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  o->width = w;
  o->height = ht;
  o->color = CreateCompatibleBitmap(screen, w, ht);
  SetDIBits(screen, o->color, 0, ht, p + table, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[2];
  } mi{};
  // The mask gets its own one-bit header with a palette of black and white, so a set AND bit
  // becomes white, meaning transparent. biSize is reset because the source header may be longer,
  // while the two colours follow directly after the plain structure.
  mi.h = *ih;
  mi.h.biSize = sizeof(BITMAPINFOHEADER);
  mi.h.biBitCount = 1;
  mi.h.biClrUsed = 2;
  mi.c[1] = RGBQUAD{255, 255, 255, 0};
  o->mask = CreateBitmap(w, ht, 1, 1, nullptr);
  // The AND rows start right after the last XOR row.
  SetDIBits(screen, o->mask, 0, ht, p + table + xor_stride * ht, reinterpret_cast<BITMAPINFO*>(&mi), DIB_RGB_COLORS);
  DeleteDC(screen);
  return true;
}

const uint8_t* resource_bytes(HINSTANCE inst, LPCSTR name, LPCSTR type, size_t* size) {
  HRSRC r = FindResource(inst, name, type);
  if (!r) return nullptr;
  HGLOBAL g = LoadResource(inst, r);
  const void* p = g ? LockResource(g) : nullptr;
  if (!p) return nullptr;
  *size = SizeofResource(inst, r);
  return static_cast<const uint8_t*>(p);
}

// Both readers assemble little-endian values byte by byte, so the data need not be aligned.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The entry of a group directory nearest to 32x32, then with the most colours.
int best_entry(const uint8_t* dir, size_t size, bool cursor) {
  if (size < 6) return -1;
  int count = rd16(dir + 4);
  // Six header bytes with the count at offset 4, then 14 bytes for each entry. A directory cut
  // short is refused whole, before an entry is read.
  if (size < 6 + size_t(count) * 14) return -1;
  int best = -1, best_score = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = dir + 6 + i * 14;
    // An icon entry stores its width in one byte, where 0 means 256; a cursor entry uses a 16-bit
    // word.
    int w = cursor ? rd16(e) : (e[0] ? e[0] : 256);
    int bits = cursor ? rd16(e + 6) : rd16(e + 6);
    // One pixel of width costs 100 points and colour depth adds at most 24, so depth only decides
    // between equal widths. A 32 wide, 4-bit entry scores 100004 and beats a 48 wide, 24-bit one
    // with 98424. On a tie the earlier entry stays.
    int score = 100000 - std::abs(w - 32) * 100 + std::min(bits, 24);
    if (best < 0 || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  return best;
}

HICON load_from_module(HINSTANCE inst, LPCSTR name, bool cursor) {
  size_t size = 0;
  const uint8_t* dir = resource_bytes(inst, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, &size);
  const uint8_t* img = nullptr;
  size_t img_size = 0;
  if (dir) {
    int i = best_entry(dir, size, cursor);
    if (i < 0) return nullptr;
    // The last word of the entry, at offset 12, is the resource id of the chosen image.
    WORD id = rd16(dir + 6 + i * 14 + 12);
    img = resource_bytes(inst, MAKEINTRESOURCE(id), cursor ? RT_CURSOR : RT_ICON, &img_size);
  } else {
    // Without a group of that name, the name is tried directly as a single image resource.
    img = resource_bytes(inst, name, cursor ? RT_CURSOR : RT_ICON, &img_size);
  }
  if (!img) return nullptr;
  IconObj o;
  o.cursor = cursor;
  // Cursor image resources begin with the hotspot as two words, x then y, ahead of the bitmap
  // header. Icon resources start with the header at once.
  if (cursor) {
    if (img_size < 4) return nullptr;
    o.hotspot = POINT{rd16(img), rd16(img + 2)};
    img += 4;
    img_size -= 4;
  }
  if (!image_from_dib(img, img_size, &o)) return nullptr;
  return add_icon(o);
}

bool def_cursor_hook(HWND hwnd, UINT msg, WPARAM, LPARAM lparam, LRESULT* result) {
  if (msg != WM_SETCURSOR) return false;
  WindowInfo w;
  if (!get_window_info(hwnd, &w)) return false;
  if (w.parent && (w.style & WS_CHILD)) {
    if (SendMessage(w.parent, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), lparam)) {
      *result = TRUE;
      return true;
    }
  }
  // Hit codes are signed 16-bit values, as some, such as HTERROR, are negative.
  int hit = static_cast<SHORT>(LOWORD(lparam));
  LPCSTR id = IDC_ARROW;
  switch (hit) {
    case HTCLIENT:
      if (w.class_cursor) {
        SetCursor(w.class_cursor);
        *result = TRUE;
        return true;
      }
      *result = FALSE;
      // Reports the message as handled but answers FALSE, because no cursor was set.
      return true;
    case HTLEFT: case HTRIGHT: id = IDC_SIZEWE; break;
    case HTTOP: case HTBOTTOM: id = IDC_SIZENS; break;
    case HTTOPLEFT: case HTBOTTOMRIGHT: id = IDC_SIZENWSE; break;
    case HTTOPRIGHT: case HTBOTTOMLEFT: id = IDC_SIZENESW; break;
    default: break;
  }
  SetCursor(LoadCursor(nullptr, id));
  *result = TRUE;
  return true;
}

// The constructor runs during static initialisation, so the hook is installed without anyone
// having to call a setup function.
struct RegisterHook {
  RegisterHook() { add_def_window_proc_hook(def_cursor_hook); }
} g_register_hook;

}  // namespace

}  // namespace platform::paint

using namespace platform;
using namespace platform::paint;

QV_CAPI HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
  if (!name) return nullptr;
  // A null instance asks for a stock cursor, which is named by number; a string name or an unknown
  // id gives null.
  if (!inst) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (!IS_INTRESOURCE(name) || !known_stock(id, true)) return nullptr;
    return stock(id, true);
  }
  return load_from_module(inst, name, true);
}

QV_CAPI HICON LoadIcon(HINSTANCE inst, LPCSTR name) {
  if (!name) return nullptr;
  if (!inst) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (!IS_INTRESOURCE(name) || !known_stock(id, false)) return nullptr;
    return stock(id, false);
  }
  return load_from_module(inst, name, false);
}

static HICON make_icon(int w, int h, BYTE planes, BYTE bits, const void* and_bits, const void* xor_bits, bool cursor,
                       POINT hot) {
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || !and_bits || !xor_bits) return nullptr;
  IconObj o;
  o.width = w;
  o.height = h;
  o.cursor = cursor;
  o.hotspot = hot;
  o.mask = CreateBitmap(w, h, 1, 1, and_bits);
  // Holds the caller's bits in their own format just long enough to be copied into the
  // screen-depth bitmap below.
  HBITMAP image = CreateBitmap(w, h, planes, bits, xor_bits);
  if (!o.mask || !image) {
    if (o.mask) DeleteObject(o.mask);
    if (image) DeleteObject(image);
    return nullptr;
  }
  // Kept at the screen's depth, so drawing needs no conversion.
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  o.color = CreateCompatibleBitmap(screen, w, h);
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
  HGDIOBJ oa = SelectObject(a, image), ob = SelectObject(b, o.color);
  // These colours matter for one-bit images: on a blit to a colour bitmap, 0 bits take the text
  // colour and 1 bits the background colour. Black and white keep the XOR meaning of the bits.
  SetTextColor(b, RGB(0, 0, 0));
  SetBkColor(b, RGB(255, 255, 255));
  BitBlt(b, 0, 0, w, h, a, 0, 0, SRCCOPY);
  SelectObject(a, oa);
  SelectObject(b, ob);
  DeleteDC(a);
  DeleteDC(b);
  DeleteDC(screen);
  // Deleted only now, after it has been deselected from its DC; a bitmap still selected cannot be
  // deleted.
  DeleteObject(image);
  return add_icon(o);
}

QV_CAPI HICON CreateIcon(HINSTANCE, int w, int h, BYTE planes, BYTE bits, const void* and_bits, const void* xor_bits) {
  return make_icon(w, h, planes, bits, and_bits, xor_bits, false, POINT{0, 0});
}

QV_CAPI HCURSOR CreateCursor(HINSTANCE, int hx, int hy, int w, int h, const void* and_plane, const void* xor_plane) {
  return make_icon(w, h, 1, 1, and_plane, xor_plane, true, POINT{hx, hy});
}

static BOOL destroy_icon(HICON h) {
  IconObj* o = find_icon(h);
  if (!o) return FALSE;
  // Stock objects are shared by all callers and their handles stay cached in stock(), so
  // destroying one reports success and leaves it alone.
  if (o->stock) return TRUE;
  // Otherwise GetCursor and the next SetCursor would return a handle that no longer exists.
  if (cs().current == h) cs().current = nullptr;
  DeleteObject(o->color);
  DeleteObject(o->mask);
  // Comes last because erasing the entry ends the life of the object o points to.
  cs().icons.erase(reinterpret_cast<uintptr_t>(h));
  return TRUE;
}

QV_CAPI BOOL DestroyIcon(HICON h) { return destroy_icon(h); }
QV_CAPI BOOL DestroyCursor(HCURSOR h) { return destroy_icon(h); }

QV_CAPI HICON CopyIcon(HINSTANCE, HICON h) {
  IconObj* o = find_icon(h);
  if (!o) return nullptr;
  IconObj c = *o;
  // The struct copy carries over size, hotspot and kind. The stock flag is cleared so the copy can
  // be destroyed, and new bitmaps replace the copied handles, or destroying one icon would take
  // away the other's images.
  c.stock = false;
  HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  c.color = CreateCompatibleBitmap(screen, o->width, o->height);
  c.mask = CreateBitmap(o->width, o->height, 1, 1, nullptr);
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
  for (auto [from, to] : {std::pair<HBITMAP, HBITMAP>{o->color, c.color}, std::pair<HBITMAP, HBITMAP>{o->mask, c.mask}}) {
    HGDIOBJ oa = SelectObject(a, from), ob = SelectObject(b, to);
    BitBlt(b, 0, 0, o->width, o->height, a, 0, 0, SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
  }
  DeleteDC(a);
  DeleteDC(b);
  DeleteDC(screen);
  return add_icon(c);
}

QV_CAPI BOOL DrawIcon(HDC dc, int x, int y, HICON h) {
  IconObj* o = find_icon(h);
  if (!o || !dc) return FALSE;
  HDC mem = CreateCompatibleDC(dc);
  // The mask is one-bit, so the target DC's colours decide how it expands: opaque 0 bits become
  // black and transparent 1 bits white. The caller's own colours are put back at the end.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, o->mask);
  // AND with the mask clears the opaque pixels and keeps the rest; XOR with the colour image then
  // fills the cleared ones. Where the mask is white and the image is white too, the target is
  // inverted. The order cannot be swapped.
  BitBlt(dc, x, y, o->width, o->height, mem, 0, 0, SRCAND);
  SelectObject(mem, o->color);
  BitBlt(dc, x, y, o->width, o->height, mem, 0, 0, SRCINVERT);
  SelectObject(mem, old);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  DeleteDC(mem);
  return TRUE;
}

// ---- icons from files ----
static std::vector<HICON> icons_of_ico(const std::string& bytes, bool count_only, UINT index, int* count) {
  std::vector<HICON> out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // Type 1 in the second word marks an icon file; other types give no icons and leave the count
  // untouched.
  if (bytes.size() < 6 || rd16(p) != 0 || rd16(p + 2) != 1) return out;
  int n = rd16(p + 4);
  if (bytes.size() < 6 + size_t(n) * 16) return out;
  *count = n;
  if (count_only || index >= static_cast<UINT>(n)) return out;
  const uint8_t* e = p + 6 + index * 16;
  uint32_t len = rd32(e + 8), off = rd32(e + 12);
  // Testing the offset first keeps the subtraction from wrapping, and avoids a sum of off and len
  // that could overflow 32 bits.
  if (off > bytes.size() || len > bytes.size() - off) return out;
  IconObj o;
  if (image_from_dib(p + off, len, &o)) out.push_back(add_icon(o));
  return out;
}

QV_CAPI HICON ExtractIcon(HINSTANCE, LPCSTR file, UINT index) {
  if (!file || !*file) return nullptr;
  std::string name = file;
  std::string lower = platform::ascii::lower(name);
  auto ends = [&](const char* s) {
    size_t n = std::strlen(s);
    return lower.size() >= n && lower.compare(lower.size() - n, n, s) == 0;
  };
  // An index of -1 asks for the number of icons, which is returned in place of a handle.
  bool want_count = index == static_cast<UINT>(-1);
  if (ends(".ico")) {
    std::string host = dos_to_host(file);
    std::ifstream f(host, std::ios::binary);
    if (!f) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    int count = 0;
    auto icons = icons_of_ico(bytes, want_count, index, &count);
    if (want_count) return reinterpret_cast<HICON>(static_cast<uintptr_t>(count));
    return icons.empty() ? nullptr : icons[0];
  }
  if (!ends(".exe") && !ends(".dll")) return reinterpret_cast<HICON>(1);  // not a file with icons
  // A module of the suite: its group icons in the order its resource table lists them.
  std::string base = name.substr(name.find_last_of("\\/:") == std::string::npos ? 0 : name.find_last_of("\\/:") + 1);
  HINSTANCE inst = GetModuleHandle(base.c_str());
  bool loaded_here = false;
  if (!inst) {
    HINSTANCE l = LoadLibrary(base.c_str());
    // Values up to 32 are LoadLibrary error codes, not module handles.
    if (reinterpret_cast<uintptr_t>(l) <= 32) return nullptr;
    inst = l;
    loaded_here = true;
  }
  const ModuleInfo* info = module_info(inst);
  std::vector<LPCSTR> groups;
  if (info) {
    for (size_t i = 0; i < info->resource_count; ++i) {
      LPCSTR type = info->resources[i].type;
      // A resource type can be a number or a string, so the icon group type is also recognised
      // when written as "#14".
      bool group = IS_INTRESOURCE(type) ? reinterpret_cast<uintptr_t>(type) == RT_GROUP_ICON_ID
                                        : strcasecmp(type, "#14") == 0;
      if (group) groups.push_back(info->resources[i].name);
    }
  }
  HICON result = nullptr;
  if (want_count) result = reinterpret_cast<HICON>(static_cast<uintptr_t>(groups.size()));
  else if (index < groups.size()) result = LoadIcon(inst, groups[index]);
  // Released after the icon is made, since LoadIcon reads the module's resources. The icon
  // outlasts the module because its pixels were copied into bitmaps of its own.
  if (loaded_here) FreeLibrary(inst);
  return result;
}

// ---- the cursor ----
QV_CAPI HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = cs().current;
  // Null is accepted and means no cursor. An unknown handle leaves the current cursor in place,
  // and the return value is the previous one either way.
  if (!cursor || find_icon(cursor)) cs().current = cursor;
  return old;
}

QV_CAPI HCURSOR GetCursor(void) { return cs().current; }

// Returns the count after the change, so the first hide from 0 gives -1.
QV_CAPI int ShowCursor(BOOL show) { return show ? ++cs().show_count : --cs().show_count; }

QV_CAPI void ClipCursor(const RECT* rect) {
  // A null or empty rectangle lifts the clipping. This also guarantees a valid range for the
  // clamps below and in clamp_cursor.
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) {
    cs().clipped = false;
    return;
  }
  cs().clipped = true;
  cs().clip = *rect;
  POINT p = cursor_position();
  // Right and bottom are exclusive: with a clip from 10, 10 to 50, 50, a cursor at 80, 30 moves to
  // 49, 30. SetCursorPos is called only when the point changes, so a cursor already inside causes
  // no mouse move.
  POINT q{std::clamp<int>(p.x, rect->left, rect->right - 1), std::clamp<int>(p.y, rect->top, rect->bottom - 1)};
  if (q.x != p.x || q.y != p.y) SetCursorPos(q.x, q.y);
}

QV_CAPI void GetClipCursor(LPRECT rect) {
  if (!rect) return;
  if (cs().clipped) {
    *rect = cs().clip;
  } else {
    // Without a clip the whole screen is the allowed area, so callers get a usable rectangle in
    // both cases.
    SurfaceRef s = screen_surface();
    *rect = RECT{0, 0, s->width(), s->height()};
  }
}

QV_CAPI void GetCursorPos(LPPOINT pos) {
  if (pos) *pos = cursor_position();
}

namespace platform::paint {
// Where the cursor may go: the clip rectangle and the screen.
POINT clamp_cursor(POINT p) {
  // GetClipCursor supplies the clip rectangle if one is set and the screen otherwise. On an
  // unclipped 640 by 480 screen the furthest point is 639, 479.
  RECT r;
  GetClipCursor(&r);
  return POINT{std::clamp<int>(p.x, r.left, r.right - 1), std::clamp<int>(p.y, r.top, r.bottom - 1)};
}
}  // namespace platform::paint

QV_CAPI void SetCursorPos(int x, int y) {
  // Moving the cursor is a mouse move: the window under it hears about it.
  platform::testing::mouse_move(x, y);
}

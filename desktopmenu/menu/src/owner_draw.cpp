// Owner drawing of launcher entries in menus and in the Advanced Configuration list: icons by
// selection state, check boxes, overlay icons, labels shortened to a quarter of the screen,
// underlined mnemonic, trade-mark sign and the colour gradient; and the capture of the menu
// font's character widths through a tiny window with an owner-drawn menu bar.
#include "skv_internal.h"

#include <qvhelpers.h>

#include <cstring>

namespace {
// Measures and paints owner-drawn menu entries from a cached table of character widths instead of
// asking GDI for each label. The table is shared by the whole file and is built from the first
// device context that reaches BuildWidthTable, either an entry's own or that of the tiny capture
// window. Until then text measures zero and labels are not shortened. Measure keeps the display
// text that Draw later paints, and a gradient label is composed in two memory bitmaps before it
// reaches the menu.
WORD* g_widths = nullptr;  // 257 entries once the menu font is known
WORD g_char_height = 0;
const char kCaptureClass[] = "Window Class for capturing the menu font because Microsoft does not provide API for that";
}  // namespace

BOOL SkvHasWidthTable() { return g_widths != nullptr; }
void SkvFreeWidthTable() {
  QV_FREE(g_widths);
  g_widths = nullptr;
  g_char_height = 0;
}

// Returns TRUE only for the call that creates the table; FALSE means that one was already there or
// that memory ran out. Draw relies on this to recognise the pass that built it.
BOOL BuildWidthTable(HDC dc, HWND window, CMenuItem* item, CLauncherMenu* menu) {
  if (g_widths) return FALSE;
  WORD* table = static_cast<WORD*>(QV_MALLOC(257 * sizeof(WORD)));
  if (!table) return FALSE;
  WORD height = 0;
  for (int c = 0; c < 255; ++c) {
    char text[2] = {static_cast<char>(c), 0};
    DWORD ext = GetTextExtent(dc, text, 1);
    table[c] = LOWORD(ext);
    if (c >= 32 && c <= 139 && HIWORD(ext) > height) height = HIWORD(ext);
  }
  table[255] = 0;
  g_widths = table;
  g_char_height = height;
  // Posted, not sent, so the handler runs after the current drawing. The message carries the bare
  // item pointer, so the item has to live until it is handled; the capture window passes nulls and
  // posts nothing.
  if (window && item && menu) PostMessage(window, menu->RedrawMessage(), 0, reinterpret_cast<LPARAM>(item));
  return TRUE;
}

WORD TextWidth(LPCSTR text, CLauncherMenu*) {
  if (!g_widths || !text) return 0;
  unsigned sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) sum += g_widths[*p];
  return static_cast<WORD>(sum);
}

WORD TextHeight(LPCSTR, CLauncherMenu*) { return g_widths ? g_char_height : 0; }

// Cuts from the end until the text fits a quarter of the screen, then adds the dots. On a
// 1024-pixel screen the limit is 256; if the dots are 9 wide, a label of up to 265 stays whole,
// while 40 characters of 8 pixels (320) lose 8 characters and end at 256 + 9 = 265.
CStr ShortenText(LPCSTR text, CLauncherMenu* menu) {
  if (!g_widths) return CStr(text);
  unsigned width = TextWidth(text, menu);
  unsigned limit = static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)) / 4;
  unsigned dots = TextWidth("...", menu);
  if (width <= limit + dots) return CStr(text);
  std::string t = text;
  while (!t.empty() && width > limit) {
    width -= g_widths[static_cast<unsigned char>(t.back())];
    t.pop_back();
  }
  t += "...";
  return CStr(t.c_str());
}

// Steps through the menu's colours and wraps: with three colours, successive calls from 0 use 0,
// 1, 2, 0. A background averaging above 128 takes the dark shades, and one of exactly 128 takes
// the bright ones.
COLORREF NextGradientColour(int* counter, COLORREF background, CLauncherMenu* menu) {
  if (*counter < 0 || *counter >= menu->ColourCount()) *counter = 0;
  int avg = (GetRValue(background) + GetGValue(background) + GetBValue(background)) / 3;
  COLORREF c = avg > 128 ? menu->Dark(*counter) : menu->Bright(*counter);
  ++*counter;
  return c;
}

namespace {
// Text here is drawn with smoothed edges, so a character's lowest row is seldom exactly the
// text colour: a pixel counts as painted in the colour when it is close to it.
bool near_colour(COLORREF a, COLORREF b) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  // The three channel differences are added: against white, (224,224,224) differs by 96 and still
  // counts, (223,223,223) differs by 99 and does not.
  return d(GetRValue(a), GetRValue(b)) + d(GetGValue(a), GetGValue(b)) + d(GetBValue(a), GetBValue(b)) <= 96;
}
}  // namespace

// Needs the text already drawn, because it searches upwards from the bottom row, in the middle
// column of the character, for the lowest painted pixel. If that is row 12, the line goes on row
// 14. LineTo leaves out its end point, so the last pixel is at x + char_width - 1.
void DrawUnderline(HDC dc, int x, int bottom, int char_width, COLORREF colour) {
  int row = bottom;
  int col = x + char_width / 2;
  while (row > 1 && !near_colour(GetPixel(dc, col, row), colour)) --row;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, x + 1, row + 2);
  LineTo(dc, x + char_width, row + 2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawTrademark(HDC dc, int x, int y, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  auto line = [&](int x1, int y1, int x2, int y2) {
    MoveTo(dc, x + x1, y + y1);
    LineTo(dc, x + x2, y + y2);
  };
  line(1, 1, 5, 1);
  line(3, 5, 3, 1);
  line(6, 5, 6, 0);
  line(7, 1, 8, 5);
  line(8, 5, 9, 1);
  line(9, 1, 9, 0);
  line(10, 1, 10, 6);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void CMenuItem::Measure(UINT, MEASUREITEMSTRUCT* mi) {
  if (display_.IsEmpty()) {
    display_ = ShortenText(text_.Text(), owner_);
    display_width_known_ = false;
  }
  // The display text is kept for the entry's life, and so is its width once the table exists.
  if (!display_width_known_ && SkvHasWidthTable()) {
    display_width_ = TextWidth(display_.Text(), owner_);
    display_width_known_ = true;
  }
  // With level 1, margin 2, icon 16, gap 4 and text 100 wide the sum is 16 + 2 + 16 + 4 + 100 =
  // 138; popup_ adds the gap once more for 142.
  unsigned width = level_ * 16u + left_margin_ + icon_w_;
  unsigned tw = display_width_known_ ? display_width_ : TextWidth(display_.Text(), owner_);
  if (tw) width += gap_ + tw;
  if (popup_ && SkvHasWidthTable()) width += gap_;
  if (trademark_) width += 5;
  unsigned height = icon_h_ + 2u;
  unsigned th = TextHeight(display_.Text(), owner_);
  if (th > icon_h_) height = th + 2u;
  mi->itemWidth = width;
  mi->itemHeight = height;
}

void CMenuItem::Draw(UINT, DRAWITEMSTRUCT* di, HWND window) {
  // When this very call built the table and the menu-bar flag is set, nothing is painted;
  // otherwise drawing goes on with the new widths.
  if (BuildWidthTable(di->hDC, window, this, owner_) && (owner_->Flags() & SKVANE_MENUBAR)) return;
  if (display_.IsEmpty()) display_ = ShortenText(text_.Text(), owner_);
  HDC dc = di->hDC;
  RECT r = di->rcItem;
  bool selected = (di->itemState & ODS_SELECTED) != 0;
  COLORREF bg = selected ? owner_->HiliteColour() : owner_->MenuColour();
  HBRUSH brush = CreateSolidBrush(bg);
  FillRect(dc, &r, brush);
  CIconCache* cache = owner_->IconCache();
  HICON icon = cache ? cache->Lookup(selected ? hilite_icon_ : normal_icon_, icon_module_) : nullptr;
  int item_h = r.bottom - r.top + 1;
  int offset = icon_h_ + 2 < item_h ? (item_h - icon_h_ - 2) / 2 : 0;
  int icon_x = r.left + left_margin_ + level_ * 16;
  if (checkbox_ && cache) {
    if (HICON box = cache->Lookup(checkbox_ == 1 ? 205 : 206, nullptr)) DrawIcon(dc, r.left + left_margin_, r.top + offset + 1, box);
  }
  if (icon) DrawIcon(dc, icon_x, r.top + offset + 1, icon);
  if (overlay_icon_ && cache) {
    if (HICON ov = cache->Lookup(overlay_icon_, nullptr)) DrawIcon(dc, icon_x, r.top + 1, ov);
  }
  if (!text_.IsEmpty()) {
    LPCSTR t = display_.Text();
    int th = TextHeight(t, owner_);
    int ty = r.top + (r.bottom - r.top - th) / 2;
    int tx = icon_x + icon_w_ + gap_;
    SetBkMode(dc, TRANSPARENT);
    int prefix = 0, cw = 0;
    if (underline_ >= 0 && underline_ < static_cast<int>(std::strlen(t))) {
      std::string pre(t, t + underline_);
      prefix = TextWidth(pre.c_str(), owner_);
      char one[2] = {t[underline_], 0};
      cw = TextWidth(one, owner_);
    }
    if (!gradient_) {
      COLORREF fg = selected ? owner_->HiliteTextColour() : owner_->MenuTextColour();
      SetTextColor(dc, fg);
      TextOut(dc, tx, ty, t, static_cast<int>(std::strlen(t)));
      if (trademark_) DrawTrademark(dc, tx + TextWidth(t, owner_), ty, fg);
      if (underline_ >= 0 && cw) {
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        DrawUnderline(dc, tx + prefix, ty + tm.tmHeight - 1, cw, fg);
      }
    } else {
      // The label is coloured through a mask. One bitmap holds colour XOR background, the other
      // white text on black; ANDing them leaves the first inside the letters and zero elsewhere.
      // XORing the result onto the menu then gives the colour in the letters and leaves the rest
      // alone. For one channel, 0x40 on 0xC0 is kept as 0x80, and 0x80 XOR 0xC0 gives 0x40.
      int w = r.right - tx + 1, h = r.bottom - ty + 1;
      if (w > 1 && h > 1) {
        HDC mask = CreateCompatibleDC(dc), colour = CreateCompatibleDC(dc);
        HBITMAP mbmp = CreateCompatibleBitmap(dc, w, h), cbmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ om = SelectObject(mask, mbmp), oc = SelectObject(colour, cbmp);
        std::vector<COLORREF> list;
        int counter = 0;
        COLORREF first = NextGradientColour(&counter, bg, owner_);
        list.push_back(first);
        // Collects colours until the first comes round again, so three colours give a, b, c, a and
        // three blends. The guard ends the search after 32 steps if the first does not return.
        for (int guard = 0; guard < 32; ++guard) {
          COLORREF c = NextGradientColour(&counter, bg, owner_);
          list.push_back(c);
          if (c == first) break;
        }
        int segments = static_cast<int>(list.size()) - 1;
        if (segments < 1) segments = 1;
        int seg_w = w / segments;
        if (seg_w < 1) seg_w = 1;
        RECT all{0, 0, w, h};
        FillRect(colour, &all, brush);
        SetROP2(colour, R2_XORPEN);
        COLORREF base = list[0], target = list.size() > 1 ? list[1] : list[0];
        int seg = -1, k = 0;
        for (int x = 0; x < w; ++x) {
          if (x % seg_w == 0 && seg + 1 < segments) {
            ++seg;
            base = list[seg];
            target = list[seg + 1];
            k = 0;
          } else {
            ++k;
          }
          // The first quarter of a segment keeps the base colour and the rest blends in a straight
          // line. With seg_w 40, from 0 to 240, k = 9 gives 0 and k = 25 gives 240 * 4 * 15 / 120
          // = 120.
          auto mix = [&](int b, int t) {
            if (seg_w <= 0 || k < seg_w / 4) return b;
            int v = b + (t - b) * 4 * (k - seg_w / 4) / (seg_w * 3);
            return v & 0xFF;
          };
          bool whole = x < segments * seg_w;
          COLORREF c = whole ? RGB(mix(GetRValue(base), GetRValue(target)), mix(GetGValue(base), GetGValue(target)),
                                   mix(GetBValue(base), GetBValue(target)))
                             : base;
          HPEN pen = CreatePen(PS_SOLID, 1, c);
          HGDIOBJ op = SelectObject(colour, pen);
          MoveTo(colour, x, 0);
          LineTo(colour, x, h);
          SelectObject(colour, op);
          DeleteObject(pen);
        }
        FillRect(mask, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        SetTextColor(mask, RGB(255, 255, 255));
        SetBkMode(mask, TRANSPARENT);
        // Selecting the stock font hands back the font the menu was using, which then goes into
        // the mask so that the letters are drawn in it.
        HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        HGDIOBJ old_mask_font = SelectObject(mask, font);
        TextOut(mask, 0, 0, t, static_cast<int>(std::strlen(t)));
        if (trademark_) DrawTrademark(mask, TextWidth(t, owner_) - 1, 0, RGB(255, 255, 255));
        if (underline_ >= 0 && cw) {
          TEXTMETRIC tm{};
          GetTextMetrics(mask, &tm);
          DrawUnderline(mask, prefix, tm.tmHeight - 1, cw, RGB(255, 255, 255));
        }
        SelectObject(mask, old_mask_font);
        SelectObject(dc, font);
        BitBlt(mask, 0, 0, w, h, colour, 0, 0, SRCAND);
        // One column and one row less than the bitmaps, because w and h were taken one larger than
        // the space left in the entry.
        BitBlt(dc, tx, ty, w - 1, h - 1, mask, 0, 0, SRCINVERT);
        SelectObject(mask, om);
        SelectObject(colour, oc);
        DeleteObject(mbmp);
        DeleteObject(cbmp);
        DeleteDC(mask);
        DeleteDC(colour);
      }
    }
  }
  DeleteObject(brush);
}

QV_CAPI LRESULT MEASUREMENUFONTWINDOWPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      SetWindowPos(hwnd, nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOREDRAW);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DRAWITEM: {
      DRAWITEMSTRUCT* di = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      CLauncherMenu** block = reinterpret_cast<CLauncherMenu**>(GetWindowLongPtr(hwnd, 8));
      if (di && block) BuildWidthTable(di->hDC, nullptr, nullptr, *block);
      return 0;
    }
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      if (mi) {
        mi->itemWidth = 1;
        mi->itemHeight = 1;
      }
      return 1;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Shows a one-pixel window whose owner-drawn menu bar makes Windows send WM_DRAWITEM with a device
// context for the menu. TRUE says that the class was registered, not that a table exists.
BOOL CaptureMenuFont(CLauncherMenu* menu) {
  WNDCLASS wc{};
  wc.lpfnWndProc = MEASUREMENUFONTWINDOWPROC;
  wc.cbWndExtra = 8 + sizeof(LONG_PTR);  // offset 8 holds a pointer: pointer-sized
  wc.hInstance = SkvInstance();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kCaptureClass;
  if (!RegisterClass(&wc)) return FALSE;
  HWND w = CreateWindowEx(WS_EX_TRANSPARENT, kCaptureClass, "", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, SkvInstance(), nullptr);
  CLauncherMenu** block = static_cast<CLauncherMenu**>(QV_MALLOC(sizeof(CLauncherMenu*)));
  if (w && block) {
    *block = menu;
    SetWindowLongPtr(w, 8, reinterpret_cast<LONG_PTR>(block));
    HMENU m = CreateMenu();
    AppendMenu(m, MF_OWNERDRAW, 100, reinterpret_cast<LPCSTR>(block));
    SetMenu(w, m);
    LONG style = GetWindowLong(w, GWL_STYLE);
    SetWindowLong(w, GWL_STYLE, style & ~(WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    SetWindowPos(w, nullptr, 10, 10, 1, 1, SWP_NOZORDER | SWP_NOREDRAW);
    ShowWindow(w, SW_SHOWNA);
    UpdateWindow(w);
    // If no WM_DRAWITEM has built the table, the system font stands in so that labels can still be
    // measured.
    if (!g_widths) {
      HDC dc = GetDC(w);
      HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
      BuildWidthTable(dc, nullptr, nullptr, menu);
      SelectObject(dc, old);
      ReleaseDC(w, dc);
    }
    // Cleared before the block is freed, so that a message during destruction finds zero instead
    // of a dangling pointer.
    SetWindowLongPtr(w, 8, 0);
  }
  // The window goes before its class, since a class with a living window cannot be unregistered.
  // The menu is destroyed with the window.
  if (w) DestroyWindow(w);
  QV_FREE(block);
  UnregisterClass(kCaptureClass, SkvInstance());
  return TRUE;
}

// Pictures for module resources drawn from text art, and the list control's own icons and
// cursors.
#include <qvx_resources.h>

#include <win/module.h>

#include <cstring>

namespace qvxlist {

namespace {

// Turns rows of letters into the byte images Windows expects for icon, cursor and bitmap
// resources. The put_ helpers append little-endian numbers, a DIB header and padded pixel rows to
// a growing vector; the add_ methods combine them in the order each format needs and pass the
// result to add, which keeps the bytes and records an entry pointing at them. Since the entries
// hold raw pointers into the set's own storage, the ResourceSet must outlive their use.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// RGB of an art letter; false for '.'.
bool colour_of(char c, uint8_t rgb[3]) {
  struct Entry { char c; uint8_t r, g, b; };
  static const Entry kColours[] = {
      {'k', 0, 0, 0}, {'w', 255, 255, 255}, {'s', 192, 192, 192}, {'d', 128, 128, 128},
      {'r', 220, 0, 0}, {'g', 0, 160, 0}, {'b', 0, 0, 255}, {'y', 255, 255, 0},
      {'n', 0, 0, 128}, {'c', 192, 192, 192},
  };
  for (const Entry& e : kColours)
    if (e.c == c) {
      rgb[0] = e.r;
      rgb[1] = e.g;
      rgb[2] = e.b;
      return true;
    }
  // rgb stays untouched for an unknown letter. put_colour_rows relies on this: it fills in the
  // background first and ignores the result.
  return false;
}

void put_info_header(std::vector<uint8_t>& v, int w, int h, int bits) {
  // Writes the 40 bytes of a BITMAPINFOHEADER: one plane, then six zero fields, which stand for
  // uncompressed pixels and default sizes.
  put32(v, 40);
  put32(v, static_cast<uint32_t>(w));
  put32(v, static_cast<uint32_t>(h));
  put16(v, 1);
  put16(v, static_cast<uint32_t>(bits));
  for (int i = 0; i < 6; ++i) put32(v, 0);
}

// 24-bit colour rows bottom-up, each padded to 4 bytes; '.' takes the background colour.
void put_colour_rows(std::vector<uint8_t>& v, const std::vector<const char*>& art, const uint8_t bg[3]) {
  int w = static_cast<int>(strlen(art[0]));
  // Rounds the row up to whole 32-bit words: 5 pixels are 120 bits, so the stride is 16 bytes, one
  // of them padding.
  int stride = ((w * 24 + 31) / 32) * 4;
  for (int y = static_cast<int>(art.size()) - 1; y >= 0; --y) {
    size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3] = {bg[0], bg[1], bg[2]};
      colour_of(art[y][x], rgb);
      // DIB pixels are stored blue, green, red.
      v.push_back(rgb[2]);
      v.push_back(rgb[1]);
      v.push_back(rgb[0]);
    }
    while (static_cast<int>(v.size() - start) < stride) v.push_back(0);
  }
}

// 1-bit mask rows bottom-up (1 = transparent where the art has '.').
void put_mask_rows(std::vector<uint8_t>& v, const std::vector<const char*>& art) {
  int w = static_cast<int>(strlen(art[0]));
  int stride = ((w + 31) / 32) * 4;
  for (int y = static_cast<int>(art.size()) - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
    for (int x = 0; x < w; ++x)
      if (art[y][x] == '.') row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
}

}  // namespace

void ResourceSet::add(LPCSTR type, LPCSTR name, std::vector<uint8_t> bytes) {
  // push_back on a deque leaves the existing elements in place, so pointers held by earlier
  // entries stay valid. The entries_ vector itself may move, so fetch entries() after the last
  // add.
  blobs_.push_back(std::move(bytes));
  entries_.push_back({type, name, blobs_.back().data(), blobs_.back().size()});
}

void ResourceSet::add_icon(const char* name, const std::vector<const char*>& art) {
  int w = static_cast<int>(strlen(art[0])), h = static_cast<int>(art.size());
  std::vector<uint8_t> v;
  // The height is doubled because the colour image and the mask are stacked in one DIB.
  // Transparent pixels are black so that the XOR step of drawing leaves the background unchanged.
  put_info_header(v, w, h * 2, 24);
  const uint8_t black[3] = {0, 0, 0};
  put_colour_rows(v, art, black);
  put_mask_rows(v, art);
  names_.push_back(name);
  add(RT_ICON, names_.back().c_str(), std::move(v));
}

void ResourceSet::add_cursor(const char* name, const std::vector<const char*>& art, int hot_x, int hot_y) {
  int w = static_cast<int>(strlen(art[0])), h = static_cast<int>(art.size());
  std::vector<uint8_t> v;
  // A cursor resource starts with its hot spot, ahead of the header.
  put16(v, static_cast<uint32_t>(hot_x));
  put16(v, static_cast<uint32_t>(hot_y));
  put_info_header(v, w, h * 2, 1);
  // Two palette entries, black then white. Together with the mask, 'w' gives XOR 1 and AND 0, '.'
  // gives XOR 0 and AND 1, and other letters come out black.
  put32(v, 0);
  put32(v, 0x00FFFFFF);
  int stride = ((w + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {  // XOR: white pixels
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < w; ++x)
      if (art[static_cast<size_t>(y)][x] == 'w') row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  put_mask_rows(v, art);
  names_.push_back(name);
  add(RT_CURSOR, names_.back().c_str(), std::move(v));
}

void ResourceSet::add_bitmap(const char* name, const std::vector<const char*>& art) {
  int w = static_cast<int>(strlen(art[0])), h = static_cast<int>(art.size());
  std::vector<uint8_t> v;
  put_info_header(v, w, h, 24);
  // A bitmap has no mask, so '.' is painted in a fixed grey and the height is not doubled.
  const uint8_t face[3] = {192, 192, 192};
  put_colour_rows(v, art, face);
  names_.push_back(name);
  add(RT_BITMAP, names_.back().c_str(), std::move(v));
}

void ResourceSet::add_dialog(WORD id, std::vector<uint8_t> bytes) { add(RT_DIALOG, MAKEINTRESOURCE(id), std::move(bytes)); }

void ResourceSet::add_menu(WORD id, std::vector<uint8_t> bytes) { add(RT_MENU, MAKEINTRESOURCE(id), std::move(bytes)); }

void add_list_resources(ResourceSet& set) {
  // The four names must match those CQVXListBox::OnCreateWindow loads.
  set.add_icon("UPARROW", {
      "................",
      "................",
      "................",
      "................",
      ".......kk.......",
      "......kkkk......",
      ".....kkkkkk.....",
      "....kkkkkkkk....",
      "...kkkkkkkkkk...",
      "................",
      "................",
      "................",
      "................",
      "................",
      "................",
      "................",
  });
  set.add_icon("DOWNARROW", {
      "................",
      "................",
      "................",
      "................",
      "...kkkkkkkkkk...",
      "....kkkkkkkk....",
      ".....kkkkkk.....",
      "......kkkk......",
      ".......kk.......",
      "................",
      "................",
      "................",
      "................",
      "................",
      "................",
      "................",
  });
  // Sizing a border: a double bar with arrows; moving a column: a four-way cross.
  set.add_cursor("SZH", {
      "................",
      "......k.k.......",
      "......k.k.......",
      "......k.k.......",
      "...k..k.k..k....",
      "..kk..k.k..kk...",
      ".kkkkkk.kkkkkk..",
      "kkkkkkk.kkkkkkk.",
      ".kkkkkk.kkkkkk..",
      "..kk..k.k..kk...",
      "...k..k.k..k....",
      "......k.k.......",
      "......k.k.......",
      "......k.k.......",
      "................",
      "................",
  }, 7, 7);
  set.add_cursor("SZCOL", {
      ".......k........",
      "......kkk.......",
      ".....kkkkk......",
      ".......k........",
      ".......k........",
      "..k....k....k...",
      ".kk....k....kk..",
      "kkkkkkkkkkkkkkk.",
      ".kk....k....kk..",
      "..k....k....k...",
      ".......k........",
      ".......k........",
      ".....kkkkk......",
      "......kkk.......",
      ".......k........",
      "................",
  }, 7, 7);
}

}  // namespace qvxlist

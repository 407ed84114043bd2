// Small pictures as module resources, drawn from text art ('.' transparent or background,
// one letter per colour): icons (RT_ICON, looked up by name), cursors (RT_CURSOR with their
// hot spot) and bitmaps (RT_BITMAP packed DIBs). A module keeps a ResourceSet for its life and
// hands its entries to its module descriptor.
#pragma once

#include <platform/module.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qvxlist {

class ResourceSet {
 public:
  // art: rows of equal length, top row first. Colours: k black, w white, s grey, d dark grey,
  // r red, g green, b blue, y yellow, n navy, c button face; '.' transparent (icons, cursors;
  // button face in bitmaps); cursors: k black, w white.
  void add_icon(const char* name, const std::vector<const char*>& art);
  void add_cursor(const char* name, const std::vector<const char*>& art, int hot_x, int hot_y);
  void add_bitmap(const char* name, const std::vector<const char*>& art);
  void add_dialog(WORD id, std::vector<uint8_t> bytes);
  void add_menu(WORD id, std::vector<uint8_t> bytes);
  const platform::ResourceEntry* entries() const { return entries_.data(); }
  size_t count() const { return entries_.size(); }

 private:
  void add(LPCSTR type, LPCSTR name, std::vector<uint8_t> bytes);
  std::deque<std::string> names_;
  std::deque<std::vector<uint8_t>> blobs_;
  std::vector<platform::ResourceEntry> entries_;
};

// The list control's own pictures: icons "UPARROW" and "DOWNARROW", cursors "SZH" and "SZCOL".
void add_list_resources(ResourceSet& set);

}  // namespace qvxlist

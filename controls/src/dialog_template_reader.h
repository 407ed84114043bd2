// Reading the 16-bit dialog template format from bytes, bounded by the bytes given: the header
// (style, control count, position, menu, class, caption, and the font when the set-font bit
// is on) and the control entries that follow without alignment.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DlgTemplateControl {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string class_name;        // "Button" ... for a predefined class
  std::string text;              // "#<n>" for a resource number
  const uint8_t* data = nullptr; // creation data, null when the entry has none
  uint8_t data_size = 0;
  size_t offset = 0;             // where the entry starts in the template
};

struct DlgTemplate {
  DWORD style = 0;
  int count = 0;
  std::string caption;
  size_t first_control = 0;  // offset of the first control entry
  std::vector<DlgTemplateControl> controls;
};

// False when the template ends early, names an unknown predefined class, or has a field
// that runs past its end; nothing is read outside [data, data + size).
bool read_dialog_template(const uint8_t* data, size_t size, DlgTemplate& out);

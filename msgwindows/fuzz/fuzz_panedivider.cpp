// A saved "Pane Divider" value of any bytes, then the bar clamped to a parent size taken from
// the first bytes: the value is read without overrunning and the bar always ends up inside.
#include <algorithm>
#include <cstdint>
#include <string>

#include "msgwindows/pane_divider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int cx = (data[0] | (data[1] << 8)) % 2048;
  const int cy = (data[2] | (data[3] << 8)) % 2048;
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  int fields[8] = {};
  int n = CPaneDivider::ParseSettings(text.c_str(), fields);
  if (n < 0 || n > 8) __builtin_trap();
  CPaneDivider divider;
  if (n >= 4) divider.m_rectBar.SetRect(fields[0], fields[1], fields[2], fields[3]);
  if (n >= 5) divider.m_bVertical = fields[4] ? 1 : 0;
  if (n >= 6) divider.m_bFramed = fields[5] ? 1 : 0;
  divider.m_nFrameInset = static_cast<int16_t>(data[0] % 8);
  divider.ClampBar(cx, cy);
  int t = divider.GetThickness();
  if (t < 5 || t > 24) __builtin_trap();
  const int m = divider.m_bFramed ? divider.m_nFrameInset : 0;
  const int span = divider.m_bVertical ? cx : cy;
  // With room for the bar it lies between the inset and the far edge.
  if (span - 2 * m >= t) {
    int p = divider.GetPosition();
    if (p < m || p + t > span - m) __builtin_trap();
  }
  return 0;
}

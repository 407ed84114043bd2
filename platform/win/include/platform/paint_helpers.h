// Two small painting helpers the suite's own-drawn bars share: a rectangle filled with a solid
// colour and a one-pixel line, each with a pen or brush made and deleted for the call.
#pragma once

#include <win/gdi.h>

namespace platform::paint {

inline void fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

inline void line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace platform::paint

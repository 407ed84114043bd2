// The controls' shared face and the screen resolution it is measured against.
#include "arial_font.h"

int qvcontrols_screen_ppi() {
  ::HDC screen = GetDC(nullptr);
  int ppi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return ppi;
}

HFONT qvcontrols_arial_font(int height) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = 100;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 0x22;
  lstrcpy(lf.lfFaceName, "Arial");
  return CreateFontIndirect(&lf);
}

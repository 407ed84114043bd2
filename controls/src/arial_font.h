// The controls' shared face: a variable-pitch Swiss "Arial" (the layer's sans family) of a
// given cell height, weight 100, stroke precisions and draft quality.
#pragma once

#include <windows.h>

HFONT qvcontrols_arial_font(int height);
// Vertical pixels per logical inch of the screen.
int qvcontrols_screen_ppi();

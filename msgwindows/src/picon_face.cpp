// Handing a face to an envelope's picon control.
#include "msgwindows/picon_face.h"

#include <win/gdi.h>
#include <win/paint.h>
#include <win/user.h>

void ShowFaceInPicon(HWND picon, LPFACE face, BOOL foreground) {
  auto* state = picon ? reinterpret_cast<LPPICONSTATE>(::GetWindowLongPtr(picon, 0)) : nullptr;
  if (!face || !state) {
    if (face) FREEFACE(face);
    if (state) state->show = 0;
    return;
  }
  if (state->face) FREEFACE(state->face);
  state->foreground = foreground ? 1 : 0;
  HDC dc = ::GetDC(picon);
  FITFACETODEVICE(face, dc);
  ::ReleaseDC(picon, dc);
  state->show = 1;
  state->face = face;
  UPDATEBITMAP(picon);
}

// Centring of the library's dialogs over their owner window, or over the desktop when the owner
// is not on the screen (none, hidden or minimised).
#pragma once

#include <afxwin.h>

namespace qvscripthost {

void centre_dialog(HWND dialog, HWND owner);

}  // namespace qvscripthost

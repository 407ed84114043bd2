// Handing a face to an envelope's picon control.
#pragma once

#include <qvpicons.h>

// The control takes face (freeing the one it held) and rebuilds its picture; foreground says
// whether it realises its palette in the foreground. A null face leaves it showing none.
void ShowFaceInPicon(HWND picon, LPFACE face, BOOL foreground);

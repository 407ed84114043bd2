// "QVSizeList": the window class of the attachment pane's list, registered as a global class
// when the library starts. A list box with a heading bar that splits the window title at tabs
// into column headings and lets the user resize and move the columns (the routing library's
// multi-column list control), answering three messages of its own besides the list-box ones.
// Rows carry the caller's item data; the owner draws them (owner-draw requests to the parent).
#pragma once

#include <win/types.h>

// wParam count, lParam pointer to that many 16-bit widths in pixels.
#define QVSL_SETWIDTHS 0x467
// wParam count, lParam pointer to that many 16-bit column positions.
#define QVSL_SETORDER 0x469
// wParam count, lParam pointer to that many pairs of 16-bit left and right edges, column 0
// first, in client pixels.
#define QVSL_GETEDGES 0x46A

extern const char kSizeListClass[];  // "QVSizeList"

// Registers the class once (later calls answer TRUE); FALSE when it cannot be registered.
BOOL RegisterSizeListClass();
void UnregisterSizeListClass();

// Internal setters behind GetSystemMetrics (USER), for the graphics module's display size.
#pragma once

#include <win/types.h>

namespace platform {

// Sets SM_CXSCREEN/SM_CYSCREEN (and the full-screen sizes that follow from them).
QV_EXPORT void set_screen_size(int width, int height);

}  // namespace platform

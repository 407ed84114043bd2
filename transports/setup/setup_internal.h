// What the files of the setup program CARRIERCONF share.
#pragma once

#include "distproppage.h"

namespace carrierconf {
HINSTANCE module_instance();
}  // namespace carrierconf

// Filled in with the user-interface modules.
#pragma once
#include <win/types.h>

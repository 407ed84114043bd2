// Test module KMODSAMEA (see kmodsame_module.h).
#include "../kmodsame_module.h"

KMODSAME_MODULE("KMODSAMEA", KMODSAMEAID, 'A')

// Test module KMODSAMEB (see kmodsame_module.h).
#include "../kmodsame_module.h"

KMODSAME_MODULE("KMODSAMEB", KMODSAMEBID, 'B')

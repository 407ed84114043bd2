// The column format prototypes every new row drawing engine registers.
#pragma once

class RECDRAWENGINE;

void register_default_formats(RECDRAWENGINE& engine);

// The dialog templates of the envelope panes and their dialogs, added to the library's
// resources.
#pragma once

#include <cstdint>
#include <vector>

// The Modify recipient dialog (131).
std::vector<uint8_t> ModifyDialogTemplate();

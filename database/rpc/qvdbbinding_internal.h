// What the two halves of the binding share.
#pragma once

#include <win/types.h>

namespace qvdb::binding {

inline constexpr UINT kWinSockString = 17;
inline constexpr UINT kRpcString = 18;

// Loads the library named by string `id` (or the test's file for it) → its module, or nullptr.
HINSTANCE LoadByString(UINT id);

}  // namespace qvdb::binding

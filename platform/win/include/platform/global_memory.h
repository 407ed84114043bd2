// Global blocks made and filled in one step.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <functional>

namespace platform {

// GlobalAlloc(flags, bytes) for a block its maker writes at once: fill(data, bytes) writes the
// block's first bytes and returns how many it wrote; the rest of the block is zeroed. The
// block holds what a zeroed GlobalAlloc followed by the same writes would hold (no byte of
// earlier memory shows), without clearing the written part first: a list of megabytes is
// written once, not cleared and written. fill runs before the block has a handle; a count
// beyond bytes counts as bytes. NULL when GlobalAlloc would give NULL; a size of 0 gives
// GlobalAlloc's block without calling fill.
QV_EXPORT HGLOBAL global_alloc_filled(UINT flags, DWORD bytes, const std::function<size_t(char* data, size_t size)>& fill);

}  // namespace platform

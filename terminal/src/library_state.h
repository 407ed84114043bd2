// What the library keeps between calls: the shared table of taps (shareable global memory
// allocated at start and locked until exit), the pending incoming data, the two static wait
// blocks and the 4-byte name result buffer.
#pragma once

#include "asyncterm.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace asyncterm {

struct TapRecord {
  HWND listener;
  HWND emulator;
  UINT message;
  WPARAM wparam;
  BOOL notify;
  int16_t wait_count;
  uint16_t wait_ids[ATAPI_MAX_WAIT_IDS];
};

struct TapTable {
  TapRecord records[ATAPI_MAX_TAPS];
  int16_t count;
};

struct LibraryState {
  HINSTANCE instance = nullptr;
  HGLOBAL taps_handle = nullptr;
  TapTable* taps = nullptr;
  const char* pending_data = nullptr;
  int pending_length = 0;
  // Each listener's read position in the pending data; -1 once it has read to the end.
  std::vector<std::pair<HWND, int>> pending_positions;
  char line_block[ATAPI_WAIT_BLOCK_SIZE] = {};
  char data_block[ATAPI_WAIT_BLOCK_SIZE] = {};
  char name_result[4] = {};
};

LibraryState& state();

// Library start and exit: the shared table is allocated (false when it cannot be) and freed.
bool start_library(HINSTANCE instance);
void end_library();

}  // namespace asyncterm

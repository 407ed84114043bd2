// Session and script requests to the emulator window: connect and disconnect, dial and hang up,
// keys, screen reads, size, cursor, the screen search, capture and the instance walk.
#include "asyncterm.h"
#include "blocks.h"

#include <platform/ascii.h>
#include <win/kernel.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <string>

using asyncterm::get16;
using asyncterm::put16;
using asyncterm::RequestBlock;
using asyncterm::send_request;

namespace {

bool is_window(HWND hwnd) { return hwnd && IsWindow(hwnd); }

// The first of "AA" to "AY" that no session window holds; "" when all 25 are taken.
std::string first_free_name() {
  char name[3] = {'A', 'A', 0};
  for (char second = 'A'; second <= 'Y'; ++second) {
    name[1] = second;
    if (!ATAPISNAMEGETWINDOW(name)) return name;
  }
  return {};
}

// Sends a session block (connect or dial) after setting its size.
LONG session_request(HWND emulator, LPSTR block, WPARAM operation) {
  asyncterm::put32(block, 0, ATAPI_SESSION_BLOCK_SIZE);
  return send_request(emulator, ATAPI_MSG_SESSION, operation, reinterpret_cast<LPARAM>(block));
}

// A text block with the text (count bytes) and the value; the caller has checked the count.
LONG text_request(HWND emulator, UINT message, WPARAM operation, const char* text, size_t count, uint16_t value) {
  RequestBlock block(ATAPI_TEXT_BLOCK_SIZE);
  if (!block) return ATAPI_ERR_NULL;
  std::memcpy(block.data() + ATAPI_TEXT_OFFSET, text, count);
  put16(block.data(), ATAPI_TEXT_VALUE_OFFSET, value);
  return send_request(emulator, message, operation, block.lparam());
}

// Two values through a size block (screen size, cursor); the answer is returned.
LONG size_request(HWND emulator, WPARAM operation, int16_t* first, int16_t* second) {
  RequestBlock block(ATAPI_SIZE_BLOCK_SIZE);
  if (!block) return ATAPI_ERR_NULL;
  LONG answer = send_request(emulator, ATAPI_MSG_SCRIPT, operation, block.lparam());
  if (answer == 0) {
    *first = static_cast<int16_t>(get16(block.data(), 4));
    *second = static_cast<int16_t>(get16(block.data(), 6));
  }
  return answer;
}

// Reads count cells from the zero-based start cell of a screen whose rows are row_length
// cells, in requests of at most 7000 cells each, appending them to *out.
LONG read_cells(HWND emulator, long start, long count, long row_length, std::string* out) {
  while (count > 0) {
    const long piece = std::min<long>(count, ATAPI_BLOCK_PAYLOAD);
    RequestBlock block(ATAPI_SCREEN_BLOCK_SIZE);
    if (!block) return ATAPI_ERR_NULL;
    put16(block.data(), ATAPI_SCREEN_COLUMN_OFFSET, static_cast<uint16_t>(start % row_length));
    put16(block.data(), ATAPI_SCREEN_ROW_OFFSET, static_cast<uint16_t>(start / row_length));
    put16(block.data(), ATAPI_SCREEN_COUNT_OFFSET, static_cast<uint16_t>(piece));
    LONG answer = send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_READSCREEN, block.lparam());
    if (answer != 0) return answer;
    out->append(block.data() + ATAPI_SCREEN_CHARS_OFFSET, static_cast<size_t>(piece));
    start += piece;
    count -= piece;
  }
  return 0;
}

}  // namespace

QV_CAPI void ATAPIVERSION(DWORD) {}

QV_CAPI LONG ATAPICONNECT(HWND emulator, LPSTR block) {
  if (!block) return ATAPI_ERR_NULL;
  char* name = block + ATAPI_SESSION_NAME_OFFSET;
  const size_t room = ATAPI_SESSION_BLOCK_SIZE - ATAPI_SESSION_NAME_OFFSET;
  name[room - 1] = 0;  // the name ends inside the block whatever the caller left there
  if (!name[0]) {
    std::string free_name = first_free_name();
    if (free_name.empty()) return ATAPI_ERR_BADNAME;
    std::memcpy(name, free_name.c_str(), free_name.size() + 1);
  }
  for (char* p = name; *p; ++p) *p = platform::ascii::to_upper(*p);
  return session_request(emulator, block, ATAPI_SES_CONNECT);
}

QV_CAPI LONG ATAPIDIAL(HWND emulator, LPSTR block) {
  if (!block) return ATAPI_ERR_NULL;
  return session_request(emulator, block, ATAPI_SES_DIAL);
}

QV_CAPI LONG ATAPIHANGUP(HWND emulator) { return send_request(emulator, ATAPI_MSG_SESSION, ATAPI_SES_HANGUP, 0); }

QV_CAPI LONG ATAPIDISCONNECT(HWND emulator, LPCSTR text, BOOL notify) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length > ATAPI_MAX_TEXT) return ATAPI_ERR_TOOLONG;
  LONG answer = text_request(emulator, ATAPI_MSG_SESSION, ATAPI_SES_DISCONNECT, text, length + 1,
                             notify ? 1 : 0);
  if (notify) send_request(emulator, ATAPI_MSG_SESSION, ATAPI_SES_AFTERDISCONNECT, 0);
  return answer;
}

QV_CAPI LONG ATAPISCRIPTSENDKEY(HWND emulator, LPCSTR keys, WORD count) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (count == 0) return 0;
  if (!keys) return ATAPI_ERR_NULL;
  if (count > ATAPI_BLOCK_PAYLOAD) return ATAPI_ERR_TOOLONG;
  return text_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_SENDKEYS, keys, count, count);
}

QV_CAPI LONG ATAPISCRIPTREADSCREEN(HWND emulator, int column, int row, LPSTR buffer, int count) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (count < 0 || (count > 0 && !buffer)) return ATAPI_ERR_NULL;
  if (count <= ATAPI_BLOCK_PAYLOAD) {
    RequestBlock block(ATAPI_SCREEN_BLOCK_SIZE);
    if (!block) return ATAPI_ERR_NULL;
    put16(block.data(), ATAPI_SCREEN_COLUMN_OFFSET, static_cast<uint16_t>(column - 1));
    put16(block.data(), ATAPI_SCREEN_ROW_OFFSET, static_cast<uint16_t>(row - 1));
    put16(block.data(), ATAPI_SCREEN_COUNT_OFFSET, static_cast<uint16_t>(count));
    LONG answer = send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_READSCREEN, block.lparam());
    if (answer == 0 && count != 0) std::memcpy(buffer, block.data() + ATAPI_SCREEN_CHARS_OFFSET, static_cast<size_t>(count));
    return answer;
  }
  // A longer read goes in pieces, which needs the length of a row (the second size value).
  if (column < 1) return ATAPI_ERR_COLUMN;
  if (row < 1) return ATAPI_ERR_ROW;
  int16_t rows = 0, columns = 0;
  LONG answer = size_request(emulator, ATAPI_SCR_SCREENSIZE, &rows, &columns);
  if (answer != 0) return answer;
  if (columns <= 0) return ATAPI_ERR_NOTFOUND;
  std::string cells;
  answer = read_cells(emulator, static_cast<long>(row - 1) * columns + (column - 1), count, columns, &cells);
  if (answer == 0) std::memcpy(buffer, cells.data(), cells.size());
  return answer;
}

QV_CAPI LONG ATAPISCRIPTSCREENSIZE(HWND emulator, int16_t* first, int16_t* second) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (!first || !second) return ATAPI_ERR_NULL;
  return size_request(emulator, ATAPI_SCR_SCREENSIZE, first, second);
}

QV_CAPI LONG ATAPISCRIPTREADCURSOR(HWND emulator, int16_t* column, int16_t* row) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (!column || !row) return ATAPI_ERR_NULL;
  int16_t c = 0, r = 0;
  LONG answer = size_request(emulator, ATAPI_SCR_READCURSOR, &c, &r);
  if (answer == 0) {
    *column = static_cast<int16_t>(c + 1);
    *row = static_cast<int16_t>(r + 1);
  }
  return answer;
}

// The screen is searched from the start position to its end with one row length, the columns
// (the second size value), both for the cells read and for the place given back.
QV_CAPI LONG ATAPISCRIPTSEARCHSCREEN(HWND emulator, int16_t* column, int16_t* row, LPCSTR text, int length) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (!column || !row) return ATAPI_ERR_NULL;
  if (*column < 1) return ATAPI_ERR_COLUMN;
  if (*row < 1) return ATAPI_ERR_ROW;
  if (length <= 0) return 0;
  if (!text) return ATAPI_ERR_NULL;
  int16_t rows = 0, columns = 0;
  LONG answer = size_request(emulator, ATAPI_SCR_SCREENSIZE, &rows, &columns);
  if (answer != 0) return answer;
  if (rows <= 0 || columns <= 0) return ATAPI_ERR_NOTFOUND;
  const long start = static_cast<long>(*row - 1) * columns + (*column - 1);
  const long cells = static_cast<long>(rows) * columns - start;
  if (cells <= 0) return ATAPI_ERR_NOTFOUND;
  std::string screen;
  answer = read_cells(emulator, start, cells, columns, &screen);
  if (answer != 0) return answer;
  screen.resize(std::strlen(screen.c_str()));  // the cells read as a NUL-terminated text
  std::string wanted(text, strnlen(text, static_cast<size_t>(length)));
  if (wanted.empty()) return 0;
  size_t at = screen.find(wanted);
  if (at == std::string::npos) return ATAPI_ERR_NOTFOUND;
  const long place = start + static_cast<long>(at);
  *column = static_cast<int16_t>(place % columns + 1);
  *row = static_cast<int16_t>(place / columns + 1);
  return 0;
}

QV_CAPI LONG ATAPISCRIPTCAPTURE(HWND emulator, LPCSTR file_name, int flag) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  if (!file_name || !*file_name) return send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_CAPTURE, 0);
  const size_t length = std::strlen(file_name);
  if (length > ATAPI_MAX_TEXT) return ATAPI_ERR_TOOLONG;
  return text_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_CAPTURE, file_name, length + 1,
                      static_cast<uint16_t>(flag));
}

QV_CAPI HWND ATAPIGETINSTANCEWINDOW(HINSTANCE instance) {
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (reinterpret_cast<HINSTANCE>(GetWindowLongPtr(w, GWL_HINSTANCE)) == instance) return w;
  return nullptr;
}

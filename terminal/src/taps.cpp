// Waits and data taps: the shared table that ties listeners and the emulator's wait ids to
// emulator windows, the announcement and forwarding of the emulator's incoming data, and the
// wait requests.
#include "asyncterm.h"
#include "blocks.h"
#include "library_state.h"

#include <win/kernel.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <vector>

using asyncterm::get16;
using asyncterm::put16;
using asyncterm::put32;
using asyncterm::RequestBlock;
using asyncterm::send_request;
using asyncterm::TapRecord;
using asyncterm::TapTable;

namespace {

bool is_window(HWND hwnd) { return hwnd && IsWindow(hwnd); }

// Can be null, so the callers test it before they touch a record.
TapTable* table() { return asyncterm::state().taps; }

// The emulator of a wait id: that of the first record whose list holds it.
HWND emulator_of(int wait_id) {
  TapTable* t = table();
  if (!t) return nullptr;
  for (int i = 0; i < t->count; ++i) {
    const TapRecord& r = t->records[i];
    // Ids are stored in 16 bits, so the argument is cut to the same width before it is compared.
    for (int k = 0; k < r.wait_count; ++k)
      if (r.wait_ids[k] == static_cast<uint16_t>(wait_id)) return r.emulator;
  }
  return nullptr;
}

// Fills the static wait block with an id and a text of length bytes (0: NUL-terminated).
LONG wait_text_request(char* block, int wait_id, LPCSTR text, int length, WPARAM operation) {
  if (!text || length < 0) return ATAPI_ERR_NULL;
  // With length 0 the terminating NUL is copied too and counts against the payload limit. The
  // block still carries the length as it was passed, so the word at offset 6 is 0 in that case and
  // not the string length.
  const size_t count = length == 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  if (count > ATAPI_BLOCK_PAYLOAD) return ATAPI_ERR_TOOLONG;
  HWND emulator = emulator_of(wait_id);
  if (!emulator) return ATAPI_ERR_NOEMULATOR;
  // The block is reused by later calls, so it is cleared first and a short text leaves no tail of
  // a longer one behind. All checks come before this point, so a refused call leaves the block as
  // it was.
  std::memset(block, 0, ATAPI_WAIT_BLOCK_SIZE);
  put32(block, 0, ATAPI_WAIT_BLOCK_SIZE);
  put16(block, 4, static_cast<uint16_t>(wait_id));
  put16(block, 6, static_cast<uint16_t>(length));
  std::memcpy(block + 8, text, count);
  return send_request(emulator, ATAPI_MSG_SCRIPT, operation, reinterpret_cast<LPARAM>(block));
}

// Closes the gap so that the records stay packed and in order. With 4 records and index 1, two
// records move down and slot 3 is zeroed. The index must be below count; references to records
// from index on mean something else afterwards.
void remove_record(TapTable* t, int index) {
  std::memmove(&t->records[index], &t->records[index + 1],
               sizeof(TapRecord) * static_cast<size_t>(t->count - index - 1));
  --t->count;
  std::memset(&t->records[t->count], 0, sizeof(TapRecord));
}

}  // namespace

QV_CAPI LONG ATAPIWAITCREATE(HWND emulator) {
  if (!is_window(emulator)) return ATAPI_ERR_NOTWINDOW;
  // Only the low word is returned, unsigned, which is the width in which the table keeps wait ids.
  return static_cast<uint16_t>(send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_WAITCREATE, 0) & 0xFFFF);
}

QV_CAPI LONG ATAPIWAITADDLINE(int wait_id, LPCSTR text, int length) {
  // Lines and data have separate static blocks, so filling one does not overwrite the other.
  return wait_text_request(asyncterm::state().line_block, wait_id, text, length, ATAPI_SCR_WAITADDLINE);
}

QV_CAPI LONG ATAPIWAITSENDDATA(int wait_id, LPCSTR data, int length) {
  return wait_text_request(asyncterm::state().data_block, wait_id, data, length, ATAPI_SCR_WAITSENDDATA);
}

QV_CAPI int16_t ATAPIWAITFORTEXT(int wait_id) {
  HWND emulator = emulator_of(wait_id);
  if (!emulator) return ATAPI_ERR_NOEMULATOR;
  // The id travels as a signed 16-bit value: 40000 goes out as -25536, whose low word is still the
  // same id.
  LONG answer = send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_WAITFORTEXT,
                             static_cast<LPARAM>(static_cast<int16_t>(wait_id)));
  return static_cast<int16_t>(answer & 0xFFFF);
}

QV_CAPI LONG ATAPIWAITEND(int wait_id) {
  HWND emulator = emulator_of(wait_id);
  if (!emulator) return ATAPI_ERR_NOEMULATOR;
  return send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_WAITEND, static_cast<LPARAM>(static_cast<int16_t>(wait_id)));
}

// Keeps one record for each pair of listener and emulator. A negative wait_id asks for
// announcements by message, any other adds that id to the pair's list. Only a new record makes the
// emulator start forwarding; an existing pair returns before that.
QV_CAPI LONG ATAPITELNETDATAREGISTER(HWND emulator, HWND listener, UINT message, WPARAM wparam, WORD, int wait_id) {
  if (!is_window(emulator) || !is_window(listener)) return ATAPI_ERR_NOTWINDOW;
  TapTable* t = table();
  if (!t) return ATAPI_ERR_NULL;
  // Records of windows that are gone can never be told or asked anything: they make room.
  for (int i = t->count - 1; i >= 0; --i)
    if (!is_window(t->records[i].listener) || !is_window(t->records[i].emulator)) remove_record(t, i);
  for (int i = 0; i < t->count; ++i) {
    TapRecord& r = t->records[i];
    if (r.listener != listener || r.emulator != emulator) continue;
    if (wait_id < 0) {
      r.message = message;
      r.notify = TRUE;
      return 0;
    }
    // An id is listed once per record, otherwise ATAPIINCOMINGDATA would send the same data to
    // that wait twice.
    for (int k = 0; k < r.wait_count; ++k)
      if (r.wait_ids[k] == static_cast<uint16_t>(wait_id)) return ATAPI_ERR_NULL;
    if (r.wait_count >= ATAPI_MAX_WAIT_IDS) return ATAPI_ERR_NULL;
    r.wait_ids[r.wait_count++] = static_cast<uint16_t>(wait_id);
    return 0;
  }
  if (t->count >= ATAPI_MAX_TAPS) return ATAPI_ERR_NULL;
  TapRecord& r = t->records[t->count++];
  std::memset(&r, 0, sizeof r);
  r.listener = listener;
  r.emulator = emulator;
  r.message = message;
  r.wparam = wparam;
  // A record registered with message 0 announces nothing and serves only its wait ids.
  r.notify = message != 0;
  if (wait_id >= 0) r.wait_ids[r.wait_count++] = static_cast<uint16_t>(wait_id);
  asyncterm::state().pending_positions.clear();
  // The record is in the table before the emulator is asked, so data that comes in from then on
  // finds its listener.
  send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_FORWARDDATA, 0);
  return 0;
}

QV_CAPI LONG ATAPITELNETDATAUNREGISTER(HWND listener, int wait_id) {
  if (!is_window(listener)) return ATAPI_ERR_NOTWINDOW;
  TapTable* t = table();
  if (!t) return ATAPI_ERR_NULL;
  // Here -1 only silences the listener's first record. The record stays, because its wait ids must
  // go on receiving data and emulator_of must still find their emulator.
  if (wait_id == -1) {
    for (int i = 0; i < t->count; ++i) {
      if (t->records[i].listener == listener) {
        t->records[i].notify = FALSE;
        t->records[i].message = 0;
        return 0;
      }
    }
    return 0;
  }
  for (int i = 0; i < t->count; ++i) {
    TapRecord& r = t->records[i];
    for (int k = 0; k < r.wait_count; ++k) {
      if (r.wait_ids[k] != static_cast<uint16_t>(wait_id)) continue;
      // Keeps the ids packed: taking 8 out of 5, 8, 9 moves 9 down, lowers the count to 2 and
      // zeroes the freed slot.
      std::memmove(&r.wait_ids[k], &r.wait_ids[k + 1], sizeof(uint16_t) * static_cast<size_t>(r.wait_count - k - 1));
      r.wait_ids[--r.wait_count] = 0;
      // A record that holds no wait and announces nothing has no further use.
      if (r.wait_count == 0 && !r.notify) remove_record(t, i);
      // The loops must end here, since after remove_record r refers to whichever record moved into
      // its place.
      return 0;
    }
  }
  return ATAPI_ERR_NULL;
}

// Publishes the data as pending, tells the listeners, then passes the data to the waits. The data
// pointer is borrowed and is pending only during this call. Returns 0 when there is nothing to
// handle, which includes data that begins with a NUL, and 1 otherwise, even if no record matched.
QV_CAPI LONG ATAPIINCOMINGDATA(HWND emulator, LPCSTR data, int length) {
  if (!data || length <= 0 || data[0] == 0) return 0;
  TapTable* t = table();
  if (!t) return 0;
  asyncterm::LibraryState& st = asyncterm::state();
  // Listeners may register or unregister while they are told: the walk is over a copy.
  std::vector<TapRecord> snapshot(t->records, t->records + t->count);
  // A listener's handler can lead to another call of this function before this one ends. The outer
  // announcement is set aside here and put back at the end, so its remaining listeners read their
  // own data from their own positions.
  const char* saved_data = st.pending_data;
  const int saved_length = st.pending_length;
  std::vector<std::pair<HWND, int>> saved_positions = std::move(st.pending_positions);
  st.pending_data = data;
  st.pending_length = length;
  st.pending_positions.clear();
  for (const TapRecord& r : snapshot) {
    if (r.emulator != emulator || !r.notify || !is_window(r.listener)) continue;
    // SendMessage returns only after the listener has handled the message, so the listener can
    // fetch the data through ATAPITELNETDATAGETINTERNAL while it is still pending.
    SendMessage(r.listener, r.message, r.wparam, 0);
  }
  for (const TapRecord& r : snapshot) {
    if (r.emulator != emulator) continue;
    for (int k = 0; k < r.wait_count; ++k) {
      // wait_text_request refuses more than one payload, so longer data is cut: with a payload of
      // 7000, 15000 bytes go as 7000, 7000 and 1000. A piece is never 0 long, which would mean
      // NUL-terminated text.
      for (int at = 0; at < length; at += ATAPI_BLOCK_PAYLOAD) {
        const int piece = std::min(length - at, ATAPI_BLOCK_PAYLOAD);
        ATAPIWAITSENDDATA(r.wait_ids[k], data + at, piece);
      }
    }
  }
  st.pending_data = saved_data;
  st.pending_length = saved_length;
  st.pending_positions = std::move(saved_positions);
  return 1;
}

QV_CAPI LONG ATAPITELNETDATAGETINTERNAL(HWND listener, LPSTR buffer, WORD size, WORD* delivered, BOOL pending) {
  if (!pending) return ATAPITELNETDATAGET(listener, buffer, size, delivered);
  asyncterm::LibraryState& st = asyncterm::state();
  if (!is_window(listener) || !st.pending_data || st.pending_length <= 0 || !buffer || size == 0)
    return ATAPI_ERR_NOTWINDOW;
  // Every listener reads the data from its start; once a listener has read it to the end it
  // gets nothing more from this announcement (reading on never starts the data over again).
  auto pos = std::find_if(st.pending_positions.begin(), st.pending_positions.end(),
                          [&](const std::pair<HWND, int>& p) { return p.first == listener; });
  // A listener that has not read from this announcement yet starts at position 0.
  if (pos == st.pending_positions.end()) pos = st.pending_positions.insert(pos, {listener, 0});
  if (pos->second < 0) {
    if (delivered) *delivered = 0;
    return 0;
  }
  const int rest = st.pending_length - pos->second;
  const int count = std::min<int>(rest, size);
  std::memcpy(buffer, st.pending_data + pos->second, static_cast<size_t>(count));
  if (delivered) *delivered = static_cast<WORD>(count);
  // Position -1 marks the end. With 10 bytes pending and a size of 4, calls deliver 4, 4 and 2,
  // and the next one delivers 0.
  pos->second = count == rest ? -1 : pos->second + count;
  return 0;
}

// Asks the emulator for its data, using the first record that names the listener. The word at
// offset 4 tells it the caller's size, and the word at offset 6 brings back the count.
QV_CAPI LONG ATAPITELNETDATAGET(HWND listener, LPSTR buffer, WORD size, WORD* delivered) {
  if (!buffer || IsBadWritePtr(buffer, size)) return ATAPI_ERR_NULL;
  TapTable* t = table();
  HWND emulator = nullptr;
  for (int i = 0; t && i < t->count; ++i)
    if (t->records[i].listener == listener) {
      emulator = t->records[i].emulator;
      break;
    }
  if (!emulator) return ATAPI_ERR_NOTWINDOW;
  RequestBlock block(ATAPI_DATA_BLOCK_SIZE, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!block) return ATAPI_ERR_NULL;
  put16(block.data(), 4, size);
  LONG answer = send_request(emulator, ATAPI_MSG_SCRIPT, ATAPI_SCR_GETDATA, block.lparam());
  // Both 0 and -1 go on to the copy; any other answer is handed to the caller as it is.
  if (answer != 0 && answer != -1) return answer;
  const WORD room = static_cast<WORD>(std::min<int>(size, ATAPI_BLOCK_PAYLOAD));
  // The reported count is held to what the buffer and the block can hold: a report of 250 for a
  // size of 100 delivers 100.
  const WORD got = std::min<WORD>(get16(block.data(), 6), room);
  // The whole room is copied, not just the delivered part, so bytes after the delivered count are
  // overwritten too. This is why the buffer is tested for its full size at the start.
  std::memcpy(buffer, block.data() + 8, room);
  if (delivered) *delivered = got;
  return 0;
}

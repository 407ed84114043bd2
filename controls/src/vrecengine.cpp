// VRECORDSENGINE: a record engine whose records are fetched from the owner's window the first
// time they are read, then kept in the engine's buffers.
#include <qvcontrols/recengine.h>

#include <qvcontrols/window.h>

#include <memory>
#include <new>

VRECORDSENGINE::VRECORDSENGINE(unsigned long style) : RECORDSENGINE(style), notifyWindow(nullptr) {}

VRECORDSENGINE::~VRECORDSENGINE() = default;

void VRECORDSENGINE::SETVIRTUALRECNUMBER(long n) {
  if (!items) return;
  if (n < 0) n = 0;
  if (n > maxRecords_) n = maxRecords_;
  RECITEM* table = static_cast<RECITEM*>(items);
  for (long i = count; i < n; ++i) {
    table[i].state = RECST_VIRTUAL;
    table[i].key = nullptr;
  }
  // Dropped items may have been selected: the count follows the items that remain. The records
  // of dropped loaded items go back to the free numbers, so the list can fill up again.
  if (n < count) {
    for (long i = n; i < count; ++i) {
      if (!(table[i].state & RECST_VIRTUAL))
        freeRecords.ADDTAIL(reinterpret_cast<void*>(static_cast<intptr_t>(table[i].recordNumber)));
      table[i] = RECITEM{};
    }
    long selected = 0;
    for (long i = 0; i < n; ++i)
      if (table[i].state & RECST_SELECTED) ++selected;
    countSelected = selected;
  }
  count = n;
}

int VRECORDSENGINE::LOADRECORD(long index, unsigned kind) {
  if (!notifyWindow) return 0;
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return 0;
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[recordLength_]());
  if (!scratch) return 0;
  LONG r = notifyWindow->NOTIFY(VLN_LOADRECORD, static_cast<WORD>(i & 0xFFFF),
                                reinterpret_cast<LPARAM>(scratch.get()));
  if (r != 0) {
    long number = ADDRECORDTOVIRTBUF(scratch.get());
    if (number != 0) {
      RECITEM& item = static_cast<RECITEM*>(items)[i];
      item.state = static_cast<uint16_t>(item.state & ~RECST_VIRTUAL);
      item.recordNumber = static_cast<int32_t>(number);
    } else {
      r = 0;
    }
  }
  return r != 0 ? 1 : 0;
}

int VRECORDSENGINE::GETRECORD(long index, char* buffer, unsigned size, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || !buffer) return 0;
  if ((ITEMSTATE(i) & RECST_VIRTUAL) && !LOADRECORD(i, REC_ITEM)) return 0;
  return read_record_bytes(ITEMINDEX(i), buffer, size);
}

int VRECORDSENGINE::DELRECORD(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return 0;
  if (!(ITEMSTATE(i) & RECST_VIRTUAL)) return RECORDSENGINE::DELRECORD(i, REC_ITEM);
  // A virtual item holds no record: its number is not freed.
  RECITEM* table = static_cast<RECITEM*>(items);
  if (table[i].state & RECST_SELECTED) countSelected = countSelected > 0 ? countSelected - 1 : 0;
  for (long k = i; k + 1 < count; ++k) table[k] = table[k + 1];
  --count;
  table[count] = RECITEM{};
  return 1;
}

int VRECORDSENGINE::UPDATERECORD(long index, const char* data, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || !data) return 0;
  if (ITEMSTATE(i) & RECST_VIRTUAL) {
    long number = ADDRECORDTOVIRTBUF(data);
    if (number == 0) return 0;
    ITEMSTATE(i) = static_cast<uint16_t>(ITEMSTATE(i) & ~RECST_VIRTUAL);
    ITEMINDEX(i) = static_cast<int32_t>(number);
    return 1;
  }
  return buffer_write(ITEMINDEX(i), data);
}

// Virtual lists keep the owner's order.
void VRECORDSENGINE::SORT(int, RECDRAWENGINE*, unsigned, long) {}

// RECORDSENGINE: the ordered list of fixed-length records behind a record list view.
#include <qvcontrols/recengine.h>

#include <qvcontrols/recdraw.h>
#include <qvcontrols/vformat.h>
#include <qvcontrols/vitemform.h>

#include <platform/ascii.h>
#include <platform/paths.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <unistd.h>

namespace {

// Creates a new empty file named "~tlXXXX.TMP" in the temporary folder, exclusively and readable
// by its owner only, so that no other user can read the records or plant the file first.
bool make_record_file(std::string& dos_name, std::string& host_name) {
  static unsigned seed = static_cast<unsigned>(time(nullptr)) ^ (static_cast<unsigned>(getpid()) << 8);
  BYTE drive = GetTempDrive(0);
  for (int attempt = 0; attempt < 4096; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    unsigned n = (seed >> 8) & 0xFFFF;
    if (n == 0) continue;
    char name[144];
    if (GetTempFileName(drive, "tl", n, name) == 0 || name[0] == 0) return false;
    std::string host = platform::dos_to_host(name);
    if (host.empty()) return false;
    int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      dos_name = name;
      host_name = host;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Empties a record file the engine made, without giving up the name.
bool truncate_record_file(const std::string& host) {
  int fd = ::open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Bytes kept zero after the last sort key (see SORT).
constexpr size_t kKeySlack = 8;

// A position of the item table with its sort value.
struct KEYED {
  uint64_t value;
  long position;
};

// Orders list[0 .. n - 1] by value, equal values keeping their order: a least-significant-digit
// radix sort of 11-bit digits, which is stable; a digit that every value shares is skipped, so
// values that differ in few bits take few passes. False when memory is short.
bool radix_sort(KEYED* list, long n) {
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  if (n < 2) return true;
  std::unique_ptr<KEYED[]> spare(new (std::nothrow) KEYED[static_cast<size_t>(n)]);
  std::unique_ptr<uint32_t[]> counts(new (std::nothrow) uint32_t[kBuckets * kDigits]());
  if (!spare || !counts) return false;
  for (long i = 0; i < n; ++i) {
    const uint64_t v = list[i].value;
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((v >> (d * kBits)) & (kBuckets - 1))];
  }
  KEYED* from = list;
  KEYED* to = spare.get();
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* c = &counts[d * kBuckets];
    const int shift = d * kBits;
    if (c[(from[0].value >> shift) & (kBuckets - 1)] == static_cast<uint32_t>(n)) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t k = c[b];
      c[b] = sum;
      sum += k;
    }
    for (long i = 0; i < n; ++i) to[c[(from[i].value >> shift) & (kBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != list) std::memcpy(list, from, static_cast<size_t>(n) * sizeof(KEYED));
  return true;
}

// Puts in order[] the positions 0 .. n - 1 ordered by the whole number of type T at the start
// of each position's key (key_at(i)), ascending or descending, equal numbers in position order:
// the order a stable sort by compare_numbers<T> gives. Each number becomes an unsigned sort
// value (the sign bit flipped; every bit inverted when descending) for the radix sort.
template <typename T, typename KeyAt>
bool order_by_number(long n, const KeyAt& key_at, bool descending, long* order) {
  static_assert(sizeof(T) <= sizeof(uint32_t) && std::is_signed_v<T>);
  std::unique_ptr<KEYED[]> list(new (std::nothrow) KEYED[static_cast<size_t>(n)]);
  if (!list) return false;
  using U = std::make_unsigned_t<T>;
  constexpr uint32_t kSign = uint32_t{1} << (8 * sizeof(T) - 1);
  const uint32_t flip = descending ? ~uint32_t{0} : 0;
  for (long i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, key_at(i), sizeof v);
    list[i] = KEYED{(static_cast<uint32_t>(static_cast<U>(v)) ^ kSign) ^ flip, i};
  }
  if (!radix_sort(list.get(), n)) return false;
  for (long i = 0; i < n; ++i) order[i] = list[i].position;
  return true;
}

// Puts in order[] the positions 0 .. n - 1 ordered by their text keys of length bytes (at most
// 24) as strncmp compares them (folding ASCII letters to lower case when nocase is set, as the
// case-blind comparison does), ascending or descending, equal keys in position order: the order
// a stable sort by the text formats' COMPDATA gives. Each key is read once into three
// big-endian words, its bytes after the first NUL made zero, so that comparing the words in
// turn orders the keys as the byte comparison does (inverted, the words order them the other
// way). The first word goes through the radix sort; keys whose first words are equal are
// then put in order by their other two words, each run by a stable sort of its own.
template <typename KeyAt>
bool order_by_text(long n, const KeyAt& key_at, unsigned length, bool nocase, bool descending, long* order) {
  constexpr unsigned kWords = 3;
  if (length > kWords * 8) return false;
  std::unique_ptr<KEYED[]> list(new (std::nothrow) KEYED[static_cast<size_t>(n)]);
  std::unique_ptr<uint64_t[]> tails(length > 8 ? new (std::nothrow) uint64_t[2 * static_cast<size_t>(n)] : nullptr);
  if (!list || (length > 8 && !tails)) return false;
  const uint64_t flip = descending ? ~uint64_t{0} : 0;
  for (long i = 0; i < n; ++i) {
    unsigned char bytes[kWords * 8] = {};
    const char* key = key_at(i);
    for (unsigned k = 0; k < length && key[k] != 0; ++k)
      bytes[k] = static_cast<unsigned char>(nocase ? platform::ascii::to_lower(key[k]) : key[k]);
    uint64_t word[kWords];
    for (unsigned w = 0; w < kWords; ++w) {
      uint64_t v = 0;
      for (unsigned b = 0; b < 8; ++b) v = (v << 8) | bytes[w * 8 + b];
      word[w] = v ^ flip;
    }
    list[i] = KEYED{word[0], i};
    if (tails) {
      tails[2 * static_cast<size_t>(i)] = word[1];
      tails[2 * static_cast<size_t>(i) + 1] = word[2];
    }
  }
  if (!radix_sort(list.get(), n)) return false;
  if (tails) {
    const auto tail_less = [&](const KEYED& a, const KEYED& b) {
      const uint64_t* x = &tails[2 * static_cast<size_t>(a.position)];
      const uint64_t* y = &tails[2 * static_cast<size_t>(b.position)];
      return x[0] != y[0] ? x[0] < y[0] : x[1] < y[1];
    };
    for (long run = 0; run < n;) {
      long end = run + 1;
      while (end < n && list[end].value == list[run].value) ++end;
      if (end - run > 1) std::stable_sort(list.get() + run, list.get() + end, tail_less);
      run = end;
    }
  }
  for (long i = 0; i < n; ++i) order[i] = list[i].position;
  return true;
}

}  // namespace

RECORDSENGINE::RECORDSENGINE(unsigned long style_bits)
    : style(style_bits),
      bufferHandle(-1),
      bufferParams{},
      freeRecords(10),
      items(nullptr),
      count(0),
      countSelected(0),
      recordsAppended(0),
      maxRecords_(0),
      recordLength_(0) {}

RECORDSENGINE::~RECORDSENGINE() {
  destroy_buffers(true);
  free(items);
  items = nullptr;
}

uint16_t& RECORDSENGINE::ITEMSTATE(long i) { return static_cast<RECITEM*>(items)[i].state; }
int32_t& RECORDSENGINE::ITEMINDEX(long i) { return static_cast<RECITEM*>(items)[i].recordNumber; }
char*& RECORDSENGINE::ITEMKEY(long i) { return static_cast<RECITEM*>(items)[i].key; }
void RECORDSENGINE::SWAPINDEX(long a, long b) {
  RECITEM* table = static_cast<RECITEM*>(items);
  std::swap(table[a], table[b]);
}

bool RECORDSENGINE::make_buffers() {
  long remaining = maxRecords_;
  while (remaining > 0) {
    BUFFER b{-1, {}, {}};
    if (!make_record_file(b.dosName, b.hostName)) return false;
    VBUF_PARAMS p = bufferParams;
    p.maxRecords = static_cast<SHORT>(std::min<long>(remaining, REC_RECORDS_PER_BUFFER));
    std::memset(p.fileName, 0, sizeof p.fileName);
    std::strncpy(p.fileName, b.dosName.c_str(), sizeof p.fileName - 1);
    b.handle = VBUF_CREATE(&p);
    if (b.handle == -1) {
      unlink(b.hostName.c_str());
      return false;
    }
    if (buffers_.empty()) std::memcpy(bufferParams.fileName, p.fileName, sizeof p.fileName);
    buffers_.push_back(b);
    remaining -= p.maxRecords;
  }
  bufferHandle = buffers_.front().handle;
  return true;
}

void RECORDSENGINE::destroy_buffers(bool remove_files) {
  forget_read_ahead();
  for (BUFFER& b : buffers_) {
    if (b.handle != -1) VBUF_DESTROY(b.handle);
    b.handle = -1;
    if (remove_files) unlink(b.hostName.c_str());
  }
  if (remove_files) buffers_.clear();
  bufferHandle = -1;
}

int RECORDSENGINE::INITVIRTBUF(unsigned maxRecords, unsigned recordLength) {
  if (bufferHandle != -1) return 1;
  if (!buffers_.empty()) return 0;  // an earlier attempt failed part way
  maxRecords_ = maxRecords == 0 ? 1000 : static_cast<long>(std::min<unsigned>(maxRecords, 0x7FFFFFFF));
  recordLength_ = recordLength == 0 ? 120 : recordLength;
  bufferParams.recordsPerBlock = 8;
  bufferParams.recordLength = static_cast<SHORT>(recordLength_);
  bufferParams.cacheRecords = 30;
  bufferParams.maxRecords = static_cast<SHORT>(std::min<long>(maxRecords_, REC_RECORDS_PER_BUFFER));
  // A record the buffer's 16-bit length cannot describe cannot be kept.
  if (recordLength_ > 0x7FFF || !make_buffers()) {
    destroy_buffers(true);
    bufferHandle = -1;
    return 0;
  }
  return 1;
}

int RECORDSENGINE::INIT(unsigned maxRecords, unsigned recordLength) {
  if (!INITVIRTBUF(maxRecords, recordLength)) return 0;
  if (!items) {
    items = calloc(static_cast<size_t>(maxRecords_), sizeof(RECITEM));
    if (!items) return 0;
  }
  return 1;
}

int RECORDSENGINE::buffer_append(const char* data, long expected) {
  size_t k = static_cast<size_t>((expected - 1) / REC_RECORDS_PER_BUFFER);
  if (k >= buffers_.size() || buffers_[k].handle == -1) return 0;
  // Each buffer is appended to in number order, so its n-th record is the engine's number
  // k x 32767 + n.
  if (VBUF_ADD(buffers_[k].handle, VBUF_MODE_RECORD, data, recordLength_) < 1) return 0;
  // A held block that ends just before the new record and has room for it takes it, so
  // records loaded one by one (a virtual list) are not read back one block each.
  for (READAHEAD& block : readAhead_) {
    if (block.last != expected - 1 || block.last < block.first || expected >= block.base + readAheadRecords_ ||
        (block.first - 1) / REC_RECORDS_PER_BUFFER != (expected - 1) / REC_RECORDS_PER_BUFFER)
      continue;
    block.last = expected;
    std::memcpy(&readAheadBytes_[read_ahead_offset(block, expected)], data, recordLength_);
  }
  return 1;
}

int RECORDSENGINE::buffer_write(long number, const char* data) {
  if (number < 1) return 0;
  size_t k = static_cast<size_t>((number - 1) / REC_RECORDS_PER_BUFFER);
  if (k >= buffers_.size() || buffers_[k].handle == -1) return 0;
  LONG local = (number - 1) % REC_RECORDS_PER_BUFFER + 1;
  const int written = VBUF_UPDATE(buffers_[k].handle, VBUF_MODE_RECORD, local, data, recordLength_) >= 1 ? 1 : 0;
  // A held copy of the record follows the file: the new bytes, or none when the write failed
  // (the file may hold part of them).
  for (READAHEAD& block : readAhead_) {
    if (number < block.first || number > block.last) continue;
    if (written)
      std::memcpy(&readAheadBytes_[read_ahead_offset(block, number)], data, recordLength_);
    else
      block = READAHEAD{};
  }
  return written;
}

LONG RECORDSENGINE::read_block(LONG handle, SHORT per_block, long block, char* out, unsigned recordLength) {
  LONG previous = 0;
  if (!VBUF_GETPARAMS(handle, VBUF_PARAM_RECORDSPERBLOCK, &previous) ||
      !VBUF_SETPARAMS(handle, VBUF_PARAM_RECORDSPERBLOCK, &per_block))
    return 0;
  const LONG read = VBUF_READ(handle, VBUF_MODE_BLOCK, block, out, static_cast<UINT>(per_block) * recordLength);
  SHORT restored = static_cast<SHORT>(previous);
  if (previous > 0) VBUF_SETPARAMS(handle, VBUF_PARAM_RECORDSPERBLOCK, &restored);
  return read;
}

size_t RECORDSENGINE::read_ahead_offset(const READAHEAD& block, long number) const {
  const size_t slot = static_cast<size_t>(&block - readAhead_) * readAheadRecords_ + static_cast<size_t>(number - block.base);
  return slot * recordLength_;
}

void RECORDSENGINE::forget_read_ahead() {
  for (READAHEAD& block : readAhead_) block = READAHEAD{};
}

const char* RECORDSENGINE::read_ahead(long number) {
  for (const READAHEAD& block : readAhead_) {
    if (number >= block.first && number <= block.last) return &readAheadBytes_[read_ahead_offset(block, number)];
  }
  // Blocks of about 4 KB: a block of long records would cost more to read than it saves.
  constexpr unsigned kBlockBytes = 4096, kMostRecords = 32;
  if (readAheadLength_ != recordLength_) {
    forget_read_ahead();
    readAheadLength_ = recordLength_;
    readAheadRecords_ = recordLength_ == 0 ? 0 : std::min(kMostRecords, kBlockBytes / recordLength_);
    readAheadBytes_.reset();
  }
  if (readAheadRecords_ < 2) return nullptr;
  if (!readAheadBytes_) {
    readAheadBytes_.reset(new (std::nothrow) char[static_cast<size_t>(kReadAheadBlocks) * readAheadRecords_ * recordLength_]);
    if (!readAheadBytes_) {
      readAheadRecords_ = 0;
      return nullptr;
    }
  }
  const size_t k = static_cast<size_t>((number - 1) / REC_RECORDS_PER_BUFFER);
  if (k >= buffers_.size() || buffers_[k].handle == -1) return nullptr;
  const long before = static_cast<long>(k) * REC_RECORDS_PER_BUFFER;
  const long local = number - before;
  const long held = std::min<long>(recordsAppended - before, REC_RECORDS_PER_BUFFER);
  const long per_block = static_cast<long>(readAheadRecords_);
  const long j = local / per_block;
  const long lo = std::max(1L, j * per_block), hi = std::min(j * per_block + per_block - 1, held);
  READAHEAD& block = readAhead_[readAheadNext_];
  readAheadNext_ = (readAheadNext_ + 1) % kReadAheadBlocks;
  block = READAHEAD{};
  char* out = &readAheadBytes_[static_cast<size_t>(&block - readAhead_) * readAheadRecords_ * recordLength_];
  // Every record of the stretch must have been read, else the record is read on its own.
  if (lo > hi || read_block(buffers_[k].handle, static_cast<SHORT>(per_block), j, out, recordLength_) != hi - lo + 2)
    return nullptr;
  block.base = before + j * per_block;
  block.first = before + lo;
  block.last = before + hi;
  return &readAheadBytes_[read_ahead_offset(block, number)];
}

int RECORDSENGINE::buffer_read(long number, char* buffer) {
  if (number < 1 || number > recordsAppended) return 0;
  if (const char* held = read_ahead(number)) {
    std::memcpy(buffer, held, recordLength_);
    return 1;
  }
  size_t k = static_cast<size_t>((number - 1) / REC_RECORDS_PER_BUFFER);
  if (k >= buffers_.size() || buffers_[k].handle == -1) return 0;
  LONG local = (number - 1) % REC_RECORDS_PER_BUFFER + 1;
  return VBUF_READ(buffers_[k].handle, VBUF_MODE_RECORD, local, buffer, recordLength_) >= 1 ? 1 : 0;
}

int RECORDSENGINE::read_record_bytes(long number, char* buffer, unsigned size) {
  if (size == 0 || size >= recordLength_) return buffer_read(number, buffer);
  std::unique_ptr<char[]> whole(new (std::nothrow) char[recordLength_]);
  if (!whole || !buffer_read(number, whole.get())) return 0;
  std::memcpy(buffer, whole.get(), size);
  return 1;
}

std::string RECORDSENGINE::BUFFERFILE(size_t k) const {
  return k < buffers_.size() ? buffers_[k].dosName : std::string();
}

long RECORDSENGINE::ADDRECORDTOVIRTBUF(const char* data) {
  if (!buffers_ready()) return 0;
  // Numbers freed by deletions come first, so the list can always fill up to its maximum.
  if (freeRecords.GETCOUNT() > 0) {
    long number = static_cast<long>(reinterpret_cast<intptr_t>(freeRecords.REMOVEHEAD()));
    if (buffer_write(number, data)) return number;
    freeRecords.ADDHEAD(reinterpret_cast<void*>(static_cast<intptr_t>(number)));
    return 0;
  }
  if (recordsAppended >= maxRecords_) return 0;
  if (!buffer_append(data, recordsAppended + 1)) return 0;
  return ++recordsAppended;
}

int RECORDSENGINE::ISVALIDINDEX(long index, unsigned kind) {
  return items && index >= 0 && index < GETCOUNT(kind) ? 1 : 0;
}

long RECORDSENGINE::GETINDEX(long index, unsigned fromKind, unsigned) {
  return ISVALIDINDEX(index, fromKind) ? index : NO_INDEX;
}

int RECORDSENGINE::GETRECORD(long index, char* buffer, unsigned size, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || !buffer) return 0;
  return read_record_bytes(ITEMINDEX(i), buffer, size);
}

unsigned RECORDSENGINE::GETRECSTATE(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  return i == NO_INDEX ? 0 : ITEMSTATE(i);
}

unsigned RECORDSENGINE::GETRECORDLEN() { return recordLength_; }
long RECORDSENGINE::GETCOUNT(unsigned) { return count; }
long RECORDSENGINE::GETCOUNTSELECTED() { return countSelected; }
long RECORDSENGINE::GETEXPARAMS(long, unsigned) { return 0; }

int RECORDSENGINE::SETRECATTRIBUTE(long index, unsigned bits, int on, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return 0;
  uint16_t& state = ITEMSTATE(i);
  uint16_t b = static_cast<uint16_t>(bits);
  bool all_before = (state & b) == b;
  if (on) {
    state = static_cast<uint16_t>(state | b);
    return all_before ? 0 : 1;
  }
  state = static_cast<uint16_t>(state & ~b);
  return all_before ? 1 : 0;
}

int RECORDSENGINE::SETRECSELECTION(long index, int on, unsigned kind) {
  int r = SETRECATTRIBUTE(index, RECST_SELECTED, on, kind);
  if (r == 0) return 0;
  long total = GETCOUNT(REC_ITEM);
  countSelected = on ? std::min(countSelected + 1, total) : std::max(countSelected - 1, 0L);
  return r;
}

int RECORDSENGINE::SETRECFOCUS(long index, int on, unsigned kind) {
  return SETRECATTRIBUTE(index, RECST_FOCUS, on, kind);
}

int RECORDSENGINE::SETRECHIGHLIGHT(long index, int on, unsigned kind) {
  return SETRECATTRIBUTE(index, RECST_HIGHLIGHT, on, kind);
}

long RECORDSENGINE::SETALLATTRIBUTES(unsigned bits, int on) {
  if (!items) return 0;
  uint16_t b = static_cast<uint16_t>(bits);
  long had = 0;
  for (long i = count - 1; i >= 0; --i) {
    uint16_t& state = ITEMSTATE(i);
    if ((state & b) == b) ++had;
    state = static_cast<uint16_t>(on ? (state | b) : (state & ~b));
  }
  return on ? count - had : had;
}

long RECORDSENGINE::SELECTALL(int on) {
  if (!on && countSelected == 0) return 0;
  if (on && countSelected == count) return 0;
  countSelected = on ? count : 0;
  return SETALLATTRIBUTES(RECST_SELECTED | RECST_FOCUS, on);
}

long RECORDSENGINE::ADDRECORD(const char* data, unsigned n) {
  if (!items || !data || count >= maxRecords_) return NO_INDEX;
  long first = NO_INDEX;
  for (unsigned i = 0; i < n && count < maxRecords_; ++i) {
    long number = ADDRECORDTOVIRTBUF(data + static_cast<size_t>(i) * recordLength_);
    if (number == 0) break;
    ITEMINDEX(count) = static_cast<int32_t>(number);
    ITEMSTATE(count) = 0;
    ITEMKEY(count) = nullptr;
    if (first == NO_INDEX) first = count;
    ++count;
  }
  return first;
}

int RECORDSENGINE::DELRECORD(long index, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX) return 0;
  RECITEM* table = static_cast<RECITEM*>(items);
  if (table[i].state & RECST_SELECTED) countSelected = std::max(countSelected - 1, 0L);
  freeRecords.ADDTAIL(reinterpret_cast<void*>(static_cast<intptr_t>(table[i].recordNumber)));
  std::memmove(&table[i], &table[i + 1], static_cast<size_t>(count - i - 1) * sizeof(RECITEM));
  --count;
  std::memset(&table[count], 0, sizeof(RECITEM));
  return 1;
}

int RECORDSENGINE::FLUSH() {
  freeRecords.REMOVEALL();
  recordsAppended = 0;
  countSelected = 0;
  count = 0;
  if (buffers_.empty()) return 0;
  // The buffers start afresh over the same files, emptied in place: the names stay ours.
  destroy_buffers(false);
  bool ok = true;
  for (size_t k = 0; k < buffers_.size(); ++k) {
    BUFFER& b = buffers_[k];
    VBUF_PARAMS p = bufferParams;
    long before = static_cast<long>(k) * REC_RECORDS_PER_BUFFER;
    p.maxRecords = static_cast<SHORT>(std::min<long>(maxRecords_ - before, REC_RECORDS_PER_BUFFER));
    std::memset(p.fileName, 0, sizeof p.fileName);
    std::strncpy(p.fileName, b.dosName.c_str(), sizeof p.fileName - 1);
    if (!truncate_record_file(b.hostName) || (b.handle = VBUF_CREATE(&p)) == -1) ok = false;
  }
  if (!ok) {
    destroy_buffers(false);
    return 0;
  }
  bufferHandle = buffers_.front().handle;
  return 1;
}

int RECORDSENGINE::UPDATERECORD(long index, const char* data, unsigned kind) {
  long i = GETINDEX(index, kind, REC_ITEM);
  if (i == NO_INDEX || !data) return 0;
  return buffer_write(ITEMINDEX(i), data);
}

void RECORDSENGINE::read_keys(VFORMATITEM& format, char* keys, unsigned keyLength) {
  // Whole blocks of records in one transfer each; a block that cannot be read leaves its
  // keys zero, as a record that cannot be read does.
  if (!format.FITSRECORD(recordLength_)) return;
  constexpr SHORT kBlock = 1024;
  std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(kBlock) * recordLength_]);
  if (!block) return;
  for (size_t b = 0; b < buffers_.size(); ++b) {
    const long base = static_cast<long>(b) * REC_RECORDS_PER_BUFFER;
    const long held = std::min<long>(recordsAppended - base, REC_RECORDS_PER_BUFFER);
    const LONG handle = buffers_[b].handle;
    if (held <= 0) break;
    if (handle == -1) continue;
    // Block j holds the buffer's records j x 1024 to j x 1024 + 1023 (there is no record 0).
    for (long j = 0; j * kBlock <= held; ++j) {
      if (read_block(handle, kBlock, j, block.get(), recordLength_) < 1) continue;
      for (long i = 0; i < kBlock; ++i) {
        const long local = j * kBlock + i;
        if (local < 1 || local > held) continue;
        format.GETDATA(block.get() + static_cast<size_t>(i) * recordLength_,
                       keys + static_cast<size_t>(base + local - 1) * keyLength, keyLength);
      }
    }
  }
}

void RECORDSENGINE::SORT(int column, RECDRAWENGINE* draw, unsigned flags, long) {
  VFORMATITEM* format = draw ? (*draw)(column) : nullptr;
  if (!format || !items || count < 2) return;
  unsigned keyLength = std::min(format->GETDATALEN(), 20u);
  size_t area = static_cast<size_t>(recordsAppended) * keyLength;
  if (area == 0) return;
  // The slack after the last key keeps a comparison that reads more bytes than the column
  // holds (a number column shorter than its number) within the area.
  std::unique_ptr<char[]> keys(new (std::nothrow) char[area + kKeySlack]());
  std::unique_ptr<long[]> order(new (std::nothrow) long[static_cast<size_t>(count)]);
  if (!keys || !order) return;
  read_keys(*format, keys.get(), keyLength);
  // This class knows its own item table; an engine derived from it may keep its items in its
  // own way, so its accessors are used instead.
  const bool own_table = typeid(*this) == typeid(RECORDSENGINE);
  RECITEM* table = static_cast<RECITEM*>(items);
  const bool descending = (flags & 0x0001) != 0;
  const auto key_at = [&](long i) {
    const int32_t number = own_table ? table[i].recordNumber : ITEMINDEX(i);
    return keys.get() + static_cast<size_t>(number - 1) * keyLength;
  };
  // Whole numbers of the stock formats are ordered by a radix sort of their values, and texts
  // by their keys read into words: each gives the order of the format's COMPDATA without a call
  // per comparison. A derived format may compare in its own way, so only the stock classes
  // themselves take this road.
  const std::type_info& kind = typeid(*format);
  bool ordered = false;
  if (kind == typeid(VITEMDWORD) && keyLength >= sizeof(int32_t))
    ordered = order_by_number<int32_t>(count, key_at, descending, order.get());
  else if (kind == typeid(VITEMWORD) && keyLength >= sizeof(int16_t))
    ordered = order_by_number<int16_t>(count, key_at, descending, order.get());
  else if (kind == typeid(VITEMSTRING))
    ordered = order_by_text(count, key_at, keyLength,
                            (static_cast<VITEMSTRING*>(format)->GETOPTIONS() & VIT_NOCASE) != 0, descending,
                            order.get());
  else if (kind == typeid(VITEMBYTE))
    ordered = order_by_text(count, key_at, keyLength, false, descending, order.get());
  if (!ordered) {
    std::unique_ptr<const char*[]> key_of(new (std::nothrow) const char*[static_cast<size_t>(count)]);
    if (!key_of) return;
    for (long i = 0; i < count; ++i) {
      key_of[i] = key_at(i);
      order[i] = i;
    }
    // A stable merge sort of the positions: equal keys keep their order, as the tree sort does.
    std::stable_sort(order.get(), order.get() + count, [&](long a, long b) {
      int c = format->COMPDATA(key_of[a], key_of[b], keyLength);
      return descending ? c > 0 : c < 0;
    });
  }
  // The entry at position order[p] moves to p.
  if (own_table) {
    std::unique_ptr<RECITEM[]> moved(new (std::nothrow) RECITEM[static_cast<size_t>(count)]);
    if (moved) {
      for (long p = 0; p < count; ++p) moved[p] = table[order[p]];
      std::memcpy(table, moved.get(), static_cast<size_t>(count) * sizeof(RECITEM));
      return;
    }
  }
  // Each cycle of the permutation is followed from its first position with one SWAPINDEX per
  // step; a position done is marked by order[p] = p.
  for (long start = 0; start < count; ++start) {
    long at = start;
    while (order[at] != start) {
      long from = order[at];
      SWAPINDEX(at, from);
      order[at] = at;
      at = from;
    }
    order[at] = at;
  }
}

QV_CAPI RECORDSENGINE* CREATERECORDSENGINE(unsigned long style) {
  return new (std::nothrow) RECORDSENGINE(style);
}

QV_CAPI void RELEASERECORDSENGINE(RECORDSENGINE* engine) { delete engine; }

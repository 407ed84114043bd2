// QVCT: flat data files of fixed-length frames with a CRC each, indexes in LMDB.
#include "qvct.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'C', 'T', 'D', 'A', 'T', '1'};
constexpr uint32_t kFramePrefix = 12;
constexpr uint32_t kJournalImage = 512;
constexpr uint8_t kActive = 1;
constexpr uint8_t kDeleted = 2;
constexpr uint32_t kJournalRewrite = 1;
constexpr uint32_t kJournalDelete = 2;
constexpr uint32_t kJournalAppend = 3;
constexpr size_t kInitialMap = size_t(8) << 20;
constexpr uint32_t kResourceArea = QVCT_RESOURCE_AREA;

// The first bytes of a data file; written with one pwrite each time they change.
struct Header {
  char magic[8];
  uint32_t recordLength;
  uint32_t headerSize;
  uint64_t dataEnd;
  uint64_t commit;
  uint64_t active;
  uint32_t journalValid;
  uint32_t journalPosition;
  uint32_t journalCrc;
  uint32_t reserved;
  // Resources: two copies of one list at the end of the header; the header names the live one.
  uint32_t resourceSlot;
  uint32_t resourceLength;
  uint32_t resourceCrc;
  uint32_t resourceNext;  // the number the next added resource gets
};

// The CRC-32 of every frame: zlib's checksum (ISO-HDLC, initial value 0), through libdeflate,
// whose carry-less multiply takes a record of a hundred bytes in a tenth of zlib's table walk.
uint32_t Crc32(const void* data, size_t size) { return libdeflate_crc32(0, data, size); }

// Reads up to size bytes at offset: the count read (fewer only where the file ends first), or -1
// on a read error.
ssize_t ReadUpTo(int fd, void* buffer, size_t size, off_t offset) {
  auto* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, p + got, size - got, offset + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

bool ReadAll(int fd, void* buffer, size_t size, off_t offset) {
  return ReadUpTo(fd, buffer, size, offset) == ssize_t(size);
}

bool WriteAll(int fd, const void* buffer, size_t size, off_t offset) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

void PutBig32(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

uint32_t GetBig32(const uint8_t* in) {
  return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
}

// Begins a transaction; when another process grew the map, takes over its size and retries.
int BeginTxn(MDB_env* env, unsigned flags, MDB_txn** txn) {
  int rc = mdb_txn_begin(env, nullptr, flags, txn);
  if (rc == MDB_MAP_RESIZED) {
    mdb_env_set_mapsize(env, 0);
    rc = mdb_txn_begin(env, nullptr, flags, txn);
  }
  return rc;
}

// One LMDB environment, shared by every instance of the process that opens the same index file.
struct Environment {
  MDB_env* env = nullptr;
  MDB_dbi keys = 0;
  MDB_dbi meta = 0;
  int users = 0;
  std::string id;
  pid_t owner = 0;  // LMDB environments serve only the process that opened them
  // Read transactions reset after use, renewed by the next reader: a renewal keeps its reader
  // slot, where a new transaction of an environment without thread-local slots takes the
  // reader table's lock to find one.
  // One of them waits in `spare`, taken and put back with one atomic exchange each: the keyed
  // read of a single reader passes no lock; the others wait in `idle`, under `idleLock`.
  std::atomic<MDB_txn*> spare{nullptr};
  std::mutex idleLock;
  std::vector<MDB_txn*> idle;
};

constexpr size_t kIdleReaders = 4;

int BeginRead(Environment* e, MDB_txn** txn) {
  MDB_txn* t = e->spare.exchange(nullptr, std::memory_order_acquire);
  if (!t) {
    std::lock_guard<std::mutex> guard(e->idleLock);
    if (!e->idle.empty()) {
      t = e->idle.back();
      e->idle.pop_back();
    }
  }
  if (t) {
    if (mdb_txn_renew(t) == 0) {
      *txn = t;
      return 0;
    }
    mdb_txn_abort(t);
  }
  return BeginTxn(e->env, MDB_RDONLY, txn);
}

void EndRead(Environment* e, MDB_txn* txn) {
  mdb_txn_reset(txn);
  MDB_txn* none = nullptr;
  if (e->spare.compare_exchange_strong(none, txn, std::memory_order_release, std::memory_order_relaxed)) return;
  {
    std::lock_guard<std::mutex> guard(e->idleLock);
    if (e->idle.size() < kIdleReaders) {
      e->idle.push_back(txn);
      return;
    }
  }
  mdb_txn_abort(txn);
}

std::mutex g_envLock;
// Never destroyed: an instance freed at process exit, after static destructors, still finds it.
std::map<std::string, Environment*>& Environments() {
  static auto* map = new std::map<std::string, Environment*>;
  return *map;
}

std::string FileId(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void ReleaseEnvironment(Environment* e) {
  std::lock_guard<std::mutex> guard(g_envLock);
  if (--e->users > 0) return;
  auto it = Environments().find(e->id);
  if (it != Environments().end() && it->second == e) Environments().erase(it);
  if (MDB_txn* spare = e->spare.exchange(nullptr)) mdb_txn_abort(spare);
  for (MDB_txn* txn : e->idle) mdb_txn_abort(txn);
  mdb_env_close(e->env);
  delete e;
}

// Opens (creating when asked) the index file's environment.
Environment* AcquireEnvironment(const std::string& path, bool create) {
  std::lock_guard<std::mutex> guard(g_envLock);
  std::string id = FileId(path);
  if (id.empty() && !create) return nullptr;
  if (!id.empty()) {
    auto it = Environments().find(id);
    if (it != Environments().end() && it->second->owner == getpid()) {
      ++it->second->users;
      return it->second;
    }
    // Inherited from the parent across fork: it may be neither used nor closed here, so the
    // child leaves it alone and opens its own.
    if (it != Environments().end()) Environments().erase(it);
  }
  MDB_env* env = nullptr;
  if (mdb_env_create(&env) != 0) return nullptr;
  mdb_env_set_maxdbs(env, 2);
  mdb_env_set_mapsize(env, kInitialMap);
  if (mdb_env_open(env, path.c_str(), MDB_NOSUBDIR | MDB_NOSYNC | MDB_NOTLS, 0644) != 0) {
    mdb_env_close(env);
    return nullptr;
  }
  MDB_txn* txn = nullptr;
  auto* e = new Environment;
  e->env = env;
  bool ok = mdb_txn_begin(env, nullptr, 0, &txn) == 0;
  ok = ok && mdb_dbi_open(txn, "keys", MDB_CREATE, &e->keys) == 0;
  ok = ok && mdb_dbi_open(txn, "meta", MDB_CREATE, &e->meta) == 0;
  ok = ok && mdb_txn_commit(txn) == 0;
  if (!ok) {
    mdb_env_close(env);
    delete e;
    return nullptr;
  }
  e->id = FileId(path);
  e->users = 1;
  e->owner = getpid();
  Environments()[e->id] = e;
  return e;
}

struct DataFile;

struct KeyDef {
  int16_t keyLength = 0;
  bool duplicates = false;
  std::vector<QVCT_ISEG> segments;
  std::string path;
};

struct IndexFile {
  DataFile* data = nullptr;
  KeyDef def;
  Environment* env = nullptr;
  std::vector<uint8_t> currentKey;  // empty: none
  std::vector<uint8_t> setPrefix;   // the partial key of the set being read
  bool inSet = false;
  std::vector<uint8_t> batchPrefix;  // the batch BATSET began
  std::vector<uint8_t> batchLast;    // the last key it delivered; empty: none yet
  bool inBatch = false;
  // The last index snapshot found to reflect the data file: its transaction number and the
  // commit number both had. The same snapshot and the same commit need no second look.
  bool checked = false;
  size_t checkedTxn = 0;
  uint64_t checkedCommit = 0;
};

// One field of the file's descriptors, as the keys of segment mode 12 read it.
struct DodaField {
  int16_t type = 0;
  int16_t length = 0;
};

bool VariableType(int16_t type) { return type == 146 || type == 154 || type == 162 || type == 170; }

struct DataFile {
  bool variable = false;  // frames of variable length, each ending with its length again
  std::vector<DodaField> doda;
  int fd = -1;
  void* map = nullptr;  // the header's page, shared with the file (and the lock registry in it)
  mutable const uint8_t* view = nullptr;  // the file's bytes for readers, shared with it
  mutable size_t viewSize = 0;
  std::string path;
  uint32_t recordLength = 0;
  uint32_t headerSize = 0;
  int16_t number = -1;
  std::vector<IndexFile*> indexes;
  uint32_t current = 0;
  int16_t mode = 0;  // the set's dataMode at open
  mutable Header seen{};  // the last header read whole from the mapping and found valid
  mutable bool seenValid = false;
  std::vector<uint8_t> record;  // the last record read by position (its room kept between reads)
  std::map<long, int> locks;  // the positions this instance holds locked, with their registry word
  unsigned freeButRegistered = 0;  // lock checks that found the registry in use, the lock free
  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile() {
    if (map) munmap(map, 4096);
    if (view) munmap(const_cast<uint8_t*>(view), viewSize);
  }
  uint32_t FrameSize() const { return kFramePrefix + recordLength; }
  uint32_t FrameOf(uint32_t length) const { return kFramePrefix + length + (variable ? 4 : 0); }
};

struct Globals {
  std::map<int16_t, DataFile*> dataFiles;     // by data file number
  std::map<int16_t, IndexFile*> indexFiles;   // by key file number
  int maxFiles = 100;
  bool isamLocking = false;  // between LKISAM(2) and LKISAM(0)
  int16_t lastError = 0;
};

Globals* g_current = nullptr;

int16_t Fail(int16_t code) {
  if (g_current) g_current->lastError = code;
  return code;
}

// The key form of segment bytes: integers and floats become big-endian bytes that order as the
// numbers do.
void TransformSegment(uint8_t* p, int length, int mode) {
  if (length <= 0) return;
  if (mode == 1 || mode == 8 || (mode == 9 && length != 4 && length != 8)) {
    if (mode == 9) return;
    for (int i = 0; i < length / 2; ++i) std::swap(p[i], p[length - 1 - i]);
    if (mode == 8) p[0] ^= 0x80;
    return;
  }
  if (mode == 9) {
    for (int i = 0; i < length / 2; ++i) std::swap(p[i], p[length - 1 - i]);
    if (p[0] & 0x80) {
      for (int i = 0; i < length; ++i) p[i] = uint8_t(~p[i]);
    } else {
      p[0] ^= 0x80;
    }
  }
}

// Segment mode 12: the bytes of the descriptors' field N. Fixed-size fields lie back to back
// from the record's start; the texts of variable-size fields follow them, each ending in a zero.
void FieldBytes(const std::vector<DodaField>& doda, int n, const uint8_t* record, uint32_t length,
                uint32_t& offset, uint32_t& size) {
  offset = 0;
  size = 0;
  if (n < 0 || size_t(n) >= doda.size()) return;
  uint32_t fixedEnd = 0;
  for (const DodaField& f : doda) {
    if (!VariableType(f.type)) fixedEnd += uint32_t(std::max<int16_t>(f.length, 0));
  }
  uint32_t at = 0;
  for (int i = 0; i < n; ++i) {
    if (!VariableType(doda[size_t(i)].type)) at += uint32_t(std::max<int16_t>(doda[size_t(i)].length, 0));
  }
  if (!VariableType(doda[size_t(n)].type)) {
    offset = at;
    size = uint32_t(std::max<int16_t>(doda[size_t(n)].length, 0));
    return;
  }
  at = fixedEnd;
  for (int i = 0; i <= n; ++i) {
    if (!VariableType(doda[size_t(i)].type)) continue;
    uint32_t end = at;
    while (end < length && record[end] != 0) ++end;
    if (i == n) {
      offset = at;
      size = end - at;
      return;
    }
    at = end + 1;
  }
}

// Writes the record's key into `key`, whose room stays for the next key: its segments in key
// form, then with duplicates the position, zeros to the key length.
void MakeKeyInto(std::vector<uint8_t>& key, const KeyDef& def, const uint8_t* record, uint32_t recordLength,
                 uint32_t position, const std::vector<DodaField>* doda) {
  key.assign(size_t(def.keyLength), 0);
  size_t at = 0;
  for (const QVCT_ISEG& s : def.segments) {
    uint32_t from = uint32_t(s.segmentOffset), limit = recordLength;
    if (s.segmentMode == 12) {
      uint32_t size = 0;
      if (doda) FieldBytes(*doda, s.segmentOffset, record, recordLength, from, size);
      limit = std::min(recordLength, from + size);
      if (!doda) limit = 0;
    }
    uint8_t* out = key.data() + at;
    if (from < limit) std::memcpy(out, record + from, std::min<size_t>(size_t(s.segmentLength), limit - from));
    TransformSegment(out, s.segmentLength, s.segmentMode);
    at += size_t(s.segmentLength);
  }
  if (def.duplicates) PutBig32(key.data() + at, position);
}

std::vector<uint8_t> MakeKey(const KeyDef& def, const uint8_t* record, uint32_t recordLength,
                             uint32_t position, const std::vector<DodaField>* doda = nullptr) {
  std::vector<uint8_t> key;
  MakeKeyInto(key, def, record, recordLength, position, doda);
  return key;
}

std::vector<uint8_t> MakeKey(const DataFile& d, const KeyDef& def, const uint8_t* record, uint32_t length,
                             uint32_t position) {
  return MakeKey(def, record, length, position, &d.doda);
}

// The record at a position becomes current, and its keys the indexes' current keys. An index
// the record was just found by (foundBy) takes the key it was found by, the same bytes its
// record would make, without making them again.
void MakeCurrentAt(DataFile& d, uint32_t position, const uint8_t* record, uint32_t length,
                   IndexFile* foundBy = nullptr, const void* foundKey = nullptr) {
  d.current = position;
  for (IndexFile* x : d.indexes) {
    if (x == foundBy) {
      const auto* k = static_cast<const uint8_t*>(foundKey);
      x->currentKey.assign(k, k + x->def.keyLength);
    } else {
      MakeKeyInto(x->currentKey, x->def, record, length, position, &d.doda);
    }
  }
}

void MakeCurrentAt(DataFile& d, uint32_t position, const std::vector<uint8_t>& record) {
  MakeCurrentAt(d, position, record.data(), uint32_t(record.size()));
}

bool ValidHeader(const Header& h) {
  return std::memcmp(h.magic, kMagic, 8) == 0 &&
         h.recordLength > 0 && h.recordLength <= 32767 &&
         h.headerSize >= kJournalImage + h.recordLength + 2 * kResourceArea &&
         h.headerSize <= (1u << 20) && h.resourceSlot <= 1 && h.resourceLength <= kResourceArea &&
         h.dataEnd >= h.headerSize && h.reserved <= 1 &&
         (h.reserved == 1 || (h.dataEnd - h.headerSize) % (kFramePrefix + h.recordLength) == 0) &&
         h.dataEnd <= 0xFFFFFFFFull;
}

bool ReadHeader(int fd, Header& h) { return ReadAll(fd, &h, sizeof h, 0) && ValidHeader(h); }

// Readers take the header from a shared mapping of its page, without a system call: two copies
// that agree, else the file's bytes as pread gives them. A copy equal byte for byte to the last
// header found whole and valid is that header (whatever a writer's pwrite had reached, the bytes
// are the ones it had before), so the usual case, nothing written since, takes one copy and
// no second look.
bool ReadHeader(const DataFile& d, Header& h) {
  if (d.map) {
    std::memcpy(&h, d.map, sizeof h);
    if (d.seenValid && std::memcmp(&h, &d.seen, sizeof h) == 0) return true;
    for (int attempt = 0; attempt < 4; ++attempt) {
      Header again;
      if (attempt > 0) std::memcpy(&h, d.map, sizeof h);
      std::memcpy(&again, d.map, sizeof again);
      if (std::memcmp(&h, &again, sizeof h) == 0) {
        d.seenValid = ValidHeader(h);
        if (d.seenValid) d.seen = h;
        return d.seenValid;
      }
    }
  }
  return ReadHeader(d.fd, h);
}

bool WriteHeader(int fd, const Header& h) { return WriteAll(fd, &h, sizeof h, 0) && fdatasync(fd) == 0; }

// Open-file-description write lock on the data file's first byte: one writer per table across
// processes and instances, dropped by the kernel when the holder's file closes.
bool LockData(int fd, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

struct WriteLock {
  explicit WriteLock(int fd) : fd_(fd), held(LockData(fd, true)) {}
  ~WriteLock() {
    if (held) LockData(fd_, false);
  }
  int fd_;
  bool held;
};

// The record-lock registry: words in the header page, beyond the header itself and before the
// journal image, that every process with the file open shares through its mapping of that page.
// A holder of a record or resource lock counts itself in before it takes the byte-range lock and
// out after it has let it go, so a registry that reads all zero proves that no such lock is held
// at that moment and a reader may go on without asking the kernel. A slot word is a process
// number (high half) and that process's count of registered locks (low half); the last word
// counts the locks of processes that found no free slot. A word left behind by a holder that
// died only sends readers to the kernel's answer until it is cleared (ClearDeadSlots).
constexpr uint32_t kRegistryOffset = 256;
constexpr int kRegistrySlots = 31;
constexpr int kRegistryOverflow = kRegistrySlots;
static_assert(kRegistryOffset + 8 * (kRegistrySlots + 1) <= kJournalImage);
static_assert(kRegistryOffset >= sizeof(Header));

std::atomic_ref<uint64_t> RegistryWord(const DataFile& d, int i) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(d.map) + kRegistryOffset + 8 * i));
}

// A copied or compacted file starts with nobody registered.
void ClearRegistry(uint8_t* headerBytes) { std::memset(headerBytes + kRegistryOffset, 0, 8 * (kRegistrySlots + 1)); }

// Every reader asks this before each record it reads: the words are gathered without a branch
// each (one test at the end), then a fence, so that the record's bytes are read after them.
bool RegistryClear(const DataFile& d) {
  auto* words = reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(d.map) + kRegistryOffset);
  uint64_t any = 0;
#pragma GCC unroll 32
  for (int i = 0; i <= kRegistrySlots; ++i) any |= std::atomic_ref<uint64_t>(words[i]).load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  return any == 0;
}

// Counts one lock of this process in; the word it went to.
int RegisterLock(const DataFile& d) {
  const uint64_t self = uint32_t(getpid());
  for (;;) {
    int empty = -1;
    bool raced = false;
    for (int i = 0; i < kRegistrySlots && !raced; ++i) {
      std::atomic_ref<uint64_t> word = RegistryWord(d, i);
      uint64_t v = word.load();
      if ((v >> 32) == self && (v & 0xFFFFFFFFu) != 0 && (v & 0xFFFFFFFFu) != 0xFFFFFFFFu) {
        if (word.compare_exchange_strong(v, v + 1)) return i;
        raced = true;
      } else if (v == 0 && empty < 0) {
        empty = i;
      }
    }
    if (raced) continue;
    if (empty < 0) {
      RegistryWord(d, kRegistryOverflow).fetch_add(1);
      return kRegistryOverflow;
    }
    uint64_t zero = 0;
    if (RegistryWord(d, empty).compare_exchange_strong(zero, (self << 32) | 1)) return empty;
  }
}

// Counts one lock out of the word it was counted in.
void UnregisterLock(const DataFile& d, int i) {
  std::atomic_ref<uint64_t> word = RegistryWord(d, i);
  uint64_t v = word.load();
  for (;;) {
    if ((v & 0xFFFFFFFFu) == 0) return;  // cleared meanwhile: nothing left to count out
    const uint64_t next = i == kRegistryOverflow || (v & 0xFFFFFFFFu) > 1 ? v - 1 : 0;
    if (word.compare_exchange_weak(v, next)) return;
  }
}

// Clears the slots of processes that are gone, when no other open file description holds a
// byte-range lock on the file (a child that inherited a dead holder's file still holds its
// locks, and the kernel tells of it).
void ClearDeadSlots(const DataFile& d) {
  const uint32_t self = uint32_t(getpid());
  for (int i = 0; i < kRegistrySlots; ++i) {
    std::atomic_ref<uint64_t> word = RegistryWord(d, i);
    uint64_t v = word.load();
    const auto pid = uint32_t(v >> 32);
    if (v == 0 || pid == self || pid_t(pid) <= 0) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // signal 0: only asks whether it lives
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1;  // byte 0 is the writers' lock
    fl.l_len = 0;
    if (fcntl(d.fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK) return;
    word.compare_exchange_strong(v, 0);
  }
}

// Reads the frame at a position: 0, CT_POSN_ERR (not an active record's frame) or CT_READ_ERR.
// A reader without the write lock may meet a rewrite half done: it reads again once under the
// lock, which the writer holds until its frame is whole.

// Reads bytes below the end of data through a shared read-only view of the file, remapped as the
// file grows (files only grow; a compaction replaces the file, never shortens it), else pread.
bool ReadView(const DataFile& d, void* buffer, size_t size, uint64_t offset) {
  if (offset + size > d.viewSize) {
    struct stat st {};
    if (fstat(d.fd, &st) == 0 && uint64_t(st.st_size) >= offset + size) {
      if (d.view) munmap(const_cast<uint8_t*>(d.view), d.viewSize);
      void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, d.fd, 0);
      d.view = p == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(p);
      d.viewSize = d.view ? size_t(st.st_size) : 0;
    }
  }
  if (d.view && offset + size <= d.viewSize) {
    std::memcpy(buffer, d.view + offset, size);
    return true;
  }
  return ReadAll(d.fd, buffer, size, off_t(offset));
}

// The length of the record in the frame at a position (any status); false when no frame of the
// file starts there.
bool FrameLengthAt(const DataFile& d, const Header& h, uint32_t position, uint32_t& length) {
  if (position < h.headerSize) return false;
  if (!d.variable) {
    length = d.recordLength;
    return (position - h.headerSize) % d.FrameSize() == 0 && uint64_t(position) + d.FrameSize() <= h.dataEnd;
  }
  uint8_t prefix[kFramePrefix];
  if (uint64_t(position) + kFramePrefix + 4 > h.dataEnd || !ReadView(d, prefix, sizeof prefix, position))
    return false;
  std::memcpy(&length, prefix + 4, 4);
  return (prefix[0] == kActive || prefix[0] == kDeleted) && length >= d.recordLength &&
         uint64_t(position) + d.FrameOf(length) <= h.dataEnd;
}

// The frame before a position in a file of variable frames (its length ends it); 0 for none.
uint32_t PreviousFrame(const DataFile& d, const Header& h, uint32_t position) {
  if (!d.variable) return position >= h.headerSize + d.FrameSize() ? position - d.FrameSize() : 0;
  if (position < h.headerSize + kFramePrefix + 4) return 0;
  uint32_t length;
  if (!ReadAll(d.fd, &length, 4, position - 4) || uint64_t(length) + kFramePrefix + 4 > position - h.headerSize) return 0;
  uint32_t before = position - d.FrameOf(length), check;
  return FrameLengthAt(d, h, before, check) && check == length ? before : 0;
}

// Reads the whole record at a position: 0, CT_POSN_ERR (not an active record's frame) or
// CT_READ_ERR. The frame's prefix goes to a block of its own and the record straight into
// `record` (whose contents are undefined after a failure), each read once.
int16_t ReadRecord(const DataFile& d, const Header& h, uint32_t position, std::vector<uint8_t>& record,
                   bool locked = false) {
  uint32_t length = 0;
  if (!FrameLengthAt(d, h, position, length)) return CT_POSN_ERR;
  record.resize(length);
  uint8_t prefix[kFramePrefix];
  const uint64_t body = uint64_t(position) + kFramePrefix;
  uint32_t crc;
  if (!ReadView(d, prefix, kFramePrefix, position) || !ReadView(d, record.data(), length, body)) return CT_READ_ERR;
  if (prefix[0] != kActive) return CT_POSN_ERR;
  std::memcpy(&crc, prefix + 8, 4);
  if (Crc32(record.data(), length) == crc) return 0;
  if (locked) return CT_READ_ERR;
  // A rewrite half done, or a damaged frame: once more under the writers' lock, from the file.
  if (!LockData(d.fd, true)) return CT_READ_ERR;
  const bool whole = ReadAll(d.fd, prefix, kFramePrefix, position) && ReadAll(d.fd, record.data(), length, off_t(body));
  LockData(d.fd, false);
  if (!whole) return CT_READ_ERR;
  if (prefix[0] != kActive) return CT_POSN_ERR;
  std::memcpy(&crc, prefix + 8, 4);
  return Crc32(record.data(), length) == crc ? int16_t(0) : int16_t(CT_READ_ERR);
}

// The fixed part of the record at a position (the whole record of a fixed-length file).
int16_t ReadFrame(const DataFile& d, const Header& h, uint32_t position, uint8_t* record,
                  bool locked = false) {
  std::vector<uint8_t> whole;
  if (int16_t rc = ReadRecord(d, h, position, whole, locked)) return rc;
  std::memcpy(record, whole.data(), d.recordLength);
  return 0;
}

std::vector<uint8_t> MakeFrame(const DataFile& d, const void* record, uint32_t length) {
  std::vector<uint8_t> frame(d.FrameOf(length), 0);
  frame[0] = kActive;
  std::memcpy(frame.data() + 4, &length, 4);
  uint32_t crc = Crc32(record, length);
  std::memcpy(frame.data() + 8, &crc, 4);
  std::memcpy(frame.data() + kFramePrefix, record, length);
  if (d.variable) std::memcpy(frame.data() + kFramePrefix + length, &length, 4);
  return frame;
}

std::vector<uint8_t> MakeFrame(const DataFile& d, const void* record) { return MakeFrame(d, record, d.recordLength); }

// Calls f(position, status, record) for every frame in file order whose record is whole (status
// and CRC read); a frame that cannot be read ends the walk with false.
template <typename F>
bool ForEachFrame(const DataFile& d, const Header& h, F f) {
  std::vector<uint8_t> frame;
  for (uint64_t pos = h.headerSize; pos < h.dataEnd;) {
    uint32_t length;
    if (!FrameLengthAt(d, h, uint32_t(pos), length)) return !d.variable || pos == h.dataEnd;
    frame.resize(kFramePrefix + length);
    if (!ReadAll(d.fd, frame.data(), frame.size(), off_t(pos))) return false;
    uint32_t crc;
    std::memcpy(&crc, frame.data() + 8, 4);
    const bool whole = Crc32(frame.data() + kFramePrefix, length) == crc;
    f(uint32_t(pos), whole ? frame[0] : uint8_t(0), frame.data() + kFramePrefix, length);
    pos += d.FrameOf(length);
  }
  return true;
}

uint64_t IndexCommit(Environment* e, bool& ok) {
  MDB_txn* txn = nullptr;
  ok = false;
  if (BeginRead(e, &txn) != 0) return 0;
  MDB_val k{6, const_cast<char*>("commit")}, v{};
  uint64_t commit = 0;
  if (mdb_get(txn, e->meta, &k, &v) == 0 && v.mv_size == 8) {
    std::memcpy(&commit, v.mv_data, 8);
    ok = true;
  }
  EndRead(e, txn);
  return commit;
}

// Runs a write transaction, doubling the map while it is full.
template <typename Body>
int RunWrite(Environment* e, Body body) {
  for (int tries = 0; tries < 16; ++tries) {
    MDB_txn* txn = nullptr;
    int rc = BeginTxn(e->env, 0, &txn);
    if (rc != 0) return rc;
    rc = body(txn);
    if (rc == 0) {
      rc = mdb_txn_commit(txn);
    } else {
      mdb_txn_abort(txn);
    }
    if (rc != MDB_MAP_FULL) return rc;
    MDB_envinfo info{};
    mdb_env_info(e->env, &info);
    if (mdb_env_set_mapsize(e->env, info.me_mapsize * 2) != 0) return rc;
  }
  return MDB_MAP_FULL;
}

int PutCommit(MDB_txn* txn, Environment* e, uint64_t commit, const std::string& dataPath) {
  MDB_val k{6, const_cast<char*>("commit")}, v{8, &commit};
  int rc = mdb_put(txn, e->meta, &k, &v, 0);
  if (rc != 0) return rc;
  MDB_val nk{4, const_cast<char*>("data")}, nv{dataPath.size(), const_cast<char*>(dataPath.data())};
  return mdb_put(txn, e->meta, &nk, &nv, 0);
}

// Rebuilds one index from a scan of the data file (the write lock is held).
int16_t RebuildIndex(const DataFile& d, const KeyDef& def, Environment* e, const Header& h) {
  int rc = RunWrite(e, [&](MDB_txn* txn) -> int {
    int r = mdb_drop(txn, e->keys, 0);
    if (r != 0) return r;
    int failed = 0;
    bool walked = ForEachFrame(d, h, [&](uint32_t pos, uint8_t status, const uint8_t* record, uint32_t length) {
      if (failed || status != kActive) return;
      std::vector<uint8_t> key = MakeKey(d, def, record, length, pos);
      uint8_t posBytes[4];
      PutBig32(posBytes, pos);
      MDB_val k{key.size(), key.data()}, v{4, posBytes};
      int put = mdb_put(txn, e->keys, &k, &v, MDB_NOOVERWRITE);
      if (put != 0 && put != MDB_KEYEXIST) failed = put;
    });
    if (failed) return failed;
    if (!walked) return EIO;
    return PutCommit(txn, e, h.commit, d.path);
  });
  return rc == 0 ? 0 : CT_IDXW_ERR;
}

// Brings every index of the data file to its commit number (the write lock is held).
int16_t CatchUp(DataFile& d, const Header& h) {
  for (IndexFile* x : d.indexes) {
    bool ok = false;
    uint64_t commit = IndexCommit(x->env, ok);
    if (!ok || commit != h.commit) {
      int16_t rc = RebuildIndex(d, x->def, x->env, h);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Before a read: when an index lags its data file, take the write lock and bring it up.
int16_t FreshForRead(DataFile& d, Header& h) {
  if (!ReadHeader(d, h)) return CT_FCRP_ERR;
  for (IndexFile* x : d.indexes) {
    bool ok = false;
    uint64_t commit = IndexCommit(x->env, ok);
    if (!ok || commit != h.commit) {
      WriteLock lock(d.fd);
      if (!lock.held) return CT_DLOK_ERR;
      if (!ReadHeader(d.fd, h)) return CT_FCRP_ERR;
      return CatchUp(d, h);
    }
  }
  return 0;
}

// Whether the frame an add named in the journal is on the disk whole: the bytes from its
// position to the end of data (an added frame is the last) have the CRC the header gives.
// 1 whole, 0 not there (other bytes, or the file ends first), -1 a read error.
int AppendedFrameWhole(const DataFile& d, const Header& h) {
  if (h.journalPosition < h.headerSize || h.journalPosition >= h.dataEnd ||
      h.dataEnd - h.journalPosition > kFramePrefix + 4 + uint64_t(QVCT_MAX_VRECORD))
    return 0;
  std::vector<uint8_t> frame(size_t(h.dataEnd - h.journalPosition));
  const ssize_t got = ReadUpTo(d.fd, frame.data(), frame.size(), off_t(h.journalPosition));
  if (got < 0) return -1;
  if (size_t(got) < frame.size()) return 0;
  return Crc32(frame.data(), frame.size()) == h.journalCrc ? 1 : 0;
}

// A journalled rewrite or delete that did not finish is completed, and an add whose header
// reached the disk without its frame is undone (the write lock is held). Journal kinds: 1 a
// rewrite (the image at kJournalImage), 2 a delete, 3 an add (the frame's position and CRC).
int16_t ReplayJournal(DataFile& d, Header& h) {
  if (!h.journalValid) return 0;
  if (h.journalValid == kJournalAppend) {
    const int whole = AppendedFrameWhole(d, h);
    if (whole < 0) return CT_READ_ERR;
    h.journalValid = 0;
    // The add is whole: nothing to write; the next write of the header drops the entry.
    if (whole == 1) return 0;
    h.dataEnd = h.journalPosition;
    if (h.active > 0) --h.active;
    // A new commit number: an index may hold the lost record's key under the old one.
    ++h.commit;
    return WriteHeader(d.fd, h) ? 0 : CT_WRIT_ERR;
  }
  uint32_t journalLength = 0;
  const bool inside = FrameLengthAt(d, h, h.journalPosition, journalLength);
  if (h.journalValid == kJournalRewrite && inside && !d.variable) {
    std::vector<uint8_t> image(d.recordLength);
    if (!ReadAll(d.fd, image.data(), image.size(), kJournalImage)) return CT_READ_ERR;
    if (Crc32(image.data(), image.size()) == h.journalCrc) {
      std::vector<uint8_t> frame = MakeFrame(d, image.data());
      if (!WriteAll(d.fd, frame.data(), frame.size(), h.journalPosition) || fdatasync(d.fd) != 0)
        return CT_WRIT_ERR;
    }
  } else if (h.journalValid == kJournalDelete && inside) {
    uint8_t status = 0;
    if (!ReadAll(d.fd, &status, 1, h.journalPosition)) return CT_READ_ERR;
    const uint8_t deleted = kDeleted;
    if (status == kActive &&
        (!WriteAll(d.fd, &deleted, 1, h.journalPosition) || fdatasync(d.fd) != 0))
      return CT_WRIT_ERR;
    // The count falls in the same header write that ends the delete, so it has not fallen yet.
    if (status != 0 && h.active > 0) --h.active;
  }
  h.journalValid = 0;
  ++h.commit;
  return WriteHeader(d.fd, h) ? 0 : CT_WRIT_ERR;
}

void LoadDoda(DataFile& d, const Header& h);

std::string DataPath(const QVCT_IFIL* set, const char* extension = nullptr) {
  return std::string(set->fileName) + (extension ? extension : ".dat");
}

int16_t CheckKeys(const QVCT_IFIL* set) {
  if (set->indexCount < 0 || (set->indexCount > 0 && !set->keys)) return CT_PARM_ERR;
  for (int k = 0; k < set->indexCount; ++k) {
    const QVCT_IIDX& x = set->keys[k];
    if (x.keyLength <= 0 || x.keyLength > QVCT_MAX_KEY || x.segmentCount <= 0 || !x.segments ||
        !x.indexFileName || !x.indexFileName[0])
      return CT_KLEN_ERR;
    int sum = x.duplicates ? 4 : 0;
    for (int s = 0; s < x.segmentCount; ++s) {
      if (x.segments[s].segmentLength <= 0 || x.segments[s].segmentOffset < 0) return CT_KLEN_ERR;
      sum += x.segments[s].segmentLength;
    }
    if (sum > x.keyLength) return CT_KLEN_ERR;
  }
  return 0;
}

KeyDef CopyKey(const QVCT_IIDX& x) {
  KeyDef def;
  def.keyLength = x.keyLength;
  def.duplicates = x.duplicates != 0;
  def.segments.assign(x.segments, x.segments + x.segmentCount);
  def.path = x.indexFileName;
  return def;
}

// The first data file number with room for the whole set, or the requested one; -1 for none.
int16_t ChooseNumber(Globals& g, const QVCT_IFIL* set) {
  auto freeRun = [&](int first) {
    if (first < 0 || first + set->indexCount >= g.maxFiles) return false;
    for (int n = first; n <= first + set->indexCount; ++n) {
      if (g.dataFiles.count(int16_t(n)) || g.indexFiles.count(int16_t(n))) return false;
    }
    return true;
  };
  if (set->dataFileNumber >= 0) return freeRun(set->dataFileNumber) ? set->dataFileNumber : -1;
  for (int n = 0; n < g.maxFiles; ++n) {
    if (freeRun(n)) return int16_t(n);
  }
  return -1;
}

void CloseData(Globals& g, DataFile* d) {
  for (IndexFile* x : d->indexes) {
    for (auto it = g.indexFiles.begin(); it != g.indexFiles.end(); ++it) {
      if (it->second == x) {
        g.indexFiles.erase(it);
        break;
      }
    }
    ReleaseEnvironment(x->env);
    delete x;
  }
  g.dataFiles.erase(d->number);
  if (d->fd >= 0) close(d->fd);
  // Closing the file let go of its locks: they are counted out.
  if (d->map) {
    for (const auto& [position, word] : d->locks) UnregisterLock(*d, word);
  }
  delete d;
}

int16_t OpenSet(Globals& g, QVCT_IFIL* set, bool create, const char* extension = nullptr) {
  if (!set || !set->fileName || !set->fileName[0]) return Fail(CT_PARM_ERR);
  if (int16_t rc = CheckKeys(set)) return Fail(rc);
  std::string path = DataPath(set, extension);
  for (const auto& [n, open] : g.dataFiles) {
    if (open->path == path) return Fail(CT_FUSE_ERR);
  }
  int16_t number = ChooseNumber(g, set);
  if (number < 0) return Fail(CT_FNUM_ERR);
  int fd;
  if (create) {
    if (set->dataRecordLength <= 0) return Fail(CT_PARM_ERR);
    for (int k = 0; k < set->indexCount; ++k) {
      if (access(set->keys[k].indexFileName, F_OK) == 0) return Fail(CT_FEXS_ERR);
    }
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(errno == EEXIST ? CT_FEXS_ERR : CT_DCRE_ERR);
    Header h{};
    std::memcpy(h.magic, kMagic, 8);
    h.recordLength = uint32_t(set->dataRecordLength);
    h.headerSize = (kJournalImage + h.recordLength + 4095) / 4096 * 4096 + 2 * kResourceArea;
    h.resourceNext = 1;
    h.reserved = (set->dataMode & QVCT_VARIABLE) ? 1 : 0;
    h.dataEnd = h.headerSize;
    if (ftruncate(fd, off_t(h.headerSize)) != 0 || !WriteHeader(fd, h)) {
      close(fd);
      unlink(path.c_str());
      return Fail(CT_DCRE_ERR);
    }
  } else {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Fail(CT_FNOP_ERR);
    for (int k = 0; k < set->indexCount; ++k) {
      if (access(set->keys[k].indexFileName, F_OK) != 0) {
        close(fd);
        return Fail(CT_FNOP_ERR);
      }
    }
  }
  // A creation that fails part way leaves no files behind.
  auto undoCreate = [&] {
    if (!create) return;
    unlink(path.c_str());
    for (int k = 0; k < set->indexCount; ++k) {
      unlink(set->keys[k].indexFileName);
      unlink((std::string(set->keys[k].indexFileName) + "-lock").c_str());
    }
  };
  auto* d = new DataFile;
  d->fd = fd;
  d->path = path;
  d->number = number;
  Header h{};
  if (!ReadHeader(fd, h)) {
    close(fd);
    delete d;
    undoCreate();
    return Fail(CT_FCRP_ERR);
  }
  // Callers size their buffers by the definition's record length: a file of another length
  // is not theirs.
  if (set->dataRecordLength > 0 && h.recordLength != uint32_t(set->dataRecordLength)) {
    close(fd);
    delete d;
    return Fail(CT_FCRP_ERR);
  }
  d->recordLength = h.recordLength;
  d->headerSize = h.headerSize;
  d->mode = set->dataMode;
  d->variable = h.reserved == 1;
  LoadDoda(*d, h);
  // The header page is shared writable for the lock registry in it; without it this instance
  // could not tell other processes of its locks, so the open fails.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) {
    close(fd);
    delete d;
    undoCreate();
    return Fail(CT_DLOK_ERR);
  }
  d->map = page;
  ClearDeadSlots(*d);
  g.dataFiles[number] = d;
  for (int k = 0; k < set->indexCount; ++k) {
    auto* x = new IndexFile;
    x->data = d;
    x->def = CopyKey(set->keys[k]);
    x->env = AcquireEnvironment(x->def.path, true);
    if (!x->env) {
      delete x;
      CloseData(g, d);
      undoCreate();
      return Fail(CT_ICRE_ERR);
    }
    d->indexes.push_back(x);
    g.indexFiles[int16_t(number + 1 + k)] = x;
  }
  {
    WriteLock lock(fd);
    if (!lock.held) {
      CloseData(g, d);
      return Fail(CT_DLOK_ERR);
    }
    int16_t rc = ReadHeader(fd, h) ? ReplayJournal(*d, h) : CT_FCRP_ERR;
    if (rc == 0) rc = CatchUp(*d, h);
    if (rc != 0) {
      CloseData(g, d);
      undoCreate();
      return Fail(rc);
    }
  }
  set->fileNumber = number;
  return 0;
}

DataFile* FindData(int16_t file) {
  if (!g_current) return nullptr;
  auto it = g_current->dataFiles.find(file);
  return it == g_current->dataFiles.end() ? nullptr : it->second;
}

IndexFile* FindIndex(int16_t file) {
  if (!g_current) return nullptr;
  auto it = g_current->indexFiles.find(file);
  return it == g_current->indexFiles.end() ? nullptr : it->second;
}

// Index key changes of one write: removals, then additions, with the commit number.
struct KeyChange {
  IndexFile* index;
  std::vector<uint8_t> oldKey;  // empty: none
  std::vector<uint8_t> newKey;  // empty: none
};

int16_t ApplyKeys(const DataFile& d, const std::vector<KeyChange>& changes, uint32_t position,
                  uint64_t commit) {
  int16_t result = 0;
  for (IndexFile* x : d.indexes) {
    int rc = RunWrite(x->env, [&](MDB_txn* txn) -> int {
      for (const KeyChange& c : changes) {
        if (c.index != x) continue;
        if (!c.oldKey.empty()) {
          MDB_val k{c.oldKey.size(), const_cast<uint8_t*>(c.oldKey.data())};
          int r = mdb_del(txn, x->env->keys, &k, nullptr);
          if (r != 0 && r != MDB_NOTFOUND) return r;
        }
        if (!c.newKey.empty()) {
          uint8_t pos[4];
          PutBig32(pos, position);
          MDB_val k{c.newKey.size(), const_cast<uint8_t*>(c.newKey.data())}, v{4, pos};
          int r = mdb_put(txn, x->env->keys, &k, &v, 0);
          if (r != 0) return r;
        }
      }
      return PutCommit(txn, x->env, commit, d.path);
    });
    // The data file already holds the write; an index left behind is rebuilt before next use.
    if (rc != 0) result = CT_IDXW_ERR;
  }
  return result;
}

// With unique keys: is the key taken by a record other than `self`?
bool KeyTaken(IndexFile* x, const std::vector<uint8_t>& key, uint32_t self) {
  if (x->def.duplicates) return false;
  MDB_txn* txn = nullptr;
  if (BeginRead(x->env, &txn) != 0) return false;
  MDB_val k{key.size(), const_cast<uint8_t*>(key.data())}, v{};
  bool taken = mdb_get(txn, x->env->keys, &k, &v) == 0 && v.mv_size == 4 &&
               GetBig32(static_cast<uint8_t*>(v.mv_data)) != self;
  EndRead(x->env, txn);
  return taken;
}

enum class Step { First, Next, Previous, Last };

// Reads in key order through the index's cursor.
// With a set, only keys that begin with its partial key count; First and Last then start at the
// set's ends.
int16_t ReadByKey(IndexFile* x, Step step, void* buffer, const std::vector<uint8_t>* prefix = nullptr) {
  DataFile& d = *x->data;
  Header h{};
  if (int16_t rc = FreshForRead(d, h)) return Fail(rc);
  if ((step == Step::Next || step == Step::Previous) && x->currentKey.empty()) return Fail(CT_ICUR_ERR);
  MDB_txn* txn = nullptr;
  MDB_cursor* cur = nullptr;
  if (BeginRead(x->env, &txn) != 0) return Fail(CT_READ_ERR);
  if (mdb_cursor_open(txn, x->env->keys, &cur) != 0) {
    EndRead(x->env, txn);
    return Fail(CT_READ_ERR);
  }
  MDB_val k{}, v{};
  int rc;
  std::vector<uint8_t> bound;
  if (prefix && !prefix->empty() && step == Step::First) {
    k = MDB_val{prefix->size(), const_cast<uint8_t*>(prefix->data())};
    rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
  } else if (prefix && !prefix->empty() && step == Step::Last) {
    // The last key of the set lies before the first key above every key with the prefix.
    bound = *prefix;
    while (!bound.empty() && bound.back() == 0xFF) bound.pop_back();
    if (bound.empty()) {
      rc = mdb_cursor_get(cur, &k, &v, MDB_LAST);
    } else {
      ++bound.back();
      k = MDB_val{bound.size(), bound.data()};
      rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
      rc = rc == 0 ? mdb_cursor_get(cur, &k, &v, MDB_PREV) : mdb_cursor_get(cur, &k, &v, MDB_LAST);
    }
  } else if (step == Step::First) {
    rc = mdb_cursor_get(cur, &k, &v, MDB_FIRST);
  } else if (step == Step::Last) {
    rc = mdb_cursor_get(cur, &k, &v, MDB_LAST);
  } else {
    k = MDB_val{x->currentKey.size(), x->currentKey.data()};
    rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
    if (step == Step::Next) {
      if (rc == 0 && k.mv_size == x->currentKey.size() &&
          std::memcmp(k.mv_data, x->currentKey.data(), k.mv_size) == 0)
        rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
    } else {
      rc = rc == 0 ? mdb_cursor_get(cur, &k, &v, MDB_PREV) : mdb_cursor_get(cur, &k, &v, MDB_LAST);
    }
  }
  int16_t result = CT_INOT_ERR;
  if (rc == 0 && prefix && !prefix->empty() &&
      (k.mv_size < prefix->size() || std::memcmp(k.mv_data, prefix->data(), prefix->size()) != 0))
    rc = MDB_NOTFOUND;
  if (rc == 0 && v.mv_size == 4) {
    uint32_t pos = GetBig32(static_cast<uint8_t*>(v.mv_data));
    std::vector<uint8_t> key(static_cast<uint8_t*>(k.mv_data), static_cast<uint8_t*>(k.mv_data) + k.mv_size);
    std::vector<uint8_t> record(d.recordLength);
    result = ReadFrame(d, h, pos, record.data());
    if (result == 0) {
      std::memcpy(buffer, record.data(), d.recordLength);
      x->currentKey = std::move(key);
      d.current = pos;
    }
  }
  mdb_cursor_close(cur);
  EndRead(x->env, txn);
  return result == 0 ? int16_t(0) : Fail(result);
}

// Reads in physical order over the data file's frames.
int16_t ReadPhysical(DataFile& d, Step step, void* buffer) {
  Header h{};
  if (!ReadHeader(d, h)) return Fail(CT_FCRP_ERR);
  const bool forward = step == Step::First || step == Step::Next;
  uint32_t pos;
  uint32_t length = 0;
  switch (step) {
    case Step::First: pos = h.headerSize; break;
    case Step::Last: pos = h.dataEnd > h.headerSize ? PreviousFrame(d, h, uint32_t(h.dataEnd)) : 0; break;
    case Step::Next:
      if (!d.current || !FrameLengthAt(d, h, d.current, length)) return Fail(CT_ICUR_ERR);
      pos = d.current + d.FrameOf(length);
      break;
    default:
      if (!d.current) return Fail(CT_ICUR_ERR);
      pos = PreviousFrame(d, h, d.current);
      break;
  }
  std::vector<uint8_t> record;
  while (pos >= h.headerSize && pos < h.dataEnd && FrameLengthAt(d, h, pos, length)) {
    int16_t rc = ReadRecord(d, h, pos, record);
    if (rc == 0) {
      std::memcpy(buffer, record.data(), d.recordLength);
      MakeCurrentAt(d, pos, record);
      return 0;
    }
    if (rc != CT_POSN_ERR) return Fail(rc);
    pos = forward ? pos + d.FrameOf(length) : PreviousFrame(d, h, pos);
  }
  return Fail(CT_INOT_ERR);
}

int16_t ReadSet(int16_t keyFile, Step step, const void* partial, int16_t length, void* buffer) {
  IndexFile* x = FindIndex(keyFile);
  if (!x) return Fail(CT_FNUM_ERR);
  if (!buffer) return Fail(CT_PARM_ERR);
  if (step == Step::First || step == Step::Last) {
    if ((!partial && length != 0) || length < 0 || length > x->def.keyLength) return Fail(CT_PARM_ERR);
    const auto* p = static_cast<const uint8_t*>(partial);
    x->setPrefix.assign(p, p + length);
    x->inSet = true;
  } else if (!x->inSet) {
    return Fail(CT_ICUR_ERR);
  }
  return ReadByKey(x, step, buffer, &x->setPrefix);
}

int16_t Read(int16_t file, Step step, void* buffer) {
  if (!buffer) return Fail(CT_PARM_ERR);
  if (IndexFile* x = FindIndex(file)) return ReadByKey(x, step, buffer);
  if (DataFile* d = FindData(file)) return ReadPhysical(*d, step, buffer);
  return Fail(CT_FNUM_ERR);
}

}  // namespace

QV_CAPI void* INITCTREEGV() { return new (std::nothrow) Globals; }

QV_CAPI void SETCTREEGV(void* block) { g_current = static_cast<Globals*>(block); }

QV_CAPI void FRECTREEGV(void* block) {
  auto* g = static_cast<Globals*>(block);
  if (!g) return;
  while (!g->dataFiles.empty()) CloseData(*g, g->dataFiles.begin()->second);
  if (g_current == g) g_current = nullptr;
  delete g;
}

QV_CAPI int16_t INTISAM(int16_t buffers, int16_t files, int16_t sectors) {
  if (!g_current) return CT_FNUM_ERR;
  if (buffers <= 0 || files <= 0 || sectors <= 0) return Fail(CT_PARM_ERR);
  g_current->maxFiles = files;
  return 0;
}

QV_CAPI int16_t CREIFIL(QVCT_IFIL* set) {
  if (!g_current) return CT_FNUM_ERR;
  return OpenSet(*g_current, set, true);
}

QV_CAPI int16_t OPNIFIL(QVCT_IFIL* set) {
  if (!g_current) return CT_FNUM_ERR;
  return OpenSet(*g_current, set, false);
}

QV_CAPI int16_t CLIFIL(QVCT_IFIL* set) {
  if (!set) return Fail(CT_PARM_ERR);
  DataFile* d = FindData(set->fileNumber);
  if (!d) return Fail(CT_FNUM_ERR);
  CloseData(*g_current, d);
  set->fileNumber = -1;
  return 0;
}

namespace {
// Opens a closed set's data file for maintenance: 0 or CT_FNOP_ERR.
int16_t OpenForMaintenance(QVCT_IFIL* set, DataFile& d) {
  if (!g_current) return CT_FNUM_ERR;
  if (!set || !set->fileName || !set->fileName[0]) return CT_PARM_ERR;
  if (int16_t rc = CheckKeys(set)) return rc;
  d.path = DataPath(set);
  d.fd = open(d.path.c_str(), O_RDWR | O_CLOEXEC);
  return d.fd < 0 ? int16_t(CT_FNOP_ERR) : int16_t(0);
}

// Under the write lock: the header read, the file's layout taken and its journal replayed.
int16_t PrepareMaintenance(DataFile& d, const WriteLock& lock, Header& h) {
  if (!lock.held) return CT_DLOK_ERR;
  if (!ReadHeader(d.fd, h)) return CT_FCRP_ERR;
  d.recordLength = h.recordLength;
  d.headerSize = h.headerSize;
  d.variable = h.reserved == 1;
  LoadDoda(d, h);
  return ReplayJournal(d, h);
}
}  // namespace

QV_CAPI int16_t RBLIFIL(QVCT_IFIL* set) {
  DataFile d;
  if (int16_t rc = OpenForMaintenance(set, d)) return rc == CT_FNUM_ERR ? rc : Fail(rc);
  int16_t rc = 0;
  {
    WriteLock lock(d.fd);
    Header h{};
    rc = PrepareMaintenance(d, lock, h);
    {
      for (int k = 0; rc == 0 && k < set->indexCount; ++k) {
        KeyDef def = CopyKey(set->keys[k]);
        Environment* e = AcquireEnvironment(def.path, true);
        if (!e) {
          rc = CT_ICRE_ERR;
          break;
        }
        rc = RebuildIndex(d, def, e, h);
        ReleaseEnvironment(e);
      }
    }
  }
  close(d.fd);
  return rc == 0 ? int16_t(0) : Fail(rc);
}

QV_CAPI long GETFIL(int16_t file, int16_t mode) {
  DataFile* d = FindData(file);
  IndexFile* x = FindIndex(file);
  if (mode == 2) return d ? long(d->mode) : x ? long(x->data->mode) : -1;
  if (mode == 0) {
    if (d) return long(d->recordLength);
    if (x) return long(x->def.keyLength);
  }
  if ((mode == 10 || mode == 11) && (d || x)) {
    DataFile* data = d ? d : x->data;
    Header h{};
    if (!ReadHeader(*data, h)) return Fail(CT_FCRP_ERR), 0;
    if (mode == 10) return long(h.dataEnd);
    long frames = 0;
    ForEachFrame(*data, h, [&](uint32_t, uint8_t, const uint8_t*, uint32_t) { ++frames; });
    return frames - long(h.active);
  }
  return Fail(d || x ? CT_PARM_ERR : CT_FNUM_ERR), 0;
}

QV_CAPI long DATENT(int16_t dataFile) {
  DataFile* d = FindData(dataFile);
  Header h{};
  if (!d) return Fail(CT_FNUM_ERR), 0;
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR), 0;
  return long(h.active);
}

QV_CAPI long IDXENT(int16_t keyFile) {
  IndexFile* x = FindIndex(keyFile);
  if (!x) return Fail(CT_FNUM_ERR), 0;
  Header h{};
  if (int16_t rc = FreshForRead(*x->data, h)) return Fail(rc), 0;
  MDB_txn* txn = nullptr;
  MDB_stat st{};
  if (BeginRead(x->env, &txn) != 0) return Fail(CT_READ_ERR), 0;
  int rc = mdb_stat(txn, x->env->keys, &st);
  EndRead(x->env, txn);
  return rc == 0 ? long(st.ms_entries) : (Fail(CT_READ_ERR), 0);
}

QV_CAPI long GETCURP(int16_t dataFile) {
  DataFile* d = FindData(dataFile);
  return d ? long(d->current) : 0;
}

namespace {
// What every write does first, under the write lock: the header read, an unfinished rewrite
// or delete finished and lagging indexes caught up. 0 or the error to report.
int16_t BeginWrite(DataFile& d, const WriteLock& lock, Header& h) {
  if (!lock.held) return CT_DLOK_ERR;
  if (!ReadHeader(d.fd, h)) return CT_FCRP_ERR;
  if (int16_t rc = ReplayJournal(d, h)) return rc;
  return CatchUp(d, h);
}
}  // namespace

namespace {

// Room past the end of data is allocated a megabyte at a time, so an append's sync carries no
// change of the file's size or block map (the bytes past the end of data are not records).
void Reserve(const DataFile& d, uint64_t end) {
  struct stat st {};
  if (fstat(d.fd, &st) != 0 || uint64_t(st.st_size) >= end) return;
  const uint64_t grow = std::max<uint64_t>(end - uint64_t(st.st_size), uint64_t(1) << 20);
  if (fallocate(d.fd, 0, st.st_size, off_t(grow)) == 0) fsync(d.fd);
}

// Adds a record of `length` bytes at the end of the data file.
int16_t AddRecord(DataFile& d, const void* record, uint32_t length) {
  WriteLock lock(d.fd);
  Header h{};
  if (int16_t rc = BeginWrite(d, lock, h)) return Fail(rc);
  if (h.dataEnd + d.FrameOf(length) > 0xFFFFFFFFull) return Fail(CT_WRIT_ERR);
  const uint32_t pos = uint32_t(h.dataEnd);
  const auto* rec = static_cast<const uint8_t*>(record);
  std::vector<KeyChange> changes;
  for (IndexFile* x : d.indexes) {
    KeyChange c{x, {}, MakeKey(d, x->def, rec, length, pos)};
    if (KeyTaken(x, c.newKey, 0)) return Fail(CT_KDUP_ERR);
    changes.push_back(std::move(c));
  }
  std::vector<uint8_t> frame = MakeFrame(d, record, length);
  Reserve(d, uint64_t(pos) + frame.size());
  // One sync takes the frame and the header that counts it. The disk may keep either write
  // without the other: the frame alone is past the end of data and does not count; the header
  // names the frame and its CRC in the journal, so a header that came without its frame is
  // found out at the next open and the add undone (ReplayJournal).
  const Header before = h;
  h.dataEnd += frame.size();
  ++h.active;
  ++h.commit;
  h.journalValid = kJournalAppend;
  h.journalPosition = pos;
  h.journalCrc = Crc32(frame.data(), frame.size());
  if (!WriteAll(d.fd, frame.data(), frame.size(), pos) || !WriteAll(d.fd, &h, sizeof h, 0) || fdatasync(d.fd) != 0) {
    WriteAll(d.fd, &before, sizeof before, 0);  // the add failed: no reader may count it
    return Fail(CT_WRIT_ERR);
  }
  d.current = pos;
  if (int16_t rc = ApplyKeys(d, changes, pos, h.commit)) return Fail(rc);
  return 0;
}

// Rewrites the current record. A fixed-length record is rewritten in place through the journal
// slot; a variable-length one is added anew and the old frame deleted through the journal, so
// its position moves.
int16_t RewriteRecord(DataFile& d, const void* record, uint32_t length) {
  if (!d.current) return Fail(CT_ICUR_ERR);
  WriteLock lock(d.fd);
  Header h{};
  if (int16_t rc = BeginWrite(d, lock, h)) return Fail(rc);
  const uint32_t pos = d.current;
  std::vector<uint8_t> old;
  if (int16_t rc = ReadRecord(d, h, pos, old, true)) return Fail(rc);
  const uint32_t target = d.variable ? uint32_t(h.dataEnd) : pos;
  if (d.variable && h.dataEnd + d.FrameOf(length) > 0xFFFFFFFFull) return Fail(CT_WRIT_ERR);
  const auto* rec = static_cast<const uint8_t*>(record);
  std::vector<KeyChange> changes;
  for (IndexFile* x : d.indexes) {
    KeyChange c{x, MakeKey(d, x->def, old.data(), uint32_t(old.size()), pos), MakeKey(d, x->def, rec, length, target)};
    if (c.oldKey == c.newKey && target == pos) continue;
    if (KeyTaken(x, c.newKey, pos)) return Fail(CT_KDUP_ERR);
    changes.push_back(std::move(c));
  }
  std::vector<uint8_t> frame = MakeFrame(d, record, length);
  if (d.variable) {
    Reserve(d, uint64_t(target) + frame.size());
    if (!WriteAll(d.fd, frame.data(), frame.size(), target) || fdatasync(d.fd) != 0) return Fail(CT_WRIT_ERR);
    // One header write makes the new frame part of the file and notes the old one's delete.
    h.dataEnd += frame.size();
    h.journalValid = kJournalDelete;
    h.journalPosition = pos;
    ++h.active;
    if (!WriteHeader(d.fd, h)) return Fail(CT_WRIT_ERR);
    const uint8_t status = kDeleted;
    if (!WriteAll(d.fd, &status, 1, pos) || fdatasync(d.fd) != 0) return Fail(CT_WRIT_ERR);
    --h.active;
  } else {
    // The new image goes to the journal slot first, so a rewrite cut short is finished at open.
    if (!WriteAll(d.fd, record, d.recordLength, kJournalImage) || fdatasync(d.fd) != 0) return Fail(CT_WRIT_ERR);
    h.journalValid = kJournalRewrite;
    h.journalPosition = pos;
    h.journalCrc = Crc32(record, d.recordLength);
    if (!WriteHeader(d.fd, h)) return Fail(CT_WRIT_ERR);
    if (!WriteAll(d.fd, frame.data(), frame.size(), pos) || fdatasync(d.fd) != 0) return Fail(CT_WRIT_ERR);
  }
  h.journalValid = 0;
  ++h.commit;
  if (!WriteHeader(d.fd, h)) return Fail(CT_WRIT_ERR);
  for (KeyChange& c : changes) {
    if (c.index->currentKey == c.oldKey) c.index->currentKey = c.newKey;
  }
  d.current = target;
  // With unique keys the old key may equal the new one: the removal of the old comes first.
  for (KeyChange& c : changes) {
    if (c.oldKey == c.newKey) c.oldKey.clear();
  }
  if (int16_t rc = ApplyKeys(d, changes, target, h.commit)) return Fail(rc);
  return 0;
}

int16_t DeleteRecord(DataFile& d) {
  if (!d.current) return Fail(CT_ICUR_ERR);
  WriteLock lock(d.fd);
  Header h{};
  if (int16_t rc = BeginWrite(d, lock, h)) return Fail(rc);
  const uint32_t pos = d.current;
  std::vector<uint8_t> old;
  if (int16_t rc = ReadRecord(d, h, pos, old, true)) return Fail(rc);
  std::vector<KeyChange> changes;
  for (IndexFile* x : d.indexes) changes.push_back({x, MakeKey(d, x->def, old.data(), uint32_t(old.size()), pos), {}});
  // The delete is noted in the journal first, so a delete cut short is finished at open.
  h.journalValid = kJournalDelete;
  h.journalPosition = pos;
  if (!WriteHeader(d.fd, h)) return Fail(CT_WRIT_ERR);
  const uint8_t status = kDeleted;
  if (!WriteAll(d.fd, &status, 1, pos) || fdatasync(d.fd) != 0) return Fail(CT_WRIT_ERR);
  h.journalValid = 0;
  --h.active;
  ++h.commit;
  if (!WriteHeader(d.fd, h)) return Fail(CT_WRIT_ERR);
  if (int16_t rc = ApplyKeys(d, changes, pos, h.commit)) return Fail(rc);
  return 0;
}

}  // namespace

QV_CAPI int16_t ADDREC(int16_t dataFile, const void* record) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!record) return Fail(CT_PARM_ERR);
  return AddRecord(*d, record, d->recordLength);
}

QV_CAPI int16_t RWTREC(int16_t dataFile, const void* record) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!record) return Fail(CT_PARM_ERR);
  return RewriteRecord(*d, record, d->recordLength);
}

QV_CAPI int16_t DELREC(int16_t dataFile) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  return DeleteRecord(*d);
}

QV_CAPI int16_t ADDVREC(int16_t dataFile, const void* record, int32_t length) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!record || length < int32_t(d->recordLength) || length > QVCT_MAX_VRECORD ||
      (!d->variable && length != int32_t(d->recordLength)))
    return Fail(CT_PARM_ERR);
  return AddRecord(*d, record, uint32_t(length));
}

QV_CAPI int16_t RWTVREC(int16_t dataFile, const void* record, int32_t length) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!record || length < int32_t(d->recordLength) || length > QVCT_MAX_VRECORD ||
      (!d->variable && length != int32_t(d->recordLength)))
    return Fail(CT_PARM_ERR);
  return RewriteRecord(*d, record, uint32_t(length));
}

QV_CAPI int16_t DELVREC(int16_t dataFile) { return DELREC(dataFile); }

QV_CAPI long GTVLEN(int16_t dataFile, long position) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR), 0;
  Header h{};
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR), 0;
  std::vector<uint8_t> record;
  if (position <= 0 || position > long(0xFFFFFFFFu)) return Fail(CT_POSN_ERR), 0;
  if (int16_t rc = ReadRecord(*d, h, uint32_t(position), record)) return Fail(rc), 0;
  return long(record.size());
}

namespace {
int16_t ReadWhole(int16_t dataFile, long position, void* buffer, int32_t size, bool current) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!buffer || size < 0) return Fail(CT_PARM_ERR);
  if (current) position = long(d->current);
  if (position <= 0 || position > long(0xFFFFFFFFu)) return Fail(current ? CT_ICUR_ERR : CT_POSN_ERR);
  Header h{};
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR);
  std::vector<uint8_t> record;
  if (int16_t rc = ReadRecord(*d, h, uint32_t(position), record)) return Fail(rc);
  if (record.size() > size_t(size)) return Fail(CT_VBSZ_ERR);
  std::memcpy(buffer, record.data(), record.size());
  MakeCurrentAt(*d, uint32_t(position), record);
  return 0;
}
}  // namespace

QV_CAPI int16_t REDVREC(int16_t dataFile, void* buffer, int32_t size) {
  return ReadWhole(dataFile, 0, buffer, size, true);
}

QV_CAPI int16_t RDVREC(int16_t dataFile, long position, void* buffer, int32_t size) {
  return ReadWhole(dataFile, position, buffer, size, false);
}

QV_CAPI int16_t FRSREC(int16_t file, void* buffer) { return Read(file, Step::First, buffer); }
QV_CAPI int16_t NXTREC(int16_t file, void* buffer) { return Read(file, Step::Next, buffer); }
QV_CAPI int16_t PRVREC(int16_t file, void* buffer) { return Read(file, Step::Previous, buffer); }
QV_CAPI int16_t LSTREC(int16_t file, void* buffer) { return Read(file, Step::Last, buffer); }

QV_CAPI int16_t FRSSET(int16_t keyFile, const void* partialKey, void* buffer, int16_t length) {
  return ReadSet(keyFile, Step::First, partialKey, length, buffer);
}
QV_CAPI int16_t LSTSET(int16_t keyFile, const void* partialKey, void* buffer, int16_t length) {
  return ReadSet(keyFile, Step::Last, partialKey, length, buffer);
}
QV_CAPI int16_t NXTSET(int16_t keyFile, void* buffer) {
  return ReadSet(keyFile, Step::Next, nullptr, 0, buffer);
}
QV_CAPI int16_t PRVSET(int16_t keyFile, void* buffer) {
  return ReadSet(keyFile, Step::Previous, nullptr, 0, buffer);
}

QV_CAPI int16_t REDREC(int16_t dataFile, long position, void* buffer) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!buffer) return Fail(CT_PARM_ERR);
  Header h{};
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR);
  if (position <= 0 || position > long(0xFFFFFFFFu)) return Fail(CT_POSN_ERR);
  std::vector<uint8_t> record(d->recordLength);
  if (int16_t rc = ReadFrame(*d, h, uint32_t(position), record.data())) return Fail(rc);
  std::memcpy(buffer, record.data(), d->recordLength);
  d->current = uint32_t(position);
  return 0;
}

namespace {
// A byte-range lock at the record's position on this instance's own open file description:
// another instance or process waits at most QVCT_LOCK_WAIT_MS, and the kernel drops it when
// the holder's file closes. The holder is counted in the lock registry for as long as it holds
// or waits for the lock. The instance remembers what it holds for LKISAM(0).
int16_t LockAt(DataFile& d, long position, bool take) {
  struct flock fl {};
  fl.l_type = take ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(position);
  fl.l_len = 1;
  if (!take) {
    while (fcntl(d.fd, F_OFD_SETLK, &fl) != 0) {
      if (errno != EINTR) return CT_DLOK_ERR;
    }
    auto it = d.locks.find(position);
    if (it != d.locks.end()) {
      UnregisterLock(d, it->second);
      d.locks.erase(it);
    }
    return 0;
  }
  if (d.locks.count(position)) return 0;  // held already by this instance
  const int word = RegisterLock(d);
  for (int waited = 0;; waited += 10) {
    if (fcntl(d.fd, F_OFD_SETLK, &fl) == 0) {
      d.locks[position] = word;
      return 0;
    }
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || waited >= QVCT_LOCK_WAIT_MS) {
      UnregisterLock(d, word);
      return CT_DLOK_ERR;
    }
    usleep(10000);
  }
}

// Waits, as a lock would, while another instance or process holds the lock at the position,
// and takes none: 0 when it is free (or this instance's own), else CT_DLOK_ERR after the bound.
// With nobody registered the answer needs no system call.
int16_t AwaitUnlocked(DataFile& d, long position) {
  if (RegistryClear(d) || d.locks.count(position)) return 0;
  for (int waited = 0;; waited += 10) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(position);
    fl.l_len = 1;
    if (fcntl(d.fd, F_OFD_GETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      return CT_DLOK_ERR;
    }
    if (fl.l_type == F_UNLCK) {
      // Someone is registered, yet this lock is free: perhaps a holder died. The first such
      // answer and every 64th after it look for slots of dead processes.
      if (d.freeButRegistered++ % 64 == 0) ClearDeadSlots(d);
      return 0;
    }
    if (waited >= QVCT_LOCK_WAIT_MS) return CT_DLOK_ERR;
    usleep(10000);
  }
}
}  // namespace

QV_CAPI int16_t LOKREC(int16_t dataFile, int16_t mode, long position) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (position <= 0 || position > long(0xFFFFFFFFu) ||
      (mode != QVCT_LOCK_FREE && mode != QVCT_LOCK_WAIT && mode != QVCT_LOCK_CHECK))
    return Fail(CT_PARM_ERR);
  const int16_t rc = mode == QVCT_LOCK_CHECK ? AwaitUnlocked(*d, position) : LockAt(*d, position, mode == QVCT_LOCK_WAIT);
  return rc ? Fail(rc) : int16_t(0);
}

QV_CAPI int16_t LKISAM(int16_t mode) {
  if (!g_current) return CT_FNUM_ERR;
  if (mode != QVCT_ISAM_ENABLE && mode != QVCT_ISAM_FREE) return Fail(CT_PARM_ERR);
  if (mode == QVCT_ISAM_ENABLE) {
    g_current->isamLocking = true;
    return 0;
  }
  // Every write is synced and committed when it returns, so freeing has only the locks to drop.
  g_current->isamLocking = false;
  int16_t result = 0;
  for (auto& [number, d] : g_current->dataFiles) {
    const std::map<long, int> held = d->locks;
    for (const auto& [position, word] : held) {
      if (int16_t rc = LockAt(*d, position, false)) result = rc;
    }
  }
  return result ? Fail(result) : int16_t(0);
}

QV_CAPI void* TFRMKEY(int16_t keyFile, void* value) {
  IndexFile* x = FindIndex(keyFile);
  if (!x || !value) return Fail(x ? CT_PARM_ERR : CT_FNUM_ERR), nullptr;
  auto* p = static_cast<uint8_t*>(value);
  for (const QVCT_ISEG& s : x->def.segments) {
    TransformSegment(p, s.segmentLength, s.segmentMode);
    p += s.segmentLength;
  }
  return value;
}

namespace {
// The position of the equal key (exact), or of the first key not below it (its key copied to
// foundKey), in an index of the data file whose header `h` holds (read again when the index is
// brought up); 0 when none, the reason in the instance's last error.
long LookUpIn(IndexFile* x, Header& h, const void* key, void* foundKey, bool exact) {
  MDB_txn* txn = nullptr;
  MDB_cursor* cur = nullptr;
  // The index's commit number is checked in the lookup's own transaction; an index that lags
  // is brought up first.
  for (int attempt = 0;; ++attempt) {
    if (BeginRead(x->env, &txn) != 0) return Fail(CT_READ_ERR), 0;
    const size_t snapshot = mdb_txn_id(txn);
    if (x->checked && x->checkedTxn == snapshot && x->checkedCommit == h.commit) break;
    MDB_val ck{6, const_cast<char*>("commit")}, cv{};
    uint64_t commit = 0;
    const bool known = mdb_get(txn, x->env->meta, &ck, &cv) == 0 && cv.mv_size == 8;
    if (known) std::memcpy(&commit, cv.mv_data, 8);
    if (known && commit == h.commit) {
      x->checked = true;
      x->checkedTxn = snapshot;
      x->checkedCommit = commit;
      break;
    }
    EndRead(x->env, txn);
    // Writers of other processes may keep moving on; each round brings the index up again.
    if (attempt >= 16) return Fail(CT_IDXW_ERR), 0;
    if (int16_t rc = FreshForRead(*x->data, h)) return Fail(rc), 0;
  }
  MDB_val k{size_t(x->def.keyLength), const_cast<void*>(key)}, v{};
  int rc;
  if (exact) {
    rc = mdb_get(txn, x->env->keys, &k, &v);
  } else if (mdb_cursor_open(txn, x->env->keys, &cur) != 0) {
    EndRead(x->env, txn);
    return Fail(CT_READ_ERR), 0;
  } else {
    rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
  }
  long position = 0;
  if (rc == 0 && v.mv_size == 4) {
    position = long(GetBig32(static_cast<uint8_t*>(v.mv_data)));
    if (foundKey) std::memcpy(foundKey, k.mv_data, k.mv_size);
  }
  if (cur) mdb_cursor_close(cur);
  EndRead(x->env, txn);
  if (!position) Fail(CT_INOT_ERR);
  return position;
}

long LookUp(int16_t keyFile, const void* key, void* foundKey, bool exact) {
  IndexFile* x = FindIndex(keyFile);
  if (!x) return Fail(CT_FNUM_ERR), 0;
  if (!key) return Fail(CT_PARM_ERR), 0;
  Header h{};
  if (!ReadHeader(*x->data, h)) return Fail(CT_FCRP_ERR), 0;
  return LookUpIn(x, h, key, foundKey, exact);
}
}  // namespace

QV_CAPI long EQLKEY(int16_t keyFile, const void* key) { return LookUp(keyFile, key, nullptr, true); }

QV_CAPI long GTEKEY(int16_t keyFile, const void* key, void* foundKey) {
  return LookUp(keyFile, key, foundKey, false);
}

QV_CAPI int16_t EQLRECX(int16_t keyFile, const void* key, void* buffer, int32_t size, long* position) {
  if (position) *position = 0;
  IndexFile* x = FindIndex(keyFile);
  if (!x) return Fail(CT_FNUM_ERR);
  if (!key || !buffer) return Fail(CT_PARM_ERR);
  DataFile& d = *x->data;
  // One look at the header serves the lookup and the read: the index's snapshot reflects it, so
  // the position found lies below its end of data.
  Header h{};
  if (!ReadHeader(d, h)) return Fail(CT_FCRP_ERR);
  const long at = LookUpIn(x, h, key, nullptr, true);
  if (at == 0) return g_current->lastError;
  if (position) *position = at;
  if (int16_t rc = AwaitUnlocked(d, at)) return Fail(rc);
  if (size < 0 || uint32_t(size) < d.recordLength) return Fail(CT_VBSZ_ERR);
  std::vector<uint8_t>& record = d.record;
  if (int16_t rc = ReadRecord(d, h, uint32_t(at), record)) return Fail(rc);
  std::memcpy(buffer, record.data(), d.recordLength);
  MakeCurrentAt(d, uint32_t(at), record.data(), uint32_t(record.size()), x, key);
  return 0;
}

QV_CAPI int16_t QVCT_LASTERROR() { return g_current ? g_current->lastError : CT_FNUM_ERR; }

QV_CAPI int16_t CREIFILX(QVCT_IFIL* set, const char* dataExtension, const char*, int32_t, const char*,
                         const char*) {
  if (!g_current) return CT_FNUM_ERR;
  return OpenSet(*g_current, set, true, dataExtension);
}

QV_CAPI int16_t OPNIFILX(QVCT_IFIL* set, const char* dataExtension, const char*, const char*) {
  if (!g_current) return CT_FNUM_ERR;
  return OpenSet(*g_current, set, false, dataExtension);
}

namespace {

// The record's keys become the indexes' current keys, so key reads go on from it.

int16_t ReadAt(int16_t dataFile, long position, void* buffer) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  Header h{};
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR);
  if (position <= 0 || position > long(0xFFFFFFFFu)) return Fail(CT_POSN_ERR);
  std::vector<uint8_t>& record = d->record;
  if (int16_t rc = ReadRecord(*d, h, uint32_t(position), record)) return Fail(rc);
  if (buffer) std::memcpy(buffer, record.data(), d->recordLength);
  MakeCurrentAt(*d, uint32_t(position), record);
  return 0;
}

struct Resource {
  uint32_t number = 0;
  std::vector<uint8_t> bytes;
  std::string Name() const {
    if (bytes.size() <= 8) return {};
    const char* p = reinterpret_cast<const char*>(bytes.data() + 8);
    return std::string(p, strnlen(p, bytes.size() - 8));
  }
};

uint32_t ResourceBase(const Header& h) { return h.headerSize - 2 * kResourceArea; }

bool LoadResources(const DataFile& d, const Header& h, std::vector<Resource>& out) {
  out.clear();
  if (h.resourceLength == 0) return true;
  std::vector<uint8_t> blob(h.resourceLength);
  if (!ReadAll(d.fd, blob.data(), blob.size(), ResourceBase(h) + h.resourceSlot * kResourceArea))
    return false;
  if (Crc32(blob.data(), blob.size()) != h.resourceCrc) return false;
  size_t at = 0;
  while (at + 8 <= blob.size()) {
    Resource r;
    uint32_t length;
    std::memcpy(&r.number, blob.data() + at, 4);
    std::memcpy(&length, blob.data() + at + 4, 4);
    at += 8;
    if (length > blob.size() - at) return false;
    r.bytes.assign(blob.begin() + long(at), blob.begin() + long(at + length));
    at += length;
    out.push_back(std::move(r));
  }
  return at == blob.size();
}

constexpr char kDodaName[] = "QVCT!doda";

// The descriptors of the file, for the keys of segment mode 12 (none when there are none).
void LoadDoda(DataFile& d, const Header& h) {
  d.doda.clear();
  std::vector<Resource> list;
  if (!LoadResources(d, h, list)) return;
  for (const Resource& r : list) {
    if (r.Name() != kDodaName || r.bytes.size() < 28) continue;
    uint32_t count;
    std::memcpy(&count, r.bytes.data() + 24, 4);
    size_t at = 28;
    for (uint32_t i = 0; i < count && at + 6 <= r.bytes.size(); ++i) {
      int16_t words[3];
      std::memcpy(words, r.bytes.data() + at, 6);
      d.doda.push_back({words[0], words[1]});
      at += 6 + uint16_t(words[2]);
    }
    return;
  }
}

// Writes the list into the copy not in use, syncs it, then names it live in the header.
int16_t StoreResources(const DataFile& d, Header& h, const std::vector<Resource>& list) {
  std::vector<uint8_t> blob;
  for (const Resource& r : list) {
    uint32_t length = uint32_t(r.bytes.size());
    const auto* n = reinterpret_cast<const uint8_t*>(&r.number);
    const auto* l = reinterpret_cast<const uint8_t*>(&length);
    blob.insert(blob.end(), n, n + 4);
    blob.insert(blob.end(), l, l + 4);
    blob.insert(blob.end(), r.bytes.begin(), r.bytes.end());
  }
  if (blob.size() > kResourceArea) return CT_RSIZ_ERR;
  const uint32_t slot = h.resourceSlot ^ 1u;
  if (!WriteAll(d.fd, blob.data(), blob.size(), ResourceBase(h) + slot * kResourceArea) ||
      fdatasync(d.fd) != 0)
    return CT_WRIT_ERR;
  h.resourceSlot = slot;
  h.resourceLength = uint32_t(blob.size());
  h.resourceCrc = Crc32(blob.data(), blob.size());
  return WriteHeader(d.fd, h) ? int16_t(0) : int16_t(CT_WRIT_ERR);
}

// Adds (replace false) or replaces the resource named at byte 8 of the record.
int16_t PutResource(int16_t dataFile, void* record, int32_t length, bool replace) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (!record || length <= 8 || uint32_t(length) > kResourceArea) return Fail(CT_PARM_ERR);
  auto* bytes = static_cast<uint8_t*>(record);
  if (!memchr(bytes + 8, 0, size_t(length - 8))) return Fail(CT_PARM_ERR);
  WriteLock lock(d->fd);
  Header h{};
  if (int16_t rc = BeginWrite(*d, lock, h)) return Fail(rc);
  std::vector<Resource> list;
  if (!LoadResources(*d, h, list)) return Fail(CT_READ_ERR);
  Resource fresh;
  fresh.bytes.assign(bytes, bytes + length);
  const std::string name = fresh.Name();
  Resource* target = nullptr;
  if (replace) {
    for (Resource& r : list) {
      if (r.Name() == name) {
        target = &r;
        break;
      }
    }
  }
  if (target) {
    fresh.number = target->number;
    std::memcpy(fresh.bytes.data() + 4, &fresh.number, 4);
    *target = std::move(fresh);
  } else {
    fresh.number = h.resourceNext++;
    std::memcpy(fresh.bytes.data() + 4, &fresh.number, 4);
    list.push_back(std::move(fresh));
  }
  const uint32_t number = target ? target->number : list.back().number;
  if (int16_t rc = StoreResources(*d, h, list)) return Fail(rc);
  std::memcpy(bytes + 4, &number, 4);
  return 0;
}

}  // namespace

namespace {

// The keys of the set in key order, with their positions (a read transaction of its own).
int16_t SetKeys(IndexFile* x, const std::vector<uint8_t>& prefix, const std::vector<uint8_t>* after,
                std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& out) {
  out.clear();
  Header h{};
  if (int16_t rc = FreshForRead(*x->data, h)) return rc;
  MDB_txn* txn = nullptr;
  MDB_cursor* cur = nullptr;
  if (BeginRead(x->env, &txn) != 0) return CT_READ_ERR;
  if (mdb_cursor_open(txn, x->env->keys, &cur) != 0) {
    EndRead(x->env, txn);
    return CT_READ_ERR;
  }
  MDB_val k{}, v{};
  int rc;
  if (after && !after->empty()) {
    k = MDB_val{after->size(), const_cast<uint8_t*>(after->data())};
    rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
    if (rc == 0 && k.mv_size == after->size() && std::memcmp(k.mv_data, after->data(), k.mv_size) == 0)
      rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
  } else if (prefix.empty()) {
    rc = mdb_cursor_get(cur, &k, &v, MDB_FIRST);
  } else {
    k = MDB_val{prefix.size(), const_cast<uint8_t*>(prefix.data())};
    rc = mdb_cursor_get(cur, &k, &v, MDB_SET_RANGE);
  }
  while (rc == 0 && k.mv_size >= prefix.size() &&
         (prefix.empty() || std::memcmp(k.mv_data, prefix.data(), prefix.size()) == 0)) {
    if (v.mv_size == 4) {
      const auto* kp = static_cast<uint8_t*>(k.mv_data);
      out.emplace_back(std::vector<uint8_t>(kp, kp + k.mv_size), GetBig32(static_cast<uint8_t*>(v.mv_data)));
    }
    rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT);
  }
  mdb_cursor_close(cur);
  EndRead(x->env, txn);
  return 0;
}

}  // namespace

QV_CAPI int16_t REDIREC(int16_t dataFile, long position, void* buffer) {
  if (!buffer) return Fail(CT_PARM_ERR);
  return ReadAt(dataFile, position, buffer);
}

QV_CAPI int16_t SETCURI(int16_t dataFile, long position, const void*, int16_t) {
  return ReadAt(dataFile, position, nullptr);
}

QV_CAPI int16_t UPDCURI(int16_t dataFile, int16_t mode) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (mode != 2) return Fail(CT_PARM_ERR);
  if (!d->current) return Fail(CT_ICUR_ERR);
  return ReadAt(dataFile, long(d->current), nullptr);
}

QV_CAPI int16_t ADDRES(int16_t dataFile, void* record, int32_t length) {
  return PutResource(dataFile, record, length, false);
}

QV_CAPI int16_t UPDRES(int16_t dataFile, void* record, int32_t length) {
  return PutResource(dataFile, record, length, true);
}

QV_CAPI long GETRES(int16_t dataFile, const char* name, void* buffer, int32_t size, int16_t mode) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR), 0;
  if (!name || (size > 0 && !buffer) || size < 0) return Fail(CT_PARM_ERR), 0;
  Header h{};
  if (!ReadHeader(*d, h)) return Fail(CT_FCRP_ERR), 0;
  std::vector<Resource> list;
  if (!LoadResources(*d, h, list)) {
    // A resource change may have flipped the header between the two reads: read once more
    // under the write lock.
    WriteLock lock(d->fd);
    if (!lock.held || !ReadHeader(d->fd, h) || !LoadResources(*d, h, list)) return Fail(CT_READ_ERR), 0;
  }
  for (const Resource& r : list) {
    if (r.Name() != name) continue;
    const long position = long(ResourceBase(h)) + long(r.number % kResourceArea);
    if ((mode & QVCT_RES_LOCK) && LockAt(*d, position, true) != 0) return Fail(CT_DLOK_ERR), 0;
    if (size > 0) std::memcpy(buffer, r.bytes.data(), std::min(size_t(size), r.bytes.size()));
    return position;
  }
  return Fail(CT_INOT_ERR), 0;
}

QV_CAPI int16_t PUTDODA(int16_t dataFile, const QVCT_DODA* fields, int16_t count) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR);
  if (count < 0 || (count > 0 && !fields)) return Fail(CT_PARM_ERR);
  std::vector<uint8_t> record(24, 0);
  record[0] = 3;
  record[2] = 1;
  std::memcpy(record.data() + 8, kDodaName, sizeof kDodaName);
  const uint32_t n = uint32_t(count);
  record.insert(record.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  for (int i = 0; i < count; ++i) {
    const char* name = fields[i].fieldName ? fields[i].fieldName : "";
    const uint16_t length = uint16_t(strnlen(name, QVCT_MAX_KEY));
    const int16_t words[3] = {fields[i].fieldType, fields[i].fieldLength, int16_t(length)};
    record.insert(record.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + 6);
    record.insert(record.end(), name, name + length);
  }
  if (record.size() > kResourceArea - 8) return Fail(CT_RSIZ_ERR);
  if (int16_t rc = PutResource(dataFile, record.data(), int32_t(record.size()), true)) return rc;
  Header h{};
  if (ReadHeader(d->fd, h)) LoadDoda(*d, h);
  return 0;
}

QV_CAPI long GETDODA(int16_t dataFile, long size, void* buffer, int16_t mode) {
  DataFile* d = FindData(dataFile);
  if (!d) return Fail(CT_FNUM_ERR), 0;
  if (mode != QVCT_DODA_HEADER && mode != QVCT_DODA_FIELDS) return Fail(CT_PARM_ERR), 0;
  std::vector<uint8_t> record(kResourceArea);
  if (!GETRES(dataFile, kDodaName, record.data(), int32_t(record.size()), 0)) return 0;
  uint32_t count;
  std::memcpy(&count, record.data() + 24, 4);
  struct Field {
    int16_t type, length;
    std::string name;
  };
  std::vector<Field> list;
  size_t at = 28, names = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 6 > record.size()) return Fail(CT_READ_ERR), 0;
    int16_t words[3];
    std::memcpy(words, record.data() + at, 6);
    at += 6;
    const size_t length = uint16_t(words[2]);
    if (at + length > record.size()) return Fail(CT_READ_ERR), 0;
    list.push_back({words[0], words[1], std::string(reinterpret_cast<const char*>(record.data() + at), length)});
    at += length;
    names += length + 1;
  }
  const long needed = mode == QVCT_DODA_HEADER ? 16 : long(count * sizeof(QVCT_DODA) + names);
  if (!buffer) return needed;
  if (size < needed) return Fail(CT_PARM_ERR), 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (mode == QVCT_DODA_HEADER) {
    const uint32_t words[4] = {16, d->recordLength, count, 0};
    std::memcpy(out, words, 16);
    return needed;
  }
  auto* descriptors = static_cast<QVCT_DODA*>(buffer);
  char* text = reinterpret_cast<char*>(out + count * sizeof(QVCT_DODA));
  for (uint32_t i = 0; i < count; ++i) {
    QVCT_DODA one{};
    one.fieldName = text;
    one.fieldType = list[i].type;
    one.fieldLength = list[i].length;
    std::memcpy(text, list[i].name.c_str(), list[i].name.size() + 1);
    text += list[i].name.size() + 1;
    std::memcpy(&descriptors[i], &one, sizeof one);
  }
  return needed;
}

QV_CAPI int16_t BATSET(int16_t keyFile, QVCT_BATREQ* request, void* buffer, int32_t size, int16_t mode) {
  IndexFile* x = FindIndex(keyFile);
  if (!x) return Fail(CT_FNUM_ERR);
  if (mode == QVCT_BAT_END) {
    x->inBatch = false;
    x->batchLast.clear();
    return 0;
  }
  if (!request || request->partialKeyLength < 0 || request->partialKeyLength > 255 ||
      request->partialKeyLength > x->def.keyLength)
    return Fail(CT_PARM_ERR);
  std::vector<uint8_t> prefix(request->partialKey, request->partialKey + request->partialKeyLength);
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> keys;
  DataFile& d = *x->data;
  switch (mode) {
    case QVCT_BAT_COUNT: {
      if (int16_t rc = SetKeys(x, prefix, nullptr, keys)) return Fail(rc);
      request->total = int32_t(keys.size());
      request->available = request->total;
      request->returned = 0;
      return 0;
    }
    case QVCT_BAT_FIRST:
    case QVCT_BAT_NEXT: {
      if (!buffer || size < 0) return Fail(CT_PARM_ERR);
      if (mode == QVCT_BAT_FIRST) {
        x->batchPrefix = prefix;
        x->batchLast.clear();
        x->inBatch = true;
      } else if (!x->inBatch) {
        return Fail(CT_ICUR_ERR);
      }
      std::vector<std::pair<std::vector<uint8_t>, uint32_t>> all;
      if (int16_t rc = SetKeys(x, x->batchPrefix, nullptr, all)) return Fail(rc);
      if (int16_t rc = SetKeys(x, x->batchPrefix, &x->batchLast, keys)) return Fail(rc);
      Header h{};
      if (!ReadHeader(d, h)) return Fail(CT_FCRP_ERR);
      auto* out = static_cast<uint8_t*>(buffer);
      size_t used = 0;
      int32_t returned = 0;
      std::vector<uint8_t> record;
      for (const auto& [key, pos] : keys) {
        if (int16_t rc = ReadRecord(d, h, pos, record)) return Fail(rc);
        const size_t head = d.variable ? 8 : 4;
        if (used + head + record.size() > size_t(size)) break;
        std::memcpy(out + used, &pos, 4);
        const uint32_t length = uint32_t(record.size());
        if (d.variable) std::memcpy(out + used + 4, &length, 4);
        std::memcpy(out + used + head, record.data(), record.size());
        used += head + record.size();
        ++returned;
        x->batchLast = key;
      }
      request->total = int32_t(all.size());
      request->returned = returned;
      request->available = int32_t(keys.size()) - returned;
      return 0;
    }
    case QVCT_BAT_DELETE: {
      if (int16_t rc = SetKeys(x, prefix, nullptr, keys)) return Fail(rc);
      int32_t deleted = 0;
      for (const auto& [key, pos] : keys) {
        d.current = pos;
        int16_t rc = DELREC(d.number);
        if (rc == CT_POSN_ERR) continue;  // deleted meanwhile by another writer
        if (rc != 0) return Fail(rc);
        ++deleted;
      }
      d.current = 0;
      request->total = deleted;
      request->available = 0;
      request->returned = 0;
      return 0;
    }
    default:
      return Fail(CT_PARM_ERR);
  }
}

namespace {

// A new file beside `target` that has no name while it is written, so a process killed before
// the end leaves nothing behind: it is named only to take its place (Replace) or as a new file
// (Link). A file system without unnamed files gets a named file at `fallback` from the start.
class NewFile {
 public:
  NewFile(const std::string& target, std::string fallback, mode_t mode) : fallback_(std::move(fallback)) {
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
      fd_ = open(fallback_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      named_ = fd_ >= 0;
    }
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { Abandon(); }

  int fd() const { return fd_; }

  // Gives the file the name `name`, which must be free (EEXIST else), and closes it.
  bool Link(const std::string& name) {
    if (fd_ < 0) return false;
    bool ok;
    if (named_) {
      ok = fallback_ == name || (link(fallback_.c_str(), name.c_str()) == 0 && unlink(fallback_.c_str()) == 0);
    } else {
      ok = LinkUnnamed(name);
    }
    const int saved = errno;
    if (ok) named_ = false;
    Abandon();
    errno = saved;
    return ok;
  }

  // Puts the file in the place of `target` in one rename (named at the fallback name for that
  // step alone), and closes it.
  bool Replace(const std::string& target) {
    if (fd_ < 0) return false;
    if (!named_) {
      if (!LinkUnnamed(fallback_) && (errno != EEXIST || unlink(fallback_.c_str()) != 0 || !LinkUnnamed(fallback_))) {
        Abandon();
        return false;
      }
      named_ = true;
    }
    const bool ok = rename(fallback_.c_str(), target.c_str()) == 0;
    if (ok) named_ = false;
    Abandon();
    return ok;
  }

  void Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (named_) unlink(fallback_.c_str());
    named_ = false;
  }

 private:
  // By the descriptor itself where the process may (AT_EMPTY_PATH wants a capability), else
  // through its /proc link, which needs none.
  bool LinkUnnamed(const std::string& name) const {
    if (linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  int fd_ = -1;
  std::string fallback_;
  bool named_ = false;
};

// Makes a rename or a new name in the folder of `path` durable.
void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace

QV_CAPI int16_t CMPIFIL(QVCT_IFIL* set) {
  DataFile d;
  if (int16_t rc = OpenForMaintenance(set, d)) return rc == CT_FNUM_ERR ? rc : Fail(rc);
  // The new file is nameless while it is written; it is named "<data file>.cmp" only for the
  // rename (or from the start where the file system has no unnamed files).
  const std::string temp = d.path + ".cmp";
  int16_t rc = 0;
  {
    WriteLock lock(d.fd);
    Header h{};
    rc = PrepareMaintenance(d, lock, h);
    if (rc == 0) {
      // A temporary of a compaction cut short between its naming and its rename: under the
      // write lock no compaction of this file is under way.
      unlink(temp.c_str());
      struct stat st {};
      NewFile out(d.path, temp, fstat(d.fd, &st) == 0 ? st.st_mode & 07777 : 0644);
      if (out.fd() < 0) rc = CT_DCRE_ERR;
      // The header with its resources travels as it is; the frames follow, active ones only.
      std::vector<uint8_t> head(h.headerSize);
      Header fresh = h;
      fresh.dataEnd = h.headerSize;
      fresh.active = 0;
      bool ok = rc == 0 && ReadAll(d.fd, head.data(), head.size(), 0);
      ClearRegistry(head.data());
      ok = ok && WriteAll(out.fd(), head.data(), head.size(), 0);
      ok = ok && ForEachFrame(d, h, [&](uint32_t, uint8_t status, const uint8_t* record, uint32_t length) {
        if (!ok || status != kActive) return;
        std::vector<uint8_t> frame = MakeFrame(d, record, length);
        ok = WriteAll(out.fd(), frame.data(), frame.size(), off_t(fresh.dataEnd));
        fresh.dataEnd += frame.size();
        ++fresh.active;
      });
      // A new commit number: every index lags the new file until it is rebuilt below.
      ++fresh.commit;
      ok = ok && WriteAll(out.fd(), &fresh, sizeof fresh, 0) && fsync(out.fd()) == 0 && out.Replace(d.path);
      if (ok) {
        SyncFolderOf(d.path);
      } else if (rc == 0) {
        rc = CT_WRIT_ERR;
      }
    }
  }
  close(d.fd);
  if (rc != 0) return Fail(rc);
  return RBLIFIL(set);
}

QV_CAPI int16_t QVCT_COPYDATA(const char* source, const char* destination) {
  if (!source || !destination) return Fail(CT_PARM_ERR);
  int in = open(source, O_RDWR | O_CLOEXEC);
  if (in < 0) return Fail(CT_FNOP_ERR);
  if (access(destination, F_OK) == 0) {
    close(in);
    return Fail(CT_FEXS_ERR);
  }
  // Written nameless and named at the end, so a copy cut short leaves no destination.
  NewFile out(destination, destination, 0644);
  if (out.fd() < 0) {
    close(in);
    return Fail(errno == EEXIST ? CT_FEXS_ERR : CT_DCRE_ERR);
  }
  int16_t rc = 0;
  {
    // Under the write lock no writer is half way: the bytes are one moment of the table.
    WriteLock lock(in);
    Header h{};
    if (!lock.held) {
      rc = CT_DLOK_ERR;
    } else if (!ReadHeader(in, h)) {
      rc = CT_FCRP_ERR;
    } else {
      std::vector<uint8_t> chunk(1 << 16);
      for (uint64_t at = 0; rc == 0 && at < h.dataEnd; at += chunk.size()) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), h.dataEnd - at));
        if (!ReadAll(in, chunk.data(), n, off_t(at))) {
          rc = CT_READ_ERR;
          break;
        }
        if (at == 0) ClearRegistry(chunk.data());
        if (!WriteAll(out.fd(), chunk.data(), n, off_t(at))) rc = CT_WRIT_ERR;
      }
      if (rc == 0 && fsync(out.fd()) != 0) rc = CT_WRIT_ERR;
    }
  }
  close(in);
  if (rc == 0 && !out.Link(destination)) rc = errno == EEXIST ? CT_FEXS_ERR : CT_WRIT_ERR;
  if (rc != 0) return Fail(rc);
  SyncFolderOf(destination);
  return 0;
}

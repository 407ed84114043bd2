// The storage driver on the file handler QVCT: sessions with their kit instance, lock and dummy
// files; table, field and index definitions turned into the kit's file sets; table files,
// information, versions and schema; records, keys and record locks; sets and batches;
// compaction, rebuild, copy and directories; and the map of kit errors to engine codes.
//
// Every file name is resolved inside the session's data directory (see qvdbserver.h).
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <win/kernel.h>
#include <win/user.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <platform/paths.h>

#include "qvcommon.h"
#include "qvdbserver.h"

namespace {

// Carries out the engine's operations on data files through a file handler kit. A caller picks a
// function from kDriver by slot and passes a session handle and an argument block. CreateSession
// makes the session with its own kit instance; Activate makes that instance current and has to
// come first, since the table and record entries call the kit without selecting it. TableCreate,
// FieldAdd and IndexAdd collect definitions, TableOpen turns them into a file set, and reads and
// writes then work on the session's current table and position. Results are 0, a code, or for some
// entries a count, length or pointer.
constexpr char kLabel[] = "src\\qvctrees";
// Indexed by the engine's field type to give the kit's type. SchemaFill searches it the other way
// round, so the values must stay distinct and their order must follow the engine's type numbers.
constexpr int16_t kKitTypes[QVDB_FIELD_TYPE_COUNT] = {8,   16,  24,  33,  41,  51,  59,  67,
                                                      75,  83,  91,  103, 108, 119, 124, 128,
                                                      144, 152, 160, 168, 146, 154, 162, 170};
constexpr char kLockResourceName[] = "QVDB!tbllock";
constexpr char kVersionName[] = "QVDB!version";

// A handle points to a cell that points to the session. A null handle gives a null session, which
// the entries test for.
QVDB_SESSION* SessionOf(QVDB_HANDLE handle) { return handle ? *handle : nullptr; }

void* Alloc(size_t size) { return QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, uint32_t(size), kLabel, __LINE__); }
void Free(void* p) {
  if (p) QVDB_GLOBALFREE(p, kLabel, __LINE__);
}
char* CopyText(const std::string& text) {
  auto* p = static_cast<char*>(Alloc(text.size() + 1));
  // The terminator is not copied, so this counts on the allocator giving a zeroed block with its
  // one extra byte.
  if (p) std::memcpy(p, text.c_str(), text.size());
  return p;
}

// A name from a request: at most `limit` bytes, never read past them.
std::string NameOf(const char* name, size_t limit = QVDB_NAME_BLOCK - 1) {
  if (!name) return {};
  return std::string(name, strnlen(name, limit));
}

// The host path of a name inside the data directory, or "" when the name is refused: empty, a
// drive, a root, a "..", a "*", or a folder of it that is a link leading out.
std::string Resolve(const QVDB_SESSION* s, const std::string& name, const char* extension = "") {
  if (!s || !s->dataDirectory || name.empty()) return {};
  if (name.find(':') != std::string::npos || name.find('*') != std::string::npos || name[0] == '\\' ||
      name[0] == '/')
    return {};
  std::string relative = name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    // Whole components are compared: "A\..\B" is refused, while "A..B" passes.
    if (relative.compare(start, end - start, "..") == 0) return {};
    start = end + 1;
  }
  const std::string& root = *s->dataDirectory;
  std::string full = root + "/" + relative + extension;
  // The deepest folder that exists must lie inside the data directory once links are followed.
  char realRoot[PATH_MAX], realFolder[PATH_MAX];
  if (!realpath(root.c_str(), realRoot)) return {};
  std::string folder = full.substr(0, full.find_last_of('/'));
  // realpath fails for a folder that does not exist yet, so the search climbs until one does. With
  // the root /data and the name A/B/C it tries /data/A/B, then /data/A, then /data.
  while (!realpath(folder.c_str(), realFolder)) {
    size_t cut = folder.find_last_of('/');
    if (cut == std::string::npos || folder.size() <= root.size()) return {};
    folder.resize(cut);
  }
  const size_t n = strlen(realRoot);
  // After the common part the path must end or go on with a slash; otherwise /data2 would count as
  // inside /data.
  if (std::strncmp(realFolder, realRoot, n) != 0 || (realFolder[n] != 0 && realFolder[n] != '/')) return {};
  // A name that is itself a link must not lead out either.
  struct stat st {};
  if (lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    if (!realpath(full.c_str(), target) || std::strncmp(target, realRoot, n) != 0) return {};
  }
  return full;
}

// The kit's error numbers to engine codes; any other value passes unchanged.
long Map(long kit) {
  static const struct {
    // Several kit errors share one engine code: 42, 50 and 160 give -2, so the mapping cannot be
    // turned back. A result of 1 is not in the list and passes through, which SetVersion and
    // TableInfo use.
    long kit, code;
  } kMap[] = {{2, -4},   {3, -5},   {4, -6},   {16, -7},  {17, -8},   {18, -9},   {19, -10},
              {31, -3},  {32, -11}, {35, -12}, {36, -13}, {42, -2},   {45, -14},  {48, -24},
              {50, -2},  {54, -15}, {62, -16}, {65, -17}, {67, -18},  {86, -19},  {109, -20},
              {115, -21}, {126, -22}, {130, -23}, {147, -3}, {158, -30}, {160, -2}, {590, -58}};
  if (kit == 0) return 0;  // the answer of nearly every call, without a walk of the table
  for (const auto& m : kMap) {
    if (m.kit == kit) return m.code;
  }
  return kit;
}

// The loop follows indexCount, so the count must match the keys that are fully built. It is not
// reset here: callers set it themselves afterwards.
void FreeKeys(QVCT_IFIL& set) {
  if (set.keys) {
    for (int k = 0; k < set.indexCount; ++k) {
      Free(set.keys[k].segments);
      Free(set.keys[k].indexFileName);
    }
    Free(set.keys);
  }
  set.keys = nullptr;
}

// descriptorCount drives the loop, which is why BuildFileSet raises it along with the names it
// stores.
void FreeDescriptors(QVDB_TABLEENTRY& t) {
  if (t.fieldDescriptors) {
    for (int i = 0; i < t.descriptorCount; ++i) Free(t.fieldDescriptors[i].fieldName);
    Free(t.fieldDescriptors);
  }
  t.fieldDescriptors = nullptr;
  t.descriptorCount = 0;
}

// A tableMode of 0 means variable-length records, and another value fixed-length ones.
bool IsFixed(const QVDB_TABLEENTRY* t) { return t->tableMode != 0; }

// Selecting by name: an installed entry becomes current; an uninstalled one counts as absent.
QVDB_TABLEENTRY* Select(QVDB_HANDLE handle, const char* name) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !name) return nullptr;
  QVDB_TABLEENTRY* t = QVDB_FIND_TBL(handle, NameOf(name, QVDB_TABLE_NAME - 1).c_str());
  // TableCreate sets indexSlots to 1, so 0 marks an entry that is not installed. A failed
  // selection leaves the current table as it was.
  if (!t || t->indexSlots == 0) return nullptr;
  s->currentTable = t;
  return t;
}

int16_t SegmentMode(const QVDB_TABLEENTRY* t, int16_t type) {
  if (!IsFixed(t)) return 12;
  switch (type) {
    case 3: case 5: return 8;
    case 4: case 6: return 1;
    case 10: case 11: return 9;
    case 12: return 10;
    default: return 0;
  }
}

// The key definitions of the table, one per index in definition order.
bool BuildKeys(QVDB_HANDLE handle, QVDB_TABLEENTRY* t) {
  QVDB_SESSION* s = SessionOf(handle);
  // The keys are built anew from the definitions, so that keyNames and the key array stay in step:
  // KeyNumber finds a place in the one and uses it for the other. An index that is not found or
  // has no key fields is left out of both.
  FreeKeys(t->fileSet);
  t->fileSet.indexCount = 0;
  if (!t->keyNames) t->keyNames = new QvdbNameList;
  t->keyNames->clear();
  std::vector<QVDB_INDEXENTRY*> indexes;
  for (const std::string& n : *t->indexNames) {
    QVDB_INDEXENTRY* x = QVDB_FIND_IDX(handle, n.c_str());
    if (x && x->keyFieldNames && !x->keyFieldNames->empty()) indexes.push_back(x);
  }
  if (indexes.empty()) return true;
  auto* keys = static_cast<QVCT_IIDX*>(Alloc(sizeof(QVCT_IIDX) * indexes.size()));
  if (!keys) return false;
  t->fileSet.keys = keys;
  for (QVDB_INDEXENTRY* x : indexes) {
    QVCT_IIDX& k = keys[t->fileSet.indexCount];
    const auto count = x->keyFieldNames->size();
    k.segments = static_cast<QVCT_ISEG*>(Alloc(sizeof(QVCT_ISEG) * count));
    k.indexFileName = CopyText(Resolve(s, x->name, ".idx"));
    if (!k.segments || !k.indexFileName || !k.indexFileName[0]) {
      // This key is not in indexCount yet, so FreeKeys would miss its two blocks and they are
      // freed here. The keys finished before it are left for the next FreeKeys.
      Free(k.segments);
      Free(k.indexFileName);
      return false;
    }
    int length = 0;
    for (size_t i = 0; i < count; ++i) {
      QVDB_FIELDENTRY* f = QVDB_FIND_SEG(handle, (*x->keyFieldNames)[i].c_str());
      // For a fixed table this is the byte offset in the record. For a variable-length table
      // FieldAdd has stored the field's place in the field list instead.
      k.segments[i].segmentOffset = f ? f->fieldOffset : 0;
      k.segments[i].segmentLength = f ? f->fieldLength : 0;
      k.segments[i].segmentMode = SegmentMode(t, f ? f->fieldType : 0);
      length += k.segments[i].segmentLength;
    }
    const bool duplicates = x->indexFlags & QVDB_INDEX_DUPLICATES;
    // A key with duplicates gets 4 more bytes for the record position that tells equal values
    // apart: segments of 10 and 6 give 20 with duplicates and 16 without. The cap keeps the sum
    // within 16 bits.
    k.keyLength = int16_t(std::min(length + (duplicates ? 4 : 0), 32767));
    k.duplicates = duplicates ? 1 : 0;
    k.keyType = 0;
    k.nullKey = 0;
    k.emptyChar = 32;
    k.segmentCount = int16_t(count);
    ++t->fileSet.indexCount;
    t->keyNames->push_back(x->name);
  }
  return true;
}

// The table's file set from its definitions: key definitions, field descriptors, record length.
QVDB_TABLEENTRY* BuildFileSet(QVDB_HANDLE handle, const char* name) {
  QVDB_TABLEENTRY* t = Select(handle, name);
  if (!t) return nullptr;
  // For an open set the field descriptors and the table's own recordLength are refreshed, while
  // its keys, record length and data file number stay as the kit opened them.
  const bool open = t->fileSet.fileNumber >= 0 && GETFIL(t->fileSet.fileNumber, 2) != -1;
  // The keys of an open set stay as they were opened: its key numbers follow them.
  if (!open && !BuildKeys(handle, t)) return nullptr;
  if (!t->fieldNames->empty()) {
    FreeDescriptors(*t);
    const size_t n = t->fieldNames->size();
    t->fieldDescriptors = static_cast<QVCT_DODA*>(Alloc(sizeof(QVCT_DODA) * n));
    if (!t->fieldDescriptors) return nullptr;
    // A fixed record starts with the record header, and the lengths of its fields are added to
    // that. In a variable-length table types 0 to 19 count and the others do not: the reserved
    // field of 16, a field of 4 and one of type 20 give 20.
    int length = IsFixed(t) ? QVDB_RECORD_HEADER : 0;
    for (size_t i = 0; i < n; ++i) {
      QVDB_FIELDENTRY* f = QVDB_FIND_SEG(handle, (*t->fieldNames)[i].c_str());
      QVCT_DODA& d = t->fieldDescriptors[i];
      d.fieldName = CopyText((*t->fieldNames)[i]);
      d.fieldType = f && f->fieldType >= 0 && f->fieldType < QVDB_FIELD_TYPE_COUNT ? kKitTypes[f->fieldType] : 0;
      d.fieldLength = f ? f->fieldLength : 0;
      ++t->descriptorCount;
      if (f && (IsFixed(t) || f->fieldType <= 19)) length += f->fieldLength;
    }
    t->recordLength = int16_t(std::min(length, 32767));
    if (!open) t->fileSet.dataRecordLength = t->recordLength;
  }
  if (!open) t->fileSet.dataFileNumber = -1;
  return t;
}

// Both tests are needed: the number is -1 while a set is closed, and a number of 0 or more may
// still be one the kit does not have open.
bool IsOpen(const QVDB_TABLEENTRY* t) { return t->fileSet.fileNumber >= 0 && GETFIL(t->fileSet.fileNumber, 2) != -1; }

void Pause() { QVPAUSE(GetDesktopWindow(), 10, 0); }

// The table-lock resource every new data file holds (created, never taken).
int16_t AddLockResource(QVDB_TABLEENTRY* t) {
  uint8_t record[28] = {};
  record[0] = 2;
  record[2] = 1;
  // Bytes 4 to 7 go in as 0xFF and are read back into lockResource once ADDRES has succeeded. The
  // name with its terminator takes bytes 8 to 20, inside the 28 of the record.
  std::memset(record + 4, 0xFF, 4);
  std::memcpy(record + 8, kLockResourceName, sizeof kLockResourceName);
  int16_t rc = ADDRES(t->fileSet.fileNumber, record, sizeof record);
  if (rc == 0) std::memcpy(&t->lockResource, record + 4, 4);
  return rc;
}

long OpenFiles(QVDB_HANDLE handle, QVDB_TABLEENTRY* t) {
  (void)handle;
  int16_t rc = 0;
  // Three tries with a pause between them. A missing file set is created, CT_FUSE_ERR ends the
  // loop at once, and other errors are tried again; the last one is what the caller gets.
  for (int attempt = 0; attempt < 3; ++attempt) {
    rc = OPNIFIL(&t->fileSet);
    if (rc == CT_FNOP_ERR) {
      rc = CREIFIL(&t->fileSet);
      if (rc == 0) {
        // Created open: the descriptors and the table-lock resource go in before any record.
        rc = PUTDODA(t->fileSet.fileNumber, t->fieldDescriptors, t->descriptorCount);
        if (rc == 0) rc = AddLockResource(t);
        if (rc != 0) {
          // The files were created open, so a failed set-up closes them again before the error
          // goes back.
          CLIFIL(&t->fileSet);
          return Map(rc);
        }
      }
    }
    if (rc == 0 || rc == CT_FUSE_ERR) break;
    if (attempt < 2) Pause();
  }
  return Map(rc);
}

// The kit key number for the I/O block's key name: the first key definition whose index name
// (cut at its first dot) equals it, else the data file itself. `k` gets the definition's place.
int16_t KeyNumber(const QVDB_TABLEENTRY* t, const QVDB_IOBUF* io, int* k = nullptr) {
  if (k) *k = -1;
  if (io && io->keyName && t->keyNames) {
    const std::string_view want(io->keyName, strnlen(io->keyName, QVDB_NAME_BLOCK - 1));
    for (size_t i = 0; i < t->keyNames->size(); ++i) {
      const std::string_view n((*t->keyNames)[i]);
      // The cut applies to the definition's name alone, so a wanted name that contains a dot
      // matches nothing.
      if (n.substr(0, n.find('.')) == want) {
        if (k) *k = int(i);
        // The index keys are numbered right after the data file: with data file number 5, the
        // third key definition is 8.
        return int16_t(t->fileSet.fileNumber + 1 + int(i));
      }
    }
  }
  return t->fileSet.fileNumber;
}

// The length comes from the kit, so the table must be open. In a variable-length table it is the
// length of the fixed part.
long RecordLength(const QVDB_TABLEENTRY* t) { return GETFIL(t->fileSet.fileNumber, 0); }

// The record lock a read honours: while another instance or process holds the kit's byte-range
// lock at the record's position past its bounded wait, the read answers -26 and reads nothing.
// A reader takes no lock itself: a record is read whole without one (the kit checks each frame's
// CRC and reads again under the writers' lock), so readers have nothing to keep from each other,
// and the check costs no system call while nobody holds a lock of the file.
long AwaitRecordLock(QVDB_SESSION* s) {
  if (!s->currentTable || s->currentPosition == 0) return -1;
  // The lock is looked up at currentPosition, so callers set that first. Positions are kept in a
  // signed 32-bit field: one above 2147483647 is stored as a negative number, and the cast through
  // uint32_t turns it back.
  const int16_t rc = LOKREC(s->currentTable->fileSet.fileNumber, QVCT_LOCK_CHECK, long(uint32_t(s->currentPosition)));
  return rc == 0 ? 0 : QVDB_ERR_LOCKBUSY;
}

void ClearLockWord(void* block, long size) {
  if (block && size >= QVDB_RECORD_HEADER) {
    auto* p = static_cast<uint8_t*>(block);
    // Bytes 14 and 15 of the record header are the lock word. Clearing them keeps what was stored
    // there from being passed on.
    p[14] = p[15] = 0;
  }
}

// The input block as a record of the kit's length: CRC in bytes 4 to 7, lock word 0.
bool PrepareRecord(QVDB_TABLEENTRY* t, QVDB_IOBUF* io, std::vector<uint8_t>& record) {
  const long fixed = RecordLength(t);
  if (fixed < QVDB_RECORD_HEADER) return false;
  // A variable-length record is the whole input block; a fixed one the kit's length of it.
  const long length = IsFixed(t) ? fixed : std::max<long>(fixed, io->inSize);
  auto* in = static_cast<uint8_t*>(io->inBuffer);
  // A fixed record takes at most the kit's length from the input: a longer block is cut, and a
  // shorter one is followed by the zeros of `record`.
  const size_t used = std::min<size_t>(io->inSize, size_t(length));
  ClearLockWord(in, io->inSize);
  // Callers check IoIn first. It makes sure that the input holds a whole header, without which the
  // subtraction would wrap.
  const uint32_t crc = qvdb::RecordCrc(in + QVDB_RECORD_HEADER, used - QVDB_RECORD_HEADER);
  // The CRC goes into the caller's input block before the copy is made, so the block itself is
  // changed by a write.
  std::memcpy(in + 4, &crc, 4);
  record.assign(size_t(length), 0);
  std::memcpy(record.data(), in, used);
  return true;
}

bool IoIn(const QVDB_IOBUF* io) { return io && io->inBuffer && io->inSize >= QVDB_RECORD_HEADER; }
bool IoOut(const QVDB_IOBUF* io) { return io && io->outBuffer && io->outSize >= QVDB_RECORD_HEADER; }

// ---- the entries ----

long None(QVDB_HANDLE, const QvdbDriverArgs&) { return 0; }

long Activate(QVDB_HANDLE handle, const QvdbDriverArgs&) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s) return -1;
  // The kit's calls take no instance, so they work on the one set last. Setting it before a
  // session's other entries keeps the files of two sessions in one process apart.
  SETCTREEGV(s->kitGlobals);
  return 0;
}

QVCT_IFIL* SessionFile(QVDB_SESSION* s, const char* extension, int16_t number) {
  auto* set = static_cast<QVCT_IFIL*>(Alloc(sizeof(QVCT_IFIL)));
  if (!set) return nullptr;
  // The lock file and the dummy file share this base path. Their extensions are given to the kit's
  // create and open calls in CreateSession.
  set->fileName = CopyText(Resolve(s, "qvdblkfl"));
  set->dataFileNumber = number;
  set->dataRecordLength = 128;
  set->dataMode = 3;
  set->fileNumber = -1;
  (void)extension;
  return set;
}

std::string DataDirectory() {
  // QVDB_DATA may be a host path or a DOS path, which is converted. When it is unset or empty the
  // current directory is used. Trailing slashes go, so "/data/" gives "/data"; Resolve and
  // CreateDirectory add the slash themselves.
  const char* setting = getenv("QVDB_DATA");
  std::string dir;
  if (setting && *setting) {
    dir = platform::is_host_path(setting) ? std::string(setting) : platform::dos_to_host(setting);
  } else {
    char cwd[512];
    if (_getcwd(cwd, sizeof cwd)) dir = platform::dos_to_host(cwd);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

long DestroySession(QVDB_HANDLE handle, const QvdbDriverArgs&);

// Returns the new handle as a number, or 0 on failure. The session owns its kit instance, pool,
// text blocks, lists and two files. Once the session is filled in, a failure goes through
// DestroySession, which tests for the parts that were not made.
long CreateSession(QVDB_HANDLE, const QvdbDriverArgs&) {
  auto** handle = static_cast<QVDB_SESSION**>(Alloc(sizeof(QVDB_SESSION*)));
  if (!handle) return 0;
  auto* s = static_cast<QVDB_SESSION*>(Alloc(sizeof(QVDB_SESSION)));
  void* kit = INITCTREEGV();
  if (!s || !kit) {
    if (kit) FRECTREEGV(kit);
    Free(s);
    Free(handle);
    return 0;
  }
  *handle = s;
  s->kitGlobals = kit;
  s->lockFileHandle = -1;
  s->pool = static_cast<HANDLE*>(Alloc(sizeof(HANDLE)));
  s->sessionName = static_cast<char*>(Alloc(QVDB_NAME_BLOCK));
  s->replyText = static_cast<char*>(Alloc(1024));
  s->tableNames = new QvdbNameList;
  s->dataDirectory = new std::string(DataDirectory());
  bool ok = s->pool && QVPOOLCREATE(s->pool, 32000) && s->sessionName && s->replyText;
  if (ok) {
    void* previous = nullptr;
    (void)previous;
    // The new instance must be current before INTISAM, which would otherwise set up whichever
    // instance was selected last.
    SETCTREEGV(kit);
    ok = INTISAM(10, 100, 8) == 0;
  }
  if (ok) {
    s->lockFileSet = SessionFile(s, ".lok", 0);
    s->dummyFileSet = SessionFile(s, ".dum", -1);
    // An empty file name means that Resolve refused the path, for example because the data
    // directory does not exist. Such a session is not started.
    ok = s->lockFileSet && s->dummyFileSet && s->lockFileSet->fileName[0];
  }
  if (ok) {
    // Made once (an existing file stays), then held open for the session's life.
    for (auto [set, ext] : {std::pair{s->lockFileSet, ".lok"}, std::pair{s->dummyFileSet, ".dum"}}) {
      if (CREIFILX(set, ext, nullptr, 0, nullptr, nullptr) == 0) CLIFIL(set);
    }
    if (s->lockFilesOpen == 0) {
      s->lockFilesOpen = 1;
      OPNIFILX(s->lockFileSet, ".lok", nullptr, nullptr);
      OPNIFILX(s->dummyFileSet, ".dum", nullptr, nullptr);
    }
  }
  if (!ok) {
    DestroySession(handle, {});
    return 0;
  }
  return long(reinterpret_cast<intptr_t>(handle));
}

void ReleaseSessionFile(QVCT_IFIL* set) {
  if (!set) return;
  Free(set->fileName);
  Free(set);
}

long DestroySession(QVDB_HANDLE handle, const QvdbDriverArgs&) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s) return 1;
  // DestroySession selects the instance itself, since the closes below would otherwise act on the
  // files of whichever session was active.
  SETCTREEGV(s->kitGlobals);
  // A session that failed before its two files were opened still has 0 here and skips the closes.
  if (s->lockFilesOpen == 1) {
    s->lockFilesOpen = 0;
    if (s->lockFileSet && s->lockFileSet->fileNumber >= 0) CLIFIL(s->lockFileSet);
    if (s->dummyFileSet && s->dummyFileSet->fileNumber >= 0) CLIFIL(s->dummyFileSet);
  }
  FREEENTRYFROMDBTABLE(handle);
  // The file sets are given back after their files are closed, because the closes read the file
  // numbers in them.
  ReleaseSessionFile(s->lockFileSet);
  ReleaseSessionFile(s->dummyFileSet);
  if (QVDB_CLEANUP_HASHTABLES(handle) != 0) return 1;
  // Closing the kit instance closes every file of the session and so drops its record locks.
  FRECTREEGV(s->kitGlobals);
  if (s->pool && *s->pool) QVPOOLDESTROY(*s->pool);
  Free(s->pool);
  Free(s->sessionName);
  Free(s->replyText);
  delete s->tableNames;
  delete s->dataDirectory;
  Free(s);
  Free(handle);
  return 0;
}

long TableClose(QVDB_HANDLE handle, const QvdbDriverArgs& a);

long TableCreate(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !a.table) return 1;
  const std::string name = NameOf(a.table->name, QVDB_TABLE_NAME - 1);
  const std::string path = Resolve(s, name);
  if (name.empty()) return 1;
  if (path.empty()) return -1;
  QVDB_TABLEENTRY image{};
  std::memcpy(image.name, name.c_str(), name.size());
  image.recordLength = a.table->recordLength;
  image.tableMode = a.table->tableMode;
  // This marks the entry as installed for Select. IndexAdd then raises the count by one for each
  // new index.
  image.indexSlots = 1;
  // A table created again starts over: its files (when open) close, its definitions reset.
  if (QVDB_TABLEENTRY* old = QVDB_FIND_TBL(handle, image.name)) {
    // The close comes before ReleaseTable below, which wipes the file number the kit needs for it.
    if (IsOpen(old)) CLIFIL(&old->fileSet);
  }
  QVDB_TABLEENTRY* t = QVDB_INSTALL_TBL(handle, &image);
  if (!t) return 1;
  // The installed entry may still own the file set and lists of an earlier definition. They are
  // released before new ones are stored, since their pointers would be lost otherwise.
  qvdb::ReleaseTable(*t);
  t->fileSet.fileName = CopyText(path);
  t->fileSet.fileNumber = -1;
  t->fileSet.dataFileNumber = -1;
  // A starting value: once the table has fields, BuildFileSet replaces it with the length it works
  // out from them. No file is made here; TableOpen creates the files when it finds none.
  t->fileSet.dataRecordLength = 46;
  t->fileSet.dataExtent = 4096;
  t->fileSet.dataMode = IsFixed(t) ? 1 : 5;
  t->fileSet.indexExtent = 2048;
  t->fileSet.indexMode = 1;
  t->fieldNames = new QvdbNameList;
  t->indexNames = new QvdbNameList;
  t->keyNames = new QvdbNameList;
  s->currentTable = t;
  s->currentTableSequence = t->sequence;
  ++s->tablesCreated;
  t->indexSlots = 1;
  // A table created again keeps its one place in the session's list.
  if (std::find(s->tableNames->begin(), s->tableNames->end(), name) == s->tableNames->end())
    s->tableNames->push_back(name);
  return t->fileSet.fileName ? 0 : 1;
}

long TableDestroy(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s) return -1;
  // Closed first, while the file number is still there. The result is not needed, as the Select
  // below refuses an unknown table.
  TableClose(handle, a);
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  const std::string name = t->name;
  s->tableNames->erase(std::remove(s->tableNames->begin(), s->tableNames->end(), name), s->tableNames->end());
  qvdb::ReleaseTable(*t);
  QVDB_UNINSTALL_TBL(handle, t);
  // The entry is a tombstone now: nothing is current until a table is created or set.
  s->currentTable = nullptr;
  return 0;
}

long TableOpen(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  // The file set is built from the fields and indexes defined so far, so they have to be added
  // before the open that creates the files.
  QVDB_TABLEENTRY* t = BuildFileSet(handle, a.name);
  if (!t) return -1;
  return OpenFiles(handle, t);
}

long TableClose(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  FreeDescriptors(*t);
  // A table that is not open (never opened, or closed already: the kit's close sets the file
  // number to -1) closes with 0; only an unknown table is refused.
  if (t->fileSet.fileNumber == -1 || GETFIL(t->fileSet.fileNumber, 2) == -1) return 0;
  return Map(CLIFIL(&t->fileSet));
}

// Compaction and rebuild work on the closed set; an open table is closed and opened again.
long Maintain(QVDB_HANDLE handle, const QvdbDriverArgs& a, int16_t (*call)(QVCT_IFIL*)) {
  QVDB_TABLEENTRY* t = BuildFileSet(handle, a.name);
  if (!t) return -1;
  const bool open = IsOpen(t);
  if (open) CLIFIL(&t->fileSet);
  // Once the table is closed its keys may change, so an index added while it was open enters the
  // file set here.
  if (!BuildKeys(handle, t)) return 1;
  long rc = Map(call(&t->fileSet));
  if (open) {
    long reopened = OpenFiles(handle, t);
    // An error from the maintenance call wins over one from opening again, which is reported when
    // the call itself succeeded.
    if (rc == 0) rc = reopened;
  }
  return rc;
}

long TableCompact(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Maintain(handle, a, CMPIFIL); }
long TableRebuild(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Maintain(handle, a, RBLIFIL); }

long TableCopy(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!a.table || !a.table2 || !a.location || !a.location2) return 1;
  if (!s) return 1;
  const std::string from = Resolve(s, NameOf(a.table->name, QVDB_TABLE_NAME - 1), ".dat");
  const std::string to = Resolve(s, NameOf(a.table2->name, QVDB_TABLE_NAME - 1), ".dat");
  if (from.empty()) return QVDB_ERR_COPYSOURCE;
  if (to.empty()) return QVDB_ERR_COPYDEST;
  switch (QVCT_COPYDATA(from.c_str(), to.c_str())) {
    case 0: break;
    case CT_FNOP_ERR: return QVDB_ERR_COPYSOURCE;
    case CT_FEXS_ERR: case CT_DCRE_ERR: return QVDB_ERR_COPYDEST;
    default: return QVDB_ERR_COPYFAILED;
  }
  // Only the data file travels: the copy's indexes come from the destination's definitions.
  QVDB_TABLEENTRY* previous = s->currentTable;
  QVDB_TABLEENTRY* dest = Select(handle, a.table2->name);
  long rc = 0;
  // A destination that is not defined, has no indexes or is open gets no rebuild.
  if (dest && !dest->indexNames->empty() && !IsOpen(dest)) {
    QvdbDriverArgs rebuild;
    rebuild.name = a.table2->name;
    rc = TableRebuild(handle, rebuild);
  }
  s->currentTable = previous;
  return rc;
}

long TableSet(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Select(handle, a.name) ? 0 : -1; }

long TableGet(QVDB_HANDLE handle, const QvdbDriverArgs&) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable) return 0;
  // The answer is the address of the name inside the table's entry, passed as a number, so nobody
  // may free it. Without a current table it is 0.
  return long(reinterpret_cast<intptr_t>(s->currentTable->name));
}

long NumberOfRecords(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  if (IsFixed(t)) return DATENT(t->fileSet.fileNumber);
  if (t->fileSet.indexCount == 0) return -1;
  // A variable-length table is counted by the entries of its first index, so it needs at least one
  // and answers -1 without it.
  return IDXENT(int16_t(t->fileSet.fileNumber + 1));
}

// What the result means depends on infoCode: 0 asks for the record length, 3 for the number of
// records, 9 whether the data file exists (0 or -1) and 10 for the table mode. An unknown code
// gives -1, as an unknown table does.
long TableInfo(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  const int16_t file = t->fileSet.fileNumber;
  switch (a.infoCode) {
    case 0: {
      if (IsFixed(t)) return GETFIL(file, 0);
      // The length of a variable-length record belongs to the current record, so there has to be
      // one and its lock has to be free.
      const long position = GETCURP(file);
      if (position == 0) return -1;
      s->currentPosition = int32_t(position);
      if (long rc = AwaitRecordLock(s)) return rc;
      const long length = GTVLEN(file, position);
      return length;
    }
    case 1: return GETFIL(file, 10);
    case 2: return GETFIL(file, 11);
    case 3: return NumberOfRecords(handle, a);
    case 4: return Map(GETFIL(file, 2) == 26 ? 1 : 0);
    case 9: {
      const std::string path = Resolve(s, NameOf(a.name, QVDB_TABLE_NAME - 1), ".dat");
      return Map(!path.empty() && access(path.c_str(), F_OK) == 0 ? 0 : -1);
    }
    case 10: return t->tableMode;
    default: return -1;
  }
}

long GetVersion(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  std::vector<uint8_t> block(1024, 0);
  const long position = GETRES(t->fileSet.fileNumber, kVersionName, block.data(), 1024, 17);
  if (position == 0) return Map(QVCT_LASTERROR());
  // The lock at the resource's position is let go before the text is copied, and the result of
  // that is what the caller gets.
  const long rc = Map(LOKREC(t->fileSet.fileNumber, QVCT_LOCK_FREE, position));
  // The text travels back in the reply's data; no pointer of the request is followed.
  std::memset(s->replyText, 0, 1024);
  // The text starts at byte 21, after 8 bytes of header and the 13 bytes of kVersionName with its
  // terminator. Of the 1003 bytes left at most 1002 are copied, so the cleared reply still ends in
  // a zero byte.
  std::memcpy(s->replyText, block.data() + 21, strnlen(reinterpret_cast<char*>(block.data() + 21), 1002));
  return rc;
}

long SetVersion(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t || !a.text) return -1;
  std::vector<uint8_t> block(1024, 0);
  block[0] = 1;
  block[2] = 1;
  std::memset(block.data() + 4, 0xFF, 4);
  std::memcpy(block.data() + 8, kVersionName, sizeof kVersionName);
  const size_t n = strnlen(a.text, QVDB_TABLE_TEXT - 1);
  std::memcpy(block.data() + 21, a.text, n);
  // One version record, replaced by each call, so the last text set is the one read.
  const int16_t rc = UPDRES(t->fileSet.fileNumber, block.data(), int32_t(21 + n + 1));
  // A version that was stored answers 1, not 0, and Map passes the 1 on unchanged.
  return Map(rc == 0 ? 1 : rc);
}

bool SchemaSize(int16_t file, long& fields) {
  uint8_t head[16] = {};
  // This first call passes no buffer and asks for the size alone; 0 means that there is no header
  // to read. The second call fetches the header, which holds the number of fields at byte 8.
  if (GETDODA(file, 0, nullptr, QVCT_DODA_HEADER) == 0) return false;
  if (GETDODA(file, sizeof head, head, QVCT_DODA_HEADER) == 0) return false;
  uint32_t count;
  std::memcpy(&count, head + 8, 4);
  fields = long(count);
  return true;
}

long SchemaFill(int16_t file, QVDB_IOBUF* io) {
  long fields = 0;
  if (!SchemaSize(file, fields)) return 1;
  const long needed = fields * QVDB_SCHEMA_ENTRY;
  // With too little room the result is the number of bytes needed, so ten fields give ten times
  // QVDB_SCHEMA_ENTRY, and nothing is written. A result of 1 means that the definition could not
  // be read.
  if (long(io->outSize) - QVDB_RECORD_HEADER < needed) return needed;
  const long size = GETDODA(file, 0, nullptr, QVCT_DODA_FIELDS);
  std::vector<uint8_t> buffer(size_t(std::max(size, 1L)));
  if (size == 0 || GETDODA(file, size, buffer.data(), QVCT_DODA_FIELDS) == 0) return 1;
  auto* out = static_cast<uint8_t*>(io->outBuffer) + QVDB_RECORD_HEADER;
  for (long i = 0; i < fields; ++i) {
    QVCT_DODA d;
    std::memcpy(&d, buffer.data() + size_t(i) * sizeof d, sizeof d);
    uint8_t* entry = out + i * QVDB_SCHEMA_ENTRY;
    std::memset(entry, 0, QVDB_SCHEMA_ENTRY);
    std::memcpy(entry, d.fieldName, strnlen(d.fieldName, QVDB_FIELD_NAME));
    // The engine type stays -1 when the kit's type is not in kKitTypes.
    int16_t type = -1;
    for (int k = 0; k < QVDB_FIELD_TYPE_COUNT; ++k) {
      if (kKitTypes[k] == d.fieldType) {
        type = int16_t(k);
        break;
      }
    }
    // An entry has the field name from byte 0, the engine type at 512 and the field length at 514,
    // two bytes for either number. The rest is zero.
    std::memcpy(entry + 512, &type, 2);
    std::memcpy(entry + 514, &d.fieldLength, 2);
  }
  return 0;
}

// Unlike OpenFiles, this does not create missing files, because reading a schema must not make a
// table. After three tries a missing file gives QVDB_ERR_NOFILES, and other errors are mapped.
long OpenForSchema(QVCT_IFIL* set) {
  int16_t rc = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    rc = OPNIFIL(set);
    if (rc == 0) return 0;
    if (attempt < 2) Pause();
  }
  return rc == CT_FNOP_ERR ? QVDB_ERR_NOFILES : Map(rc);
}

long RecordSchema(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  if (!s || !IoIn(io) || !IoOut(io)) return -1;
  const char* nameText = static_cast<const char*>(io->inBuffer) + QVDB_RECORD_HEADER;
  // The table name comes from the data part of the input block. It may have no terminator, so both
  // the block's size and the name's size bound the read.
  const std::string name(nameText, strnlen(nameText, std::min<size_t>(io->inSize - QVDB_RECORD_HEADER, QVDB_TABLE_NAME - 1)));
  QVDB_TABLEENTRY* t = BuildFileSet(handle, name.c_str());
  if (t && IsOpen(t)) return SchemaFill(t->fileSet.fileNumber, io);
  if (t) {
    long rc = OpenForSchema(&t->fileSet);
    if (rc != 0) return rc;
    rc = SchemaFill(t->fileSet.fileNumber, io);
    // A table opened just for its schema is closed again, so it is left closed as it was found.
    CLIFIL(&t->fileSet);
    return rc;
  }
  // A table this session has not defined: its data file alone, read without keys.
  const std::string path = Resolve(s, name);
  if (path.empty()) return -1;
  std::string base = path;
  QVCT_IFIL set{};
  // The set points into `base`, which therefore has to live until the set is closed. The zeroed
  // set has an indexCount of 0, so no key files are asked for.
  set.fileName = base.data();
  set.dataFileNumber = -1;
  set.fileNumber = -1;
  long rc = OpenForSchema(&set);
  if (rc == 0) {
    rc = SchemaFill(set.fileNumber, io);
    CLIFIL(&set);
  }
  s->currentTable = nullptr;
  return rc;
}

long IndexAdd(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable || !a.index) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  const std::string name = NameOf(a.index->name);
  if (name.empty() || !a.index->keyFields || Resolve(s, name, ".idx").empty()) return -1;
  // The key fields are checked before anything is installed, so a refused index leaves the
  // dictionary and the key definitions as they were.
  QvdbNameList fields;
  const std::string text = NameOf(a.index->keyFields);
  // The text is split at its commas: "CITY,NAME" gives two fields, and both must be defined with a
  // length above 0. Blanks are kept, so "CITY, NAME" looks for " NAME". An empty text is accepted
  // and gives an index without key fields, which BuildKeys passes over.
  if (!text.empty()) {
    size_t start = 0;
    while (true) {
      size_t comma = text.find(',', start);
      std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      QVDB_FIELDENTRY* f = QVDB_FIND_SEG(handle, part.c_str());
      if (!f || f->fieldLength == 0) return -1;
      fields.push_back(part);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  QVDB_INDEXENTRY image{};
  std::memcpy(image.name, name.c_str(), name.size());
  image.keyFields = const_cast<char*>(a.index->keyFields);
  image.indexFlags = a.index->indexFlags;
  QVDB_INDEXENTRY* x = QVDB_INSTALL_IDX(handle, &image);
  if (!x) return -1;
  if (!x->keyFieldNames) x->keyFieldNames = new QvdbNameList;
  *x->keyFieldNames = fields;
  x->indexFlags = a.index->indexFlags;
  x->sequence = s->sequence++;
  x->tableSequence = t->sequence;
  // Adding an index again under the same name replaces its key fields and flags, but does not list
  // or count it twice.
  if (std::find(t->indexNames->begin(), t->indexNames->end(), name) == t->indexNames->end()) {
    t->indexNames->push_back(name);
    ++t->indexSlots;
  }
  // The keys of an open table are left alone. The new index joins them when they are next built
  // with the table closed.
  if (!IsOpen(t) && !BuildKeys(handle, t)) return -1;
  return 0;
}

long IndexRemove(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable || !a.name) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  const std::string name = NameOf(a.name);
  auto it = std::find(t->indexNames->begin(), t->indexNames->end(), name);
  if (it == t->indexNames->end()) return -1;
  QVDB_INDEXENTRY* x = QVDB_FIND_IDX(handle, name.c_str());
  if (!x) return -1;
  t->indexNames->erase(it);
  if (x->keyFieldNames) x->keyFieldNames->clear();
  QVDB_UNINSTALL_IDX(handle, x);
  // The name is off the list by now, so the rebuilt keys no longer include the index. An open
  // table keeps its old keys until they are next built.
  if (!IsOpen(t)) BuildKeys(handle, t);
  return 0;
}

long FieldAdd(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable || !a.field) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  const QVDB_FIELDBLOCK& b = *a.field;
  const std::string name = NameOf(b.name);
  if (name.empty() || b.fieldType < 0 || b.fieldType >= QVDB_FIELD_TYPE_COUNT) return -1;
  // Types above 19 have no place in a fixed-length record, and types up to 19 need a length in
  // either kind of table.
  if (IsFixed(t) && b.fieldType > 19) return -1;
  if (b.fieldType <= 19 && b.fieldLength == 0) return -1;
  QVDB_FIELDENTRY image{};
  std::memcpy(image.name, name.c_str(), name.size());
  image.fieldType = b.fieldType;
  image.fieldLength = b.fieldLength;
  image.fieldOffset = b.fieldOffset;
  // In a fixed table the field keeps the offset the caller gave, and the order rules below do not
  // apply.
  if (IsFixed(t)) {
    if (!QVDB_INSTALL_SEG(handle, &image)) return -1;
    t->fieldNames->push_back(name);
    return 0;
  }
  // The first field added to a variable-length table brings the reserved field of 16 bytes with
  // it, which takes place 0 of the list.
  if (t->fieldNames->empty()) {
    QVDB_FIELDENTRY reserved{};
    std::memcpy(reserved.name, QVDB_RESERVED_FIELD, sizeof QVDB_RESERVED_FIELD);
    reserved.fieldType = 16;
    reserved.fieldLength = 16;
    if (!QVDB_INSTALL_SEG(handle, &reserved)) return -1;
    t->fieldNames->push_back(QVDB_RESERVED_FIELD);
  }
  QVDB_FIELDENTRY* last = QVDB_FIND_SEG(handle, t->fieldNames->back().c_str());
  bool accepted;
  // Fields of a set size come before the open-ended ones. Types 0 to 19 may follow just their own
  // kind, and a type of 20 or more with a length may follow a field that has a length. One with
  // length 0 is accepted at any place, but after it nothing except further fields of length 0 is.
  if (b.fieldType >= 20 && b.fieldLength == 0) {
    accepted = true;
  } else if (b.fieldType <= 19) {
    accepted = last && last->fieldType <= 19;
  } else {
    accepted = last && last->fieldLength != 0;
  }
  if (!accepted) return -1;
  // The caller's offset is replaced by the field's place in the list: the reserved field has 0, so
  // the first field added gets 1 and the next 2.
  image.fieldOffset = int16_t(t->fieldNames->size());
  if (!QVDB_INSTALL_SEG(handle, &image)) return -1;
  t->fieldNames->push_back(name);
  return 0;
}

long FieldRemove(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable || !a.name) return -1;
  QvdbNameList& names = *s->currentTable->fieldNames;
  auto it = std::find(names.begin(), names.end(), NameOf(a.name));
  if (it == names.end()) return -1;
  names.erase(it);
  QVDB_FIELDENTRY probe{};
  const std::string name = NameOf(a.name);
  std::memcpy(probe.name, name.c_str(), name.size());
  return QVDB_UNINSTALL_SEG(handle, &probe) ? 0 : -1;
}

long BoundedCopy(QVDB_HANDLE, const QvdbDriverArgs& a) {
  if (!a.target || !a.source) return 1;
  // The smaller of the two lengths is copied, and the areas may overlap. A length of 0 or less
  // copies nothing and still answers 0.
  const long n = std::min(a.targetLength, a.sourceLength);
  if (n > 0) std::memmove(a.target, a.source, size_t(n));
  return 0;
}

// A variable-length record read whole at its position, once its record lock is free: -25 when
// the block is smaller than the record.
long ReadWholeLocked(QVDB_SESSION* s, QVDB_TABLEENTRY* t, void* out, long size, long position) {
  // The position is stored first because AwaitRecordLock reads it from the session. The length is
  // asked for once the lock is known to be free.
  s->currentPosition = int32_t(position);
  if (long rc = AwaitRecordLock(s)) return rc;
  const long length = GTVLEN(t->fileSet.fileNumber, position);
  long rc;
  if (length <= 0) {
    rc = Map(QVCT_LASTERROR());
  } else if (!out || size < length) {
    rc = QVDB_ERR_OUTPUTSMALL;
  } else {
    rc = Map(RDVREC(t->fileSet.fileNumber, position, out, int32_t(size)));
    if (rc == 0) ClearLockWord(out, size);
  }
  return rc;
}

// Reads the located record (its position current) into the output block, once its record lock
// is free.
long ReadLocated(QVDB_SESSION* s, QVDB_TABLEENTRY* t, QVDB_IOBUF* io, long position) {
  if (!IsFixed(t)) return ReadWholeLocked(s, t, io->outBuffer, io->outSize, position);
  s->currentPosition = int32_t(position);
  if (long rc = AwaitRecordLock(s)) return rc;
  long rc;
  // Records of a fixed table share one length, so the output block is measured against the table
  // and not against the record.
  if (long(io->outSize) < RecordLength(t)) {
    rc = QVDB_ERR_OUTPUTSMALL;
  } else {
    rc = Map(REDIREC(t->fileSet.fileNumber, position, io->outBuffer));
    if (rc == 0) ClearLockWord(io->outBuffer, io->outSize);
  }
  return rc;
}

long ReadEqualKey(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  if (!s || !IoIn(io) || !IoOut(io) || !s->currentTable) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  if (t->fileSet.indexCount == 0) return -1;
  int k;
  int16_t key = KeyNumber(t, io, &k);
  const QVCT_IIDX& def = t->fileSet.keys[k < 0 ? 0 : k];
  // When the key name matches no index the first one is used, since this read cannot go by the
  // data file.
  if (k < 0) key = int16_t(t->fileSet.fileNumber + 1);
  const size_t length = size_t(def.keyLength);
  // With duplicates the last 4 bytes of the key belong to the record position and not to the
  // value: a key length of 14 leaves 10 bytes to compare.
  const size_t valueLength = length - (def.duplicates ? 4 : 0);
  // An open table's keys are at most QVCT_MAX_KEY bytes: the value fits a block on the stack,
  // of which only the key's room is cleared (a whole block's clearing cost a tenth of a read).
  uint8_t valueBlock[QVCT_MAX_KEY + 4];
  std::vector<uint8_t> longer;
  uint8_t* value = valueBlock;
  if (length + 4 > sizeof valueBlock) {
    longer.assign(length + 4, 0);
    value = longer.data();
  } else {
    std::memset(valueBlock, 0, length + 4);
  }
  // A value shorter than the key's room is followed by zeros, and a longer one is cut. The 4
  // position bytes are not filled from the input.
  std::memcpy(value, static_cast<uint8_t*>(io->inBuffer) + QVDB_RECORD_HEADER,
              std::min<size_t>(io->inSize - QVDB_RECORD_HEADER, valueLength));
  if (!TFRMKEY(key, value)) return Map(QVCT_LASTERROR());
  long position;
  if (!def.duplicates && IsFixed(t)) {
    // The kit finds, checks the record's lock and reads in one call, in the order of the steps
    // below: a key not found answers 1, a lock held -26, a block too small -25.
    position = 0;
    const int16_t rc = EQLRECX(key, value, io->outBuffer, io->outSize, &position);
    if (position == 0) return 1;
    s->currentPosition = int32_t(position);
    if (rc == CT_DLOK_ERR) return QVDB_ERR_LOCKBUSY;
    if (rc == CT_VBSZ_ERR) return QVDB_ERR_OUTPUTSMALL;
    if (rc == 0) ClearLockWord(io->outBuffer, io->outSize);
    return Map(rc);
  }
  if (!def.duplicates) {
    position = EQLKEY(key, value);
  } else {
    // The first key not below the value, then only when the found key (its position cut off)
    // equals the value.
    std::vector<uint8_t> found(length + 4, 0);
    position = GTEKEY(key, value, found.data());
    if (position && std::memcmp(found.data(), value, valueLength) != 0) position = 0;
  }
  if (position == 0) return 1;
  return ReadLocated(s, t, io, position);
}

long RecordWrite(QVDB_HANDLE handle, const QvdbDriverArgs& a, bool replace) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  if (!s || !IoIn(io) || !s->currentTable) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  std::vector<uint8_t> record;
  if (!PrepareRecord(t, io, record)) return Map(QVCT_LASTERROR());
  const int16_t file = t->fileSet.fileNumber;
  if (int16_t rc = LKISAM(QVCT_ISAM_ENABLE)) return Map(rc);
  int16_t rc;
  if (IsFixed(t)) {
    rc = replace ? RWTREC(file, record.data()) : ADDREC(file, record.data());
  } else {
    const auto length = int32_t(record.size());
    rc = replace ? RWTVREC(file, record.data(), length) : ADDVREC(file, record.data(), length);
  }
  // Freed whether the write worked or not, so a failed write does not leave the lock mode on. The
  // write's own result is already in rc.
  LKISAM(QVCT_ISAM_FREE);
  if (rc == 0 && replace) rc = UPDCURI(file, 2);
  // After a success the written record is the session's current one; a failed write leaves the
  // stored position alone.
  if (rc == 0) s->currentPosition = int32_t(GETCURP(file));
  return Map(rc);
}

long RecordAdd(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return RecordWrite(handle, a, false); }
long RecordReplace(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return RecordWrite(handle, a, true); }

long RecordDelete(QVDB_HANDLE handle, const QvdbDriverArgs&) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  // The delete works on the kit's current record, so an earlier call must have located one.
  // Position 0 means that there is none.
  const long position = GETCURP(t->fileSet.fileNumber);
  if (position == 0) return -1;
  s->currentPosition = int32_t(position);
  if (int16_t rc = LKISAM(QVCT_ISAM_ENABLE)) return Map(rc);
  const int16_t rc = IsFixed(t) ? DELREC(t->fileSet.fileNumber) : DELVREC(t->fileSet.fileNumber);
  const int16_t freed = LKISAM(QVCT_ISAM_FREE);
  // An error of the delete is reported ahead of one from freeing the locks.
  return Map(rc ? rc : freed);
}

// Reads in key or data order (kit call by step), and the set reads.
enum class Step { First, Next, Previous, Last };

long ReadStep(QVDB_HANDLE handle, const QvdbDriverArgs& a, Step step, bool set) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  if (!s || !IoOut(io) || !s->currentTable) return -1;
  // First and Last start a set from the partial key in the input block. Next and Previous go on in
  // that set, so they need no input block.
  const bool begins = step == Step::First || step == Step::Last;
  if (set && begins) {
    if (!IoIn(io)) return -1;
    if (io->subKeyLength > std::min(255, io->inSize - QVDB_RECORD_HEADER)) return -1;
  }
  QVDB_TABLEENTRY* t = s->currentTable;
  const bool fixed = IsFixed(t);
  // Checked before the kit moves, so a block that is too small leaves the current record where it
  // was.
  if (fixed && long(io->outSize) < RecordLength(t)) return QVDB_ERR_OUTPUTSMALL;
  const int16_t key = KeyNumber(t, io);
  // A variable-length record's fixed part positions the kit first, into a scratch block.
  std::vector<uint8_t> scratch(fixed ? 0 : size_t(std::max(RecordLength(t), 1L)));
  void* out = fixed ? io->outBuffer : scratch.data();
  int16_t rc;
  if (set) {
    const void* partial = begins ? static_cast<uint8_t*>(io->inBuffer) + QVDB_RECORD_HEADER : nullptr;
    switch (step) {
      case Step::First: rc = FRSSET(key, partial, out, int16_t(io->subKeyLength)); break;
      case Step::Last: rc = LSTSET(key, partial, out, int16_t(io->subKeyLength)); break;
      case Step::Next: rc = NXTSET(key, out); break;
      default: rc = PRVSET(key, out); break;
    }
  } else {
    switch (step) {
      case Step::First: rc = FRSREC(key, out); break;
      case Step::Last: rc = LSTREC(key, out); break;
      case Step::Next: rc = NXTREC(key, out); break;
      default: rc = PRVREC(key, out); break;
    }
  }
  if (rc != 0) return Map(rc);
  const long position = GETCURP(t->fileSet.fileNumber);
  s->currentPosition = int32_t(position);
  if (!fixed) {
    if (position == 0) return 1;
    // The read into the scratch block has moved the kit to the record. The record is now read
    // whole, from its start, into the caller's block.
    return ReadWholeLocked(s, t, io->outBuffer, io->outSize, position);
  }
  ClearLockWord(out, io->outSize);
  return 0;
}

// Fixes the step and the set flag at compile time, because kDriver takes plain functions of the
// driver's signature and has no place for further arguments.
template <Step S, bool Set>
long Reader(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  return ReadStep(handle, a, S, Set);
}

long ReadVariableData(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !IoOut(a.io) || !s->currentTable) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  if (IsFixed(t)) return 1;
  // Reads the record the kit already stands on, without moving. A fixed table or the lack of a
  // current record answers 1.
  const long position = GETCURP(t->fileSet.fileNumber);
  if (position == 0) return 1;
  return ReadWholeLocked(s, t, a.io->outBuffer, a.io->outSize, position);
}

long GetPosition(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !a.name || !a.request || !a.positionCell) return -1;
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  const long position = GETCURP(t->fileSet.fileNumber);
  *a.positionCell = int32_t(position);
  // The position cell is filled by now, so the caller learns the position even when the read below
  // fails on a lock or a small block. A cell of 0 goes with the answer 1.
  if (position == 0) return 1;
  if (!IsFixed(t)) return ReadWholeLocked(s, t, a.request->outData, a.request->outLength, position);
  s->currentPosition = int32_t(position);
  if (long rc = AwaitRecordLock(s)) return rc;
  long rc;
  if (!a.request->outData || long(a.request->outLength) < RecordLength(t)) {
    rc = QVDB_ERR_OUTPUTSMALL;
  } else {
    rc = Map(REDREC(t->fileSet.fileNumber, position, a.request->outData));
    if (rc == 0) ClearLockWord(a.request->outData, a.request->outLength);
  }
  return rc;
}

long SetPosition(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  if (!a.name || !a.request || !a.positionCell || *a.positionCell == 0) return -1;
  QVDB_TABLEENTRY* t = Select(handle, a.name);
  if (!t) return -1;
  if (!IsFixed(t)) {
    // The cell is a signed 32-bit number. The cast through uint32_t keeps a position above
    // 2147483647 positive.
    const long position = long(uint32_t(*a.positionCell));
    if (long rc = Map(SETCURI(t->fileSet.fileNumber, position, nullptr, 0))) return rc;
    const long length = GTVLEN(t->fileSet.fileNumber, position);
    // The table has moved to the new position by now, so a block that is too small gives an error
    // with that record already current.
    if (!a.request->outData || long(a.request->outLength) < length) return QVDB_ERR_OUTPUTSMALL;
    return Map(REDVREC(t->fileSet.fileNumber, a.request->outData, int32_t(length)));
  }
  return Map(SETCURI(t->fileSet.fileNumber, long(uint32_t(*a.positionCell)), a.request->outData,
                     int16_t(a.request->outLength)));
}

// The batch request for the I/O block's partial key; false when the key length is refused.
bool BatchRequest(const QVDB_IOBUF* io, QVCT_BATREQ& request) {
  request = QVCT_BATREQ{};
  if (!IoIn(io) || io->subKeyLength == 0) return false;
  // SetCount and the batches share these limits: the partial key has 1 to 255 bytes and lies
  // within the input block's data. They bound the copy below.
  if (io->subKeyLength > std::min(255, io->inSize - QVDB_RECORD_HEADER)) return false;
  request.partialKeyLength = int16_t(io->subKeyLength);
  std::memcpy(request.partialKey, static_cast<uint8_t*>(io->inBuffer) + QVDB_RECORD_HEADER, io->subKeyLength);
  return true;
}

long SetCount(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVCT_BATREQ request;
  if (!s || !a.io || !s->currentTable || !BatchRequest(a.io, request)) return -1;
  const int16_t key = KeyNumber(s->currentTable, a.io);
  // The call first ends a batch in progress on this key, so a count between BatchFirst and
  // BatchNext would break the batch off. The counting batch is ended as well.
  BATSET(key, nullptr, nullptr, 0, QVCT_BAT_END);
  BATSET(key, &request, nullptr, 0, QVCT_BAT_COUNT);
  BATSET(key, nullptr, nullptr, 0, QVCT_BAT_END);
  return request.total;
}

long Batch(QVDB_HANDLE handle, const QvdbDriverArgs& a, int16_t mode) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  QVCT_BATREQ request;
  if (!s || !io || !s->currentTable || !BatchRequest(io, request)) return -1;
  QVDB_TABLEENTRY* t = s->currentTable;
  const int16_t key = KeyNumber(t, io);
  // A batch delete brings no records back, so it needs no output block and answers with the kit's
  // own result.
  if (mode == QVCT_BAT_DELETE) return BATSET(key, &request, nullptr, 0, mode);
  if (!IoOut(io)) return -1;
  auto* out = static_cast<uint8_t*>(io->outBuffer) + QVDB_RECORD_HEADER;
  const int32_t room = io->outSize - QVDB_RECORD_HEADER;
  BATSET(key, &request, out, room, mode);
  // Positions and headers out: the bodies back to back, in a variable-length table each after
  // its body length.
  size_t read = 0, write = 0;
  // With fixed records of R bytes and a header of H, the kit places record i at i * (R + 4), after
  // a 4-byte position. Its body moves from i * (R + 4) + 4 + H to i * (R - H).
  for (int32_t i = 0; i < request.returned; ++i) {
    uint32_t length = uint32_t(RecordLength(t));
    read += 4;
    if (!IsFixed(t)) {
      std::memcpy(&length, out + read, 4);
      const uint32_t bodyLength = length - QVDB_RECORD_HEADER;
      std::memmove(out + write, &bodyLength, 4);
      read += 4;
      write += 4;
    }
    const size_t body = length - QVDB_RECORD_HEADER;
    // The write place stays behind the read place, so moving forward through the same block
    // overwrites nothing that is still to be read. Source and target may overlap, hence memmove.
    std::memmove(out + write, out + read + QVDB_RECORD_HEADER, body);
    read += length;
    write += body;
  }
  // The count goes back as a positive status, which the client takes as a reply that still carries
  // data.
  return request.returned;
}

long BatchFirst(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Batch(handle, a, QVCT_BAT_FIRST); }
long BatchNext(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Batch(handle, a, QVCT_BAT_NEXT); }
long BatchDelete(QVDB_HANDLE handle, const QvdbDriverArgs& a) { return Batch(handle, a, QVCT_BAT_DELETE); }

long BatchFinish(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  if (!s || !s->currentTable) return -1;
  // The I/O block may be missing here, and then KeyNumber gives the data file's number. To end a
  // batch on an index, the block must name the same key as the call that began it.
  return Map(BATSET(KeyNumber(s->currentTable, a.io), nullptr, nullptr, 0, QVCT_BAT_END));
}

long CreateDirectory(QVDB_HANDLE handle, const QvdbDriverArgs& a) {
  QVDB_SESSION* s = SessionOf(handle);
  QVDB_IOBUF* io = a.io;
  if (!s || !io || !io->inBuffer || io->inSize < QVDB_RECORD_HEADER) return 1;
  const char* text = static_cast<const char*>(io->inBuffer) + QVDB_RECORD_HEADER;
  std::string path(text, strnlen(text, std::min<size_t>(io->inSize - QVDB_RECORD_HEADER, QVDB_NAME_BLOCK - 1)));
  if (path.empty()) return QVDB_ERR_DIREMPTY;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  const std::string full = Resolve(s, path);
  if (full.empty()) return QVDB_ERR_DIRPATH;
  struct stat st {};
  if (stat(s->dataDirectory->c_str(), &st) != 0) return QVDB_ERR_DIRDRIVE;
  // A path that exists already is refused, be it a file or a directory, before a level is made.
  if (stat(full.c_str(), &st) == 0) return QVDB_ERR_DIREXISTS;
  // Each level in turn; the levels that exist already are passed.
  for (size_t at = s->dataDirectory->size() + 1; at <= full.size(); ++at) {
    if (at != full.size() && full[at] != '/') continue;
    const std::string level = full.substr(0, at);
    if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return QVDB_ERR_DIRCREATE;
  }
  // EEXIST also comes when a plain file has the name, so the last check makes sure that a
  // directory is there.
  return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : QVDB_ERR_DIRCREATE;
}

// Callers find a function by its slot, so the order must not change: TableOpen, for example, is
// slot 6. Slot 0 does nothing and answers 0.
const QvdbDriverEntry kDriver[QVDB_DRIVER_SLOTS] = {
    None,          Activate,        CreateSession,  DestroySession,  TableCreate,
    TableDestroy,  TableOpen,       TableClose,     TableCompact,    TableRebuild,
    TableCopy,     TableSet,        TableGet,       TableInfo,       GetVersion,
    SetVersion,    RecordSchema,    IndexAdd,       IndexRemove,     FieldAdd,
    FieldRemove,   BoundedCopy,     ReadEqualKey,   RecordAdd,       RecordDelete,
    Reader<Step::First, false>,     Reader<Step::Next, false>,       Reader<Step::Previous, false>,
    Reader<Step::Last, false>,      ReadVariableData, RecordReplace, NumberOfRecords,
    GetPosition,   SetPosition,     Reader<Step::First, true>,       Reader<Step::Next, true>,
    Reader<Step::Previous, true>,   Reader<Step::Last, true>,        SetCount,
    BatchFirst,    BatchNext,       BatchDelete,    BatchFinish,     CreateDirectory,
};

}  // namespace

const QvdbDriverEntry* QvdbCtreeDriver() { return kDriver; }

namespace qvdb {

long MapError(long kitError) { return Map(kitError); }

uint32_t RecordCrc(const void* data, size_t size) {
  // zlib's CRC-32, run in pieces of at most 0x6800 bytes as the record format describes.
  uLong c = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt piece = uInt(std::min<size_t>(size, 0x6800));
    c = crc32(c, p, piece);
    p += piece;
    size -= piece;
  }
  return uint32_t(c);
}

// Makes a copy that owns its keys and name and starts out closed. The target's own keys are freed
// before the source is read, so the two sets must not share a key array. A shared file name
// pointer is allowed and left alone.
void DuplicateFileSet(QVCT_IFIL& target, const QVCT_IFIL& source) {
  FreeKeys(target);
  if (source.indexCount > 0 && source.keys) {
    target.keys = static_cast<QVCT_IIDX*>(Alloc(sizeof(QVCT_IIDX) * size_t(source.indexCount)));
    for (int k = 0; target.keys && k < source.indexCount; ++k) {
      // The structure copy brings the source's two pointers along. They are replaced right away
      // with blocks of the copy's own, because FreeKeys frees both for either set.
      target.keys[k] = source.keys[k];
      const size_t n = size_t(std::max<int16_t>(source.keys[k].segmentCount, 0));
      target.keys[k].segments = static_cast<QVCT_ISEG*>(Alloc(sizeof(QVCT_ISEG) * std::max<size_t>(n, 1)));
      if (target.keys[k].segments && n) std::memcpy(target.keys[k].segments, source.keys[k].segments, sizeof(QVCT_ISEG) * n);
      target.keys[k].indexFileName = source.keys[k].indexFileName ? CopyText(source.keys[k].indexFileName) : nullptr;
    }
  }
  if (target.fileName != source.fileName) {
    Free(target.fileName);
    target.fileName = source.fileName ? CopyText(source.fileName) : nullptr;
  }
  target.dataFileNumber = source.dataFileNumber;
  target.dataRecordLength = source.dataRecordLength;
  target.dataExtent = source.dataExtent;
  target.dataMode = source.dataMode;
  // Without a key array the count must be 0, or later loops over the keys would follow a null
  // pointer.
  target.indexCount = target.keys ? source.indexCount : 0;
  target.indexExtent = source.indexExtent;
  target.indexMode = source.indexMode;
  target.firstField = target.lastField = nullptr;
  target.fileNumber = -1;
}

void ReleaseFileSet(QVCT_IFIL& set) {
  FreeKeys(set);
  Free(set.fileName);
  std::memset(&set, 0, sizeof set);
  // Zeroing alone would leave file number 0, which counts as a real one in IsOpen, so the set is
  // marked closed with -1.
  set.fileNumber = -1;
}

// Empties an entry but leaves its name and modes, so TableCreate can fill it again. The files are
// not closed here: that has to happen first, because the file number is wiped.
void ReleaseTable(QVDB_TABLEENTRY& t) {
  ReleaseFileSet(t.fileSet);
  FreeDescriptors(t);
  delete t.fieldNames;
  delete t.indexNames;
  delete t.keyNames;
  t.fieldNames = t.indexNames = t.keyNames = nullptr;
}

}  // namespace qvdb

// QVDBSERVER: the database engine server. Its front (start routine, the 120-slot handle table,
// the 42 local entries `_QVDB_<NAME>_LOCAL` and the dispatcher), the labelled allocator, the
// schema dictionaries, the metadata table, and the storage driver on the file handler QVCT.
//
// Data directory. Every table, index, session and copy file and every CREATEDIRECTORY path lies
// inside the engine's data directory: the setting QVDB_DATA (environment; a DOS path such as
// "C:\QVDB" or a host path), else the current DOS directory when the session is created. Names
// may hold sub-folders; a drive, a root, "..", a "*" or a link leading out is refused (-1; -31
// for CREATEDIRECTORY).
//
// Record locks are the file handler's byte-range locks, released by the kernel when the holder's
// files close or its process dies. A read waits (bounded, as LOKREC does) while another holder
// keeps the record's lock, -26 past the bound, and takes none itself (LOKREC's check mode);
// bytes 14 and 15 of every stored and returned record image are 0.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvct.h"
#include "qvdblocal.h"
#include "qvdbrecords.h"

#define QVDB_DICTIONARY_CHAINS 256
#define QVDB_TABLE_NAME 260
#define QVDB_FIELD_NAME 512
#define QVDB_SCHEMA_ENTRY 518
#define QVDB_RESERVED_FIELD "QVDB_VRECORDRESERVEDFIELDNAME"
#define QVDB_DRIVER_SLOTS 44

// Codes of the driver besides the mapped kit errors.
#define QVDB_ERR_NOFILES (-36)
#define QVDB_ERR_DIRPATH (-31)
#define QVDB_ERR_DIREMPTY (-32)
#define QVDB_ERR_DIRDRIVE (-33)
#define QVDB_ERR_DIREXISTS (-34)
#define QVDB_ERR_DIRCREATE (-35)
#define QVDB_ERR_COPYSOURCE (-50)
#define QVDB_ERR_COPYDEST (-51)
#define QVDB_ERR_COPYFAILED (-55)

using QvdbNameList = std::vector<std::string>;

struct QVDB_FIELDENTRY {
  QVDB_FIELDENTRY* next;
  char name[QVDB_FIELD_NAME];
  int16_t fieldType;
  int16_t fieldLength;
  int16_t fieldOffset;
  int16_t sequence;
  HANDLE pool;  // the entry's block in the session pool
};

struct QVDB_INDEXENTRY {
  QVDB_INDEXENTRY* next;
  char name[QVDB_FIELD_NAME];
  char* keyFields;
  uint32_t indexFlags;
  int16_t tableSequence;
  int16_t sequence;
  QvdbNameList* keyFieldNames;
  HANDLE pool;
};

struct QVDB_TABLEENTRY {
  QVDB_TABLEENTRY* next;
  char name[QVDB_TABLE_NAME];
  int16_t recordLength;
  int16_t tableMode;  // nonzero fixed-length records, 0 variable-length
  QVCT_IFIL fileSet;
  QVCT_DODA* fieldDescriptors;
  int16_t sequence;
  QvdbNameList* fieldNames;
  QvdbNameList* indexNames;
  HANDLE pool;
  int16_t indexSlots;  // 0: not installed (a tombstone)
  int32_t lockResource;
  int16_t descriptorCount;
  QvdbNameList* keyNames;  // the index name of each key definition, in key order
};

struct QVDB_SESSION {
  int16_t driverKind;
  char* sessionName;  // 512 bytes
  HANDLE* pool;
  QVCT_IFIL* lockFileSet;
  int16_t lockFilesOpen;
  QVCT_IFIL* dummyFileSet;
  void* kitGlobals;
  int16_t sequence;
  QVDB_FIELDENTRY* fields[QVDB_DICTIONARY_CHAINS];
  QVDB_INDEXENTRY* indexes[QVDB_DICTIONARY_CHAINS];
  QVDB_TABLEENTRY* tables[QVDB_DICTIONARY_CHAINS];
  QVDB_REPLY* reply;
  QVDB_TABLEENTRY* currentTable;
  int32_t currentPosition;
  int16_t lockFileHandle;
  int16_t currentTableSequence;
  int16_t tablesCreated;
  QvdbNameList* tableNames;
  std::string* dataDirectory;  // host folder every name of the session lies in
  char* replyText;             // 1024 bytes: TABLEGETVERSION's text for the reply
};

// A session handle: the cell that holds the session's address.
using QVDB_HANDLE = QVDB_SESSION**;

// Blocks the dispatcher builds for the driver.
struct QVDB_TABLEBLOCK {
  char name[QVDB_TABLE_NAME];
  int16_t recordLength;
  int16_t tableMode;
};
struct QVDB_INDEXBLOCK {
  char name[QVDB_FIELD_NAME];
  char* keyFields;
  uint32_t indexFlags;
};
struct QVDB_FIELDBLOCK {
  char name[QVDB_FIELD_NAME];
  int16_t fieldType;
  int16_t fieldLength;
  int16_t fieldOffset;
};

// The arguments of one storage driver entry (each entry reads those its slot names).
struct QvdbDriverArgs {
  const char* name = nullptr;
  QVDB_IOBUF* io = nullptr;
  QVDB_TABLEBLOCK* table = nullptr;
  QVDB_INDEXBLOCK* index = nullptr;
  QVDB_FIELDBLOCK* field = nullptr;
  uint16_t infoCode = 0;
  const char* text = nullptr;      // set version
  int32_t* positionCell = nullptr; // get and set position
  QVDB_REQUEST* request = nullptr;
  QVDB_TABLEBLOCK* table2 = nullptr;  // copy destination
  const char* location = nullptr;
  const char* location2 = nullptr;
  int16_t method = 0;
  void* target = nullptr;  // bounded copy
  long targetLength = 0;
  const void* source = nullptr;
  long sourceLength = 0;
};
using QvdbDriverEntry = long (*)(QVDB_HANDLE handle, const QvdbDriverArgs& args);
// The storage driver table of the file-handler driver, 44 slots (operation number + driverKind).
QV_EXPORT const QvdbDriverEntry* QvdbCtreeDriver();


// Front.
QV_CAPI void QVDB_VERSION(const char** block);
QV_CAPI int32_t QVDB_SRVINITIALIZE();
QV_CAPI int32_t QVDB_SRVTERMINATE();
QV_CAPI int32_t ADDENTRYTODBTABLE(QVDB_HANDLE handle);
QV_CAPI int32_t DELETEENTRYFROMDBTABLE(int32_t slot);
QV_CAPI QVDB_HANDLE FINDENTRYINDBTABLE(int32_t slot);
QV_CAPI int32_t FREEENTRYFROMDBTABLE(QVDB_HANDLE handle);
QV_CAPI int32_t QVDB_ACTIVATE(QVDB_HANDLE handle);
QV_CAPI QVDB_REPLY* QVDB_DISPATCH(uint16_t operation, uint16_t kind, void* request, uint16_t requestClass);
QV_CAPI int32_t QVDB_METADBCREATE();
QV_CAPI int32_t QVDB_METADBDESTROY();


// Schema dictionaries.
using QvdbCompare = int (*)(const char* a, const char* b);
using QvdbFirst = void* (*)(QVDB_SESSION* session, uint8_t hash);
using QvdbNext = void* (*)(void* entry);
QV_CAPI uint8_t QVDB_HASH(const char* name);
QV_CAPI void* QVDB_LOOKUP(QVDB_HANDLE handle, const char* name, QvdbCompare compare, QvdbFirst first,
                          QvdbNext next);
QV_CAPI QVDB_FIELDENTRY* QVDB_FIND_SEG(QVDB_HANDLE handle, const char* name);
QV_CAPI QVDB_INDEXENTRY* QVDB_FIND_IDX(QVDB_HANDLE handle, const char* name);
QV_CAPI QVDB_TABLEENTRY* QVDB_FIND_TBL(QVDB_HANDLE handle, const char* name);
QV_CAPI QVDB_FIELDENTRY* QVDB_INSTALL_SEG(QVDB_HANDLE handle, const QVDB_FIELDENTRY* prototype);
QV_CAPI QVDB_INDEXENTRY* QVDB_INSTALL_IDX(QVDB_HANDLE handle, const QVDB_INDEXENTRY* prototype);
QV_CAPI QVDB_TABLEENTRY* QVDB_INSTALL_TBL(QVDB_HANDLE handle, const QVDB_TABLEENTRY* prototype);
QV_CAPI QVDB_FIELDENTRY* QVDB_UNINSTALL_SEG(QVDB_HANDLE handle, const QVDB_FIELDENTRY* prototype);
QV_CAPI QVDB_INDEXENTRY* QVDB_UNINSTALL_IDX(QVDB_HANDLE handle, const QVDB_INDEXENTRY* prototype);
QV_CAPI QVDB_TABLEENTRY* QVDB_UNINSTALL_TBL(QVDB_HANDLE handle, const QVDB_TABLEENTRY* prototype);
QV_CAPI QVDB_FIELDENTRY* QVDB_NEW_SEG(QVDB_HANDLE handle);
QV_CAPI QVDB_INDEXENTRY* QVDB_NEW_IDX(QVDB_HANDLE handle);
QV_CAPI QVDB_TABLEENTRY* QVDB_NEW_TBL(QVDB_HANDLE handle);
QV_CAPI QVDB_FIELDENTRY* QVDB_DUP_SEG(QVDB_FIELDENTRY* target, const QVDB_FIELDENTRY* prototype);
QV_CAPI QVDB_INDEXENTRY* QVDB_DUP_IDX(QVDB_INDEXENTRY* target, const QVDB_INDEXENTRY* prototype);
QV_CAPI QVDB_TABLEENTRY* QVDB_DUP_TBL(QVDB_TABLEENTRY* target, const QVDB_TABLEENTRY* prototype);
QV_CAPI int32_t QVDB_CLEANUP_HASHTABLES(QVDB_HANDLE handle);

namespace qvdb {
// The kit's file-set helpers the dictionary's table copy uses.
void DuplicateFileSet(QVCT_IFIL& target, const QVCT_IFIL& source);
void ReleaseFileSet(QVCT_IFIL& set);
// Everything a table entry owns besides its pool block: file set, descriptors, name lists.
void ReleaseTable(QVDB_TABLEENTRY& table);
// The error map of kit numbers to engine codes.
long MapError(long kitError);
// The CRC-32 the engine stores in bytes 4 to 7 of every record.
uint32_t RecordCrc(const void* data, size_t size);
}  // namespace qvdb

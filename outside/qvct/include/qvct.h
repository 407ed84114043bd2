// QVCT: the file handler under the database engine's storage driver. Exported by name.
//
// Files. A file set is one data file "<fileName>.dat" and one index file per key definition,
// named by the key definition's `indexFileName`.
// - The data file begins with a header (magic "QVCTDAT1", record length, end of data, commit
//   number, active record count, one journal slot, and two copies of the resource list of which
//   the header names the live one: a resource change writes the other copy, syncs it and then
//   flips the header; from byte 256 to 511 the record-lock registry, where every process that
//   holds a record or resource lock counts itself in, so that readers ask the kernel about
//   locks only while somebody holds one), then frames. A frame is a
//   status byte (1 active, 2 deleted), three zero bytes, the 32-bit record length, the CRC-32 of
//   the record, then the record. A record's position is its frame's byte offset (never 0).
// - An index file is one LMDB environment (no sub-directory; its lock file "<name>-lock" beside
//   it) with two databases: "keys" (key form -> 4-byte big-endian position; with duplicates the
//   position also ends the key) and "meta" (the data file it serves and the commit number its
//   keys reflect).
//
// Room past the end of data is allocated a megabyte at a time, so an append's sync carries no
// change of the file's size; the bytes past the end of data are not records.
//
// Crash safety. The data file is the truth. Every write is serialised across processes by an
// open-file-description write lock on the data file, lands in the data file, is synced there,
// and raises the header's commit number (synced) before the indexes take it; an index whose
// commit number differs from its data file's, or that will not open, is rebuilt from a scan of
// the data file (at open and before each write). A rewrite in place passes through the header's
// journal slot first (replayed at open). A delete flips the status byte.
//
// Key forms by segment mode: 0, 10 and 12 the bytes as they stand; 1 an unsigned little-endian
// integer of the segment's length, 8 a signed one, 9 a float (4 bytes) or double (8 bytes), each
// turned into bytes that order numerically. Keys are at most 511 bytes.
#pragma once

#include <win/types.h>

#include <cstdint>

// Kit error numbers (0 = success).
#define CT_NO_ERROR 0
#define CT_KDUP_ERR 2     // the key is already in a unique index
#define CT_FNOP_ERR 12    // the files of the set are missing
#define CT_ICRE_ERR 16    // an index file could not be created or opened
#define CT_DCRE_ERR 17    // the data file could not be created
#define CT_FEXS_ERR 18    // creation: a file of the set exists already
#define CT_FCRP_ERR 19    // the data file is not one of ours or is damaged
#define CT_FNUM_ERR 22    // bad file number, no room for the files, or no instance current
#define CT_POSN_ERR 35    // a position that is not the start of an active record
#define CT_READ_ERR 36    // reading the data file failed, or a record's CRC is wrong
#define CT_WRIT_ERR 37    // writing or syncing the data file failed
#define CT_DLOK_ERR 42    // the data file's write lock or a record lock could not be taken
#define CT_KLEN_ERR 45    // a key definition longer than 511 bytes or without segments
#define CT_FUSE_ERR 46    // the set is open already in this instance
#define CT_ICUR_ERR 100   // no current record
#define CT_INOT_ERR 101   // no record found
#define CT_IDXW_ERR 102   // an index update failed
#define CT_PARM_ERR 103   // a missing or bad argument

#define QVCT_MAX_KEY 511
// Room for all resources of a data file (each costs its length + 8 bytes).
#define QVCT_RESOURCE_AREA 16384
#define CT_RSIZ_ERR 40    // the resources of the file would not fit QVCT_RESOURCE_AREA
#define CT_VBSZ_ERR 153   // the buffer is smaller than the variable-length record
// `dataMode` bit of a set whose data file holds variable-length records (mode 5).
#define QVCT_VARIABLE 4
// The longest variable-length record.
#define QVCT_MAX_VRECORD 65535

#pragma pack(push, 1)
struct QVCT_ISEG {
  int16_t segmentOffset;
  int16_t segmentLength;
  int16_t segmentMode;
};

struct QVCT_IIDX {
  int16_t keyLength;
  int16_t keyType;
  int16_t duplicates;
  int16_t nullKey;
  int16_t emptyChar;
  int16_t segmentCount;
  QVCT_ISEG* segments;
  char* treeName;
  char* indexFileName;
  char* alternateSequence;
  char* padByte;
};

struct QVCT_IFIL {
  char* fileName;
  int16_t dataFileNumber;  // requested; -1: the kit chooses
  int16_t dataRecordLength;
  int16_t dataExtent;
  int16_t dataMode;
  int16_t indexCount;
  int16_t indexExtent;
  int16_t indexMode;
  QVCT_IIDX* keys;
  void* firstField;
  void* lastField;
  int16_t fileNumber;  // assigned at open; -1 when not open
};
#pragma pack(pop)

// Instances: a block of kit globals (its open files and current records).
QV_CAPI void* INITCTREEGV();
QV_CAPI void SETCTREEGV(void* block);
// Closes the instance's files and frees the block; the current block becomes none when it was.
QV_CAPI void FRECTREEGV(void* block);
QV_CAPI int16_t INTISAM(int16_t buffers, int16_t files, int16_t sectors);

// File sets. CREIFIL creates the files (none may exist) and leaves them open, as OPNIFIL does:
// the data file number goes into `fileNumber` (the requested `dataFileNumber`, or the lowest
// free run when -1), the index files follow it in key order. OPNIFIL answers 12 when a file is
// missing; an index that is missing or lags is rebuilt. RBLIFIL rebuilds every index of a closed
// set from its data file.
QV_CAPI int16_t CREIFIL(QVCT_IFIL* set);
QV_CAPI int16_t OPNIFIL(QVCT_IFIL* set);
QV_CAPI int16_t CLIFIL(QVCT_IFIL* set);
QV_CAPI int16_t RBLIFIL(QVCT_IFIL* set);
// The same with the data file's extension given (NULL: ".dat"); the index extension, rights,
// group and file word are not used.
QV_CAPI int16_t CREIFILX(QVCT_IFIL* set, const char* dataExtension, const char* indexExtension,
                         int32_t permission, const char* group, const char* fileWord);
QV_CAPI int16_t OPNIFILX(QVCT_IFIL* set, const char* dataExtension, const char* indexExtension,
                         const char* fileWord);
// Compaction of a closed set: the active records are copied into a new data file that replaces
// the old one in one rename, then every index is rebuilt (positions change). Another process
// must not hold the set open meanwhile. A crash at any moment leaves the old or the new file
// whole, and no temporary: the new file has no name until it is renamed over the old one (where
// the file system has no unnamed files, or a crash comes between naming and renaming, the
// temporary "<data file>.cmp" is left, and the next compaction removes it); indexes that lag are
// rebuilt at the next open.
QV_CAPI int16_t CMPIFIL(QVCT_IFIL* set);

// Attributes: mode 0 the record length; mode 2 -1 when the file is not open, else the set's
// `dataMode` at open (so never 26 here); mode 10 the data file's end of data in bytes; mode 11
// the number of deleted record frames that compaction would reclaim.
QV_CAPI long GETFIL(int16_t file, int16_t mode);
QV_CAPI long DATENT(int16_t dataFile);
QV_CAPI long IDXENT(int16_t keyFile);
QV_CAPI long GETCURP(int16_t dataFile);

// Writes of fixed-length records. The record buffer holds the data file's record length.
QV_CAPI int16_t ADDREC(int16_t dataFile, const void* record);
QV_CAPI int16_t RWTREC(int16_t dataFile, const void* record);
QV_CAPI int16_t DELREC(int16_t dataFile);

// Variable-length records (a data file created with QVCT_VARIABLE in `dataMode`): each record is
// at least the data file's record length (its fixed part) and at most QVCT_MAX_VRECORD bytes.
// A frame then ends with the record's length again, so the file reads backwards too. RWTVREC
// adds the new image and deletes the old one (the record's position moves; the new one is
// current). REDVREC reads the current record whole, RDVREC the record at a position (either
// becomes current; CT_VBSZ_ERR when it is longer than the buffer); GTVLEN answers a record's
// length, 0 when there is none. ADDREC, RWTREC and the reads of the fixed-length calls take or
// give the fixed part. Keys of segment mode 12 take the descriptors' field N (PUTDODA): the
// fixed-size fields lie back to back from the record's start, the variable-size ones (kit
// types 146, 154, 162 and 170) follow as texts ending in a zero.
QV_CAPI int16_t ADDVREC(int16_t dataFile, const void* record, int32_t length);
QV_CAPI int16_t RWTVREC(int16_t dataFile, const void* record, int32_t length);
QV_CAPI int16_t DELVREC(int16_t dataFile);
QV_CAPI int16_t REDVREC(int16_t dataFile, void* buffer, int32_t size);
QV_CAPI int16_t RDVREC(int16_t dataFile, long position, void* buffer, int32_t size);
QV_CAPI long GTVLEN(int16_t dataFile, long position);

// Reads in key order (a key file) or physical order (the data file); the record read becomes
// current.
QV_CAPI int16_t FRSREC(int16_t file, void* buffer);
QV_CAPI int16_t NXTREC(int16_t file, void* buffer);
QV_CAPI int16_t PRVREC(int16_t file, void* buffer);
QV_CAPI int16_t LSTREC(int16_t file, void* buffer);
// Sets: the records whose key (in key form) begins with the first `length` bytes of the partial
// key, in key order; NXTSET and PRVSET move within the set FRSSET or LSTSET began.
QV_CAPI int16_t FRSSET(int16_t keyFile, const void* partialKey, void* buffer, int16_t length);
QV_CAPI int16_t LSTSET(int16_t keyFile, const void* partialKey, void* buffer, int16_t length);
QV_CAPI int16_t NXTSET(int16_t keyFile, void* buffer);
QV_CAPI int16_t PRVSET(int16_t keyFile, void* buffer);
// REDREC and REDIREC read the record at a position and make it current (also for the key
// reads that follow). SETCURI makes the record at a position current without reading it into a
// buffer (image and length are not used). UPDCURI (mode 2) takes the current record's keys as the
// indexes' current keys after a rewrite.
QV_CAPI int16_t REDREC(int16_t dataFile, long position, void* buffer);
QV_CAPI int16_t REDIREC(int16_t dataFile, long position, void* buffer);
QV_CAPI int16_t SETCURI(int16_t dataFile, long position, const void* image, int16_t length);
QV_CAPI int16_t UPDCURI(int16_t dataFile, int16_t mode);

// Resources: records kept in the data file's header, each beginning with its type (two 16-bit
// words), its number (32-bit) and its zero-terminated name from byte 8. ADDRES assigns the next
// number and writes it into bytes 4 to 7 of the caller's record; UPDRES replaces the resource of
// the same name (keeping its number), adding it when there is none. GETRES copies the named
// resource (at most `size` bytes) and answers its position, 0 when there is none; mode bit 16
// also takes the resource's lock (bounded, as LOKREC), which LOKREC(file, 0, position) releases.
#define QVCT_RES_LOCK 16
QV_CAPI int16_t ADDRES(int16_t dataFile, void* record, int32_t length);
QV_CAPI int16_t UPDRES(int16_t dataFile, void* record, int32_t length);
QV_CAPI long GETRES(int16_t dataFile, const char* name, void* buffer, int32_t size, int16_t mode);

// Field descriptors (the DODA), kept as the resource "QVCT!doda". GETDODA mode 1 gives a
// 16-byte header (its size, the record length, the 32-bit field count at byte 8, zero); mode 4
// the descriptors, their names placed after the array in the same buffer. GETDODA answers the
// size needed (also when buffer is NULL), 0 on failure or when size is too small.
struct QVCT_DODA {
  char* fieldName;
  void* fieldAddress;
  int16_t fieldType;
  int16_t fieldLength;
  uint8_t reserved[16];
};
#define QVCT_DODA_HEADER 1
#define QVCT_DODA_FIELDS 4
QV_CAPI int16_t PUTDODA(int16_t dataFile, const QVCT_DODA* fields, int16_t count);
QV_CAPI long GETDODA(int16_t dataFile, long size, void* buffer, int16_t mode);

// Batches over a set (the keys, in key form, that begin with the request's partial key).
// Mode 1 ends the batch (request may be NULL); 19 counts the set into `total`; 51 begins a batch
// and 50 delivers the next part, each writing, within `size` bytes, per record its 4-byte
// position and the record, with `returned` the number written, `total` the set's size and
// `available` what is left after this part; 20 deletes every record of the set (`total` = the
// number deleted).
#pragma pack(push, 1)
struct QVCT_BATREQ {
  int32_t total;
  int32_t available;
  int32_t returned;
  int16_t partialKeyLength;
  uint8_t partialKey[255];
};
#pragma pack(pop)
#define QVCT_BAT_END 1
#define QVCT_BAT_COUNT 19
#define QVCT_BAT_DELETE 20
#define QVCT_BAT_NEXT 50
#define QVCT_BAT_FIRST 51
QV_CAPI int16_t BATSET(int16_t keyFile, QVCT_BATREQ* request, void* buffer, int32_t size, int16_t mode);

// Record locks. Mode QVCT_LOCK_WAIT takes the lock of the record at the position, waiting at
// most QVCT_LOCK_WAIT_MS for another instance or process that holds it (then CT_DLOK_ERR);
// QVCT_LOCK_FREE (0) releases it; QVCT_LOCK_CHECK waits as QVCT_LOCK_WAIT does but takes
// nothing (0 when the lock is free or held by this instance), the check of a reader, which needs
// no system call while no process holds any lock of the file. Locks go when their holder's files
// close or its process ends.
#define QVCT_LOCK_FREE 0
#define QVCT_LOCK_WAIT 1
#define QVCT_LOCK_CHECK 2
#define QVCT_LOCK_WAIT_MS 1000
QV_CAPI int16_t LOKREC(int16_t dataFile, int16_t mode, long position);
// LKISAM: mode 2 begins a section of ISAM writes, mode 0 ends it and frees every record and
// resource lock the instance holds. Each write is synced (data file, then its commit number)
// and its keys committed when the write returns, so ending the section has nothing to flush.
#define QVCT_ISAM_FREE 0
#define QVCT_ISAM_ENABLE 2
QV_CAPI int16_t LKISAM(int16_t mode);

// Keys: TFRMKEY turns a value (the segments' bytes one after another) into key form in place and
// returns it (NULL on failure). EQLKEY and GTEKEY take a key in key form of the key definition's
// length (with duplicates its last 4 bytes are the position) and give the position of the equal
// key, or of the first key not below it (its key copied to foundKey), 0 when none
// (QVCT_LASTERROR tells why).
QV_CAPI void* TFRMKEY(int16_t keyFile, void* value);
QV_CAPI long EQLKEY(int16_t keyFile, const void* key);
QV_CAPI long GTEKEY(int16_t keyFile, const void* key, void* foundKey);
// A keyed read in one call: EQLKEY, the reader's record-lock check (LOKREC QVCT_LOCK_CHECK) and
// REDIREC of the position found, with one look at the data file's header. 0 when the record (its
// fixed part) is in the buffer and current; CT_INOT_ERR when no key equals the key, CT_DLOK_ERR
// when the record's lock stays held by another past the bounded wait, CT_VBSZ_ERR when `size` is
// below the record length (neither of these reads anything), else the read's error. The position
// found goes to `position` (0 when none), also when the read fails.
QV_CAPI int16_t EQLRECX(int16_t keyFile, const void* key, void* buffer, int32_t size, long* position);
// Copies a data file (host paths, the extension included) as one moment of it, under its write
// lock; the destination must not exist (CT_FEXS_ERR), a missing source gives CT_FNOP_ERR. The
// copy is written without a name and named when whole, so a copy cut short leaves nothing.
QV_CAPI int16_t QVCT_COPYDATA(const char* source, const char* destination);
// The last error of the current instance.
QV_CAPI int16_t QVCT_LASTERROR();

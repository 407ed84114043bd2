// The virtual record buffer VIRTBUF: numbered fixed-length records (from 1) in a disk file
// behind a small write-through page cache, reached through small integer handles.
#pragma once

#include <win/types.h>

// Parameter block of VBUF_CREATE, filled by the caller.
typedef struct tagVBUF_PARAMS {
  SHORT cacheRecords;     // kept, not used
  SHORT maxRecords;       // record slots in the file (a ring)
  SHORT recordsPerBlock;  // records of one block transfer; slots of the page cache
  SHORT recordLength;     // bytes per record
  char fileName[127];     // DOS name of the file, NUL-terminated (at most 126 characters)
} VBUF_PARAMS, *LPVBUF_PARAMS;

// What a handle-table slot points to: the holder of one buffer object. Holders put into the
// table with ADDENTRYTOTABLE come from QV_MALLOC; DELETEIDFROMTABLE frees them with QV_FREE.
typedef struct tagVBUF_HOLDER {
  void* buffer;
} VBUF_HOLDER, *LPVBUF_HOLDER;

#define VBUF_MAX_HANDLES 128

// Transfer modes of VBUF_ADD, VBUF_UPDATE and VBUF_READ.
#define VBUF_MODE_BLOCK 0
#define VBUF_MODE_RECORD 1

// VBUF_GETPARAMS / VBUF_SETPARAMS kinds.
#define VBUF_PARAM_BLOCKBYTES 1       // get: recordLength x cache slots
#define VBUF_PARAM_RECORDSPERBLOCK 2  // get and set
#define VBUF_PARAM_RECORDLENGTH 3     // get and set
#define VBUF_PARAM_USEDSLOTS 5        // get: slots in front of the write position

// File format: a 151-byte header (version 4), then the ring of record slots.
#define VBUF_HEADER_SIZE 151
#define VBUF_VERSION_NUMBER 4
#define VBUF_NAME_FIELD 127

QV_CAPI LONG VBUF_CREATE(LPVBUF_PARAMS params);
QV_CAPI LONG VBUF_DESTROY(LONG handle);
QV_CAPI LONG VBUF_ADD(LONG handle, int mode, LPCVOID data, UINT size);
QV_CAPI LONG VBUF_UPDATE(LONG handle, int mode, LONG record, LPCVOID data, UINT size);
QV_CAPI LONG VBUF_READ(LONG handle, int mode, LONG record, LPVOID buffer, UINT size);
QV_CAPI LONG VBUF_GETPARAMS(LONG handle, int kind, LONG* result);
QV_CAPI LONG VBUF_SETPARAMS(LONG handle, int kind, SHORT* value);
QV_CAPI void VBUF_VERSION(LONG unused);
QV_CAPI LONG ENUMRECORDS(LONG value, FARPROC callback);
QV_CAPI void INITDNBTABLE(void);
QV_CAPI LONG ADDENTRYTOTABLE(LPVBUF_HOLDER holder);
QV_CAPI LONG DELETEIDFROMTABLE(LONG handle);
QV_CAPI LPVBUF_HOLDER FINDENTRYINDLLTABLE_ID(LONG handle);

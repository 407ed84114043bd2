// LZ expansion (module LZEXPAND): reading files that may be compressed with the old "SZDD"
// format (COMPRESS.EXE) as if they were plain, and copying them expanded. Plain files are read
// and copied as they are.
#pragma once

#include <win/types.h>
#include <win/kernel.h>

// Error results (negative).
#define LZERROR_BADINHANDLE (-1)
#define LZERROR_BADOUTHANDLE (-2)
#define LZERROR_READ (-3)
#define LZERROR_WRITE (-4)
#define LZERROR_GLOBALLOC (-5)
#define LZERROR_GLOBLOCK (-6)
#define LZERROR_BADVALUE (-7)
#define LZERROR_UNKNOWNALG (-8)

// Opens like OpenFile; a compressed file is opened for reading expanded. With OF_READ and a
// missing name, the compressed name (last extension character replaced by '_') is tried.
// Returns an LZ handle (or an HFILE for writing), or LZERROR_* / HFILE_ERROR.
QV_CAPI HFILE LZOpenFile(LPCSTR file_name, OFSTRUCT* record, UINT style);
// Takes over an open HFILE: returns an LZ handle for a compressed file, the HFILE itself for a
// plain one, or LZERROR_*.
QV_CAPI HFILE LZInit(HFILE source);
QV_CAPI int LZRead(HFILE file, void* buffer, int count);
QV_CAPI LONG LZSeek(HFILE file, LONG offset, int origin);
QV_CAPI void LZClose(HFILE file);
// Copies source to dest expanded; returns the bytes written or LZERROR_*.
QV_CAPI LONG LZCopy(HFILE source, HFILE dest);
QV_CAPI LONG CopyLZFile(HFILE source, HFILE dest);
QV_CAPI int LZStart(void);
QV_CAPI void LZDone(void);
// The name the file had before it was compressed (from its header), or the name itself.
QV_CAPI int GetExpandedName(LPCSTR source, LPSTR buffer);

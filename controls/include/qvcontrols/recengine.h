// The record engines behind the record list views: RECORDSENGINE keeps an ordered list of
// fixed-length records in virtual record buffers with an in-memory item table of state words;
// VRECORDSENGINE fetches each record from its owner the first time it is read; HIERRECSENGINE
// keeps the records as a tree under an invisible root, with the list of displayed items.
#pragma once

#include <windows.h>

#include <qvtraits/ptrlist.h>
#include <virtbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WINDOW;
class RECDRAWENGINE;
class VFORMATITEM;

// Index kinds: a displayed line or a slot of the item table. NO_INDEX names no item.
#define REC_LINE 1
#define REC_ITEM 2
#define NO_INDEX (-2)

// The 16-bit state word of an item.
#define RECST_SELECTED 0x0001
#define RECST_FOCUS 0x0002
#define RECST_HIGHLIGHT 0x0008
#define RECST_VIRTUAL 0x0010
#define RECST_OPEN 0x0100
#define RECST_EXP 0x0200
#define RECST_LASTCHILD 0x0400
#define RECST_HAVECHILDS 0x0800
#define RECST_DEL 0x1000

// Style bit of HIERRECSENGINE: collapsing keeps the expanded state of the descendants.
#define HRS_KEEPEXPANDED 0x10000UL

// Notification of VRECORDSENGINE asking its owner for a record.
#define VLN_LOADRECORD 101

// Records held by one virtual buffer (its parameter block counts in 16 bits).
#define REC_RECORDS_PER_BUFFER 32767

struct RECITEM {
  uint16_t state;
  int32_t recordNumber;
  char* key;
};

class QV_EXPORT RECORDSENGINE {
 public:
  explicit RECORDSENGINE(unsigned long style);
  RECORDSENGINE(const RECORDSENGINE&) = delete;
  RECORDSENGINE& operator=(const RECORDSENGINE&) = delete;

 protected:
  virtual uint16_t& ITEMSTATE(long i);
  virtual int32_t& ITEMINDEX(long i);
  virtual char*& ITEMKEY(long i);
  virtual void SWAPINDEX(long a, long b);

 public:
  virtual ~RECORDSENGINE();
  // 1 when the buffers and the item table are ready; 0 when a buffer could not be made, in
  // which case every later call fails cleanly.
  virtual int INIT(unsigned maxRecords, unsigned recordLength);
  virtual int ISVALIDINDEX(long index, unsigned kind);
  virtual long GETINDEX(long index, unsigned fromKind, unsigned toKind);
  virtual int GETRECORD(long index, char* buffer, unsigned size, unsigned kind);
  virtual unsigned GETRECSTATE(long index, unsigned kind);
  virtual unsigned GETRECORDLEN();
  virtual long GETCOUNT(unsigned kind);
  virtual long GETCOUNTSELECTED();
  virtual long GETEXPARAMS(long, unsigned);
  virtual int SETRECSELECTION(long index, int on, unsigned kind);
  virtual int SETRECHIGHLIGHT(long index, int on, unsigned kind);
  virtual int SETRECFOCUS(long index, int on, unsigned kind);
  virtual int SETRECATTRIBUTE(long index, unsigned bits, int on, unsigned kind);
  virtual long SETALLATTRIBUTES(unsigned bits, int on);
  virtual long SELECTALL(int on);
  virtual long ADDRECORD(const char* data, unsigned n);
  virtual int DELRECORD(long index, unsigned kind);
  // Empties the engine over fresh buffers in the same files; 0 when a buffer failed.
  virtual int FLUSH();
  virtual int UPDATERECORD(long index, const char* data, unsigned kind);
  virtual void SORT(int column, RECDRAWENGINE* draw, unsigned flags, long parameter);

  // The file of buffer k (DOS name), "" when there is none; for tests and diagnostics.
  std::string BUFFERFILE(size_t k = 0) const;
  size_t BUFFERCOUNT() const { return buffers_.size(); }
  long GETMAXRECORDS() const { return maxRecords_; }
  long GETRECORDSAPPENDED() const { return recordsAppended; }
  long GETFREECOUNT() const { return freeRecords.GETCOUNT(); }

 protected:
  int INITVIRTBUF(unsigned maxRecords, unsigned recordLength);
  long ADDRECORDTOVIRTBUF(const char* data);
  // Record access by buffer record number (from 1) across the buffers; each returns 1 or 0.
  int buffer_append(const char* data, long expected);
  int buffer_write(long number, const char* data);
  int buffer_read(long number, char* buffer);
  // Reads a record into buffer, copying size bytes (0: the whole record).
  int read_record_bytes(long number, char* buffer, unsigned size);
  bool buffers_ready() const { return bufferHandle != -1; }
  // The sort keys of every appended record (keyLength bytes each, by record number), read
  // through the buffers a block at a time.
  void read_keys(VFORMATITEM& format, char* keys, unsigned keyLength);

  unsigned long style;
  LONG bufferHandle;
  VBUF_PARAMS bufferParams;
  QV_PTRLIST freeRecords;
  void* items;
  long count;
  long countSelected;
  long recordsAppended;
  long maxRecords_;
  unsigned recordLength_;

 private:
  struct BUFFER {
    LONG handle;
    std::string dosName;
    std::string hostName;
  };
  bool make_buffers();
  void destroy_buffers(bool remove_files);
  // Block `block` of buffer handle (its records block x per_block to block x per_block +
  // per_block - 1) in one transfer, the buffer's block size set for the read and put back; the
  // records read + 1, or 0 on a failure.
  static LONG read_block(LONG handle, SHORT per_block, long block, char* out, unsigned recordLength);
  // A few recently read blocks of adjacent records: a page of lines painted one record at a
  // time costs one file read per block rather than one per record. Every write through the
  // engine keeps them current, and dropping the buffers forgets them.
  struct READAHEAD {
    long base = 0;   // engine number of the block's first slot
    long first = 1;  // the engine numbers held, first to last (none while last < first)
    long last = 0;
  };
  static constexpr int kReadAheadBlocks = 4;
  // The held copy of record number, read with its block when it is not held; nullptr when
  // blocks are not used for this record length or the block could not be read.
  const char* read_ahead(long number);
  // Where record number (held by block) lies in readAheadBytes_.
  size_t read_ahead_offset(const READAHEAD& block, long number) const;
  void forget_read_ahead();
  READAHEAD readAhead_[kReadAheadBlocks];
  std::unique_ptr<char[]> readAheadBytes_;
  unsigned readAheadRecords_ = 0;  // records per block, 0 until first used
  unsigned readAheadLength_ = 0;   // the record length the bytes were sized for
  int readAheadNext_ = 0;          // the block replaced next
  std::vector<BUFFER> buffers_;
};

class QV_EXPORT VRECORDSENGINE : public RECORDSENGINE {
 public:
  explicit VRECORDSENGINE(unsigned long style);
  ~VRECORDSENGINE() override;
  int GETRECORD(long index, char* buffer, unsigned size, unsigned kind) override;
  int DELRECORD(long index, unsigned kind) override;
  int UPDATERECORD(long index, const char* data, unsigned kind) override;
  void SORT(int column, RECDRAWENGINE* draw, unsigned flags, long parameter) override;

  void SETVIRTUALRECNUMBER(long n);
  void SETNOTIFYWINDOW(WINDOW* window) { notifyWindow = window; }
  WINDOW* GETNOTIFYWINDOW() const { return notifyWindow; }

  WINDOW* notifyWindow;

 protected:
  int LOADRECORD(long index, unsigned kind);
};

struct HIERITEM {
  uint16_t state;
  int32_t recordNumber;
  char* key;
  int32_t parent;
  int32_t firstChild;
  int32_t next;
  int32_t childCount;
};

class QV_EXPORT HIERRECSENGINE : public RECORDSENGINE {
 protected:
  uint16_t& ITEMSTATE(long i) override;
  int32_t& ITEMINDEX(long i) override;
  char*& ITEMKEY(long i) override;
  void SWAPINDEX(long a, long b) override;

 public:
  explicit HIERRECSENGINE(unsigned long style);
  ~HIERRECSENGINE() override;
  int INIT(unsigned maxRecords, unsigned recordLength) override;
  int ISVALIDINDEX(long index, unsigned kind) override;
  long GETINDEX(long index, unsigned fromKind, unsigned toKind) override;
  long GETCOUNT(unsigned kind) override;
  long SETALLATTRIBUTES(unsigned bits, int on) override;
  // The one-level forms would break the tree links: refused.
  long ADDRECORD(const char* data, unsigned n) override;
  int DELRECORD(long index, unsigned kind) override;
  int FLUSH() override;
  int UPDATERECORD(long index, const char* data, unsigned kind) override;
  void SORT(int column, RECDRAWENGINE* draw, unsigned flags, long parent) override;

 protected:
  virtual int32_t& ITEMPARENT(long i);
  virtual int32_t& ITEMFCHILD(long i);
  virtual int32_t& ITEMNEXT(long i);
  virtual int32_t& ITEMNCHILDS(long i);
  virtual long LMERGE(int column, RECDRAWENGINE* draw, int ascending, long a, long b);
  virtual long LSORT(int column, RECDRAWENGINE* draw, long first, int ascending);

 public:
  virtual unsigned GETITEMSTATE(long index, unsigned kind);
  virtual long GETITEMINDEX(long index, unsigned kind);
  virtual char* GETITEMKEY(long index, unsigned kind);
  virtual long GETITEMPARENT(long index, unsigned kind);
  virtual long GETITEMFCHILD(long index, unsigned kind);
  virtual long GETITEMNEXT(long index, unsigned kind);
  virtual long GETITEMPREVIOUS(long index, unsigned kind);
  virtual long GETITEMNCHILDS(long index, unsigned kind);
  virtual unsigned GETITEMLEVEL(long index, unsigned kind);
  virtual long ADDRECORD(const char* data, long parent, unsigned n);
  virtual int DELRECORD(long index, unsigned kind, int redisplay);
  virtual int EXPANDNODE(long index, unsigned kind);
  virtual int COLLAPSENODE(long index, unsigned kind);

  long GETLASTCHILD(long index, unsigned kind);
  long GETSLOTSUSED() const { return slotsUsed; }

 protected:
  void SETSTATETOALLCHILDREN(long first, unsigned long bits, int on);
  int UPDATEDISPITEMS();
  long FILLDISPLIST(long position, long first);
  long GETCOUNTCHILDREN(long first);

  HIERITEM& entry(long i) { return static_cast<HIERITEM*>(items)[i + 1]; }
  void reset_root();
  // One link or number of the item an index names, -2 for an invalid index.
  long link_of(long index, unsigned kind, int32_t HIERITEM::*field);

  int32_t* displayList;
  long displayedCount;
  long freeSlot;
  long slotsUsed;
  uint16_t userLength;
  char* scratchRecord;
};

QV_CAPI RECORDSENGINE* CREATERECORDSENGINE(unsigned long style);
QV_CAPI void RELEASERECORDSENGINE(RECORDSENGINE* engine);
QV_CAPI HIERRECSENGINE* CREATEHIERRECSENGINE(unsigned long style);
QV_CAPI void RELEASEHIERRECSENGINE(HIERRECSENGINE* engine);

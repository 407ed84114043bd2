// One virtual record buffer: a file with a 151-byte header and a ring of fixed-length record
// slots, and the page cache in front of it. Records are numbered from 1; once the ring has
// wrapped, the oldest records are gone and read as missing.
#pragma once

#include "page_cache.h"
#include "record_file.h"
#include "virtbuf.h"

#include <array>
#include <cstdint>
#include <memory>

namespace virtbuf {

// Byte offsets of the header fields, all little-endian.
namespace header {
constexpr int kSize = 0;        // 16-bit, 151
constexpr int kSizeCopy = 2;    // 16-bit, 151
constexpr int kVersion = 4;     // 16-bit, 4
constexpr int kReserved = 6;    // 16-bit, 0
constexpr int kRecordLength = 8;
constexpr int kRecordCount = 12;
constexpr int kMaxRecords = 16;
constexpr int kDataEnd = 20;    // where the next appended record goes
constexpr int kName = 24;       // 127 bytes, NUL-padded
}  // namespace header

class VirtualBuffer {
 public:
  explicit VirtualBuffer(const VBUF_PARAMS& params);
  ~VirtualBuffer();
  VirtualBuffer(const VirtualBuffer&) = delete;
  VirtualBuffer& operator=(const VirtualBuffer&) = delete;

  bool valid() const { return valid_; }

  // Appends one record of record_length() bytes; false when it could not be written.
  bool append(const void* data);
  // 1 when written, 0 on a failed write, -1 for a record that does not exist (any more).
  int overwrite(int32_t record, const void* data);
  // The record number, or -1 for a null destination, a missing record or a failed read.
  int32_t read(int32_t record, void* destination);
  // Records first to first + count - 1, all of which must exist, side by side into
  // destination, with one file read per stretch of adjacent slots (the cache writes through,
  // so the file holds every record). True when all were read.
  bool read_run(int32_t first, int32_t count, void* destination);
  // Writes the header with the final count and write position, then closes the file.
  void close();

  int record_length() const { return record_length_; }
  int records_per_block() const { return records_per_block_; }
  int cache_slots() const { return cache_slots_; }
  int32_t record_count() const { return record_count_; }
  int32_t write_position() const { return write_position_; }
  int32_t data_start() const { return data_start_; }
  int max_records() const { return max_records_; }

  // Changes the number of records per block transfer (above 0).
  bool set_records_per_block(int value);
  // Changes the record length (above 0) while the buffer holds no records; the page cache
  // follows with slots of the new length.
  bool set_record_length(int value);

  // True when record is a number whose record is still in the ring.
  bool exists(int32_t record) const;
  // File offset of a record's slot.
  int64_t offset_of(int32_t record) const;

 private:
  bool write_header();
  bool read_header();
  int32_t last_slot_offset() const;

  int cache_records_;
  int max_records_;
  int records_per_block_;
  int record_length_;
  int cache_slots_;
  bool valid_ = false;
  int32_t record_count_ = 0;
  int first_slot_ = 1;
  std::array<char, VBUF_NAME_FIELD> name_{};
  int32_t write_position_ = VBUF_HEADER_SIZE;
  int32_t data_start_ = VBUF_HEADER_SIZE;
  RecordFile file_;
  std::unique_ptr<PageCache> cache_;
  std::array<unsigned char, VBUF_HEADER_SIZE> header_{};
};

}  // namespace virtbuf

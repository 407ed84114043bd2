// A least-recently-used cache of a few record slots in front of a record file. Every write goes
// through to the file at once, so a slot can be dropped at any time without writing back.
#pragma once

#include "record_file.h"

#include <cstdint>
#include <vector>

namespace virtbuf {

class PageCache {
 public:
  PageCache(const RecordFile* file, int slots, int record_length);

  // One record at a file offset into destination; false for a null destination, a cache of
  // record length 0, or a failed or short read.
  bool read(int64_t offset, void* destination);
  // One record from source to the cache and the file; true when the whole record was written.
  bool write(int64_t offset, const void* source);

  int slot_count() const { return static_cast<int>(keys_.size()); }
  int record_length() const { return record_length_; }
  // The slot holding offset, or -1 (does not age anything).
  int slot_of(int64_t offset) const;

 private:
  static constexpr int64_t kNoKey = -1;
  // Ages every slot in use; returns the slot whose key is offset, or -1.
  int lookup(int64_t offset);
  // The next never-used slot, else the oldest (lowest index among equals); -1 when none.
  int take_slot();

  const RecordFile* file_;
  int record_length_;
  int in_use_ = 0;
  std::vector<int64_t> keys_;
  std::vector<uint32_t> ages_;
  std::vector<unsigned char> data_;
};

}  // namespace virtbuf

/*
 * Serves fixed-length records by file offset from slots whose keys, ages and bytes are kept in
 * three parallel vectors. Reads and writes first look the offset up, which also ages the slots in
 * use, and on a miss claim a never-used slot or the one with the greatest age. A completed
 * transfer leaves its slot at age 0, the most recent.
 */
#include "page_cache.h"

#include <cstring>

namespace virtbuf {

PageCache::PageCache(const RecordFile* file, int slots, int record_length)
    : file_(file), record_length_(record_length > 0 ? record_length : 0) {
  const size_t n = slots > 0 ? static_cast<size_t>(slots) : 0;
  keys_.assign(n, kNoKey);
  ages_.assign(n, 0);
  data_.assign(n * static_cast<size_t>(record_length_), 0);
}

int PageCache::slot_of(int64_t offset) const {
  for (int i = 0; i < in_use_; ++i) {
    if (keys_[i] == offset) return i;
  }
  return -1;
}

int PageCache::lookup(int64_t offset) {
  int hit = -1;
  for (int i = 0; i < in_use_; ++i) {
    // Stops at the maximum, because a wrap to 0 would make the oldest slot look like the newest.
    if (ages_[i] != UINT32_MAX) ++ages_[i];
    // No early exit on a hit, since the slots behind it must age too.
    if (hit < 0 && keys_[i] == offset) hit = i;
  }
  return hit;
}

int PageCache::take_slot() {
  if (in_use_ < slot_count()) return in_use_++;
  if (slot_count() == 0 || !file_->flush()) return -1;
  int oldest = 0;
  for (int i = 1; i < in_use_; ++i) {
    if (ages_[i] > ages_[oldest]) oldest = i;
  }
  return oldest;
}

bool PageCache::read(int64_t offset, void* destination) {
  if (destination == nullptr) return false;
  int slot = lookup(offset);
  if (record_length_ == 0) return false;
  unsigned char* bytes = nullptr;
  if (slot < 0) {
    slot = take_slot();
    if (slot < 0) return false;
    keys_[slot] = offset;
    bytes = &data_[static_cast<size_t>(slot) * record_length_];
    if (file_->read_at(offset, bytes, static_cast<size_t>(record_length_)) != record_length_) {
      // The failed read may have overwritten part of the old record, so the key goes; the age
      // stays, which makes an evicted slot the next to be reused.
      keys_[slot] = kNoKey;
      return false;
    }
  } else {
    bytes = &data_[static_cast<size_t>(slot) * record_length_];
  }
  ages_[slot] = 0;
  std::memcpy(destination, bytes, static_cast<size_t>(record_length_));
  return true;
}

bool PageCache::write(int64_t offset, const void* source) {
  if (source == nullptr || record_length_ == 0) return false;
  int slot = lookup(offset);
  if (slot < 0) {
    slot = take_slot();
    if (slot < 0) return false;
    keys_[slot] = offset;
  }
  ages_[slot] = 0;
  unsigned char* bytes = &data_[static_cast<size_t>(slot) * record_length_];
  std::memcpy(bytes, source, static_cast<size_t>(record_length_));
  if (file_->write_at(offset, bytes, static_cast<size_t>(record_length_)) != record_length_) {
    // The slot no longer matches the file: forget it, so a later read goes to the disk.
    keys_[slot] = kNoKey;
    return false;
  }
  return true;
}

}  // namespace virtbuf

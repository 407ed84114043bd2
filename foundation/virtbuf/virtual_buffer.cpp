#include "virtual_buffer.h"

#include <algorithm>

#include <cstring>

namespace virtbuf {

namespace {

void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t get16(const unsigned char* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

VirtualBuffer::VirtualBuffer(const VBUF_PARAMS& params)
    : cache_records_(params.cacheRecords),
      max_records_(params.maxRecords),
      records_per_block_(params.recordsPerBlock),
      record_length_(params.recordLength),
      cache_slots_(params.recordsPerBlock) {
  // The name is at most 126 characters; whatever follows in the block is not read.
  size_t len = strnlen(params.fileName, VBUF_NAME_FIELD - 1);
  std::memcpy(name_.data(), params.fileName, len);
  // A ring needs at least one slot, a record at least one byte, a cache at least one slot.
  if (max_records_ < 1 || record_length_ < 1 || cache_slots_ < 1) return;
  if (!file_.open(name_.data())) return;
  if (file_.empty()) {
    if (!write_header()) return;
  } else if (!read_header()) {
    return;
  }
  cache_ = std::make_unique<PageCache>(&file_, cache_slots_, record_length_);
  valid_ = true;
}

VirtualBuffer::~VirtualBuffer() {
  cache_.reset();
  file_.close();
}

void VirtualBuffer::close() {
  if (valid_) {
    cache_.reset();
    write_header();
  }
  file_.close();
  valid_ = false;
}

bool VirtualBuffer::write_header() {
  unsigned char* h = header_.data();
  header_.fill(0);
  put16(h + header::kSize, VBUF_HEADER_SIZE);
  put16(h + header::kSizeCopy, VBUF_HEADER_SIZE);
  put16(h + header::kVersion, VBUF_VERSION_NUMBER);
  put16(h + header::kReserved, 0);
  put32(h + header::kRecordLength, static_cast<uint32_t>(record_length_));
  put32(h + header::kRecordCount, static_cast<uint32_t>(record_count_));
  put32(h + header::kMaxRecords, static_cast<uint32_t>(max_records_));
  // The true write position, so a reopened buffer goes on appending where this one stopped.
  put32(h + header::kDataEnd, static_cast<uint32_t>(write_position_));
  std::memcpy(h + header::kName, name_.data(), VBUF_NAME_FIELD);
  if (file_.write_at(0, h, VBUF_HEADER_SIZE) != VBUF_HEADER_SIZE) return false;
  data_start_ = VBUF_HEADER_SIZE;
  first_slot_ = 1;
  return true;
}

bool VirtualBuffer::read_header() {
  unsigned char* h = header_.data();
  if (file_.read_at(0, h, VBUF_HEADER_SIZE) != VBUF_HEADER_SIZE) return false;
  data_start_ = VBUF_HEADER_SIZE;
  if (get16(h + header::kSize) != VBUF_HEADER_SIZE || get16(h + header::kVersion) != VBUF_VERSION_NUMBER ||
      get16(h + header::kReserved) != 0) {
    return false;
  }
  const int length = static_cast<int16_t>(get32(h + header::kRecordLength) & 0xFFFF);
  const int32_t count = static_cast<int32_t>(get32(h + header::kRecordCount));
  const uint32_t stored_max = get32(h + header::kMaxRecords);
  const int64_t data_end = get32(h + header::kDataEnd);
  if (length < 1 || count < 0 || data_end < data_start_) return false;
  // The slots were laid out for the ring size the file was written with.
  if (stored_max >= 1 && stored_max <= INT16_MAX) max_records_ = static_cast<int>(stored_max);
  const int64_t expected = data_start_ + static_cast<int64_t>(count % max_records_) * length;
  // Files that recorded only the data start (151) carry no position: it follows from the
  // count. Any other position must be the one the count gives.
  if (data_end != data_start_ && data_end != expected) return false;
  record_length_ = length;
  record_count_ = count;
  write_position_ = static_cast<int32_t>(expected);
  first_slot_ = 1;
  return true;
}

int32_t VirtualBuffer::last_slot_offset() const {
  return data_start_ + (max_records_ - 1) * record_length_;
}

bool VirtualBuffer::append(const void* data) {
  if (!valid_ || data == nullptr || record_count_ == INT32_MAX) return false;
  if (!cache_->write(write_position_, data)) return false;
  ++record_count_;
  if (write_position_ >= last_slot_offset()) {
    write_position_ = data_start_;
  } else {
    write_position_ += record_length_;
  }
  return true;
}

bool VirtualBuffer::exists(int32_t record) const {
  if (record < 1 || record > record_count_) return false;
  // Records the ring has overwritten are gone.
  return static_cast<int64_t>(record) > static_cast<int64_t>(record_count_) - max_records_;
}

int64_t VirtualBuffer::offset_of(int32_t record) const {
  const int64_t slot = ((record - 1) % max_records_ + first_slot_ - 1) % max_records_;
  return data_start_ + slot * record_length_;
}

int VirtualBuffer::overwrite(int32_t record, const void* data) {
  if (!exists(record)) return -1;
  if (!valid_ || data == nullptr) return 0;
  return cache_->write(offset_of(record), data) ? 1 : 0;
}

int32_t VirtualBuffer::read(int32_t record, void* destination) {
  if (!valid_ || destination == nullptr || !exists(record)) return -1;
  return cache_->read(offset_of(record), destination) ? record : -1;
}

bool VirtualBuffer::read_run(int32_t first, int32_t count, void* destination) {
  if (!valid_ || destination == nullptr || count < 1 || !exists(first) || !exists(first + count - 1)) return false;
  auto* out = static_cast<unsigned char*>(destination);
  while (count > 0) {
    const int64_t offset = offset_of(first);
    const int64_t slot = (offset - data_start_) / record_length_;
    const int32_t run = static_cast<int32_t>(std::min<int64_t>(count, max_records_ - slot));
    const size_t bytes = static_cast<size_t>(run) * static_cast<size_t>(record_length_);
    if (file_.read_at(offset, out, bytes) != static_cast<long>(bytes)) return false;
    out += bytes;
    first += run;
    count -= run;
  }
  return true;
}

bool VirtualBuffer::set_records_per_block(int value) {
  if (value < 1 || value > INT16_MAX) return false;
  records_per_block_ = value;
  return true;
}

bool VirtualBuffer::set_record_length(int value) {
  if (!valid_ || value < 1 || value > INT16_MAX) return false;
  // Records already stored would be read at shifted positions.
  if (record_count_ > 0) return false;
  record_length_ = value;
  write_position_ = data_start_;
  cache_ = std::make_unique<PageCache>(&file_, cache_slots_, record_length_);
  return true;
}

}  // namespace virtbuf

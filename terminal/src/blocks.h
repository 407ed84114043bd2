// Request blocks: shareable zeroed global memory, locked while a request is sent, freed after;
// fields written and read little-endian at their offsets.
#pragma once

#include "asyncterm.h"

#include <win/kernel.h>
#include <win/user.h>

#include <cstdint>
#include <cstring>

namespace asyncterm {

inline void put16(char* block, size_t offset, uint16_t v) {
  block[offset] = static_cast<char>(v & 0xFF);
  block[offset + 1] = static_cast<char>(v >> 8);
}
inline void put32(char* block, size_t offset, uint32_t v) {
  put16(block, offset, static_cast<uint16_t>(v & 0xFFFF));
  put16(block, offset + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t get16(const char* block, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(block[offset]) |
                               (static_cast<unsigned char>(block[offset + 1]) << 8));
}
inline uint32_t get32(const char* block, size_t offset) {
  return get16(block, offset) | (static_cast<uint32_t>(get16(block, offset + 2)) << 16);
}

// One global block of the given size with its size in its first four bytes.
class RequestBlock {
 public:
  RequestBlock(size_t size, UINT flags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE) {
    handle_ = GlobalAlloc(flags, static_cast<DWORD>(size));
    if (handle_) data_ = static_cast<char*>(GlobalLock(handle_));
    if (data_) put32(data_, 0, static_cast<uint32_t>(size));
  }
  ~RequestBlock() {
    if (data_) GlobalUnlock(handle_);
    if (handle_) GlobalFree(handle_);
  }
  RequestBlock(const RequestBlock&) = delete;
  RequestBlock& operator=(const RequestBlock&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  char* data() { return data_; }
  LPARAM lparam() const { return reinterpret_cast<LPARAM>(data_); }

 private:
  HGLOBAL handle_ = nullptr;
  char* data_ = nullptr;
};

// A request with its block (or none) and the emulator's 32-bit answer.
inline LONG send_request(HWND emulator, UINT message, WPARAM operation, LPARAM block) {
  return static_cast<LONG>(SendMessage(emulator, message, operation, block));
}

}  // namespace asyncterm

// A temporary drive with a folder for buffer files, and helpers to make parameter blocks and
// records and to read files back byte by byte.
#pragma once

#include "virtbuf.h"

#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vbtest {

// The base of the buffer tests. GoogleTest makes a new fixture object per test, so each test has
// its own drive root and finds no files of another.
class VirtBufTest : public ::testing::Test {
 protected:
  // The folder has to exist before a buffer is created, since opening a file creates no folders.
  void SetUp() override { std::filesystem::create_directories(root_.host("c/vb")); }

  static VBUF_PARAMS params(const std::string& dos_name, int max_records = 1000, int per_block = 8,
                            int length = 120) {
    VBUF_PARAMS p;
    // Zeroing the block first keeps the name terminated, because strncpy below adds no NUL when it
    // fills all 126 bytes.
    std::memset(&p, 0, sizeof p);
    p.cacheRecords = 30;
    p.maxRecords = static_cast<SHORT>(max_records);
    p.recordsPerBlock = static_cast<SHORT>(per_block);
    p.recordLength = static_cast<SHORT>(length);
    std::strncpy(p.fileName, dos_name.c_str(), sizeof p.fileName - 1);
    return p;
  }

  // A record whose bytes name its number, so any mix-up shows.
  static std::vector<unsigned char> record(int number, int length) {
    std::vector<unsigned char> r(static_cast<size_t>(length));
    // Record 1 starts 31, 38, 45. As 31 is odd, two numbers give the same bytes only when they
    // differ by a multiple of 256, as 1 and 257 do.
    for (int i = 0; i < length; ++i) r[i] = static_cast<unsigned char>((number * 31 + i * 7) & 0xFF);
    return r;
  }

  std::string host(const std::string& rel) const { return root_.host(rel); }

  std::vector<unsigned char> file_bytes(const std::string& rel) const {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(root_.host(rel), std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void write_bytes(const std::string& rel, const std::vector<unsigned char>& bytes) const {
    std::ofstream out(root_.host(rel), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static uint32_t le16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
  static uint32_t le32(const std::vector<unsigned char>& b, size_t at) {
    // The top byte is made unsigned before the shift, so a value of 128 or more does not reach the
    // sign bit of an int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }

  platform::testing::TempDriveRoot root_;
};

}  // namespace vbtest

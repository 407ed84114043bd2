// What the record engine tests share: a drive root with a temporary folder, a key format that
// compares the first bytes of its value, and a row drawing engine holding one such column.
#pragma once

#include <qvcontrols/qvcontrols.h>

#include <platform/paths.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ctltest {

// Compares values as unsigned bytes; a test can count the comparisons.
class KEYFORMAT : public VFORMATITEM {
 public:
  STRPP operator()(const char* rec) override {
    return rec ? STRPP(std::string(rec + GETDATAOFFS(), GETDATALEN()).c_str()) : STRPP();
  }
  VFORMATITEM* CLONE() override { return new KEYFORMAT(*this); }
  void DRAWTITLE(HDC, RECT&, RECT&, unsigned, long, const char*, unsigned, long) override {}
  int COMPDATA(const char* a, const char* b, unsigned len) override {
    ++comparisons;
    return std::memcmp(a, b, len);
  }
  int STARTEDIT(HWND, RECT&, const char*, unsigned, const char*, unsigned) override { return 1; }
  int ENDEDIT(char*, char*, unsigned) override { return 1; }
  static inline long comparisons = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.host("c/temp"));
    setenv("TEMP", "C:\\TEMP", 1);
    unsetenv("TMP");
  }
  void TearDown() override { unsetenv("TEMP"); }

  // Files now in the temporary folder.
  std::vector<std::string> temp_files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_.host("c/temp")))
      names.push_back(e.path().filename().string());
    return names;
  }

  // A draw engine with one key column over bytes [offset, offset + length) of a record.
  std::unique_ptr<RECDRAWENGINE> key_column(unsigned offset, unsigned length) {
    auto draw = std::make_unique<RECDRAWENGINE>(0);
    KEYFORMAT prototype;
    draw->REGNEWFORMAT("Key", &prototype);
    VHEADER header(nullptr, nullptr, 0);
    draw->ADDITEM(header, 1, "Key", offset, length, 0);
    return draw;
  }

  std::string host(const std::string& dos_name) const { return platform::dos_to_host(dos_name.c_str()); }

  platform::testing::TempDriveRoot root_;
};

// A record of the given length whose text starts with the given text.
inline std::vector<char> text_record(const char* text, unsigned length) {
  std::vector<char> r(length, 0);
  std::memcpy(r.data(), text, std::min<size_t>(std::strlen(text), length));
  return r;
}

inline std::string record_text(RECORDSENGINE& e, long index, unsigned kind = REC_ITEM) {
  std::vector<char> r(e.GETRECORDLEN() + 1, 0);
  if (!e.GETRECORD(index, r.data(), 0, kind)) return "<none>";
  return std::string(r.data());
}

}  // namespace ctltest

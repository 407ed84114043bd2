// The files the cc:Mail export tool writes: the folder list "expccm.fld", the headings file
// "expccm.hdr" and the contents file "expccm.bdy", and the readers that walk the last two
// message by message. Every reader operation reopens its file, seeks to the saved position,
// reads and saves the new position, so the tool may be run between operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvconv::ccmail {

// One message's headings. sequence is the number of the "message:" line that opens it (the
// key that pairs it with its contents); number is that or the "msg#:" value.
struct ExportHeader {
  long number = 0;
  std::string status;
  std::string from;
  std::string date;
  std::string to;   // one address a line, each followed by a line feed
  std::string cc;
  std::string bcc;
  std::string subject;
  int item_count = 0;
  std::string priority;
  std::string forwarded_by;
  long sequence = 0;
};

// One item of a message's contents: "text", "file" or "forward".
struct ExportItem {
  uint32_t size = 0;
  std::string kind;
  std::string name;
};

class ExportFileReader {
 public:
  explicit ExportFileReader(std::string path = std::string()) : path_(std::move(path)) {}
  virtual ~ExportFileReader();
  ExportFileReader(const ExportFileReader&) = delete;
  ExportFileReader& operator=(const ExportFileReader&) = delete;

  void set_path(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  // Opens the file and starts it over: remaining = its length, position and state 0.
  virtual bool ResetPosition();
  uint32_t remaining() const { return remaining_; }
  void close();

  static constexpr size_t kMaxLine = 1024;

 protected:
  enum LineResult { kLine, kEnd, kReadError };
  bool reopen();
  // The start of a read: more set while bytes are left, and the file reopened at the position.
  enum Start { kGoOn, kNothingLeft, kCannotOpen };
  Start start_operation(bool& more);
  void save_position();
  // The next non-empty line (CR and NUL dropped, trailing blanks and at the end Ctrl-Z
  // removed, at most kMaxLine characters kept), kEnd when the file is used up.
  LineResult read_line(std::string& line);
  // Lines through on_line until it stops; at the end of the file on_end decides the result.
  // The position is saved afterwards.
  enum Step { kNextLine, kStop, kFormatError };
  template <typename OnLine, typename OnEnd>
  bool walk_lines(OnLine on_line, OnEnd on_end) {
    std::string line;
    bool ok = true;
    for (;;) {
      LineResult r = read_line(line);
      if (r == kReadError) {
        ok = false;
        break;
      }
      if (r == kEnd) {
        ok = on_end();
        break;
      }
      Step step = on_line(line);
      if (step != kNextLine) {
        ok = step == kStop;
        break;
      }
    }
    save_position();
    return ok;
  }

  std::string path_;
  std::FILE* stream_ = nullptr;
  uint32_t remaining_ = 0;
  uint32_t position_ = 0;
  int state_ = 0;
};

class HeaderFileReader : public ExportFileReader {
 public:
  using ExportFileReader::ExportFileReader;
  bool ResetPosition() override;
  // False on a read or format error; true with more cleared when no message is left.
  bool ReadNextMessageHeader(ExportHeader& header, bool& more);

 private:
  bool pending_ = false;
};

class BodyFileReader : public ExportFileReader {
 public:
  using ExportFileReader::ExportFileReader;
  bool ResetPosition() override;
  // The next item's lines; true with more cleared when the current message has no further
  // item, false on a format or read error.
  bool ReadNextItemData(ExportItem& item, bool& more);
  // The data of the item just announced into buffer (capacity bytes at least its size).
  bool ReadNextItem(char* buffer, uint32_t capacity, uint32_t& read);
  // The "message:" number of the message whose items are being read (0 before any).
  long sequence() const { return sequence_; }

 private:
  uint32_t item_size_ = 0;
  long sequence_ = 0;
};

// Folder names of a folder listing, in file order: "To folder: " lines, consecutive
// repeats once, a "clipboard" after the first entry left out.
std::vector<std::string> parse_folder_list(const std::string& data);

// Keyword matching of the export files: after leading blanks the line begins with keyword
// (any case); value is the rest without surrounding blanks.
bool match_keyword(const std::string& line, const char* keyword, std::string& value);

}  // namespace qvconv::ccmail

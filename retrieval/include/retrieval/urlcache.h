// A persistent index mapping URLs to the local files that hold their content: one line per
// entry, "URL file" ended by CR LF, in a small text file; and fresh file names for such files.
#pragma once

#include <retrieval/qvfile.h>
#include <retrieval/qvstring.h>

#include <cstdint>
#include <string>
#include <vector>

class QV_EXPORT CUrlCache {
 public:
  CUrlCache();
  CUrlCache(const CUrlCache&) = delete;
  CUrlCache& operator=(const CUrlCache&) = delete;
  ~CUrlCache();

  void Clear();
  // Binds the cache to its index file (a DOS name); the file object, or null.
  CQVFile* Open(const char* index_name);
  BOOL IsAvailable();
  // Records the URL (its password removed) with the file: 1 when the index holds the pair,
  // 0 when it could not be written (the index is then as it was).
  int Put(const char* url, const char* file_name);
  // A new empty file with a unique name, readable and writable by its owner only; empty
  // when none could be made.
  CQVSTRING MakeTempFileName();

  int LoadIndex();
  void UnloadIndex();
  // The next entry from the read position: FALSE at the end. Lines that are not entries are
  // passed over.
  BOOL ReadNextEntry(CQVSTRING& url, CQVSTRING& file_name);
  // The entry number (from 1) of the URL from the read position on, 0 when it is not listed.
  int32_t Lookup(const char* url, CQVSTRING* file_name = nullptr);
  int RewriteEntry(const char* url, const char* file_name);
  int AppendEntry(const char* url, const char* file_name);

  const CQVSTRING& GetIndexName() const { return m_indexName; }
  // Called after each line written to the temporary file of a rewrite (for tests that stop
  // a rewrite half-way).
  static void SetRewriteHook(void (*hook)(int lines_written));

 private:
  struct Line {
    std::string text;   // the line without its line end
    bool entry;
    std::string url, file;
  };
  static bool ParseLine(const std::string& text, Line& line);
  bool NextLine(Line& line);

  CQVSTRING m_indexName;
  CQVFile* m_file = nullptr;
  std::string m_text;       // the loaded index
  uint32_t m_position = 0;  // read position in the text
  int32_t m_entry = 0;      // number of the last entry read
  bool m_loaded = false;
};

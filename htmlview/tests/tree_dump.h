// Test helpers: a text dump of a document's element list and tree, feeding a document at
// chosen split points, and an error sink that counts kinds.
#pragma once

#include <htmlview/document.h>

#include <map>
#include <string>
#include <vector>

class CountingSink : public CQVPNotifyError {
 public:
  int Notify(const CQVError& error, int default_answer) override {
    ++counts[error.GetCode()];
    return default_answer;
  }
  std::string Summary() const;
  std::map<int32_t, int> counts;
};

// One line per element: index, code, end mark, flags, owner, parent, next sibling, first
// child, text.
std::string DumpTree(CHtmlDocument& doc);

// Parses text into a fresh document, split at the given offsets; returns the dump and fills
// the error summary.
struct ParseResult {
  std::string dump;
  std::string errors;
};
ParseResult ParseSplit(const std::string& text, const std::vector<size_t>& splits, BOOL plain = FALSE,
                       WORD language = 0);

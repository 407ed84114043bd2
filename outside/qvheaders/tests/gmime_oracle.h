// GMime 3 as the reference parser the tests compare with (tests and benchmark only).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace oracle {

struct Leaf {
  std::string type, subtype;  // lower case
  long start = -1, end = -1;  // content bounds in the source text (-1: not a plain part)
  std::string decoded;        // decoded content
};

struct Message {
  bool ok = false;
  std::vector<std::string> header_names;  // top-level fields in order, names as written
  std::string subject;                    // UTF-8
  std::vector<std::string> to;            // addr-specs of To, groups flattened
  std::vector<Leaf> leaves;               // depth first
};

Message parse(const std::string& text, bool decode);
// Counts parts of every message of an mbox (for the benchmark).
size_t parse_mbox_parts(const std::string& mbox);

}  // namespace oracle

// Helpers of the converter tests (header only): commands and their output, fixture files,
// the last-error text, and INI files as Python's configparser reads them.
#pragma once

#include "converter_exports.h"

#include <platform/test_support.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvconv::testing {

using platform::testing::run_command;
inline std::string run(const std::string& command) { return run_command(command); }

inline void write_file(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string last_error() {
  char buf[512] = "";
  GETLASTCONVERTERROR(buf, sizeof buf);
  return buf;
}

// Every section and key of an INI file, one "[section] key=value" a line, in file order.
inline std::string configparser_dump(const std::string& host_file) {
  return run("python3 -c \"import configparser,sys\nc=configparser.ConfigParser(interpolation=None,"
             "delimiters=('=',),strict=False)\nc.optionxform=str\nc.read(sys.argv[1])\nfor s in c.sections():\n"
             " for k,v in c.items(s): print('[%s] %s=%s'%(s,k,v))\" '" + host_file + "'");
}

}  // namespace qvconv::testing

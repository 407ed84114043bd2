// Fuzzes the address-to-path functions: the first two bytes give the flags and the name length,
// the rest is an address. Lookups, storing a face and the path exports run over a small tree;
// no result may name a place outside the tree, and nothing may appear outside it.
#include "fuzz_common.h"

#include <qvpicons.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string kRoot = "C:\\R";

bool Inside(const char* path) {
  std::string p(path);
  if (p.compare(0, kRoot.size() + 1, kRoot + "\\") != 0) return false;
  for (size_t at = 0; (at = p.find("..", at)) != std::string::npos; ++at) {
    bool starts = at == 0 || p[at - 1] == '\\';
    bool ends = at + 2 == p.size() || p[at + 2] == '\\';
    if (starts && ends) return false;
  }
  return p.find('/') == std::string::npos;
}

LPFACE TwoColourFace() {
  static LPFACE face = [] {
    std::string xbm = "#define f_width 48\n#define f_height 48\nstatic char f_bits[] = {0x0f, 0xf0};\n";
    std::string path = picon_fuzz::WriteInput("seed.xbm", reinterpret_cast<const uint8_t*>(xbm.data()), xbm.size());
    LPFACE f = nullptr;
    FACEFROMXBM(path.c_str(), &f);
    return f;
  }();
  return face;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  namespace fs = std::filesystem;
  std::string host_root = picon_fuzz::Root().host("c/r");
  fs::remove_all(host_root);
  fs::create_directories(host_root + "/MISC/unknown");
  LPFACE face = TwoColourFace();
  FACEPARAMS params{};
  params.version = 1;
  params.flags = data[0] & 7;
  params.maxLength = data[1];
  std::strcpy(params.directory, kRoot.c_str());
  std::string address(reinterpret_cast<const char*>(data + 2), size - 2);
  address = address.substr(0, address.find('\0'));

  char out[256];
  std::memset(out, 0, sizeof out);
  if (LOCATEFACE(address.c_str(), out, &params) == PICON_OK && !Inside(out)) std::abort();
  if (std::strlen(out) > 255) std::abort();
  ADDTOLOCALDB(face, address.c_str(), &params);
  std::memset(out, 0, sizeof out);
  if (LOCATEFACE(address.c_str(), out, &params) == PICON_OK && !Inside(out)) std::abort();
  LPFACE found = nullptr;
  if (CREATEFACE(address.c_str(), &params, &found) == PICON_OK) FREEFACE(found);
  HOSTTOPATH(address.c_str(), out, &params);
  if (std::strlen(out) > 255) std::abort();
  std::memset(out, 0, sizeof out);
  if (CHECKHIT(address.c_str(), out, &params) == PICON_OK && !Inside(out)) std::abort();
  // Nothing but the tree below C:\R (and the fuzz input folder) exists on the drive.
  for (const auto& e : fs::directory_iterator(picon_fuzz::Root().host("c"))) {
    std::string name = e.path().filename().string();
    if (name != "r" && name != "R" && name != "f") std::abort();
  }
  for (const auto& e : fs::directory_iterator(picon_fuzz::Root().path()))
    if (e.path().filename() != "c") std::abort();
  return 0;
}

// FILESTRING and GETMODULEPATH.
#include <qvtraits/parsestring.h>

#include <platform/paths.h>
#include <win/module.h>

#include <cstring>
#include <string>

FILESTRING::FILESTRING() {}

FILESTRING::FILESTRING(const char* path) { PROCESS(STRPP(path)); }

FILESTRING::FILESTRING(const STRPP& path) { PROCESS(path); }

FILESTRING::~FILESTRING() {}

FILESTRING& FILESTRING::operator=(const char* path) {
  PROCESS(STRPP(path));
  return *this;
}

FILESTRING& FILESTRING::operator=(const STRPP& path) {
  PROCESS(path);
  return *this;
}

void FILESTRING::PROCESS(const STRPP& path) {
  STRPP copy(path);  // path may be one of our own parts
  const char* text = static_cast<const char*>(copy);
  if (!text) text = "";
  const char* slash = std::strrchr(text, '\\');
  int dirlen = slash ? static_cast<int>(slash - text) + 1 : 0;
  dir = "";
  dir.SETSTR(text, 0, dirlen);
  fname = "";
  fname.SETSTR(text + dirlen);
  const char* name = static_cast<const char*>(fname);
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) {
    base = fname;
    ext = "";
  } else {
    base = "";
    base.SETSTR(name, 0, static_cast<int>(dot - name));
    ext = "";
    ext.SETSTR(dot + 1);
  }
  if (dir.LENGTH() >= 2 && static_cast<const char*>(dir)[1] == ':') {
    drive = "";
    drive.SETSTR(static_cast<const char*>(dir), 0, 2);
    dir.DELETE(0, 2);
    if (dir.LENGTH() == 0) dir = "";
  } else {
    drive = "";
  }
}

STRPP& GETMODULEPATH(HINSTANCE module, STRPP& out) {
  std::string name;
  char host[4096] = {0};
  int n = GetModuleFileName(module, host, static_cast<int>(sizeof host));
  if (n > 0) {
    std::string file(host, static_cast<size_t>(n));
    if (!file.empty() && file[0] == '/') {
      // The layer names modules by their host paths; under the drive root they have DOS names.
      std::string dos = platform::host_to_dos(file);
      if (dos.empty()) {
        // Outside every drive: the host folder, which the layer takes unchanged.
        size_t cut = file.find_last_of('/');
        out = file.substr(0, cut + 1).c_str();
        out += "info/";
        return out;
      }
      file = dos;
    }
    name = file;  // kept whole: a long folder name must not be cut
  }
  FILESTRING split(name.c_str());
  out = split.drive + split.dir + "info\\";
  return out;
}

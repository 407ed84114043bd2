// The picon directory tree: a mail address becomes a directory path (domain parts from the top
// level down, then the user), the tree is searched in a fixed order of fallbacks, and faces are
// stored for an address. Names taken from an address are checked before they become a path:
// an empty name, "." or "..", a separator, a drive colon, a wildcard or a control character
// refuses the address, and no path built here is longer than 255 characters, so nothing
// outside the tree is ever read or written.
#include "picons_internal.h"
#include "tree_probe.h"

#include <platform/paths.h>
#include <qvhelpers.h>

#include <win/kernel.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qvpicons {
namespace {

constexpr size_t kMaxPath = 255;
const char* const kExtensions[] = {"bmp", "gif", "pcx", "xbm"};

// A name that may be one directory level of the tree.
bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
  }
  return true;
}

std::string Cut(std::string_view name, const FACEPARAMS* params) {
  if (params->flags & PICON_SHORT_NAMES && name.size() > params->maxLength) name = name.substr(0, params->maxLength);
  return std::string(name);
}

// The directory path of a domain ("c\b\a" for "a.b.c"); false for a domain that cannot name a
// place in the tree. One trailing dot (the root of the domain name) is ignored.
bool DomainPath(std::string_view domain, const FACEPARAMS* params, std::string* out) {
  out->clear();
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::string_view work = domain;
  for (;;) {
    size_t dot = work.rfind('.');
    std::string name = Cut(dot == std::string_view::npos ? work : work.substr(dot + 1), params);
    if (!SafeName(name)) return false;
    *out += name;
    if (dot == std::string_view::npos) break;
    *out += '\\';
    work = work.substr(0, dot);
  }
  return out->size() <= kMaxPath;
}

// Every level of a relative path ("P3\P2\U") is a safe name.
bool SafeRelative(std::string_view rel) {
  if (rel.size() > kMaxPath) return false;
  for (;;) {
    size_t sep = rel.find('\\');
    if (!SafeName(rel.substr(0, sep))) return false;
    if (sep == std::string_view::npos) return true;
    rel = rel.substr(sep + 1);
  }
}

std::string Root(const FACEPARAMS* params) {
  std::string root(params->directory, strnlen(params->directory, sizeof params->directory));
  while (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}

bool CopyOut(const std::string& path, LPSTR out) {
  if (out == nullptr || path.size() > kMaxPath) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

int32_t CheckHit(TreeProbe& probe, const std::string& rel, LPSTR out, const FACEPARAMS* params) {
  if (!SafeRelative(rel)) return PICON_ERR_NOTFOUND;
  std::string root = Root(params);
  if (root.size() + rel.size() + 10 > kMaxPath) return PICON_ERR_NOTFOUND;  // "\" rel "\face.ext"
  // No file lies in a directory that does not exist: one test instead of four.
  std::optional<std::string> dir = probe.Directory(rel);
  if (!dir) return PICON_ERR_NOTFOUND;
  for (const char* ext : kExtensions) {
    if (probe.HasFile(*dir, std::string("face.") + ext))
      return CopyOut(root + "\\" + rel + "\\face." + ext, out) ? PICON_OK : PICON_ERR_NOTFOUND;
  }
  return PICON_ERR_NOTFOUND;
}

int32_t CheckPath(TreeProbe& probe, std::string domain_path, const std::string& name, LPSTR out,
                  const FACEPARAMS* params) {
  if (!SafeName(name) || (!domain_path.empty() && !SafeRelative(domain_path))) return PICON_ERR_NOTFOUND;
  while (!domain_path.empty()) {
    if (CheckHit(probe, domain_path + "\\" + name, out, params) == PICON_OK) return PICON_OK;
    size_t sep = domain_path.rfind('\\');
    domain_path = sep == std::string::npos ? std::string() : domain_path.substr(0, sep);
  }
  if (name.size() < 2) return PICON_ERR_NOTFOUND;
  return CheckHit(probe, "MISC\\" + name, out, params);
}

bool ParamsUsable(const FACEPARAMS* params) {
  return params != nullptr && std::memchr(params->directory, 0, sizeof params->directory) != nullptr;
}

// The user name and the domain of an address; false when either cannot name a place.
struct SplitAddress {
  bool has_user = false;
  std::string user;
  std::string domain_path;
};

bool Split(LPCSTR address, const FACEPARAMS* params, SplitAddress* out) {
  if (address == nullptr) return false;
  std::string_view a(address);
  if (a.size() > kMaxPath) return false;
  size_t at = a.find('@');
  if (at != std::string_view::npos) {
    out->has_user = true;
    out->user = Cut(a.substr(0, at), params);
    if (!SafeName(out->user)) return false;
    a = a.substr(at + 1);
  }
  return DomainPath(a, params, &out->domain_path);
}

// Makes every directory of a path from the left. With short names each level is cut before its
// first dot, except the drive and the first keep characters (the tree's root, which is used as
// named); ".." is refused so the chain never climbs out of the given path.
int32_t CreateChain(std::string_view rest, const FACEPARAMS* params, size_t keep) {
  if (rest.size() > kMaxPath) return PICON_ERR_ADDRESS;
  std::string growing;
  for (;;) {
    size_t sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    if (part == "..") return PICON_ERR_ADDRESS;
    bool drive = growing.empty() && part.size() == 2 && part[1] == ':';
    std::string piece;
    if ((params->flags & PICON_SHORT_NAMES) && !drive && growing.size() >= keep) {
      size_t dot = part.find('.');
      piece = Cut(part.substr(0, dot), params);
      if (dot != std::string_view::npos) piece += part.substr(dot);
    } else {
      piece = std::string(part);
    }
    if (!part.empty() && piece.empty()) return PICON_ERR_ADDRESS;
    growing += piece;
    if (!piece.empty() && !drive && !DIREXISTS(growing.c_str())) _mkdir(growing.c_str());
    if (sep == std::string_view::npos) break;
    growing += '\\';
    rest = rest.substr(sep + 1);
    if (rest.empty()) break;
  }
  return PICON_OK;
}

}  // namespace
}  // namespace qvpicons

using namespace qvpicons;

QV_CAPI int32_t HOSTTOPATH(LPCSTR domain, LPSTR out_path, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (out_path) out_path[0] = 0;
    if (domain == nullptr || out_path == nullptr || !ParamsUsable(params)) return PICON_ERR_ADDRESS;
    std::string path;
    if (std::strlen(domain) > kMaxPath || !DomainPath(domain, params, &path)) return PICON_ERR_ADDRESS;
    CopyOut(path, out_path);
    return PICON_OK;
  });
}

QV_CAPI int32_t CHECKHIT(LPCSTR relative, LPSTR out_path, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (relative == nullptr || !ParamsUsable(params)) return PICON_ERR_NOTFOUND;
    TreeProbe probe(Root(params));
    return CheckHit(probe, relative, out_path, params);
  });
}

QV_CAPI int32_t CHECKPATH(LPCSTR domain_path, LPCSTR name, LPSTR out_path, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (domain_path == nullptr || name == nullptr || !ParamsUsable(params)) return PICON_ERR_NOTFOUND;
    TreeProbe probe(Root(params));
    return CheckPath(probe, domain_path, name, out_path, params);
  });
}

QV_CAPI BOOL DIREXISTS(LPCSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  std::string host = platform::dos_to_host(path);
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

QV_CAPI int32_t LOCATEFACE(LPCSTR address, LPSTR out_path, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (!ParamsUsable(params)) return PICON_ERR_NOTFOUND;
    TreeProbe probe(Root(params));
    if (!probe.RootExists()) return PICON_ERR_NOTFOUND;
    SplitAddress split;
    if (!Split(address, params, &split)) return PICON_ERR_NOTFOUND;
    if (split.has_user) {
      int32_t r = CheckPath(probe, split.domain_path, split.user, out_path, params);
      if (r == PICON_OK || (params->flags & PICON_EXACT_ONLY)) return r;
    }
    return CheckPath(probe, split.domain_path, "unknown", out_path, params);
  });
}

QV_CAPI int32_t CREATEFACE(LPCSTR address, LPFACEPARAMS params, LPFACE* out) {
  if (out == nullptr) return PICON_ERR_PICTURE;
  *out = nullptr;
  if (params == nullptr || params->version != 1) return PICON_ERR_VERSION;
  char* path = static_cast<char*>(QV_MALLOC(256));
  if (path == nullptr) return PICON_ERR_NOMEMORY;
  int32_t r = LOCATEFACE(address, path, params);
  if (r == PICON_OK) r = FACEFROMFILE(path, out);
  QV_FREE(path);
  return r;
}

QV_CAPI int32_t CREATECHAIN(LPCSTR path, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (path == nullptr || !ParamsUsable(params)) return PICON_ERR_ADDRESS;
    return CreateChain(path, params, 0);
  });
}

QV_CAPI int32_t CREATEDB(LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (!ParamsUsable(params)) return PICON_ERR_ADDRESS;
    // The root is made as named: cut names would make another folder than the one searched.
    std::string root = Root(params);
    return CreateChain(root, params, root.size());
  });
}

QV_CAPI int32_t ADDTOLOCALDB(LPFACE face, LPCSTR address, LPFACEPARAMS params) {
  return NoThrow<int32_t>(PICON_ERR_NOMEMORY, [&]() -> int32_t {
    if (face == nullptr) return PICON_ERR_PICTURE;
    if (!ParamsUsable(params)) return PICON_ERR_ADDRESS;
    SplitAddress split;
    if (!Split(address, params, &split)) return PICON_ERR_ADDRESS;
    // The user is the deepest level, exactly where the lookup tries first.
    std::string rel = split.has_user ? split.domain_path + "\\" + split.user : split.domain_path;
    if (!DIREXISTS(params->directory)) {
      if (!(params->flags & PICON_CREATE_TREE) || CREATEDB(params) != PICON_OK || !DIREXISTS(params->directory))
        return PICON_ERR_NOTREE;
    }
    std::string dir = Root(params) + "\\" + rel + "\\";
    bool two = GETCOLORSNUM(face) == 2;
    std::string file = dir + (two ? "face.bmp" : "face.gif");
    if (file.size() > kMaxPath) return PICON_ERR_ADDRESS;
    if (CreateChain(dir, params, Root(params).size()) != PICON_OK) return PICON_ERR_ADDRESS;
    if (two) QVImgSave(file.c_str(), face, QVIMG_FILE_BMP, 1, 0);
    else QVImgSave(file.c_str(), face, QVIMG_FILE_GIF, 8, 0);
    return PICON_OK;
  });
}

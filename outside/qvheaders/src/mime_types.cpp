// The MIME type table: extensions to types and back, and the subtypes of a type. A built-in
// minimum comes first; the system's /etc/mime.types (Debian's media-types) adds the rest.
#include "internal.h"

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace qvh {
namespace {

struct Entry {
  uint16_t type;
  std::string subtype;
  std::vector<std::string> extensions;
};

struct Table {
  std::vector<Entry> entries;
  std::map<std::string, size_t> by_extension;  // lower-case extension → entry
};

void add(Table& t, const std::string& type_slash_sub, const std::vector<std::string>& exts) {
  size_t slash = type_slash_sub.find('/');
  if (slash == std::string::npos) return;
  std::string type = type_slash_sub.substr(0, slash);
  uint16_t code = type_code(type);
  if (code == QVTYPE_UNKNOWN || code == QVTYPE_MULTIPART) return;
  std::string sub = to_lower(type_slash_sub.substr(slash + 1));
  size_t index = t.entries.size();
  for (size_t i = 0; i < t.entries.size(); ++i)
    if (t.entries[i].type == code && t.entries[i].subtype == sub) index = i;
  if (index == t.entries.size()) t.entries.push_back(Entry{code, sub, {}});
  for (const std::string& e : exts) {
    std::string le = to_lower(e);
    if (le.empty()) continue;
    t.entries[index].extensions.push_back(le);
    t.by_extension.emplace(le, index);  // the first mapping of an extension wins
  }
}

const Table& table() {
  static Table t;
  static std::once_flag once;
  std::call_once(once, [] {
    static const struct {
      const char* type;
      const char* exts;
    } kBuiltIn[] = {
        {"text/plain", "txt asc text log ini cfg"},
        {"text/html", "htm html shtml"},
        {"text/richtext", "rtx"},
        {"text/enriched", "etx"},
        {"text/css", "css"},
        {"text/csv", "csv"},
        {"text/xml", "xml"},
        {"image/gif", "gif"},
        {"image/jpeg", "jpg jpeg jpe"},
        {"image/png", "png"},
        {"image/bmp", "bmp"},
        {"image/tiff", "tif tiff"},
        {"image/x-xbitmap", "xbm"},
        {"image/x-portable-pixmap", "ppm"},
        {"audio/basic", "au snd"},
        {"audio/x-wav", "wav"},
        {"audio/midi", "mid midi"},
        {"audio/mpeg", "mp3 mpga"},
        {"video/mpeg", "mpg mpeg mpe"},
        {"video/quicktime", "mov qt"},
        {"video/x-msvideo", "avi"},
        {"message/rfc822", "eml mgo mg2 mg3 mg4 mg5"},
        {"message/external-body", ""},
        {"message/partial", ""},
        {"message/news", ""},
        {"application/octet-stream", "bin exe dll com dat"},
        {"application/postscript", "ps eps ai"},
        {"application/pdf", "pdf"},
        {"application/rtf", "rtf"},
        {"application/msword", "doc dot"},
        {"application/vnd.ms-excel", "xls"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/zip", "zip"},
        {"application/x-tar", "tar"},
        {"application/gzip", "gz"},
        {"application/mac-binhex40", "hqx"},
        {"application/x-uuencode", "uu uue"},
    };
    for (const auto& b : kBuiltIn) {
      std::istringstream words(b.exts);
      std::vector<std::string> exts;
      for (std::string w; words >> w;) exts.push_back(w);
      add(t, b.type, exts);
    }
    std::ifstream in("/etc/mime.types");
    for (std::string line; std::getline(in, line);) {
      size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::string type;
      if (!(words >> type)) continue;
      std::vector<std::string> exts;
      for (std::string w; words >> w;) exts.push_back(w);
      add(t, type, exts);
    }
  });
  return t;
}

}  // namespace
}  // namespace qvh

using namespace qvh;

QV_CAPI BOOL QVTypeForFileName(const char* name, uint16_t* type, char** subtype) {
  if (!name || !type || !subtype) return FALSE;
  std::string_view n(name);
  size_t cut = n.find_last_of("\\/:");
  if (cut != std::string_view::npos) n.remove_prefix(cut + 1);
  size_t dot = n.rfind('.');
  const Table& t = table();
  uint16_t code = QVTYPE_APPLICATION;
  std::string sub = "octet-stream";
  if (dot != std::string_view::npos) {
    auto it = t.by_extension.find(to_lower(n.substr(dot + 1)));
    if (it != t.by_extension.end()) {
      code = t.entries[it->second].type;
      sub = t.entries[it->second].subtype;
    }
  }
  char* s = heap_text(sub);
  if (!s) return FALSE;
  *type = code;
  *subtype = s;
  return TRUE;
}

QV_CAPI char* QVExtensionForPart(const BodyPart* part) {
  if (!part) return nullptr;
  std::string sub = part->subtype ? to_lower(part->subtype) : (part->type == QVTYPE_TEXT ? "plain" : "");
  for (const auto& e : table().entries)
    if (e.type == part->type && e.subtype == sub && !e.extensions.empty()) return heap_text(e.extensions.front());
  return nullptr;
}

QV_CAPI char* QVSubtypesOfType(const char* type_name) {
  if (!type_name) return nullptr;
  uint16_t code = type_code(trim(type_name));
  if (code == QVTYPE_UNKNOWN && !iequals(trim(type_name), "UNKNOWN")) return nullptr;
  std::string list;
  if (code == QVTYPE_MULTIPART) {
    for (const char* s : {"mixed", "alternative", "digest", "parallel", "related"}) {
      list += s;
      list += '\0';
    }
  }
  for (const auto& e : table().entries)
    if (e.type == code) {
      list += e.subtype;
      list += '\0';
    }
  list += '\0';
  char* p = static_cast<char*>(heap_zeroed(list.size() + 1));
  if (p) std::memcpy(p, list.data(), list.size());
  return p;
}

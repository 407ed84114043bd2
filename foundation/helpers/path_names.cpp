// Splitting and joining DOS and UNC path names: string work only, the disk is never touched.
// Both '/' and '\' are separators, a colon marks a drive, and a UNC name starts with two
// separators. Results are built apart and then written, so out may alias the path wherever
// the routine allows it.
#include "qvhelpers.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

inline bool is_sep(char c) { return c == '\\' || c == '/'; }

// Only the first two characters are tested, so a server or share name need not follow.
bool is_unc(std::string_view p) { return p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]); }

// Position of the n-th separator (1-based), or npos.
size_t nth_sep(std::string_view p, int n) {
  // In \\srv\share\dir the separators sit at 0, 1, 5 and 11, so the fourth one ends the share
  // name. The UNC routines below rely on that count.
  for (size_t i = 0; i < p.size(); ++i) {
    if (is_sep(p[i]) && --n == 0) return i;
  }
  return std::string_view::npos;
}

size_t last_sep(std::string_view p) {
  // i runs one ahead of the index it tests, because an unsigned i could not drop below zero to end
  // the loop.
  for (size_t i = p.size(); i > 0; --i) {
    if (is_sep(p[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

// Writes text into out (which may overlap the path it came from) with its terminator.
LPSTR put(LPSTR out, std::string_view text) {
  // The move comes before the terminator: when out is the path itself, writing the zero first
  // could destroy a byte still to be copied. out needs room for text.size() + 1 bytes.
  std::memmove(out, text.data(), text.size());
  out[text.size()] = 0;
  return out;
}

void empty(LPSTR out) {
  if (out != nullptr) out[0] = 0;
}

}  // namespace

QV_CAPI BOOL QV_ISABSOLUTEPATH(LPCSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  // Reading path[1] is within bounds because path[0] is not the terminator. A drive with no
  // separator, such as C:FILE, counts as absolute too.
  return (is_sep(path[0]) || path[1] == ':') ? TRUE : FALSE;
}

QV_CAPI BOOL QV_HASWILDCARD(LPCSTR name) {
  if (name == nullptr) return FALSE;
  return std::strpbrk(name, "*?") != nullptr ? TRUE : FALSE;
}

QV_CAPI LPSTR QV_GETFILEDRIVE(LPCSTR path, LPSTR out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == 0) {
    out[0] = 0;
    return out;
  }
  std::string_view p(path);
  size_t colon = p.find(':');
  if (colon != std::string_view::npos) return put(out, p.substr(0, colon + 1));
  // Without a colon the result runs through the fourth separator, which is kept: \\srv\share\dir
  // gives \\srv\share\. With fewer separators the whole path is copied.
  size_t fourth = nth_sep(p, 4);
  if (fourth != std::string_view::npos) return put(out, p.substr(0, fourth + 1));
  return put(out, p);
}

QV_CAPI LPSTR QV_GETFILEPATH(LPCSTR path, LPSTR out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == 0) {
    out[0] = 0;
    return nullptr;
  }
  std::string_view p(path);
  size_t last = last_sep(p);
  if (last == std::string_view::npos) {
    // When out is the path itself, a failure leaves the string intact, and only the NULL result
    // reports it.
    if (out != path) out[0] = 0;
    return nullptr;
  }
  // A path whose only separator leads it (\file) is its own directory part.
  if (last == 0) return put(out, p);
  return put(out, p.substr(0, last));
}

QV_CAPI LPSTR QV_GETFILENAME(LPCSTR path, LPSTR out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == 0) {
    out[0] = 0;
    return nullptr;
  }
  std::string_view p(path);
  if (is_sep(p.back())) {
    if (out != path) out[0] = 0;
    return nullptr;
  }
  size_t last = last_sep(p);
  return put(out, last == std::string_view::npos ? p : p.substr(last + 1));
}

QV_CAPI LPSTR QV_GETFILEEXTENSION(LPCSTR path, LPSTR out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == 0) {
    out[0] = 0;
    return nullptr;
  }
  std::string_view p(path);
  size_t dot = p.rfind('.');
  size_t last = last_sep(p);
  // A dot before the last separator belongs to a directory: in C:\A.B\FILE the dot is at 4 and the
  // separator at 6, so there is no extension.
  if (dot == std::string_view::npos || (last != std::string_view::npos && dot < last)) {
    if (out != path) out[0] = 0;
    return nullptr;
  }
  return put(out, p.substr(dot + 1));
}

QV_CAPI LPSTR QV_REMOVEEXTENSION(LPCSTR path, LPSTR out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == 0) {
    out[0] = 0;
    return nullptr;
  }
  std::string_view p(path);
  size_t dot = p.rfind('.');
  if (dot == std::string_view::npos) {
    if (out != path) out[0] = 0;
    return nullptr;
  }
  return put(out, p.substr(0, dot));
}

QV_CAPI LPSTR QV_BASEFILENAME(LPCSTR path, LPSTR out) {
  if (path == nullptr) {
    empty(out);
    return nullptr;
  }
  std::string work(path);
  if (out != nullptr) {
    std::string base;
    // The shortened text fits work, but work.size() keeps the old length, so the result is read
    // through c_str() up to its terminator. If either step fails, base stays empty.
    if (QV_REMOVEEXTENSION(path, work.data()) != nullptr) {
      std::string name(work.size() + 1, '\0');
      if (QV_GETFILENAME(work.c_str(), name.data()) != nullptr) base = name.c_str();
    }
    put(out, base);
  }
  // The result is the path pointer, not out, so a null out still yields a non-null result.
  return const_cast<LPSTR>(path);
}

QV_CAPI BOOL QV_BUILDFILENAME(LPSTR out, LPCSTR dir, LPCSTR name, int outsize) {
  if (out == nullptr || outsize <= 0) return FALSE;
  std::string d = dir != nullptr ? dir : "";
  std::string_view n = name != nullptr ? name : "";
  // Once this test passes, dir and its terminator are known to fit, which the fallback further
  // down depends on.
  if (d.size() + 1 > static_cast<size_t>(outsize)) {
    out[0] = 0;
    return FALSE;
  }
  // The name loses a leading drive and one separator after it.
  if (n.size() >= 2 && n[1] == ':') n.remove_prefix(2);
  if (!n.empty() && is_sep(n[0])) n.remove_prefix(1);
  std::string result = d;
  // A separator goes only between two non-empty parts. None follows a colon, since C: plus FILE
  // must stay relative to the drive's current directory.
  if (!n.empty() && !d.empty()) {
    char end = d.back();
    if (!is_sep(end) && end != ':') result += '\\';
  }
  result.append(n);
  // C:\DIR plus FILE makes 11 characters and needs an outsize of 12; with 11, out receives C:\DIR
  // alone and the result is FALSE.
  if (result.size() + 1 > static_cast<size_t>(outsize)) {
    put(out, d);
    return FALSE;
  }
  put(out, result);
  return TRUE;
}

QV_CAPI LPSTR QV_GETSERVERNAME(LPCSTR path, LPSTR out) {
  if (path == nullptr || path[0] == 0) {
    if (out != path) empty(out);
    return nullptr;
  }
  if (out == nullptr) return nullptr;
  std::string_view p(path);
  if (!is_unc(p)) {
    if (out != path) out[0] = 0;
    return out;
  }
  size_t fourth = nth_sep(p, 4);
  return put(out, fourth == std::string_view::npos ? p : p.substr(0, fourth));
}

QV_CAPI LPSTR QV_REMOVESERVERNAME(LPCSTR path, LPSTR out) {
  if (path == nullptr) {
    empty(out);
    return nullptr;
  }
  std::string_view p(path);
  // For a name that is not UNC the answer is the returned path pointer, while a separate out is
  // emptied.
  if (!is_unc(p)) {
    if (out != nullptr && out != path) out[0] = 0;
    return const_cast<LPSTR>(path);
  }
  if (out == nullptr) return nullptr;
  size_t fourth = nth_sep(p, 4);
  // Nothing after the share, as in \\srv\share\, counts as failure.
  if (fourth == std::string_view::npos || fourth + 1 >= p.size()) {
    if (out != path) out[0] = 0;
    return nullptr;
  }
  return put(out, p.substr(fourth + 1));
}

// Saving attachments: bare names and the safe move of a temporary file.
#include "msgcontent/attach_save.h"

#include <platform/paths.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

std::string MakeBareFileName(LPCSTR name) {
  std::string text = name ? name : "";
  size_t cut = text.find_last_of("\\/:");
  if (cut != std::string::npos) text = text.substr(cut + 1);
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  size_t first = out.find_first_not_of(". ");
  if (first == std::string::npos) return std::string();
  out = out.substr(first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

std::string JoinSaveDirectory(LPCSTR directory, LPCSTR name) {
  std::string bare = MakeBareFileName(name);
  if (bare.empty()) return std::string();
  std::string dir = directory ? directory : "";
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + bare;
}

namespace {

bool copy_fd(int from, int to) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

BOOL MoveTempFile(LPCSTR source, LPCSTR target) {
  if (!source || !target) return FALSE;
  if (strcasecmp(source, target) == 0) return TRUE;
  std::string from = platform::dos_to_host(source);
  std::string to = platform::dos_to_host(target);
  if (from.empty() || to.empty()) return FALSE;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FALSE;
  std::string temp = to + ".qvtmpXXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) {
    close(in);
    return FALSE;
  }
  bool ok = copy_fd(in, out);
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok || rename(temp.c_str(), to.c_str()) != 0) {
    unlink(temp.c_str());
    return FALSE;
  }
  unlink(from.c_str());
  return TRUE;
}

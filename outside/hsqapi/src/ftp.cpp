// The FTP client on libcurl: one control connection from FTPCONNECT to FTPDISCONNECT (kept in
// the multi handle's connection cache), passive mode (EPSV, else PASV), and every transfer
// driven through the multi interface while the desktop keeps pumping. The current remote
// folder is kept here and each request names its full path.
#include "hsqapi_internal.h"
#include "pump.h"

#include <platform/ascii.h>
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/textfile.h>

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace hsqapi {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // a transfer moving less than a byte a second this long fails

struct Ftp {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string base;    // "ftp://host:port"
  std::string folder = "/";  // the current remote folder, ending in "/"
  std::string user, password;
  // The server's folder of the login without its trailing '/' ("" when it did not say, or for
  // the root), under which the folders above stand: commands sent as they stand (MKD, DELE)
  // name it, since the server's own current folder moves with the requests.
  std::string entry;
};

// libcurl's global state, set up at the first FTPCONNECT and given back when the library goes.
bool& curl_started() {
  static bool started = false;
  return started;
}

Ftp*& ftp() {
  static Ftp* f = nullptr;
  return f;
}

// Percent-encodes a remote path for the URL, keeping its "/" separators.
std::string url_path(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The absolute remote path of name seen from the current folder ("." and ".." resolved).
std::string resolve(const std::string& folder, const std::string& name) {
  std::string joined = !name.empty() && name[0] == '/' ? name : folder + name;
  std::string out = "/";
  size_t at = 0;
  while (at <= joined.size()) {
    size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(at, end - at);
    if (part == "..") {
      if (out.size() > 1) out.erase(out.find_last_of('/', out.size() - 2) + 1);
    } else if (!part.empty() && part != ".") {
      out += part + "/";
    }
    at = end + 1;
  }
  if (!joined.empty() && joined.back() != '/' && out.size() > 1) out.pop_back();
  return out;
}

// Each request runs on an easy handle of its own; the connection stays in the multi handle's
// cache. A reset handle would keep libcurl's ASCII line-end state of the last transfer: after a
// text download ending in a CR, the next one would lose an LF at its start. False when there is
// no handle at all (the first request of a connection could not get one).
bool reset_request(Ftp& f) {
  if (CURL* fresh = curl_easy_init()) {
    if (f.easy) curl_easy_cleanup(f.easy);
    f.easy = fresh;
  } else if (f.easy) {
    curl_easy_reset(f.easy);
  }
  if (!f.easy) return false;
  curl_easy_setopt(f.easy, CURLOPT_USERNAME, f.user.c_str());
  curl_easy_setopt(f.easy, CURLOPT_PASSWORD, f.password.c_str());
  curl_easy_setopt(f.easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(f.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(f.easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(f.easy, CURLOPT_FTP_USE_EPSV, 1L);
  curl_easy_setopt(f.easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(f.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(f.easy, CURLOPT_PROTOCOLS_STR, "ftp");
  return true;
}

// Runs the prepared request, pumping the desktop between network events.
CURLcode perform(Ftp& f) {
  curl_multi_add_handle(f.multi, f.easy);
  int running = 1;
  bool quit = false;
  while (running) {
    if (curl_multi_perform(f.multi, &running) != CURLM_OK) break;
    if (!running) break;
    curl_multi_poll(f.multi, nullptr, 0, 20, nullptr);
    if (!pump_messages()) {
      quit = true;
      break;
    }
  }
  CURLcode result = quit ? CURLE_ABORTED_BY_CALLBACK : CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(f.multi, &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == f.easy && !quit) result = m->data.result;
  curl_multi_remove_handle(f.multi, f.easy);
  return result;
}

void close_ftp() {
  Ftp* f = ftp();
  if (!f) return;
  if (f->easy) curl_easy_cleanup(f->easy);
  if (f->multi) curl_multi_cleanup(f->multi);
  delete f;
  ftp() = nullptr;
}

size_t write_file(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

// ASCII mode: the wire's lines end in CR LF, as a PC text file's do. libcurl itself turns the
// wire's line ends into LF when it receives in ASCII mode, and puts CR before every LF it sends,
// so the text handed to it has bare LF line ends and what it hands back gets CR LF again: each
// bare LF received is written as CR LF, and a CR LF that arrives whole is kept, also when the CR
// ends one piece and the LF starts the next.
struct AsciiDownload {
  FILE* file;
  bool last_was_cr = false;
};

size_t write_ascii(char* data, size_t size, size_t count, void* user) {
  auto* down = static_cast<AsciiDownload*>(user);
  const size_t n = size * count;
  std::string_view piece(data, n);
  std::string text;
  if (down->last_was_cr && !piece.empty() && piece.front() == '\n') {
    text = "\n";
    piece.remove_prefix(1);
  }
  text += platform::to_crlf(std::string(piece));
  if (n > 0) down->last_was_cr = data[n - 1] == '\r';
  return std::fwrite(text.data(), 1, text.size(), down->file) == text.size() ? n : 0;
}

struct AsciiUpload {
  FILE* file;
};

// The PC file's text with each CR LF as LF (a CR elsewhere stays).
size_t read_ascii(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<AsciiUpload*>(user);
  const size_t room = size * count;
  size_t n = 0;
  while (n < room) {
    int c = std::fgetc(up->file);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = std::fgetc(up->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, up->file);
      }
    }
    buffer[n++] = static_cast<char>(c);
  }
  return n;
}

bool ascii_mode(LPCSTR mode, bool* ascii) {
  const std::string m = mode ? mode : "";
  if (m.empty() || platform::ascii::iequals(m, "BINARY")) {
    *ascii = false;
    return true;
  }
  if (platform::ascii::iequals(m, "ASCII")) {
    *ascii = true;
    return true;
  }
  return false;
}

std::string folder_url(const Ftp& f) { return f.base + url_path(f.folder); }

// The server's full path of a remote path resolved from the current folder.
std::string server_path(const Ftp& f, const std::string& resolved) { return f.entry + resolved; }

// A command on the control connection (MKD, DELE) after a visit to the current folder.
BOOL quote(const std::string& command, HSQSTATUS* status) {
  Ftp* f = ftp();
  if (!f) return answer(status, kFtpNoConnection);
  reset_request(*f);
  const std::string url = folder_url(*f);
  curl_slist* list = curl_slist_append(nullptr, command.c_str());
  curl_easy_setopt(f->easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(f->easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(f->easy, CURLOPT_QUOTE, list);
  const CURLcode rc = perform(*f);
  curl_slist_free_all(list);
  return answer(status, rc == CURLE_OK ? kOk : kFtpCommand);
}

bool has_line_break(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

// Checks a transfer's arguments: 0, the connection, the mode and the local path, or the status.
HSQSTATUS transfer_arguments(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, Ftp** f, bool* ascii, std::string* path) {
  *f = ftp();
  if (!*f) return kFtpNoConnection;
  if (!remote_file || !*remote_file || has_line_break(remote_file) || !ascii_mode(mode, ascii)) return kFtpCommand;
  *path = platform::dos_to_host(local_file ? local_file : "");
  return path->empty() ? kFtpCommand : kOk;
}

}  // namespace

void end_ftp() {
  close_ftp();
  if (curl_started()) curl_global_cleanup();
  curl_started() = false;
}

}  // namespace hsqapi

using namespace hsqapi;

QV_CAPI BOOL FTPCONNECT(LPCSTR host, LPCSTR user, LPCSTR password, HWND, HSQSTATUS* status) {
  close_ftp();
  if (!host || !*host || has_line_break(host) || has_line_break(user) || has_line_break(password))
    return answer(status, kFtpLogin);
  if (!curl_started()) curl_started() = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_started()) return answer(status, kFtpLogin);
  auto f = std::make_unique<Ftp>();
  f->multi = curl_multi_init();
  if (!f->multi) return answer(status, kFtpLogin);
  f->base = std::string("ftp://") + host;
  f->user = user && *user ? user : "anonymous";
  f->password = password ? password : "";
  ftp() = f.release();
  Ftp& c = *ftp();
  if (!reset_request(c)) {
    close_ftp();
    return answer(status, kFtpLogin);
  }
  const std::string url = folder_url(c);
  curl_easy_setopt(c.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.easy, CURLOPT_NOBODY, 1L);
  if (perform(c) != CURLE_OK) {
    close_ftp();
    return answer(status, kFtpLogin);
  }
  char* entry = nullptr;
  if (curl_easy_getinfo(c.easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && entry[0] == '/' && !has_line_break(entry)) {
    c.entry = entry;
    while (!c.entry.empty() && c.entry.back() == '/') c.entry.pop_back();
  }
  return answer(status, kOk);
}

QV_CAPI BOOL FTPDISCONNECT(HSQSTATUS* status) {
  if (!ftp()) return answer(status, kFtpNoConnection);
  close_ftp();
  return answer(status, kOk);
}

QV_CAPI BOOL FTPCHANGEDIR(LPCSTR directory, HSQSTATUS* status) {
  Ftp* f = ftp();
  if (!f) return answer(status, kFtpNoConnection);
  if (!directory || !*directory || has_line_break(directory)) return answer(status, kFtpCommand);
  std::string target = resolve(f->folder, directory);
  if (target.back() != '/') target += "/";
  reset_request(*f);
  const std::string url = f->base + url_path(target);
  curl_easy_setopt(f->easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(f->easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(f->easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  if (perform(*f) != CURLE_OK) return answer(status, kFtpCommand);
  f->folder = target;
  return answer(status, kOk);
}

QV_CAPI BOOL FTPMAKEDIR(LPCSTR directory, HSQSTATUS* status) {
  if (!ftp()) return answer(status, kFtpNoConnection);
  if (!directory || !*directory || has_line_break(directory)) return answer(status, kFtpCommand);
  return quote("MKD " + server_path(*ftp(), resolve(ftp()->folder, directory)), status);
}

QV_CAPI BOOL FTPDELETEFILE(LPCSTR file, HSQSTATUS* status) {
  if (!ftp()) return answer(status, kFtpNoConnection);
  if (!file || !*file || has_line_break(file)) return answer(status, kFtpCommand);
  return quote("DELE " + server_path(*ftp(), resolve(ftp()->folder, file)), status);
}

QV_CAPI BOOL FTPDIRTOFILE(LPCSTR remote, LPCSTR local_file, HSQSTATUS* status) {
  Ftp* f = ftp();
  if (!f) return answer(status, kFtpNoConnection);
  if (has_line_break(remote)) return answer(status, kFtpCommand);
  const std::string path = platform::dos_to_host(local_file ? local_file : "");
  FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!out) return answer(status, kFtpCommand);
  reset_request(*f);
  const std::string url = folder_url(*f);
  const std::string list = remote && *remote ? std::string("LIST ") + remote : "LIST";
  curl_easy_setopt(f->easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(f->easy, CURLOPT_CUSTOMREQUEST, list.c_str());
  curl_easy_setopt(f->easy, CURLOPT_WRITEFUNCTION, &write_file);
  curl_easy_setopt(f->easy, CURLOPT_WRITEDATA, out);
  const CURLcode rc = perform(*f);
  const bool closed = std::fclose(out) == 0;
  return answer(status, rc == CURLE_OK && closed ? kOk : kFtpCommand);
}

QV_CAPI BOOL FTPSEND(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR, HSQSTATUS* status) {
  Ftp* f;
  bool ascii;
  std::string path;
  if (HSQSTATUS refused = transfer_arguments(local_file, remote_file, mode, &f, &ascii, &path))
    return answer(status, refused);
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return answer(status, kFtpCommand);
  reset_request(*f);
  const std::string url = f->base + url_path(resolve(f->folder, remote_file)) + (ascii ? ";type=a" : ";type=i");
  AsciiUpload up{in};
  curl_easy_setopt(f->easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(f->easy, CURLOPT_UPLOAD, 1L);
  if (ascii) {
    curl_easy_setopt(f->easy, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(f->easy, CURLOPT_READFUNCTION, &read_ascii);
    curl_easy_setopt(f->easy, CURLOPT_READDATA, &up);
  } else {
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    curl_easy_setopt(f->easy, CURLOPT_READDATA, in);
    curl_easy_setopt(f->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  }
  const CURLcode rc = perform(*f);
  std::fclose(in);
  return answer(status, rc == CURLE_OK ? kOk : kFtpCommand);
}

QV_CAPI BOOL FTPRECEIVE(LPCSTR local_file, LPCSTR remote_file, LPCSTR mode, LPCSTR, HSQSTATUS* status) {
  Ftp* f;
  bool ascii;
  std::string path;
  if (HSQSTATUS refused = transfer_arguments(local_file, remote_file, mode, &f, &ascii, &path))
    return answer(status, refused);
  // Received into a file without a name beside the local file and renamed over it when whole,
  // so a failed or killed transfer leaves the local file as it was and nothing beside it.
  platform::ReplacementFile part(path);
  const int fd = part.fd() >= 0 ? dup(part.fd()) : -1;
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {
    if (fd >= 0) close(fd);
    return answer(status, kFtpCommand);
  }
  AsciiDownload down{out};
  reset_request(*f);
  const std::string url = f->base + url_path(resolve(f->folder, remote_file)) + (ascii ? ";type=a" : ";type=i");
  curl_easy_setopt(f->easy, CURLOPT_URL, url.c_str());
  if (ascii) {
    curl_easy_setopt(f->easy, CURLOPT_TRANSFERTEXT, 1L);
    curl_easy_setopt(f->easy, CURLOPT_WRITEFUNCTION, &write_ascii);
    curl_easy_setopt(f->easy, CURLOPT_WRITEDATA, &down);
  } else {
    curl_easy_setopt(f->easy, CURLOPT_WRITEFUNCTION, &write_file);
    curl_easy_setopt(f->easy, CURLOPT_WRITEDATA, out);
  }
  const CURLcode rc = perform(*f);
  const bool closed = std::fclose(out) == 0;
  if (rc != CURLE_OK || !closed || !part.commit(true)) return answer(status, kFtpCommand);
  return answer(status, kOk);
}

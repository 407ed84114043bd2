#include <retrieval/urlcache.h>
#include <retrieval/url.h>

#include <platform/dosfile.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void (*g_rewriteHook)(int) = nullptr;

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// A key or file name goes into one line of the index: it must not break it.
bool FitsInLine(const char* text, bool allow_space) {
  if (text == nullptr || *text == 0) return false;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r' || *p == '\n' || (!allow_space && *p == ' ')) return false;
  }
  return true;
}

}  // namespace

void CUrlCache::SetRewriteHook(void (*hook)(int)) { g_rewriteHook = hook; }

CUrlCache::CUrlCache() = default;

CUrlCache::~CUrlCache() { delete m_file; }

void CUrlCache::Clear() {
  m_text.clear();
  m_position = 0;
  m_entry = 0;
  m_loaded = false;
}

CQVFile* CUrlCache::Open(const char* index_name) {
  m_indexName = index_name;
  delete m_file;
  m_file = new CQVFile(index_name);
  return m_file;
}

BOOL CUrlCache::IsAvailable() {
  if (m_file == nullptr) return FALSE;
  int result = m_file->Open(QV_O_RDONLY, QV_S_IREAD | QV_S_IWRITE);
  if (result != QVFILE_OK) return FALSE;
  m_file->Close();
  return TRUE;
}

int CUrlCache::LoadIndex() {
  Clear();
  if (m_file == nullptr) return 0;
  m_file->Close();
  int result = m_file->Open(QV_O_RDWR | QV_O_APPEND | QV_O_CREAT | QV_O_BINARY, QV_S_IREAD | QV_S_IWRITE);
  if (result != QVFILE_OK) return 0;
  int32_t length = m_file->GetLength();
  bool ok = length >= 0;
  if (ok && length > 0) {
    m_text.resize((size_t)length);
    int32_t got = m_file->Read(m_text.data(), (uint32_t)length);
    if (got < 0) ok = false;
    else m_text.resize((size_t)got);
  }
  m_file->Close();
  if (!ok) {
    m_text.clear();
    return 0;
  }
  m_loaded = true;
  return 1;
}

void CUrlCache::UnloadIndex() { Clear(); }

bool CUrlCache::ParseLine(const std::string& text, Line& line) {
  line.text = text;
  size_t space = text.find(' ');
  line.entry = space != std::string::npos && space > 0 && space + 1 < text.size();
  if (line.entry) {
    line.url = text.substr(0, space);
    line.file = text.substr(space + 1);
  } else {
    line.url.clear();
    line.file.clear();
  }
  return line.entry;
}

// Lines end with LF, CR LF or the end of the file.
bool CUrlCache::NextLine(Line& line) {
  if (m_position >= m_text.size()) return false;
  size_t lf = m_text.find('\n', m_position);
  size_t end = lf == std::string::npos ? m_text.size() : lf;
  std::string text = m_text.substr(m_position, end - m_position);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  m_position = (uint32_t)(lf == std::string::npos ? m_text.size() : lf + 1);
  ParseLine(text, line);
  return true;
}

BOOL CUrlCache::ReadNextEntry(CQVSTRING& url, CQVSTRING& file_name) {
  Line line;
  while (NextLine(line)) {
    if (!line.entry) continue;
    ++m_entry;
    url = line.url.c_str();
    file_name = line.file.c_str();
    return TRUE;
  }
  return FALSE;
}

int32_t CUrlCache::Lookup(const char* url, CQVSTRING* file_name) {
  if (url == nullptr) return 0;
  CQVSTRING entry_url, entry_file;
  while (ReadNextEntry(entry_url, entry_file)) {
    if (strcmp(entry_url, url) == 0) {
      if (file_name) *file_name = entry_file;
      return m_entry;
    }
  }
  return 0;
}

int CUrlCache::Put(const char* url, const char* file_name) {
  CQVSTRING key = StripUrlPassword(url);
  if (!FitsInLine(key, false) || !FitsInLine(file_name, true)) return 0;
  if (!LoadIndex()) return 0;
  m_position = 0;
  m_entry = 0;
  int result = Lookup(key) ? RewriteEntry(key, file_name) : AppendEntry(key, file_name);
  UnloadIndex();
  return result;
}

int CUrlCache::RewriteEntry(const char* url, const char* file_name) {
  if (m_file == nullptr) return 0;
  m_position = 0;
  m_entry = 0;
  int32_t number = Lookup(url);
  if (number == 0) return 0;

  // The new index is written beside the old one, without a name until it is renamed over it,
  // so a crash leaves either the old index or the new one, never half of one, and no temporary.
  std::string index = CQVFile::HostPath(m_indexName);
  if (index.empty()) return 0;
  platform::ReplacementFile replacement(index);
  const int fd = replacement.fd();
  if (fd < 0 || fchmod(fd, S_IRUSR | S_IWUSR) != 0) return 0;

  bool ok = true;
  bool replaced = false;
  int written = 0;
  m_position = 0;
  Line line;
  while (ok && NextLine(line)) {
    if (line.text.empty()) continue;
    std::string out;
    if (line.entry && !replaced && line.url == url) {
      out = std::string(url) + " " + file_name;
      replaced = true;
    } else {
      out = line.text;  // other entries, and lines that are not entries, stay as they are
    }
    ok = WriteAll(fd, out + "\r\n");
    ++written;
    if (g_rewriteHook) g_rewriteHook(written);
  }
  if (!ok || !replacement.commit(true)) return 0;  // a failed write leaves the old index
  return 1;
}

int CUrlCache::AppendEntry(const char* url, const char* file_name) {
  if (m_file == nullptr) return 0;
  m_file->Close();
  int result = m_file->Open(QV_O_RDWR | QV_O_APPEND | QV_O_CREAT | QV_O_BINARY, QV_S_IREAD | QV_S_IWRITE);
  if (result != QVFILE_OK) return 0;
  std::string out;
  // A last line left without its line end (another writer stopped half-way) is closed first,
  // so the new entry does not run into it.
  if (!m_text.empty() && m_text.back() != '\n') out = "\r\n";
  out += std::string(url) + " " + file_name + "\r\n";
  int32_t put = m_file->Write(out.data(), (uint32_t)out.size());
  m_file->Close();
  return put == (int32_t)out.size() ? 1 : 0;
}

CQVSTRING CUrlCache::MakeTempFileName() {
  char name[260] = {0};
  if (GetTempFileName(0, "QVUrlCache", 0, name) == 0 || name[0] == 0) return CQVSTRING();
  std::string host = CQVFile::HostPath(name);
  // The file may hold a retrieved document: only its owner reads it.
  if (host.empty() || chmod(host.c_str(), S_IRUSR | S_IWUSR) != 0) {
    if (!host.empty()) unlink(host.c_str());
    return CQVSTRING();
  }
  return CQVSTRING(name);
}

// The file layer's statements: the current directory into a file, reading a file line by line
// across statements (and runs), writing and appending lines, and renaming with a copy when a
// rename cannot be done. Every statement opens what it needs and closes it before it returns;
// text files go through the framework's text-mode file class, so what is written has CR LF
// line ends and files with either line end read the same.
#include "qvscripthost_internal.h"

#include <platform/ascii.h>
#include <platform/dosfile.h>
#include <win/kernel.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

using qvscripthost::replace_string;

namespace {

constexpr int kOk = 2000;
constexpr int kEndOfFile = 2001;
constexpr int kCannotOpen = 2003;
constexpr int kReadNextFirst = 2111;
constexpr int kWriteAppendFirst = 2112;
constexpr int kNumberTooBig = 2144;
constexpr UINT kCopyBlock = 2048;

CString oem_name(LPCSTR name) {
  std::string ansi = name ? name : "";
  std::string oem(ansi.size() + 1, '\0');
  AnsiToOem(ansi.c_str(), oem.data());
  return CString(oem.c_str());
}

bool open_file(CFile& file, LPCSTR name, UINT flags) {
  CFileException error;
  return file.Open(oem_name(name), flags, &error) != FALSE;
}

// Writes text and, when it does not end in one already, a line end.
void write_line(CStdioFile& file, LPCSTR text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n == 0) return;
  file.WriteString(text);
  if (text[n - 1] != '\n') file.WriteString("\n");
}

}  // namespace

BOOL CQVEXECFILE::EXECDIRTOFILE(LPCSTR file) {
  CStdioFile out;
  if (!open_file(out, file, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  // 0x21: ordinary files, read-only and archived ones included; no directories, hidden or
  // system files.
  find_t found{};
  for (unsigned r = _dos_findfirst("*.*", 0x21, &found); r == 0; r = _dos_findnext(&found)) {
    out.WriteString(found.name);
    out.WriteString("\n");
  }
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::read_from(uint64_t position, BSTR* line, int16_t count) {
  CStdioFile in;
  if (!open_file(in, m_strReadFile, CFile::modeRead | CFile::typeText)) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  if (position) in.Seek(static_cast<LONG>(position), CFile::begin);
  const int limit = count > 0 ? count : QVSH_READ_MAX;
  std::string text;
  bool any = false;
  while (static_cast<int>(text.size()) < limit) {
    char c;
    if (in.Read(&c, 1) != 1) break;
    any = true;
    if (c == '\n') break;
    text += c;
  }
  if (!any) {
    in.Close();
    return RETURNCODEMESSAGE(kEndOfFile, nullptr);
  }
  m_readPosition = in.GetPosition();
  in.Close();
  if (!replace_string(line, text.c_str())) AfxThrowMemoryException();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECREADFILE(LPCSTR file, BSTR* line, int16_t count) {
  // The name and the mark stand even when the file cannot be read, so READNEXT tries it again.
  m_strReadFile = file ? file : "";
  m_wReadMark = 1;
  if (count > QVSH_READ_MAX) return RETURNCODEMESSAGE(kNumberTooBig, nullptr);
  m_readPosition = 0;
  return read_from(0, line, count);
}

BOOL CQVEXECFILE::EXECREADNEXT(BSTR* line, int16_t count) {
  if (!m_wReadMark) return RETURNCODEMESSAGE(kReadNextFirst, nullptr);
  if (count > QVSH_READ_MAX) return RETURNCODEMESSAGE(kNumberTooBig, nullptr);
  return read_from(m_readPosition, line, count);
}

BOOL CQVEXECFILE::EXECWRITEFILE(LPCSTR file, LPCSTR text) {
  m_strWriteFile = file ? file : "";
  m_wWriteMark = 1;
  CStdioFile out;
  if (!open_file(out, m_strWriteFile, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  write_line(out, text);
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECWRITEAPPEND(LPCSTR text) {
  if (!m_wWriteMark) return RETURNCODEMESSAGE(kWriteAppendFirst, nullptr);
  CStdioFile out;
  if (!open_file(out, m_strWriteFile, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeText))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  out.SeekToEnd();
  write_line(out, text);
  out.Close();
  return RETURNCODEMESSAGE(kOk, nullptr);
}

BOOL CQVEXECFILE::EXECRENAMEFILE(LPCSTR from, LPCSTR to) {
  CString source = oem_name(from), target = oem_name(to);
  char full_from[256], full_to[256];
  if (!_fullpath(full_from, source, sizeof full_from) || !_fullpath(full_to, target, sizeof full_to))
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  // A file renamed onto itself stays as it is; the copy below would append it to itself
  // without end.
  if (platform::ascii::iequals(full_from, full_to)) {
    if (_access(full_from, 0) != 0) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
    return RETURNCODEMESSAGE(kOk, nullptr);
  }
  bool same_drive = std::toupper(static_cast<unsigned char>(full_from[0])) ==
                    std::toupper(static_cast<unsigned char>(full_to[0]));
  if (same_drive && platform::dos_rename(full_from, full_to) == 0) return RETURNCODEMESSAGE(kOk, nullptr);

  // Different drives, or the target exists: the source goes onto the end of the target, and
  // is deleted only once the target is written and closed.
  CFile in, out;
  CFileException error;
  if (!in.Open(full_from, CFile::modeRead | CFile::typeBinary, &error)) return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  if (!out.Open(full_to, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite | CFile::typeBinary, &error)) {
    in.Close();
    return RETURNCODEMESSAGE(kCannotOpen, nullptr);
  }
  out.SeekToEnd();
  auto block = std::make_unique<char[]>(kCopyBlock);
  for (UINT n; (n = in.Read(block.get(), kCopyBlock)) > 0;) out.Write(block.get(), n);
  block.reset();
  out.Close();
  in.Close();
  CFile::Remove(full_from);
  return RETURNCODEMESSAGE(kOk, nullptr);
}

// ---- exports ----
using qvscripthost::run_statement;

QV_CAPI void QVVSI_DIRTOFILE(HHSQ id, LPCSTR file) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECDIRTOFILE(file); });
}
QV_CAPI void QVVSI_READFILE(HHSQ id, LPCSTR file, BSTR* line, int16_t count) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECREADFILE(file, line, count); });
}
QV_CAPI void QVVSI_READNEXT(HHSQ id, BSTR* line, int16_t count) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECREADNEXT(line, count); });
}
QV_CAPI void QVVSI_WRITEFILE(HHSQ id, LPCSTR file, LPCSTR text) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECWRITEFILE(file, text); });
}
QV_CAPI void QVVSI_WRITEAPPEND(HHSQ id, LPCSTR text) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECWRITEAPPEND(text); });
}
QV_CAPI void QVVSI_RENAMEFILE(HHSQ id, LPCSTR from, LPCSTR to) {
  run_statement<CQVEXECFILE>(id, [&](CQVEXECFILE& x) { return x.EXECRENAMEFILE(from, to); });
}

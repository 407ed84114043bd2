/*
 * Sends diagnostic text to the debugger output: formatted trace lines, failed assertions and hex
 * dumps. The trace functions share one bounded formatter, and the assertion handler traces its
 * message before it asks the user whether to abort, retry or go on.
 */
#include <retrieval/trace.h>

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A breakpoint trap without a debugger would end the program, so Retry traps only when one
// is attached.
bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "TracerPid:" is ten characters long, so the number is read from offset 10; atoi skips the
    // blank before it.
    if (line.rfind("TracerPid:", 0) == 0) return atoi(line.c_str() + 10) != 0;
  }
  return false;
}

void TraceFormatted(const char* format, va_list args, bool newline) {
  char line[258];
  // The text is always formatted with the caller's format into a bounded buffer; data is
  // never used as a format.
  int n = vsnprintf(line, sizeof(line) - 1, format ? format : "", args);
  if (n < 0) n = 0;
  // At most 256 characters are in use here, so the newline lands at index 256 at the latest and
  // the terminator at 257, the last byte.
  size_t used = strlen(line);
  if (newline) {
    line[used] = '\n';
    line[used + 1] = 0;
  }
  OutputDebugString(line);
}

}  // namespace

void QVTraceV(const char* format, va_list args) { TraceFormatted(format, args, true); }

void QVTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceFormatted(format, args, true);
  va_end(args);
}

void QVTraceNoNewline(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceFormatted(format, args, false);
  va_end(args);
}

void QVAssertFail(const char* expression, const char* file, int line) {
  char text[514];
  snprintf(text, sizeof(text), "%s: file:%s line:%d", expression ? expression : "", file ? file : "",
           (int)(int16_t)line);
  // The message goes in as an argument, so a "%" in the asserted expression is not read as a
  // format.
  QVTrace("QVAssert %s", text);
  for (;;) {
    int answer = MessageBox(NULL, text, "Assert Fail", MB_ICONHAND | MB_ABORTRETRYIGNORE);
    if (answer == IDRETRY) {
      if (DebuggerAttached()) raise(SIGTRAP);
      continue;
    }
    if (answer == IDABORT) {
      QVTrace("%s", "Aborting");
      abort();
    }
    return;
  }
}

void QVHexDump(const void* bytes, uint32_t count) {
  const BYTE* p = static_cast<const BYTE*>(bytes);
  if (p == nullptr) return;
  for (uint32_t done = 0; done < count; done += 16) {
    char line[255];
    memset(line, ' ', sizeof(line));
    uint32_t n = count - done < 16 ? count - done : 16;
    for (uint32_t i = 0; i < n; ++i) {
      BYTE b = p[done + i];
      char hex[9];
      snprintf(hex, sizeof(hex), "%08X", (unsigned)b);
      // The last two of the eight digits are the byte: 0x4A prints as "0000004A" and gives "4A".
      line[i * 3] = hex[6];
      line[i * 3 + 1] = hex[7];
      line[53 + i] = (b < 32 || b >= 127) ? '.' : (char)b;
    }
    line[253] = '\n';
    line[254] = 0;
    OutputDebugString(line);
  }
}

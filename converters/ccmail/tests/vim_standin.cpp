// Test stand-in for VIM.DLL. It answers as the test's environment says:
//   QV_VIM_CAPS          "path,name,password,version" answers of selectors 69, 54, 68, 106
//   QV_VIM_CAP_STATUS    status of every VIMQueryCapability (0)
//   QV_VIM_INIT          status of VIMInitialize (0)
//   QV_VIM_DEFAULT       "path|name" of VIMGetDefaultSessionInfo, QV_VIM_DEFAULT_STATUS its status
//   QV_VIM_OPEN          statuses of successive VIMOpenSession calls, the last one repeating (0)
//   QV_VIM_TERMINATE     status of VIMTerminate (0)
// and appends one line per call to the file QV_VIM_TRACE. Built with
// QV_VIM_WITHOUT_INITIALIZE it lacks the entry VIMInitialize.
#include <platform/module.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fallback applies only to an unset variable; one that is set but empty gives an empty string.
std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// Keeps empty parts and returns at least one: "" gives one empty part and "a|" gives "a" and "".
// VIMOpenSession relies on this when it indexes the last answer.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Opens and closes the file for each line, so a test can read the trace at any point between
// calls.
void trace(const std::string& line) {
  std::string file = env("QV_VIM_TRACE");
  if (file.empty()) return;
  if (std::FILE* f = std::fopen(file.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Base 0 lets a test write the status as decimal or as hexadecimal with 0x; only the low 16 bits
// are kept.
WORD status(const char* name) { return static_cast<WORD>(std::strtoul(env(name, "0").c_str(), nullptr, 0)); }

// Writes at most size - 1 characters and a terminator: "abcde" into a buffer of 4 gives "abc".
void copy_out(const std::string& text, char* buffer, WORD size) {
  if (!buffer || size == 0) return;
  size_t n = text.size() < size ? text.size() : size - 1u;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

#ifndef QV_VIM_WITHOUT_INITIALIZE
QV_CAPI WORD VIMInitialize() {
  trace("Initialize");
  return status("QV_VIM_INIT");
}
#endif

// An unknown selector returns 22 at once and leaves the answer alone. For the known ones the
// answer is written even when QV_VIM_CAP_STATUS is a failure, so a caller has to go by the status
// and not by the value.
QV_CAPI WORD VIMQueryCapability(DWORD selector, WORD size, void* answer) {
  trace("Query " + std::to_string(selector) + " " + std::to_string(size));
  std::vector<std::string> caps = split(env("QV_VIM_CAPS", "0,0,0,0"), ',');
  // Pads a short list with "0" and cuts a long one, so the four indexes below exist: "1" counts as
  // 1,0,0,0.
  caps.resize(4, "0");
  unsigned long value = 0;
  switch (selector) {
    case 69: value = std::strtoul(caps[0].c_str(), nullptr, 0); break;
    case 54: value = std::strtoul(caps[1].c_str(), nullptr, 0); break;
    case 68: value = std::strtoul(caps[2].c_str(), nullptr, 0); break;
    case 106: value = std::strtoul(caps[3].c_str(), nullptr, 0); break;
    default: return 22;
  }
  if (size == 2) {
    WORD w = static_cast<WORD>(value);
    std::memcpy(answer, &w, 2);
  } else if (size == 4) {
    DWORD d = static_cast<DWORD>(value);
    std::memcpy(answer, &d, 4);
  }
  return status("QV_VIM_CAP_STATUS");
}

QV_CAPI WORD VIMGetDefaultSessionInfo(WORD path_size, char* path, WORD name_size, char* name) {
  trace("Default " + std::to_string(path_size) + " " + std::to_string(name_size));
  std::vector<std::string> parts = split(env("QV_VIM_DEFAULT", "|"), '|');
  parts.resize(2);
  copy_out(parts[0], path, path_size);
  copy_out(parts[1], name, name_size);
  return status("QV_VIM_DEFAULT_STATUS");
}

// The three strings go straight into the trace line, so none of them may be null.
QV_CAPI WORD VIMOpenSession(const char* path, const char* name, const char* password, DWORD version, DWORD size,
                            DWORD* handle) {
  trace(std::string("Open ") + path + "|" + name + "|" + password + "|" + std::to_string(version) + "|" +
        std::to_string(size));
  // The call count lives in the process environment, so it outlasts the module being freed and
  // loaded again. It has to be cleared before a new sequence of answers can start from the first.
  int calls = std::atoi(env("QV_VIM_OPEN_CALLS", "0").c_str());
  setenv("QV_VIM_OPEN_CALLS", std::to_string(calls + 1).c_str(), 1);
  std::vector<std::string> answers = split(env("QV_VIM_OPEN", "0"), ',');
  // With "5,0" the first call returns 5, and the second and later ones return 0.
  const std::string& answer = answers[static_cast<size_t>(calls) < answers.size() ? calls : answers.size() - 1];
  WORD result = static_cast<WORD>(std::strtoul(answer.c_str(), nullptr, 0));
  // The handle is set only on success; after a failure the caller's value is unchanged.
  if (result == 0 && handle) *handle = 0x1234;
  return result;
}

QV_CAPI WORD VIMTerminate() {
  trace("Terminate");
  return status("QV_VIM_TERMINATE");
}

namespace {
// The condition around the first entry must match the one around the function, or a build without
// VIMInitialize would not compile.
const platform::ExportEntry kExports[] = {
#ifndef QV_VIM_WITHOUT_INITIALIZE
    {0, "VIMInitialize", reinterpret_cast<void*>(&VIMInitialize)},
#endif
    {0, "VIMQueryCapability", reinterpret_cast<void*>(&VIMQueryCapability)},
    {0, "VIMGetDefaultSessionInfo", reinterpret_cast<void*>(&VIMGetDefaultSessionInfo)},
    {0, "VIMOpenSession", reinterpret_cast<void*>(&VIMOpenSession)},
    {0, "VIMTerminate", reinterpret_cast<void*>(&VIMTerminate)},
};
const platform::ModuleInfo kModule = {"VIM", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
// Must stay below kModule and kExports, since objects in one file are initialised in the order of
// their definition.
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

// ShellExecute and FindExecutable: a program is started through WinExec (the suite's programs
// and test stand-ins as tasks, outside programs with their arguments split and no shell); a
// document runs the command its class registers; a document or URL nobody registered goes to
// the desktop's opener, started directly with the name as its one argument.
#include <platform/ascii.h>
#include "shell_private.h"

#include <platform/paths.h>
#include <platform/sched.h>
#include <win/kernel.h>
#include <win/shellapi.h>
#include <win/tasks.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::shell {

namespace {

struct Opener {
  std::mutex m;
  std::string program = "xdg-open";
  std::vector<std::string> opened;
};

Opener& O() {
  static Opener* o = new Opener;
  return *o;
}

using platform::ascii::lower;

bool is_regular(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "http://x", "mailto:a@b", "news:group": a scheme of two or more letters, digits, '+', '-'
// or '.' before the colon (one letter is a drive).
bool is_url(const std::string& s, std::string* scheme) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  *scheme = s.substr(0, colon);
  return true;
}

std::string extension_of(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return name.substr(dot + 1);
}

bool is_program_extension(const std::string& ext) {
  std::string e = lower(ext);
  return e == "exe" || e == "com" || e == "bat" || e == "pif";
}

// The registered command for a document or URL class key ("txtfile", "http"), verb "open" ...
bool class_command(const std::string& class_key, const std::string& verb, std::string* command) {
  if (class_key.empty()) return false;
  return query_class_value(class_key + "\\shell\\" + verb + "\\command", command) && !command->empty();
}

// The command that opens a document with extension ext: its class from ".ext", then WIN.INI's
// [Extensions] entry ("program ^.ext", the caret standing for the name without extension).
bool document_command(const std::string& ext, const std::string& verb, std::string* command, bool* caret_form) {
  *caret_form = false;
  if (ext.empty()) return false;
  std::string cls;
  if (query_class_value("." + ext, &cls) && class_command(cls, verb, command)) return true;
  if (lower(verb) != "open") return false;
  char buf[512];
  if (GetProfileString("Extensions", ext.c_str(), "", buf, sizeof buf) > 0) {
    *command = buf;
    *caret_form = true;
    return true;
  }
  return false;
}

std::string quoted_if_needed(const std::string& s) {
  if (s.find_first_of(" \t") == std::string::npos) return s;
  return "\"" + s + "\"";
}

// Fills the document into a registered command: %1 (or the caret form of [Extensions]) stands
// for it; a command without a place for it gets it at the end.
std::string fill_command(const std::string& command, const std::string& doc, bool caret_form) {
  std::string out;
  bool placed = false;
  if (caret_form) {
    size_t caret = command.find('^');
    if (caret != std::string::npos) {
      // "^.txt": the caret is the name without its extension, the rest follows as written.
      std::string base = doc;
      size_t dot = base.rfind('.');
      size_t slash = base.find_last_of("\\/:");
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base = base.substr(0, dot);
      size_t end = command.find_first_of(" \t", caret);
      std::string tail = command.substr(caret + 1, end == std::string::npos ? std::string::npos : end - caret - 1);
      out = command.substr(0, caret) + quoted_if_needed(base + tail) + (end == std::string::npos ? "" : command.substr(end));
      return out;
    }
  }
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && (command[i + 1] == '1' || command[i + 1] == 'L' || command[i + 1] == 'l')) {
      bool in_quotes = (i > 0 && command[i - 1] == '"');
      out += in_quotes ? doc : quoted_if_needed(doc);
      placed = true;
      ++i;
    } else {
      out += command[i];
    }
  }
  if (!placed) {
    out += ' ';
    out += quoted_if_needed(doc);
  }
  return out;
}

// The first word of a command line (quotes removed).
std::string program_of(const std::string& command) {
  size_t i = 0;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  if (i < command.size() && command[i] == '"') {
    size_t end = command.find('"', i + 1);
    return command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  size_t end = command.find_first_of(" \t", i);
  return command.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// Starts the desktop opener with target as its only argument, directly (posix_spawnp), never
// through a shell.
UINT run_desktop_opener(const std::string& target) {
  std::string program;
  {
    std::lock_guard<std::mutex> g(O().m);
    program = O().program;
    O().opened.push_back(target);
  }
  std::string arg0 = program, arg1 = target;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return rc == ENOMEM || rc == EAGAIN ? SE_ERR_OOM : SE_ERR_NOASSOC;
  std::thread([pid]() {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 33;
}

// Runs a command line through WinExec in directory (a DOS folder; the task's current drive and
// folder come back afterwards).
UINT run_in(const std::string& command, LPCSTR directory, int show) {
  int old_drive = current_drive();
  std::string old_dir = current_directory(old_drive);
  bool moved = false;
  if (directory && *directory) {
    std::string full = dos_full_name(directory);
    if (full.size() >= 2 && full[1] == ':') {
      int drive = std::toupper(static_cast<unsigned char>(full[0])) - 'A';
      if (!set_current_drive(drive) || !set_current_directory(full.c_str())) {
        set_current_drive(old_drive);
        return SE_ERR_PNF;
      }
      moved = true;
    }
  }
  UINT r = WinExec(command.c_str(), static_cast<UINT>(show));
  if (moved) {
    set_current_drive(old_drive);
    set_current_directory((std::string(1, static_cast<char>('A' + old_drive)) + ":" + old_dir).c_str());
  }
  return r;
}

// The desktop opener as FindExecutable answers it for a document no class registers: the
// program a test named, else "xdg-open" when it is on the PATH (its full path).
bool desktop_opener_program(std::string* out) {
  std::string program;
  {
    std::lock_guard<std::mutex> g(O().m);
    program = O().program;
  }
  if (program == "-") return false;  // a test said there is none
  if (program != "xdg-open") {
    *out = program;
    return true;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string full = dir + "/" + program;
      if (is_regular(full) && access(full.c_str(), X_OK) == 0) {
        *out = full;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

HINSTANCE result_handle(UINT r) { return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(r)); }

// The full DOS name of file (relative to directory when given) and its host path.
void locate(const std::string& file, LPCSTR directory, std::string* dos, std::string* host) {
  std::string name = file;
  bool relative = !(name.size() >= 2 && name[1] == ':') && !(name.size() >= 1 && (name[0] == '\\' || name[0] == '/'));
  if (relative && directory && *directory) {
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    name = dir + name;
  }
  if (is_host_path(name.c_str())) {
    *host = name;
    *dos = name;
    return;
  }
  *dos = dos_full_name(name.c_str());
  *host = dos_to_host(name.c_str());
}

}  // namespace

}  // namespace platform::shell

namespace platform::testing {

void set_desktop_opener(const std::string& program) {
  std::lock_guard<std::mutex> g(platform::shell::O().m);
  platform::shell::O().program = program.empty() ? "xdg-open" : program;
}

std::vector<std::string> opened_by_desktop() {
  std::lock_guard<std::mutex> g(platform::shell::O().m);
  return platform::shell::O().opened;
}

}  // namespace platform::testing

using namespace platform;
using namespace platform::shell;

QV_CAPI HINSTANCE ShellExecute(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  if (!file || !*file) return result_handle(SE_ERR_FNF);
  std::string verb = operation && *operation ? operation : "open";
  std::string params = parameters ? parameters : "";
  std::string name = file;
  std::string scheme;
  if (is_url(name, &scheme)) {
    std::string command;
    if (class_command(scheme, verb, &command)) return result_handle(run_in(fill_command(command, name, false), directory, show));
    if (lower(verb) != "open") return result_handle(SE_ERR_NOASSOC);
    return result_handle(run_desktop_opener(name));
  }
  std::string ext = extension_of(name);
  if (is_program_extension(ext) || ext.empty()) {
    // A program: WinExec finds stand-ins, the suite's programs and outside executables.
    std::string command = quoted_if_needed(name);
    if (!params.empty()) command += " " + params;
    UINT r = run_in(command, directory, show);
    if (r > 32 || !ext.empty()) return result_handle(r);
    // A name without extension that is no program may still be a document.
  }
  std::string dos, host;
  locate(name, directory, &dos, &host);
  if (host.empty()) return result_handle(SE_ERR_PNF);
  if (!is_regular(host)) {
    size_t slash = host.find_last_of('/');
    return result_handle(slash != std::string::npos && !is_dir(host.substr(0, slash)) ? SE_ERR_PNF : SE_ERR_FNF);
  }
  std::string command;
  bool caret_form = false;
  if (document_command(ext, verb, &command, &caret_form)) {
    std::string line = fill_command(command, dos, caret_form);
    if (!params.empty()) line += " " + params;
    return result_handle(run_in(line, directory, show));
  }
  if (lower(verb) != "open") return result_handle(SE_ERR_NOASSOC);
  return result_handle(run_desktop_opener(host));
}

QV_CAPI HINSTANCE FindExecutable(LPCSTR file, LPCSTR directory, LPSTR result) {
  if (result) result[0] = '\0';
  if (!file || !*file || !result) return result_handle(SE_ERR_FNF);
  std::string dos, host;
  locate(file, directory, &dos, &host);
  if (host.empty()) return result_handle(SE_ERR_PNF);
  if (!is_regular(host)) {
    size_t slash = host.find_last_of('/');
    return result_handle(slash != std::string::npos && !is_dir(host.substr(0, slash)) ? SE_ERR_PNF : SE_ERR_FNF);
  }
  std::string ext = extension_of(dos);
  std::string program;
  if (is_program_extension(ext)) {
    program = dos;
  } else {
    std::string command;
    bool caret_form = false;
    if (document_command(ext, "open", &command, &caret_form)) {
      program = program_of(command);
    } else if (!desktop_opener_program(&program)) {
      return result_handle(SE_ERR_NOASSOC);
    }
    if (program.empty()) return result_handle(SE_ERR_ASSOCINCOMPLETE);
  }
  size_t n = std::min(program.size(), static_cast<size_t>(259));
  std::memcpy(result, program.data(), n);
  result[n] = '\0';
  return result_handle(33);
}

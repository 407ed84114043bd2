// The encryption module on the message-processor plug-in interface. Text commands: kind 1
// encrypts the whole text symmetrically with a passphrase into an ASCII-armoured OpenPGP
// message; kind 2 decrypts one armoured block that QVMPM_FindNextTextBlock found. GnuPG does
// the work through gpgme; the passphrase is asked in a dialog each time and handed to GnuPG
// through gpgme's loopback mode, never written anywhere.
//
// Two file options for attachments: "Compress (ZIP)" puts the file into a ZIP archive under
// its own name (libzip), "Encrypt (NZE)" makes a binary OpenPGP file named .nze whose literal
// data carries the file's name. Inspection (operation 2, flags 0x20) recognises either and
// gives the inner name; extraction (flags 0x40) writes the plain content to the name given.
#include "msgcontent/qvmpm.h"

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/user.h>

#include <gpgme.h>
#include <platform/paths.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

enum : WORD {
  kOk = 1,
  kCancelled = 2,
  kNoEngine = 3,
  kEncryptFailed = 4,
  kDecryptFailed = 5,
  kFileFailed = 6,
};
// The option values the module offers for files.
enum : DWORD { kZipOption = 0x1, kNzeOption = 0x2 };
enum : WORD { kPassphraseEdit = 100 };

constexpr const char* kBegin = "-----BEGIN PGP MESSAGE-----";
constexpr const char* kEnd = "-----END PGP MESSAGE-----";

char* hand_out(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  if (!p) return nullptr;
  memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

struct PassphraseState {
  std::string* out;
};

// The dialog that is up (one at a time: the dialog is modal).
PassphraseState* g_passphrase = nullptr;

BOOL CALLBACK passphrase_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      g_passphrase = reinterpret_cast<PassphraseState*>(lparam);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        PassphraseState* state = g_passphrase;
        char buf[256] = "";
        GetDlgItemText(dialog, kPassphraseEdit, buf, sizeof buf);
        if (state) *state->out = buf;
        memset(buf, 0, sizeof buf);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Asks the passphrase; false when the user cancels or gives none.
bool ask_passphrase(HWND owner, const char* caption, std::string* out) {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  d.cx = 180;
  d.cy = 60;
  d.caption = caption;
  d.items.push_back(dt::control(dt::kStatic, "Passphrase:", 0xFFFF, 6, 8, 50, 10, WS_CHILD | WS_VISIBLE));
  d.items.push_back(dt::control(dt::kEdit, "", kPassphraseEdit, 60, 6, 110, 12,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL));
  d.items.push_back(dt::control(dt::kButton, "OK", IDOK, 40, 36, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
  d.items.push_back(dt::control(dt::kButton, "Cancel", IDCANCEL, 100, 36, 40, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
  std::vector<uint8_t> bytes = dt::build(d);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!block) return false;
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  PassphraseState state{out};
  int result = DialogBoxIndirectParam(nullptr, block, owner, passphrase_proc, reinterpret_cast<LPARAM>(&state));
  GlobalFree(block);
  g_passphrase = nullptr;
  return result == IDOK && !out->empty();
}

gpgme_error_t give_passphrase(void* hook, const char*, const char*, int, int fd) {
  const std::string* pass = static_cast<const std::string*>(hook);
  std::string line = *pass + "\n";
  ssize_t n = gpgme_io_writen(fd, line.data(), line.size());
  return n == 0 ? 0 : gpgme_error_from_errno(errno);
}

// A gpgme context with armour and the passphrase through loopback; null when GnuPG is missing.
// gpgme keeps process-wide state (engine information) made by its first use; the library
// stays resident when this module is freed, so that state is neither lost nor made again.
void keep_gpgme_resident() {
  static bool kept = false;
  if (kept) return;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&gpgme_check_version), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  kept = true;
}

gpgme_ctx_t new_context(std::string* pass) {
  keep_gpgme_resident();
  gpgme_check_version(nullptr);
  gpgme_ctx_t ctx = nullptr;
  if (gpgme_new(&ctx)) return nullptr;
  if (gpgme_set_protocol(ctx, GPGME_PROTOCOL_OpenPGP)) {
    gpgme_release(ctx);
    return nullptr;
  }
  gpgme_set_armor(ctx, 1);
  gpgme_set_pinentry_mode(ctx, GPGME_PINENTRY_MODE_LOOPBACK);
  // The agent keeps no copy of a symmetric passphrase: each command uses the one just asked.
  gpgme_set_ctx_flag(ctx, "no-symkey-cache", "1");
  gpgme_set_passphrase_cb(ctx, give_passphrase, pass);
  return ctx;
}

std::string take_data(gpgme_data_t data) {
  size_t n = 0;
  char* bytes = gpgme_data_release_and_get_mem(data, &n);
  std::string out(bytes ? bytes : "", bytes ? n : 0);
  gpgme_free(bytes);
  return out;
}

WORD run_gpg(bool encrypt, const std::string& input, std::string& pass, std::string* output) {
  gpgme_ctx_t ctx = new_context(&pass);
  if (!ctx) return kNoEngine;
  gpgme_data_t in = nullptr, out = nullptr;
  if (gpgme_data_new_from_mem(&in, input.data(), input.size(), 0) || gpgme_data_new(&out)) {
    if (in) gpgme_data_release(in);
    gpgme_release(ctx);
    return kNoEngine;
  }
  gpgme_error_t err = encrypt ? gpgme_op_encrypt(ctx, nullptr, GPGME_ENCRYPT_SYMMETRIC, in, out)
                              : gpgme_op_decrypt(ctx, in, out);
  gpgme_data_release(in);
  std::string result = take_data(out);
  gpgme_release(ctx);
  if (err) return encrypt ? kEncryptFailed : kDecryptFailed;
  *output = result;
  return kOk;
}

// ---- files ----

std::string bare_name(const char* path) {
  std::string p = path ? path : "";
  size_t cut = p.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  size_t first = out.find_first_not_of(". ");
  return first == std::string::npos ? std::string() : out.substr(first);
}

bool read_host_file(const std::string& host, std::string* out) {
  FILE* f = host.empty() ? nullptr : fopen(host.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Written for this user only, never executable.
bool write_host_file(const std::string& host, const std::string& data) {
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == data.size();
}

// A new empty file in the temporary directory with the extension, as a DOS name.
std::string new_temp_name(const char* extension) {
  char name[260] = "";
  if (!GetTempFileName(GetTempDrive(0), "qvc", 0, name)) return "";
  std::string dos = name;
  OFSTRUCT of{};
  OpenFile(name, &of, OF_DELETE);
  size_t dot = dos.rfind('.');
  if (dot != std::string::npos) dos.resize(dot);
  dos = dos + "." + extension;
  int fd = open(platform::dos_to_host(dos.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  close(fd);
  return dos;
}

bool make_zip(const std::string& source, const std::string& target, const std::string& inner) {
  int err = 0;
  zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) return false;
  zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
  if (!src || zip_file_add(za, inner.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE) < 0) {
    if (src) zip_source_free(src);
    zip_discard(za);
    return false;
  }
  return zip_close(za) == 0;
}

// The first entry's name of a ZIP archive; false for anything that is not one.
bool zip_inner_name(const std::string& host, std::string* inner) {
  int err = 0;
  zip_t* za = host.empty() ? nullptr : zip_open(host.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return false;
  const char* name = zip_get_num_entries(za, 0) > 0 ? zip_get_name(za, 0, ZIP_FL_ENC_GUESS) : nullptr;
  bool ok = name != nullptr;
  if (ok) *inner = name;
  zip_discard(za);
  return ok;
}

bool extract_zip(const std::string& host, const std::string& target) {
  int err = 0;
  zip_t* za = zip_open(host.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  std::string content;
  zip_file_t* f = zip_fopen_index(za, 0, 0);
  bool ok = f != nullptr;
  char buf[65536];
  zip_int64_t n;
  while (ok && (n = zip_fread(f, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
  if (f && zip_fclose(f) != 0) ok = false;
  zip_discard(za);
  return ok && write_host_file(target, content);
}

// A binary OpenPGP message begins with a packet tag byte (bit 0x80) of a session key packet
// (tag 3 symmetric, tag 1 public key) or of encrypted data.
bool looks_like_openpgp(const std::string& data) {
  if (data.empty()) return false;
  unsigned char b = static_cast<unsigned char>(data[0]);
  if (!(b & 0x80)) return false;
  int tag = (b & 0x40) ? (b & 0x3F) : ((b >> 2) & 0x0F);
  return tag == 1 || tag == 3 || tag == 9 || tag == 18;
}

// Binary OpenPGP over a file's bytes; the literal data carries the file's name.
WORD run_gpg_file(bool encrypt, const std::string& input, const std::string& name, std::string& pass,
                  std::string* output, std::string* inner) {
  gpgme_ctx_t ctx = new_context(&pass);
  if (!ctx) return kNoEngine;
  gpgme_set_armor(ctx, 0);
  gpgme_data_t in = nullptr, out = nullptr;
  if (gpgme_data_new_from_mem(&in, input.data(), input.size(), 0) || gpgme_data_new(&out)) {
    if (in) gpgme_data_release(in);
    gpgme_release(ctx);
    return kNoEngine;
  }
  if (encrypt && !name.empty()) gpgme_data_set_file_name(in, name.c_str());
  gpgme_error_t err = encrypt ? gpgme_op_encrypt(ctx, nullptr, GPGME_ENCRYPT_SYMMETRIC, in, out)
                              : gpgme_op_decrypt(ctx, in, out);
  if (!err && !encrypt && inner) {
    gpgme_decrypt_result_t r = gpgme_op_decrypt_result(ctx);
    *inner = r && r->file_name ? r->file_name : "";
  }
  gpgme_data_release(in);
  std::string result = take_data(out);
  gpgme_release(ctx);
  if (err) return encrypt ? kEncryptFailed : kDecryptFailed;
  *output = result;
  return kOk;
}

// The plain content of the .nze file inspected last, kept for the extraction that follows.
struct OpenedFile {
  std::string path;
  std::string content;
} g_opened;

// ---- the file options ----

WORD offer_options(QVMPM_OptionCallback add, HWND owner) {
  if (!add) return 0;
  add("&Compress (ZIP)", kZipOption, owner, 0, 0);
  add("&Encrypt (NZE)", kNzeOption, owner, 0, 0);
  return 1;
}

// Operation 1: the file made for the option, its DOS name handed out in the first slot.
WORD make_enhanced(LPCSTR path, LPSTR* result1, HWND owner, DWORD option) {
  if (!path || !result1) return kFileFailed;
  std::string source = platform::dos_to_host(path);
  std::string name = bare_name(path);
  if (source.empty() || name.empty()) return kFileFailed;
  std::string dos;
  if (option == kZipOption) {
    dos = new_temp_name("ZIP");
    if (dos.empty() || !make_zip(source, platform::dos_to_host(dos.c_str()), name)) return kFileFailed;
  } else if (option == kNzeOption) {
    std::string plain;
    if (!read_host_file(source, &plain)) return kFileFailed;
    std::string pass;
    if (!ask_passphrase(owner, "Encrypt File - Passphrase", &pass)) return kCancelled;
    std::string sealed;
    WORD status = run_gpg_file(true, plain, name, pass, &sealed, nullptr);
    std::fill(pass.begin(), pass.end(), '\0');
    if (status != kOk) return status;
    dos = new_temp_name("NZE");
    if (dos.empty() || !write_host_file(platform::dos_to_host(dos.c_str()), sealed)) return kFileFailed;
  } else {
    return kFileFailed;
  }
  *result1 = hand_out(dos);
  return *result1 ? kOk : kFileFailed;
}

// The plain content and inner name of an .nze file, after asking its passphrase; 0 when the
// file is no OpenPGP file at all.
WORD open_sealed(const std::string& host, HWND owner, std::string* plain, std::string* inner) {
  std::string sealed;
  if (!read_host_file(host, &sealed) || !looks_like_openpgp(sealed)) return 0;
  std::string pass;
  if (!ask_passphrase(owner, "Decrypt File - Passphrase", &pass)) return kCancelled;
  WORD status = run_gpg_file(false, sealed, "", pass, plain, inner);
  std::fill(pass.begin(), pass.end(), '\0');
  return status;
}

// Operation 2, flags 0x20: recognises a ZIP or an .nze file and gives its inner name.
WORD inspect_enhanced(LPCSTR path, LPSTR* result1, HWND owner) {
  if (!path || !result1) return 0;
  std::string host = platform::dos_to_host(path);
  std::string inner;
  if (!zip_inner_name(host, &inner)) {
    std::string plain;
    WORD status = open_sealed(host, owner, &plain, &inner);
    if (status != kOk) return status;
    // The content waits for the extraction that follows.
    g_opened.path = host;
    g_opened.content = std::move(plain);
    inner = bare_name(inner.c_str());
    if (inner.empty()) inner = "attachment";
  }
  *result1 = hand_out(inner);
  return *result1 ? kOk : 0;
}

// Operation 2, flags 0x40: writes the plain content to the name the first slot holds.
WORD extract_enhanced(LPCSTR path, LPSTR* result1, HWND owner) {
  if (!path || !result1 || !*result1) return kFileFailed;
  std::string host = platform::dos_to_host(path);
  std::string target = platform::dos_to_host(*result1);
  if (target.empty()) return kFileFailed;
  std::string inner;
  if (zip_inner_name(host, &inner)) return extract_zip(host, target) ? kOk : kFileFailed;
  std::string plain;
  if (g_opened.path == host) {
    plain = std::move(g_opened.content);
    g_opened = {};
  } else {
    WORD status = open_sealed(host, owner, &plain, &inner);
    if (status != kOk) return status != 0 ? status : static_cast<WORD>(kFileFailed);
  }
  return write_host_file(target, plain) ? kOk : kFileFailed;
}

}  // namespace

extern "C" {

QV_EXPORT WORD QVMPM_InitializeModule(WORD) {
  keep_gpgme_resident();
  gpgme_check_version(nullptr);
  return gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP) == 0 ? 1 : 0;
}

QV_EXPORT WORD QVMPM_UninitializeModule(WORD) { return 1; }

QV_EXPORT WORD QVMPM_GetMenuItemText(WORD index, LPSTR* text) {
  static const char* const kTexts[] = {"Encrypt", "&Encrypt Text...", "&Decrypt Text..."};
  if (index > 2 || !text) return 0;
  *text = hand_out(kTexts[index]);
  return *text ? 1 : 0;
}

QV_EXPORT WORD QVMPM_ProcessText(WORD kind, const char* text, DWORD length, LPSTR* result, DWORD*, HWND parent,
                                 DWORD, DWORD, DWORD) {
  if (!text || !result || (kind != 1 && kind != 2)) return kEncryptFailed;
  *result = nullptr;
  std::string pass;
  if (!ask_passphrase(parent, kind == 1 ? "Encrypt - Passphrase" : "Decrypt - Passphrase", &pass)) return kCancelled;
  std::string output;
  WORD status = run_gpg(kind == 1, std::string(text, length), pass, &output);
  std::fill(pass.begin(), pass.end(), '\0');
  if (status != kOk) return status;
  if (kind == 1) {
    // Armour uses LF; the message text uses CR LF.
    std::string crlf;
    for (char c : output) {
      if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
      crlf += c;
    }
    output = crlf;
  }
  *result = hand_out(output);
  return *result ? kOk : kEncryptFailed;
}

QV_EXPORT void QVMPM_FreeResult(LPSTR text) { free(text); }

QV_EXPORT WORD QVMPM_FindNextTextBlock(WORD, const char* text, DWORD* start, DWORD* end, DWORD) {
  if (!text || !start || !end) return 0;
  std::string s = text;
  if (*start > s.size()) return 0;
  size_t a = s.find(kBegin, *start);
  if (a == std::string::npos) return 0;
  size_t b = s.find(kEnd, a);
  if (b == std::string::npos) return 0;
  *start = static_cast<DWORD>(a);
  *end = static_cast<DWORD>(b + strlen(kEnd));
  return 1;
}

QV_EXPORT WORD QVMPM_GetErrorText(WORD status, LPSTR* text) {
  const char* message = nullptr;
  switch (status) {
    case kNoEngine: message = "GnuPG is not available."; break;
    case kEncryptFailed: message = "The text could not be encrypted."; break;
    case kDecryptFailed: message = "The text could not be decrypted: wrong passphrase or damaged data."; break;
    case kFileFailed: message = "The file could not be processed."; break;
    default: return 0;
  }
  if (!text) return 0;
  *text = hand_out(message);
  return *text ? 1 : 0;
}

QV_EXPORT void QVMPM_GetModuleInfo() {}

QV_EXPORT WORD QVMPM_ProcessFile(WORD operation, LPCSTR path, LPSTR* result1, LPSTR* /*result2*/, HWND owner, void*,
                                 void* data, DWORD flags) {
  if (operation == 1 && flags == 8) return offer_options(reinterpret_cast<QVMPM_OptionCallback>(data), owner);
  if (operation == 0) {
    // No icons of its own: the host shows its default.
    if (flags == 0x400 && data) static_cast<QVMPM_OPTIONRECORD*>(data)->icon = 0;
    return 1;
  }
  if (operation == 1) return make_enhanced(path, result1, owner, flags);
  if (operation == 2 && flags == 0x20) return inspect_enhanced(path, result1, owner);
  if (operation == 2 && flags == 0x40) return extract_enhanced(path, result1, owner);
  return 0;
}

}  // extern "C"

namespace {
const platform::ModuleInfo kModule = {
    "QVCRYPT", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

// The encryption module on the message-processor plug-in interface. Text commands: kind 1
// encrypts the whole text symmetrically with a passphrase into an ASCII-armoured OpenPGP
// message; kind 2 decrypts one armoured block that QVMPM_FindNextTextBlock found. GnuPG does
// the work through gpgme; the passphrase is asked in a dialog each time and handed to GnuPG
// through gpgme's loopback mode, never written anywhere.
#include "msgcontent/qvmpm.h"

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/user.h>

#include <gpgme.h>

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
};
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
    default: return 0;
  }
  if (!text) return 0;
  *text = hand_out(message);
  return *text ? 1 : 0;
}

QV_EXPORT void QVMPM_GetModuleInfo() {}

// File options are not offered by this build of the module: every operation answers 0.
QV_EXPORT WORD QVMPM_ProcessFile(WORD, LPCSTR, LPSTR*, LPSTR*, HWND, void*, void*, DWORD) { return 0; }

}  // extern "C"

namespace {
const platform::ModuleInfo kModule = {
    "QVCRYPT", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

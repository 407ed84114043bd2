// The picon change message: a mail message that carries a new user picture as its second
// attachment and new X-Face settings in a "Picons" section of its text. The user approves the
// change first; the handler then checks the picture and the X-Face text before anything is
// changed, writes the picture beside face.bmp and renames it into place, and updates
// picons.cfg, keeping the previous X-Face text whole. The message file (the mail program's copy
// for this handler) is deleted on every path.
#include "picons_internal.h"

#include <platform/paths.h>
#include <qvheaders.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace qvpicons {
namespace {

// These signatures must match the library exports looked up by name in ApplyChange. Entry casts
// whatever address it finds, so the compiler cannot notice a mismatch.
typedef MessageRecord* (*NewMessageFn)();
typedef BOOL (*ParseMessageFn)(MessageRecord*, int);
typedef BodyPart* (*FirstAttachmentFn)(const MessageRecord*);
typedef BodyPart* (*NextAttachmentFn)(const BodyPart*);
typedef AttachmentData* (*AttachmentDataFn)(const MessageRecord*, const BodyPart*);
typedef void (*FreeMessageFn)(MessageRecord*);
typedef WORD (*LoginUserFn)(HWND, HINSTANCE, WORD, LPCSTR, LPSTR, WORD);
typedef WORD (*UserMailboxFn)(LPCSTR, LPSTR, WORD);
typedef int (*DefaultPathFn)(WORD, WORD, LPSTR, WORD);

// A library loaded by file name, freed when the handler returns.
class Library {
 public:
  explicit Library(const char* name) : handle_(LoadLibrary(name)) {
    // LoadLibrary reports failure with values below 32. Folding them into null lets Entry and the
    // destructor test one condition.
    if (reinterpret_cast<uintptr_t>(handle_) < 32) handle_ = nullptr;
  }
  ~Library() {
    if (handle_) FreeLibrary(handle_);
  }
  // A copy would free the same library handle twice.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename Fn>
  Fn Entry(const char* name) const {
    // A library that did not load and an entry it lacks both give null, so callers need only test
    // the function pointers.
    return handle_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle_, name))) : nullptr;
  }

 private:
  HINSTANCE handle_;
};

// The message file's text in a shared-heap block (null when it cannot be read).
char* ReadMessageText(LPCSTR path) {
  LONG size = QV_SIZEOFFILE(path);
  // The upper bound keeps size + 1, used for the terminator, within a signed 32-bit value.
  if (size < 0 || size >= 0x7FFFFFFF) return nullptr;
  char* block = static_cast<char*>(QV_MALLOC(size + 1));
  if (block == nullptr) return nullptr;
  HFILE file = QV_OPENFILEREAD(path);
  if (file == HFILE_ERROR) {
    QV_FREE(block);
    return nullptr;
  }
  LONG got = QV_READFILE(file, block, size);
  QV_CLOSEFILE(file);
  // An empty file is treated like a read error, since it can hold neither an attachment nor
  // settings.
  if (got <= 0) {
    QV_FREE(block);
    return nullptr;
  }
  // The terminator goes after the bytes actually read, so a short read leaves a shorter but
  // well-formed string.
  block[got] = 0;
  return block;
}

bool WriteFile(const std::string& path, const char* data, uint32_t length) {
  HFILE file = QV_OPENFILEWRITE(path.c_str());
  if (file == HFILE_ERROR) return false;
  // Zero bytes are not passed to the write call. An empty picture therefore yields an empty file
  // and counts as written; ISVALIDFORATTACHMENT judges it afterwards.
  LONG put = length ? QV_WRITEFILE(file, data, static_cast<LONG>(length)) : 0;
  QV_CLOSEFILE(file);
  return put == static_cast<LONG>(length);
}

std::string ProfileValue(LPCSTR section, UINT key, LPCSTR file) {
  std::string value(PICON_XFACE_BUFFER, '\0');
  int n = GetPrivateProfileString(section, LoadPiconString(key).c_str(), "", value.data(), PICON_XFACE_BUFFER, file);
  // The string starts as a full-size buffer and is cut to the returned count. A missing key
  // becomes an empty string through the "" default.
  value.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return value;
}

// Owns both the record and the buffer it points to; the buffer goes first because its pointer is
// stored in the record.
struct Attachment {
  AttachmentData* data = nullptr;
  ~Attachment() {
    if (data) {
      QV_FREE(data->data);
      QV_FREE(data);
    }
  }
};

bool ApplyChange(LPCSTR message_file, WORD user_id) {
  char* text = ReadMessageText(message_file);
  if (text == nullptr) return false;
  // Declared before the message owner and the attachment, so it is destroyed after them:
  // free_message lives in this library and must still be loaded when the owner calls it.
  Library headers("QVHEADERS.DLL");
  auto new_message = headers.Entry<NewMessageFn>("mail_newmessage");
  auto parse = headers.Entry<ParseMessageFn>("QVParseMessage");
  auto first = headers.Entry<FirstAttachmentFn>("QVFirstAttachment");
  auto next = headers.Entry<NextAttachmentFn>("QVNextAttachment");
  auto get_data = headers.Entry<AttachmentDataFn>("QVGetAttachmentData");
  auto free_message = headers.Entry<FreeMessageFn>("mail_free_message");
  // The record is created only once every entry is known to exist, free_message included, so a
  // record never exists without the means to release it.
  MessageRecord* message = new_message && parse && first && next && get_data && free_message ? new_message() : nullptr;
  if (message == nullptr) {
    QV_FREE(text);
    return false;
  }
  struct MessageOwner {
    MessageRecord* m;
    FreeMessageFn f;
    ~MessageOwner() { f(m); }
  } owner{message, free_message};
  // The record's own raw buffer is released before its pointer is replaced, otherwise it would
  // leak. After the swap, no return path below may free text itself.
  QV_FREE(message->raw);
  message->raw = text;  // the record owns the text from here on
  parse(message, 0);
  const BodyPart* one = first(message);
  // The picture is the second attachment; a message with only one ends the change here.
  const BodyPart* two = one ? next(one) : nullptr;
  if (two == nullptr) return false;
  Attachment picture;
  picture.data = get_data(message, two);
  if (picture.data == nullptr || picture.data->data == nullptr || picture.data->status != 0) return false;

  Library mailinfo("MAILINFO.DLL");
  Library core("QVCORE.DLL");
  auto login_user = mailinfo.Entry<LoginUserFn>("QVMGetLoginUser");
  auto user_mailbox = mailinfo.Entry<UserMailboxFn>("QVMGetUserMailbox");
  auto default_path = core.Entry<DefaultPathFn>("QVCfgGetDefaultPath");
  if (!login_user || !user_mailbox || !default_path) return false;
  char name[32] = "";
  // The user id travels in the HINSTANCE argument, and the name comes back in the same buffer that
  // is passed in. Zero means failure here.
  if (!login_user(nullptr, reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(user_id)), 1, name, name, sizeof name))
    return false;
  name[sizeof name - 1] = 0;
  char mailbox[200] = "";
  // Success is 0 for this call, the reverse of login_user above.
  if (user_mailbox(name, mailbox, sizeof mailbox) != 0 || mailbox[0] == 0) return false;
  mailbox[sizeof mailbox - 1] = 0;
  std::string settings = std::string(mailbox) + "\\picons.cfg";
  char directory[200] = "";
  default_path(user_id, 1, directory, sizeof directory);
  directory[sizeof directory - 1] = 0;
  // The result of default_path is not looked at. The buffer starts out empty, so an empty
  // directory is what signals failure.
  if (directory[0] == 0) return false;
  // No separator is added, unlike for the mailbox above, so the directory must already end in one.
  std::string picture_path = std::string(directory) + "face.bmp";
  std::string temporary = std::string(directory) + "facenew.bmp";

  // Nothing changes unless the picture is a two-colour 48 by 48 face and the X-Face text decodes.
  std::string section = LoadPiconString(IDS_SECTION);
  // The message file itself is read as a profile file, which is how the section in the mail text
  // is found.
  std::string xface = ProfileValue(section.c_str(), IDS_KEY_XFACE, message_file);
  LPFACE face = nullptr;
  // The decoded face serves only as a test and is freed at once. A missing or blank X-Face value
  // fails too, so a message cannot clear the setting.
  if (FACEFROMHEADER(xface.c_str(), &face) != PICON_OK) return false;
  FREEFACE(face);
  if (!WriteFile(temporary, picture.data->data, picture.data->length)) {
    QV_DELETEFILE(temporary.c_str());
    return false;
  }
  // The check works on a file, so the picture has to be on disk first. The .bmp ending of the
  // temporary name also selects the decoder.
  if (ISVALIDFORATTACHMENT(temporary.c_str()) != PICON_OK) {
    QV_DELETEFILE(temporary.c_str());
    return false;
  }
  // std::rename works on host paths, while the QV calls take the DOS form; an empty conversion
  // counts as failure.
  std::string from = platform::dos_to_host(temporary.c_str());
  std::string to = platform::dos_to_host(picture_path.c_str());
  if (from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0) {
    QV_DELETEFILE(temporary.c_str());
    return false;
  }
  std::string attach = ProfileValue(section.c_str(), IDS_KEY_ATTACH, message_file);
  // Must be read before the writes below, which replace this very key; read later, it would return
  // the new text.
  std::string old_xface = ProfileValue(section.c_str(), IDS_KEY_XFACE, settings.c_str());
  auto write = [&](UINT key, const std::string& value) {
    WritePrivateProfileString(section.c_str(), LoadPiconString(key).c_str(), value.c_str(), settings.c_str());
  };
  write(IDS_KEY_OLD_XFACE, old_xface);
  write(IDS_KEY_XFACE, xface);
  write(IDS_KEY_ATTACH, attach);
  write(IDS_KEY_USER_PICON, picture_path);
  return true;
}

}  // namespace
}  // namespace qvpicons

using namespace qvpicons;

QV_CAPI int16_t CHANGEPICON_APPROVE(WORD, WORD) {
  return NoThrow<int16_t>(int16_t{0}, [&]() -> int16_t {
    std::string question = LoadPiconString(IDS_CHANGE_QUESTION);
    std::string caption = LoadPiconString(IDS_CHANGE_CAPTION);
    // Only Yes gives 1. CHANGEPICON does not ask this question itself, so the caller has to run
    // this entry first.
    return MessageBox(nullptr, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
  });
}

QV_CAPI int16_t CHANGEPICON(LPCSTR message_file, WORD* user_id, LPSTR, HWND, WORD, WORD) {
  if (message_file == nullptr) return 0;
  bool changed = user_id != nullptr && NoThrow(false, [&] { return ApplyChange(message_file, *user_id); });
  // The deletion has to wait until ApplyChange returns, because it reads the file both as message
  // text and as a profile. A null user_id skips the change but still deletes the file.
  QV_DELETEFILE(message_file);
  return changed ? 1 : 0;
}

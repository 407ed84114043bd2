// IMAPSETNODE: one IMAP account's settings, read and written at a trait context whose path
// is the account's root. Each key is reached by moving the context on from the previous one
// ("./HostName", then "../TranName" ...), so every key of an account lies in one section.
#include "qvimapcarrier.h"

#include <qvcore.h>
#include <qvtraits/memento.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Reads a string at path (moved onto ctx) into out (size bytes); a missing key gives "".
void load_text(TRAITCONTEXT& ctx, const char* path, char* out, unsigned size) {
  ctx.GOTO(path);
  out[0] = '\0';
  if (!ctx.LOAD(out, size, MT_STRING)) out[0] = '\0';
  out[size - 1] = '\0';
}

// Reads a 32-bit number; a missing key leaves the value as it was.
template <typename T>
void load_long(TRAITCONTEXT& ctx, const char* path, T& value) {
  ctx.GOTO(path);
  int32_t v = static_cast<int32_t>(value);
  if (ctx.LOAD(reinterpret_cast<char*>(&v), sizeof v, MT_LONG)) value = static_cast<T>(v);
}

// Reads a number through an integer memento with the given default.
int32_t load_memento(TRAITCONTEXT& ctx, const char* path, int32_t def) {
  ctx.GOTO(path);
  INTMEMENTO m;
  m.m_default = def;
  m.m_value = def;
  m.LOAD(&ctx);
  return m.m_value;
}

void save_text(TRAITCONTEXT& ctx, const char* path, const char* text) {
  ctx.GOTO(path);
  ctx.SAVE(text, static_cast<unsigned>(std::strlen(text) + 1), MT_STRING);
}

void save_long(TRAITCONTEXT& ctx, const char* path, int32_t value) {
  ctx.GOTO(path);
  ctx.SAVE(reinterpret_cast<const char*>(&value), sizeof value, MT_LONG);
}

void save_memento(TRAITCONTEXT& ctx, const char* path, int32_t value) {
  ctx.GOTO(path);
  INTMEMENTO m;
  m.m_value = value;
  m.SAVE(&ctx);
}

void copy_text(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

namespace qvimap {

STRPP stored_password(const char* clear) {
  char stored[QVCORE_STORED_PASSWORD_MAX + 1] = "";
  LPSTR scrambled = QVSCRAMBLE(0, clear ? clear : "");
  if (!QVENCODECHARS(scrambled, stored, QVCORE_PASSWORD_FROM, QVCORE_PASSWORD_TO)) stored[0] = '\0';
  STRPP out("'");
  out += stored;
  out += "'";
  return out;
}

STRPP clear_password(const char* stored) {
  char decoded[QVCORE_STORED_PASSWORD_MAX + 1] = "";
  if (!stored || !QVDECODECHARS(stored, decoded, QVCORE_PASSWORD_TO, QVCORE_PASSWORD_FROM)) return STRPP();
  return STRPP(QVSCRAMBLE(1, decoded));
}

}  // namespace qvimap

IMAPSETNODE::IMAPSETNODE()
    : m_nRefCount(1),
      m_szTranName{},
      m_szHostName{},
      m_szUserName{},
      m_szPassword{},
      m_szFolderLocation{},
      m_bKeepCache(0),
      m_bConnectOnStart(1),
      m_bDirectDelete(0),
      m_lInboxNode(-2),
      m_lTrashNode(-2),
      m_nPort(QVIMAP_DEFAULT_PORT),
      m_lLastUniqId(0),
      m_SharedMailBoxes(10) {}

IMAPSETNODE::~IMAPSETNODE() { FREEOTHERUSERS(); }

IMAPSETNODE* CREATEIMAPSETNODE() { return new (std::nothrow) IMAPSETNODE(); }

void IMAPSETNODE::RELEASE() {
  if (--m_nRefCount <= 0) delete this;
}

void IMAPSETNODE::FREEOTHERUSERS() {
  for (QV_POSITION pos = m_SharedMailBoxes.GETHEADPOSITION(); pos;)
    delete[] static_cast<char*>(m_SharedMailBoxes.GETNEXT(pos));
  m_SharedMailBoxes.REMOVEALL();
}

int IMAPSETNODE::DELETESHAREDMAILBOX(const char* name) {
  if (!name) return 0;
  int removed = 0;
  for (QV_POSITION pos = m_SharedMailBoxes.GETHEADPOSITION(); pos;) {
    QV_POSITION here = pos;
    char* item = static_cast<char*>(m_SharedMailBoxes.GETNEXT(pos));
    if (std::strcmp(item, name) == 0) {
      m_SharedMailBoxes.REMOVEAT(here);
      delete[] item;
      removed = 1;
    }
  }
  return removed;
}

int16_t IMAPSETNODE::LOAD(TRAITCONTEXT* context) {
  if (!context) return 0;
  FREEOTHERUSERS();
  TRAITCONTEXT ctx(*context);
  char stored[QVCORE_STORED_PASSWORD_MAX + 1];
  load_text(ctx, "./HostName", m_szHostName, sizeof m_szHostName);
  load_text(ctx, "../TranName", m_szTranName, sizeof m_szTranName);
  load_text(ctx, "../UserName", m_szUserName, sizeof m_szUserName);
  // The whole stored form (up to 59 characters) is read: cutting it at the password field's
  // 49 would turn a long password into garbage.
  load_text(ctx, "../Passw", stored, sizeof stored);
  load_text(ctx, "../FolderLocation", m_szFolderLocation, sizeof m_szFolderLocation);
  load_long(ctx, "../LastUniqId", m_lLastUniqId);
  load_long(ctx, "../InboxNode", m_lInboxNode);
  load_long(ctx, "../TrashNode", m_lTrashNode);
  copy_text(m_szPassword, sizeof m_szPassword, qvimap::clear_password(stored));
  m_bKeepCache = static_cast<int16_t>(load_memento(ctx, "../KeepCache", 0));
  m_bConnectOnStart = static_cast<int16_t>(load_memento(ctx, "../ConnectOnStart", 0));
  m_bDirectDelete = static_cast<int16_t>(load_memento(ctx, "../DirectDelete", 0));
  m_nPort = static_cast<uint16_t>(load_memento(ctx, "../PortN", QVIMAP_DEFAULT_PORT));
  int32_t count = load_memento(ctx, "../NSharedMailBoxes", 0);
  ctx.GOTO("../SharedMailBoxes");
  for (int32_t i = 1; i <= count; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "Name%ld", static_cast<long>(i));
    TRAITCONTEXT item(ctx);
    char* name = new (std::nothrow) char[50];
    if (!name) break;
    load_text(item, key, name, 50);
    m_SharedMailBoxes.ADDTAIL(name);
  }
  return 1;
}

int16_t IMAPSETNODE::SAVE(TRAITCONTEXT* context) {
  if (!context) return 0;
  TRAITCONTEXT ctx(*context);
  save_text(ctx, "./HostName", m_szHostName);
  save_text(ctx, "../TranName", m_szTranName);
  save_text(ctx, "../UserName", m_szUserName);
  save_text(ctx, "../Passw", qvimap::stored_password(m_szPassword));
  save_text(ctx, "../FolderLocation", m_szFolderLocation);
  save_long(ctx, "../LastUniqId", static_cast<int32_t>(m_lLastUniqId));
  save_long(ctx, "../InboxNode", m_lInboxNode);
  save_long(ctx, "../TrashNode", m_lTrashNode);
  save_memento(ctx, "../KeepCache", m_bKeepCache);
  save_memento(ctx, "../ConnectOnStart", m_bConnectOnStart);
  save_memento(ctx, "../DirectDelete", m_bDirectDelete);
  save_memento(ctx, "../PortN", m_nPort);
  save_memento(ctx, "../NSharedMailBoxes", m_SharedMailBoxes.GETCOUNT());
  ctx.GOTO("../SharedMailBoxes");
  int i = 0;
  for (QV_POSITION pos = m_SharedMailBoxes.GETHEADPOSITION(); pos;) {
    const char* name = static_cast<const char*>(m_SharedMailBoxes.GETNEXT(pos));
    char key[24];
    std::snprintf(key, sizeof key, "Name%d", ++i);
    TRAITCONTEXT item(ctx);
    save_text(item, key, name);
  }
  return 1;
}

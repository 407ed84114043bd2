// IMAPSETTINGS: every IMAP account of the current user, found through the transport
// manager's registrations (support "IMAP4"), each read from its own account file; accounts
// still in the older shared "imap.ini" are moved into files of their own on first load.
#include "imapcarrier_internal.h"

#include <carriermgr.h>
#include <mailinfo.h>
#include <qvhelpers.h>

#include <platform/owner_file.h>
#include <win/kernel.h>

#include <cstdio>
#include <cstring>
#include <new>

IMAPSETTINGS* PIMAPSETTINGS = nullptr;

namespace {

constexpr int32_t kMaxOldEntries = 10000;

bool current_user(char* buffer, WORD size) {
  buffer[0] = '\0';
  return QVMGetActiveLoginUser(buffer, size) != 0 && buffer[0];
}

STRPP user_cfg_file(const char* user) {
  char path[126] = "";
  if (QVMGETUSERCFGFILE(user, path, sizeof path) != 0) return STRPP();
  return STRPP(path);
}

}  // namespace

IMAPSETTINGS::IMAPSETTINGS(const char* old_dir)
    : m_Accounts(10), m_nLoadFlags(0), m_Store(TRAITMNGRINI::FLAG_WRITETHROUGH, nullptr), m_strOldDir(old_dir) {
  m_strCacheDir = GETDEFCACHEDIR();
  m_Context.SETMNGR(&m_Store);
  m_Context.SETPATH(QVIMAP_ACCOUNT_ROOT);
  m_nLoadFlags = 0;
  if (!(m_nLoadFlags & 1)) LOAD();
}

IMAPSETTINGS::~IMAPSETTINGS() { FLUSH(); }

STRPP IMAPSETTINGS::GETDEFCACHEDIR() {
  char user[50];
  if (!current_user(user, sizeof user)) return STRPP();
  char dir[125] = "";
  if (QVMGetUserMailbox(user, dir, sizeof dir) != 0) return STRPP();
  return STRPP(dir);
}

void IMAPSETTINGS::FLUSH() {
  for (QV_POSITION pos = m_Accounts.GETHEADPOSITION(); pos;)
    static_cast<IMAPSETNODE*>(m_Accounts.GETNEXT(pos))->RELEASE();
  m_Accounts.REMOVEALL();
}

int16_t IMAPSETTINGS::LOAD() {
  FLUSH();
  char user[80];
  if (current_user(user, sizeof user)) {
    STRPP cfg = user_cfg_file(user);
    if (!cfg.ISEMPTY()) {
      m_Store.SETFILE(cfg);
      TRAITCONTEXT ctx(m_Context);
      ctx.SETPATH("SETTINGS/IMAP_CachePath");
      char dir[260] = "";
      if (ctx.LOAD(dir, sizeof dir, MT_STRING) && dir[0]) m_strCacheDir = dir;
    }
  }
  WORD count = ENUMERATEINSTALLEDUSERXPTS(nullptr);
  if (count == 0) return 0;
  // The manager's list lives in its one static buffer: copy it before calling it again.
  LPSTR list = GETUSERXPTNAMESLIST(nullptr);
  if (!list) return 1;
  const char* p = list;
  if (*p == '\0') ++p;
  std::string names;
  while (*p) {
    size_t n = std::strlen(p);
    names.append(p, n + 1);
    p += n + 1;
  }
  FREEUSERXPTNAMESLIST(list);
  STRPP support;
  support.LOADSTRING(qvimap::module_instance(), IDS_QVIMAP_SUPPORT);
  if (support.ISEMPTY()) support = QVIMAP_SUPPORT_NAME;
  size_t at = 0;
  for (WORD i = 0; i < count && at < names.size(); ++i) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    char sup[50] = "";
    if (!GETXTPSUPPORTNAMEFORUSER(nullptr, name, sup, sizeof sup)) continue;
    if (std::strcmp(sup, support) != 0) continue;
    char cfg[80] = "";
    if (GETXPTCFGPATHFORUSER(nullptr, name, cfg, sizeof cfg) && cfg[0]) {
      m_Store.SETFILE(STRPP(cfg));
      m_Context.SETPATH(QVIMAP_ACCOUNT_ROOT);
      IMAPSETNODE* node = CREATEIMAPSETNODE();
      if (!node) continue;
      if (node->LOAD(&m_Context)) {
        node->m_strCfgPath = cfg;
        m_Accounts.ADDTAIL(node);
      } else {
        node->RELEASE();
      }
    } else {
      LOADOLD(name);
    }
  }
  return 1;
}

int16_t IMAPSETTINGS::LOADOLD(const char* transport) {
  if (!transport) return 1;
  STRPP old_file = m_strOldDir + "\\" QVIMAP_OLD_FILE;
  m_Store.SETFILE(old_file);
  STRPP saved_path = m_Context.GETPATH();
  m_Context.SETPATH("ImapSettings");
  int32_t entries = 0;
  {
    TRAITCONTEXT ctx(m_Context);
    ctx.GOTO("./IMapNEntries");
    ctx.LOAD(reinterpret_cast<char*>(&entries), sizeof entries, MT_LONG);
  }
  // A damaged count must not keep the load reading for hours: no older file held more
  // accounts than account files can be named.
  if (entries > kMaxOldEntries) entries = kMaxOldEntries;
  for (int32_t i = 1; i <= entries; ++i) {
    m_Context.SETPATH("ImapSettings");
    char element[32];
    std::snprintf(element, sizeof element, "./Element%ld", static_cast<long>(i));
    m_Context.GOTO(element);
    char name[50] = "";
    {
      TRAITCONTEXT ctx(m_Context);
      ctx.GOTO("TranName");
      if (!ctx.LOAD(name, sizeof name, MT_STRING)) name[0] = '\0';
    }
    if (std::strcmp(name, transport) != 0) continue;
    IMAPSETNODE* node = CREATEIMAPSETNODE();
    if (!node) continue;
    if (!node->LOAD(&m_Context)) {
      node->RELEASE();
      continue;
    }
    STRPP file = qvimap::new_account_file(m_strOldDir, 9999);
    if (file.ISEMPTY()) {
      // Every name is taken: the account stays in imap.ini with its registration unchanged
      // (it is listed, but has no file of its own to be saved to).
      m_Accounts.ADDTAIL(node);
      continue;
    }
    node->m_strCfgPath = file;
    m_Store.SETFILE(file);
    TRAITCONTEXT ctx(m_Context);
    ctx.SETPATH(QVIMAP_ACCOUNT_ROOT);
    node->SAVE(&ctx);
    m_Accounts.ADDTAIL(node);
    if (UNINSTALLXPTFORUSER(nullptr, transport)) INSTALLXPTFORUSER(nullptr, QVIMAP_SUPPORT_NAME, transport, file);
    m_Store.SETFILE(old_file);
  }
  m_Context.SETPATH(saved_path);
  return 1;
}

int16_t IMAPSETTINGS::SAVE() {
  char user[80];
  if (current_user(user, sizeof user)) {
    STRPP cfg = user_cfg_file(user);
    if (!cfg.ISEMPTY()) {
      m_Store.SETFILE(cfg);
      TRAITCONTEXT ctx(m_Context);
      ctx.SETPATH("SETTINGS/IMAP_CachePath");
      ctx.SAVE(m_strCacheDir, static_cast<unsigned>(m_strCacheDir.LENGTH() + 1), MT_STRING);
    }
  }
  for (QV_POSITION pos = m_Accounts.GETHEADPOSITION(); pos;) {
    IMAPSETNODE* node = static_cast<IMAPSETNODE*>(m_Accounts.GETNEXT(pos));
    if (node->m_strCfgPath.ISEMPTY()) continue;
    m_Store.SETFILE(node->m_strCfgPath);
    m_Context.SETPATH(QVIMAP_ACCOUNT_ROOT);
    node->SAVE(&m_Context);
  }
  return 1;
}

IMAPSETNODE* IMAPSETTINGS::FINDIMAPNODE(const char* transport) {
  if (!transport) return nullptr;
  for (QV_POSITION pos = m_Accounts.GETHEADPOSITION(); pos;) {
    IMAPSETNODE* node = static_cast<IMAPSETNODE*>(m_Accounts.GETNEXT(pos));
    if (lstrcmpi(node->m_szTranName, transport) == 0) return node;
  }
  return nullptr;
}

IMAPSETNODE* IMAPSETTINGS::FINDIMAPNODE(const char* host, const char* user) {
  if (!host || !user) return nullptr;
  for (QV_POSITION pos = m_Accounts.GETHEADPOSITION(); pos;) {
    IMAPSETNODE* node = static_cast<IMAPSETNODE*>(m_Accounts.GETNEXT(pos));
    if (lstrcmpi(node->m_szHostName, host) == 0 && lstrcmpi(node->m_szUserName, user) == 0) return node;
  }
  return nullptr;
}

namespace qvimap {

STRPP new_account_file(const char* dir, int last) {
  for (int j = 0; j <= last; ++j) {
    char name[300];
    std::snprintf(name, sizeof name, "%s\\IMAP%d.CFG", dir ? dir : "", j);
    if (QV_FILEEXISTS(name, 0)) continue;
    // Made exclusively: a file that appeared since the check is never taken over.
    if (platform::create_owner_only_file(name, true)) return STRPP(name);
  }
  return STRPP();
}

}  // namespace qvimap

int _INITIATEIMAPSETTINGS(const char* old_dir) {
  if (PIMAPSETTINGS) return 1;
  PIMAPSETTINGS = new (std::nothrow) IMAPSETTINGS(old_dir ? old_dir : "");
  return PIMAPSETTINGS ? 1 : 0;
}

int _SAVEIMAPSETTINGS(void) { return PIMAPSETTINGS ? PIMAPSETTINGS->SAVE() : 0; }

int _RELOADIMAPSETTINGS(void) { return PIMAPSETTINGS ? PIMAPSETTINGS->LOAD() : 0; }

void _DESTROYIMAPSETTINGS(void) {
  delete PIMAPSETTINGS;
  PIMAPSETTINGS = nullptr;
}

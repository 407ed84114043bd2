// QVIMAPCARRIER: the transport library of the IMAP support ("IMAP4"). It sends nothing; it
// holds the IMAP account settings: IMAPSETNODE (one account, kept in the account's own
// configuration file) and IMAPSETTINGS (every IMAP account of the current user with the
// message-cache directory), plus the transport entries the manager calls.
//
// Account file: section "Common" with HostName, TranName, UserName, Passw, FolderLocation,
// LastUniqId, InboxNode, TrashNode, KeepCache, ConnectOnStart, DirectDelete, PortN,
// NSharedMailBoxes; section "Common^SharedMailBoxes" with Name1..NameN. The password is kept
// in QVCORE's stored form (obfuscation, not encryption) between single quotes. Account files
// this library makes are readable by their owner only.
#pragma once

#include <qvtraits/ptrlist.h>
#include <qvtraits/strpp.h>
#include <qvtraits/traitcontext.h>
#include <qvtraits/traitmngr.h>
#include <win/types.h>

#define QVIMAP_SUPPORT_NAME "IMAP4"
#define QVIMAP_UI_DLL "QVIMAPUI.DLL"
#define QVIMAP_ACCOUNT_ROOT "Common"
#define QVIMAP_OLD_FILE "imap.ini"
#define QVIMAP_DEFAULT_PORT 143
#define IDS_QVIMAP_SUPPORT 1
#define IDS_QVIMAP_DESCRIPTION 2

class QV_EXPORT IMAPSETNODE {
 public:
  virtual int16_t LOAD(TRAITCONTEXT* context);
  virtual int16_t SAVE(TRAITCONTEXT* context);
  // Removes every shared mailbox name equal to name (case-sensitive): 1 when one went.
  virtual int DELETESHAREDMAILBOX(const char* name);

  void ADDREF() { ++m_nRefCount; }
  void RELEASE();
  void FREEOTHERUSERS();

  int32_t m_nRefCount;
  char m_szTranName[50];
  char m_szHostName[50];
  char m_szUserName[50];
  char m_szPassword[50];
  char m_szFolderLocation[80];
  int16_t m_bKeepCache;
  int16_t m_bConnectOnStart;
  int16_t m_bDirectDelete;
  int32_t m_lInboxNode;
  int32_t m_lTrashNode;
  uint16_t m_nPort;
  uint32_t m_lLastUniqId;
  QV_PTRLIST m_SharedMailBoxes;  // 50-byte text blocks owned by the node
  STRPP m_strCfgPath;

 protected:
  IMAPSETNODE();
  virtual ~IMAPSETNODE();
  friend QV_EXPORT IMAPSETNODE* CREATEIMAPSETNODE();
};

// A new node (reference count 1) or NULL.
QV_EXPORT IMAPSETNODE* CREATEIMAPSETNODE();

class QV_EXPORT IMAPSETTINGS {
 public:
  explicit IMAPSETTINGS(const char* old_dir);
  virtual ~IMAPSETTINGS();
  // Every IMAP account of the current user: 0 when the user has no transports.
  virtual int16_t LOAD();
  // Moves the transport's account out of the older imap.ini into its own file; 1.
  virtual int16_t LOADOLD(const char* transport);
  virtual int16_t SAVE();

  IMAPSETNODE* FINDIMAPNODE(const char* transport);
  IMAPSETNODE* FINDIMAPNODE(const char* host, const char* user);
  QV_PTRLISTITERATOR GETNODESITERATOR() { return QV_PTRLISTITERATOR(m_Accounts, 1); }
  void SETCACHEDIR(const char* dir) { m_strCacheDir = dir; }
  const STRPP& GETCACHEDIR() const { return m_strCacheDir; }
  int GETCOUNT() const { return m_Accounts.GETCOUNT(); }

  IMAPSETTINGS(const IMAPSETTINGS&) = delete;
  IMAPSETTINGS& operator=(const IMAPSETTINGS&) = delete;

 protected:
  STRPP GETDEFCACHEDIR();
  void FLUSH();

  STRPP m_strCacheDir;
  QV_PTRLIST m_Accounts;
  int16_t m_nLoadFlags;
  TRAITMNGRINI m_Store;
  TRAITCONTEXT m_Context;
  STRPP m_strOldDir;
};

extern "C" {
// The library's one collection, NULL when none exists (exported data).
QV_EXPORT extern IMAPSETTINGS* PIMAPSETTINGS;

QV_EXPORT int _INITIATEIMAPSETTINGS(const char* old_dir);
QV_EXPORT int _SAVEIMAPSETTINGS(void);
QV_EXPORT int _RELOADIMAPSETTINGS(void);
QV_EXPORT void _DESTROYIMAPSETTINGS(void);

// ---- transport entries ----
QV_EXPORT int XTPREGISTER(void);
QV_EXPORT int XTPUNREGISTER(void);
QV_EXPORT int XTPINSTALLINFO(void);
QV_EXPORT LONG XTPSENDMESSAGE(LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID, LPVOID);
QV_EXPORT void XTPABORTSENDMESSAGE(DWORD);
QV_EXPORT int XPTINSTALLFORCURRUSER(int support_used, DWORD param, HWND owner);
QV_EXPORT int XPTCHANGESETTINGSFORCURRUSER(LPCSTR transport, HWND owner);
QV_EXPORT int XPTUNINSTALLFORCURRUSER(LPCSTR transport, HWND owner);
QV_EXPORT int XPTGETDLLNAMEANDDESC(LPSTR name, LPSTR description);
QV_EXPORT int XPTGETUIDLLNAME(LPSTR buffer, int size);
QV_EXPORT int XPTGLOBALQUERY(int query, LPCSTR application, LPVOID reserved);
}

namespace qvimap {
// The stored form of a password between its quotes ("''" when it cannot be stored), and back
// (an unreadable stored form gives "").
QV_EXPORT STRPP stored_password(const char* clear);
QV_EXPORT STRPP clear_password(const char* stored);
// True for an account file name: "IMAP" followed by decimal digits and ".CFG" (any case).
QV_EXPORT bool is_account_file_name(const char* file_name);
}  // namespace qvimap

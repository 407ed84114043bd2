// The slip exports: registrations (one library-wide list, each record owned by the task that
// made it), reading a slip from a message, turning a slip into a header field, taking the
// routing field off, the Routing Slip dialog for a message being composed and the
// information window; and the registration helpers the other parts use.
#include "routing_internal.h"

#include <mailinfo.h>
#include <qvhelpers.h>

#include <afxall.h>

#include <algorithm>
#include <cstring>

namespace qvrouting {

namespace {
// The list lives in the library's own data; it is in use from the start to the exit.
std::vector<CSlipRegistration*> g_list;
// Doubles as the mark that the list is in use: it is null before CreateRegistrationList and after
// DestroyRegistrationList, and QVSLIPREGISTER and FindRegistration then answer null.
std::vector<CSlipRegistration*>* g_registrations = nullptr;
}  // namespace

void CreateRegistrationList() { g_registrations = &g_list; }

// Deletes the records that are still registered. The swap with an empty vector also gives up the
// list's storage, and the null pointer makes later lookups fail instead of finding deleted
// records.
void DestroyRegistrationList() {
  for (CSlipRegistration* reg : g_list) delete reg;
  std::vector<CSlipRegistration*>().swap(g_list);
  g_registrations = nullptr;
}

// Compares the handle with the list entries as a pointer and does not read through it, so a handle
// that was already unregistered gives null rather than a read of freed memory.
CSlipRegistration* FindRegistration(void* handle) {
  if (!g_registrations || !handle) return nullptr;
  auto it = std::find(g_registrations->begin(), g_registrations->end(), static_cast<CSlipRegistration*>(handle));
  return it == g_registrations->end() ? nullptr : *it;
}

HWND GetOwnerWindow(const CSlipRegistration* reg) {
  if (reg && reg->m_window) return reg->m_window;
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd) return app->m_pMainWnd->m_hWnd;
  return nullptr;
}

// A result other than 0 counts as failure. Failure and an empty name both give an empty string,
// which is what GetOwnAddress tests before it builds an address itself.
std::string UserFromField(const std::string& user) {
  if (user.empty()) return std::string();
  char buf[128] = "";
  if (QVMGetUserFromField(user.c_str(), buf, sizeof buf) != 0) return std::string();
  return buf;
}

std::string GetOwnAddress(const CSlipRegistration* reg) {
  if (!reg || reg->m_userName.empty()) return std::string();
  std::string full = UserFromField(reg->m_userName);
  if (!full.empty()) return full;
  char host[128] = "", personal[128] = "";
  if (QVMGETUSERDOMAIN(reg->m_userName.c_str(), host, sizeof host) != 0) host[0] = '\0';
  if (QVMGETUSERFULLNAME(reg->m_userName.c_str(), personal, sizeof personal) != 0) personal[0] = '\0';
  std::string text;
  if (*personal) text = std::string(personal) + " ";
  text += "<" + reg->m_userName + "@" + host + ">";
  return text;
}

// Takes the first field with the routing name, in any case of letters, out of the message. The
// node then belongs to the caller, who releases it with QVFreeParameters.
ParamNode* DetachRoutingField(MessageRecord* message) {
  if (!message || !message->envelope) return nullptr;
  EnvelopeRecord* env = message->envelope;
  if (!QVFindParameter(kFieldName, env->extra)) return nullptr;
  // The loop holds the address of the pointer that leads to the node, so the first field and a
  // later one are unlinked by the same assignment.
  for (ParamNode** link = &env->extra; *link; link = &(*link)->next) {
    ParamNode* node = *link;
    if (node->name && lstrcmpi(node->name, kFieldName) == 0) {
      *link = node->next;
      // Without this the detached node would still lead to the fields that stay in the message,
      // and freeing it as a list would take them too.
      node->next = nullptr;
      return node;
    }
  }
  return nullptr;
}

BOOL AttachRoutingField(MessageRecord* message, const ParamNode* node) {
  if (!message || !node || !node->name) return FALSE;
  return QVAddHeaderField(message, node->name, node->value ? node->value : "");
}

}  // namespace qvrouting

using namespace qvrouting;

QV_CAPI HQVSLIP QVSLIPREGISTER(HWND window) {
  if (!g_registrations) return nullptr;
  CSlipRegistration* reg = new (std::nothrow) CSlipRegistration;
  if (!reg) return nullptr;
  reg->m_task = GetCurrentTask();
  // An invalid window is stored as null, so that GetOwnerWindow goes on to the application's main
  // window.
  reg->m_window = IsWindow(window) ? window : nullptr;
  char user[128] = "";
  if (!QVMGetActiveLoginUser(user, sizeof user)) user[0] = '\0';
  reg->m_userName = user;
  g_registrations->push_back(reg);
  return reg;
}

// The lookup comes before m_task is read, since an unknown handle may point to a deleted record. A
// record of another task stays in the list.
QV_CAPI BOOL QVSLIPUNREGISTER(HQVSLIP handle) {
  CSlipRegistration* reg = FindRegistration(handle);
  if (!reg) return TRUE;
  if (reg->m_task != GetCurrentTask()) return FALSE;
  g_registrations->erase(std::find(g_registrations->begin(), g_registrations->end(), reg));
  delete reg;
  return TRUE;
}

// The parsed header is only a step on the way. The caller owns the returned slip and frees it with
// QVSLIPFREE; a missing or invalid slip gives null.
QV_CAPI QVSLIPINFO* QVSLIPGETINFOFROMMESSAGE(HQVSLIP handle, MessageRecord* message) {
  if (!message || !FindRegistration(handle)) return nullptr;
  CRoutingHeader* header = CRoutingHeader::ReadFromMessage(message);
  QVSLIPINFO* info = header && header->IsValid() ? CRoutingHeader::ToInfo(header) : nullptr;
  delete header;
  return info;
}

// The two address lists go first, because their pointers are in the block that is freed last.
QV_CAPI void QVSLIPFREE(QVSLIPINFO* info) {
  if (!info) return;
  QVFreeAddress(info->address);
  QVFreeAddress(info->members);
  QV_FREE(info);
}

QV_CAPI ParamNode* QVSLIPCVTTOMESSAGEPARAMETER(HQVSLIP handle, QVSLIPINFO* info) {
  if (!info || !FindRegistration(handle)) return nullptr;
  CRoutingHeader* header = CRoutingHeader::FromInfo(info);
  ParamNode* node = header && header->IsValid() ? CRoutingHeader::ToParamNode(header) : nullptr;
  delete header;
  return node;
}

QV_CAPI BOOL QVSLIPREMOVEROUTINGINFO(HQVSLIP handle, MessageRecord* message) {
  if (!message) return FALSE;
  // This test precedes the handle lookup, so a message without extra fields gives TRUE even for an
  // unknown handle.
  if (!message->envelope || !message->envelope->extra) return TRUE;
  if (!FindRegistration(handle)) return FALSE;
  QVFreeParameters(DetachRoutingField(message));
  return TRUE;
}

// Returns a slip the caller must free, or null. With OK the slip is advanced before it is
// returned; with another ending the dialog's result goes back as it is.
QV_CAPI QVSLIPINFO* QVSLIPADDROUTINGSLIP(HQVSLIP handle, QVSLIPINFO* current, LPCSTR caption, HWND owner) {
  CSlipRegistration* reg = FindRegistration(handle);
  if (!reg) return nullptr;
  std::string text = caption ? caption : "";
  if (!owner || !IsWindow(owner)) owner = GetOwnerWindow(reg);
  // Without a caption the owner window's title is used, and the application name if that is empty
  // too. The slip caption from the resources is added in each case.
  if (text.empty()) {
    char title[256] = "";
    if (owner && IsWindow(owner)) GetWindowText(owner, title, sizeof title);
    text = *title ? title : kAppName;
  }
  text += LoadRoutingString(IDS_SLIP_CAPTION);
  SlipDialogResult run = RunRoutingSlipDialog(owner, text, current, GetOwnAddress(reg));
  if (!run.result) return nullptr;
  if (run.ended != IDOK) return run.result;
  CRoutingHeader* header = CRoutingHeader::FromInfo(run.result);
  QVSLIPFREE(run.result);
  QVSLIPINFO* answer = nullptr;
  if (header && header->IsValid()) {
    header->Advance();
    answer = CRoutingHeader::ToInfo(header);
  }
  delete header;
  return answer;
}

QV_CAPI BOOL QVSLIPINFOWINDOW(HQVSLIP handle, HWND window, LPCSTR log_file, MessageRecord* message,
                              QVSLIPINFO* info, LPCSTR user_address) {
  if (!message || !info || !FindRegistration(handle)) return FALSE;
  AddressNode* user = ParseAddressText(user_address);
  // A caller may pass the user's name instead of the address: a text without a host is looked
  // up as a user, and that user's address is compared.
  if (user && !user->host && !user->next) {
    std::string from = UserFromField(user_address);
    if (AddressNode* resolved = ParseAddressText(from.c_str())) {
      // The first list is freed only when the looked-up text could be parsed; otherwise the
      // comparison below uses the text as it was passed.
      QVFreeAddress(user);
      user = resolved;
    }
  }
  HWND owner = IsWindow(window) ? window : nullptr;
  // Stays false when either address is missing. The log file name reaches the window only for the
  // originator; others get an empty name.
  bool originator = user && info->address && QVSameAddress(user, info->address, QV_SAME_FIRST);
  RunRoutingInfoDialog(owner, originator, originator && log_file ? std::string(log_file) : std::string(), info);
  QVFreeAddress(user);
  return TRUE;
}

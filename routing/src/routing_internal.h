// What the parts of the routing slip library share: the registrations, the owner window and
// own address of a registration, taking the routing field off a message and putting one on,
// the send through the Outbox library, the library's texts and the address book's message.
#pragma once

#include "routing_header.h"

#include <win/types.h>

#include <string>
#include <vector>

namespace qvrouting {

// The application name: the dialog caption without a window text, and what QVHEADERS is
// given when it makes a Message-ID.
extern const char* const kAppName;  // "qvroute.dll"

// String resources.
enum : UINT {
  IDS_INFO_TITLE = 1,     // "\tUser\tDate"
  IDS_ROUTE_TITLE = 2,    // "\tName\tAddress"
  IDS_SLIP_CAPTION = 3,   // " - Routing Slip"
  IDS_CONFIRM = 4,        // "Confirm"
  IDS_BLOCK_QUESTION = 5, // "Route blocking can't be undone.\nContinue?"
  IDS_BLOCKED_BY = 6,     // "Route was blocked by "
  IDS_ACK_FAILED = 7,     // the acknowledgement could not be queued
};

// Dialog templates and controls.
enum : UINT {
  IDD_INFO = 102,
  IDD_SLIP = 103,
  IDD_SLIP_TEXT_BUTTONS = 104,
  IDC_LIST = 1000,
  IDC_CLEAR_ALL = 1001,
  IDC_DELETE = 1002,
  IDC_ADD_ADDRESS = 1003,
  IDC_ALLOW_MODIFY = 1004,
  IDC_UP = 1005,
  IDC_DOWN = 1006,
  IDC_FROM_LABEL = 1008,
  IDC_RETURN_AT_END = 1009,
  IDC_SLIP_OK = 1010,
  IDC_INFO_LIST = 1011,
  IDC_INFO_TEXT = 1012,
  IDC_HELP_BUTTON = 1013,
};

class CSlipRegistration {
 public:
  virtual ~CSlipRegistration() = default;
  HTASK m_task = nullptr;
  HWND m_window = nullptr;
  std::string m_userName;
};

// The registration a handle names, or null when it is not in the list.
CSlipRegistration* FindRegistration(void* handle);
HWND GetOwnerWindow(const CSlipRegistration* reg);
std::string GetOwnAddress(const CSlipRegistration* reg);
// The user's address from the mail profile (ordinal 32), "" when none.
std::string UserFromField(const std::string& user);

ParamNode* DetachRoutingField(MessageRecord* message);
BOOL AttachRoutingField(MessageRecord* message, const ParamNode* node);
BOOL SendThroughOutbox(CSlipRegistration* reg, MessageRecord* message, const CRoutingHeader* header,
                       HWND owner);

std::string LoadRoutingString(UINT id);
HINSTANCE RoutingInstance();
// The registered message "QVABAddName".
UINT AddNameMessage();

// The two windows; both run modally.
struct SlipDialogResult {
  QVSLIPINFO* result = nullptr;
  int ended = 0;  // IDOK, IDCANCEL
};
SlipDialogResult RunRoutingSlipDialog(HWND parent, const std::string& caption, const QVSLIPINFO* current,
                                      const std::string& own_address);
void RunRoutingInfoDialog(HWND owner, bool originator, const std::string& log_file, const QVSLIPINFO* slip);

}  // namespace qvrouting

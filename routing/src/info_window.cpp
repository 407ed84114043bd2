// The routing information window: the route of a message with the member who holds it
// (recipient mode), or what each member sent back to the originator as read from the
// acknowledgement log (originator mode). The log is only read here.
#include "routing_windows.h"

#include <win/kernel.h>

#include <cstdlib>
#include <cstring>

namespace qvrouting {

// Shows a modal window with one list row per route member, in route order, taken from a slip
// record that is borrowed and must not be null. In recipient mode the rows show the route and
// where the message stands in it. In originator mode each member's reply is looked up in the log
// file by time stamp and mailbox. RunRoutingInfoDialog blocks until the window closes, so the
// caller's record outlives its use here.
CRoutingInfoDlg::CRoutingInfoDlg(bool originator, const std::string& log_file, const QVSLIPINFO* slip, CWnd* parent)
    : CDialog(IDD_INFO, parent), m_originator(originator), m_logFile(log_file), m_slip(slip) {}

BOOL CRoutingInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!CreateRouteList(this, &m_list, IDC_INFO_LIST, m_originator ? IDS_INFO_TITLE : IDS_ROUTE_TITLE)) return TRUE;
  CenterWindow();
  if (!m_originator) {
    std::string from = AddressListToText(m_slip->address);
    if (from.size() > 127) from.resize(127);
    SetDlgItemText(IDC_INFO_TEXT, from.c_str());
  } else if (CWnd* label = GetDlgItem(IDC_FROM_LABEL)) {
    label->ShowWindow(SW_HIDE);
  }
  // The log keeps one section per routed message, named by the decimal time stamp, with member
  // mailboxes as keys.
  char section[16];
  snprintf(section, sizeof section, "%ld", static_cast<long>(m_slip->time_stamp));
  int row = 0;
  for (const AddressNode* m = m_slip->members; m; m = m->next, ++row) {
    std::string mailbox = m->mailbox ? m->mailbox : "";
    if (m_originator) {
      std::string name = m->personal && *m->personal ? m->personal : mailbox;
      m_list.SetCellText(("%s" + name).c_str(), row, 1);
      std::string key = mailbox.substr(0, 127);
      char value[32] = "";
      if (!key.empty() && !m_logFile.empty())
        GetPrivateProfileString(section, key.c_str(), "", value, sizeof value, m_logFile.c_str());
      const char* comma = strchr(value, ',');
      // An entry without a comma, or one starting with "?", leaves the row without a reply. "2,Mon
      // Jan 1" marks it acknowledged and shows "Mon Jan 1".
      if (*value && *value != '?' && comma) {
        if (*value == '2') {
          m_list.SetCellText("%iACKNOWLEDGED", row, 0);
        } else if (*value == '3') {
          m_list.SetCellText("%iABORTED", row, 0);
          // With several aborted members, the last one in route order stays in the text.
          SetDlgItemText(IDC_INFO_TEXT, (LoadRoutingString(IDS_BLOCKED_BY) + name + "!").c_str());
        }
        m_list.SetCellText((std::string("%s") + (comma + 1)).c_str(), row, 2);
      }
    } else {
      m_list.SetCellText((std::string("%s") + (m->personal ? m->personal : "")).c_str(), row, 1);
      m_list.SetCellText(("%s" + MailboxAndHost(m)).c_str(), row, 2);
      if (m_slip->position == row + 1) m_list.SetCellText("%iRIGHTARROW", row, 0);
    }
  }
  m_list.SetCurSel(-1);
  m_list.SetDrawSelection(FALSE);
  if (!m_originator && m_slip->position >= 1) {
    int p = m_slip->position;
    for (int i = 0; i < m_list.GetCount(); ++i) {
      // Positions count from 1, rows from 0: at position 3, rows 0 and 1 turn grey and row 2 blue.
      if (i <= p - 2) m_list.SetRowColor(i, RGB(128, 128, 128));
      else if (i == p - 1) m_list.SetRowColor(i, RGB(0, 0, 255));
    }
  }
  return TRUE;
}

void RunRoutingInfoDialog(HWND owner, bool originator, const std::string& log_file, const QVSLIPINFO* slip) {
  CRoutingInfoDlg dlg(originator, log_file, slip, owner ? CWnd::FromHandle(owner) : nullptr);
  dlg.DoModal();
}

}  // namespace qvrouting

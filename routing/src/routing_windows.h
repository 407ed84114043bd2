// The Routing Slip dialog and the routing information window.
#pragma once

#include "routing_internal.h"

#include <qvxlistbox.h>

#include <afxall.h>

#include <string>
#include <vector>

namespace qvrouting {

// The route list of both windows over its hidden placeholder: columns, font, moving.
BOOL CreateRouteList(CDialog* dialog, CQVXListBox* list, UINT placeholder_id, UINT title_id);
std::string MailboxAndHost(const AddressNode* a);
void RegisterAddNameMessage();

// Edits a route as rows. m_list, m_rowAddresses and m_count describe the same rows and must change
// together, or buttons and OK would work on the wrong address.
class CRoutingSlipDlg : public CDialog {
 public:
  CRoutingSlipDlg(const std::string& own_address, const std::string& caption, const QVSLIPINFO* current,
                  CWnd* parent);
  ~CRoutingSlipDlg() override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  // Gives up ownership: a second call returns null, and the caller has to free the record with
  // QVSLIPFREE.
  QVSLIPINFO* TakeResult();

  void AddAddresses(LPCSTR text, int first_row);
  std::string GetRowAddress(int row) const;
  void SwapRows(int a, int b);
  void UpdateButtons();

  void OnSelectionChange();
  void OnAddAddress();
  LRESULT OnAddName(WPARAM wparam, LPARAM lparam);
  void OnClearAll();
  void OnDelete();
  void OnUp();
  void OnDown();
  void OnReturnAtEnd();
  void OnAllowModify();
  void OnSlipOK();

 private:
  int AddAddressNodes(const AddressNode* list, int first_row);
  void WriteRow(int row, const AddressNode* a);

  std::string m_caption;
  std::string m_ownAddress;
  // Borrowed, never changed or freed here; it must outlive the dialog. Null means a new route.
  const QVSLIPINFO* m_current;
  QVSLIPINFO* m_result = nullptr;
  // Working copy of the options; the slip in m_current keeps its own flags.
  uint32_t m_flags;
  int m_count = 0;
  CQVXListBox m_list;
  CBitmapButton m_up, m_down;
  CWnd* m_clearAll = nullptr;
  CWnd* m_delete = nullptr;
  std::vector<AddressNode*> m_rowAddresses;  // the address of each row, in row order

  DECLARE_MESSAGE_MAP()
};

// Copies the log file name but keeps only the pointer to the slip, which therefore has to stay
// alive while the window is open.
class CRoutingInfoDlg : public CDialog {
 public:
  CRoutingInfoDlg(bool originator, const std::string& log_file, const QVSLIPINFO* slip, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  bool m_originator;
  std::string m_logFile;
  const QVSLIPINFO* m_slip;
  CQVXListBox m_list;
};

}  // namespace qvrouting

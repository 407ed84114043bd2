// The Routing Slip dialog: the ordered route members in a multi-column list, moved with the
// arrow buttons, added from the address book, and the route options. Each row keeps the
// address it was made from, so OK hands on every member exactly as it arrived (source
// route, quoting and length intact), whatever the 129-character cells show.
#include "routing_internal.h"
#include "routing_windows.h"

#include <mailinfo.h>
#include <qvhelpers.h>

#include <cstring>

namespace qvrouting {

namespace {
// Lets the user put together an ordered route and returns it as a newly allocated slip record.
// Addresses come from the current slip or, through the registered message, from the address book;
// both ways end in AddAddressNodes, which stores a copy and writes the row. The edit handlers
// change the stored addresses and the visible list together and then call UpdateButtons. OnSlipOK
// joins the rows into one text and parses it into the new member list, while OnCancel copies the
// slip it was given. RunRoutingSlipDialog takes the result out before the dialog object is
// destroyed.
typedef WORD (*ToListDlgProc)(HWND, LPCSTR, WORD);
UINT g_addNameMessage = 0;
}  // namespace

// Windows gives the same number for the same text to every program, which is how sender and dialog
// agree on it. It is asked for once and then remembered; after a failure (0) the next call tries
// again.
UINT AddNameMessage() {
  if (!g_addNameMessage) g_addNameMessage = RegisterWindowMessage("QVABAddName");
  return g_addNameMessage;
}

void RegisterAddNameMessage() { AddNameMessage(); }

// ---- the route list set-up shared with the information window ----

BOOL CreateRouteList(CDialog* dialog, CQVXListBox* list, UINT placeholder_id, UINT title_id) {
  CWnd* placeholder = dialog->GetDlgItem(static_cast<int>(placeholder_id));
  if (!placeholder) return FALSE;
  RECT r;
  // The rectangle arrives in screen coordinates, but a child window is placed in those of its
  // parent.
  placeholder->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  placeholder->ShowWindow(SW_HIDE);
  std::string title = LoadRoutingString(title_id);
  // The list takes over the placeholder's id, so its notifications reach the IDC_LIST entries of
  // the message map.
  if (!list->Create(WS_VISIBLE | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY, r, dialog, placeholder_id, title.c_str()))
    return FALSE;
  int w = r.right - r.left;
  // A list 300 wide gets columns of 20, 110 and 140, which leaves 30 free at the right.
  int widths[3] = {20, (w - 20) / 2 - 30, (w - 20) / 2};
  list->SetColumnWidths(widths);
  list->EnableColumnMoving(TRUE);
  for (int c = 0; c < 3; ++c) {
    list->SetColumnSizable(c, TRUE);
    list->SetColumnMovable(c, TRUE);
  }
  HFONT font = CreateFont(11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, nullptr);
  list->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return TRUE;
}

// For display only: mailbox "ann" with host "mars" gives "ann@mars", and without a host just
// "ann". The node itself must not be null.
std::string MailboxAndHost(const AddressNode* a) {
  std::string text = a->mailbox ? a->mailbox : "";
  if (a->host && *a->host) text += std::string("@") + a->host;
  return text;
}

// ---- CRoutingSlipDlg ----

BEGIN_MESSAGE_MAP(CRoutingSlipDlg, CDialog)
  ON_LBN_SELCHANGE(IDC_LIST, OnSelectionChange)
  ON_LBN_SELCANCEL(IDC_LIST, OnSelectionChange)
  ON_BN_CLICKED(IDC_ADD_ADDRESS, OnAddAddress)
  ON_REGISTERED_MESSAGE(g_addNameMessage, OnAddName)
  ON_BN_CLICKED(IDC_CLEAR_ALL, OnClearAll)
  ON_BN_CLICKED(IDC_DELETE, OnDelete)
  ON_BN_CLICKED(IDC_UP, OnUp)
  ON_BN_CLICKED(IDC_DOWN, OnDown)
  ON_BN_CLICKED(IDC_RETURN_AT_END, OnReturnAtEnd)
  ON_BN_CLICKED(IDC_ALLOW_MODIFY, OnAllowModify)
  ON_BN_CLICKED(IDC_SLIP_OK, OnSlipOK)
END_MESSAGE_MAP()

CRoutingSlipDlg::CRoutingSlipDlg(const std::string& own_address, const std::string& caption, const QVSLIPINFO* current,
                                 CWnd* parent)
    : CDialog(IDD_SLIP, parent), m_caption(caption), m_ownAddress(own_address), m_current(current),
      m_flags(current ? current->flags : 0) {}

// m_result is still set here only if nobody called TakeResult.
CRoutingSlipDlg::~CRoutingSlipDlg() {
  for (AddressNode* a : m_rowAddresses) QVFreeAddress(a);
  if (m_result) QVSLIPFREE(m_result);
}

QVSLIPINFO* CRoutingSlipDlg::TakeResult() {
  QVSLIPINFO* r = m_result;
  m_result = nullptr;
  return r;
}

BOOL CRoutingSlipDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!CreateRouteList(this, &m_list, IDC_LIST, IDS_ROUTE_TITLE)) return TRUE;
  m_up.AutoLoadIn(RoutingInstance(), IDC_UP, this);
  m_down.AutoLoadIn(RoutingInstance(), IDC_DOWN, this);
  m_clearAll = GetDlgItem(IDC_CLEAR_ALL);
  m_delete = GetDlgItem(IDC_DELETE);
  if (m_current) {
    CheckDlgButton(IDC_RETURN_AT_END, (m_flags & SLIP_FLAG_RETURN_AT_END) ? 1 : 0);
    CheckDlgButton(IDC_ALLOW_MODIFY, (m_flags & SLIP_FLAG_ALLOW_MODIFY) ? 1 : 0);
    AddAddressNodes(m_current->members, 0);
  } else {
    m_flags |= SLIP_FLAG_DIALOG;
  }
  // The box shows the flag but cannot be clicked, so the value the slip came with is kept.
  if (CWnd* allow = GetDlgItem(IDC_ALLOW_MODIFY)) allow->EnableWindow(FALSE);
  SetWindowText(m_caption.c_str());
  CenterWindow();
  UpdateButtons();
  return TRUE;
}

// Each cell text starts with a literal %d or %s mark ahead of the value. Row 0 gets "%d1" in the
// first column, as rows count from 0 and the shown numbers from 1.
void CRoutingSlipDlg::WriteRow(int row, const AddressNode* a) {
  char cell[32];
  snprintf(cell, sizeof cell, "%%d%d", row + 1);
  m_list.SetCellText(cell, row, 0);
  std::string name = std::string("%s") + (a->personal ? a->personal : "");
  m_list.SetCellText(name.c_str(), row, 1);
  std::string address = "%s" + MailboxAndHost(a);
  m_list.SetCellText(address.c_str(), row, 2);
}

// Stores its own copy of each node, so the caller may free the list afterwards. Callers pass the
// end of the rows as first_row (0 while empty, later m_count), because m_count grows by one for
// each node. If a copy fails, the rows added so far stay. Returns the row after the last one
// written.
int CRoutingSlipDlg::AddAddressNodes(const AddressNode* list, int first_row) {
  int row = first_row;
  for (const AddressNode* a = list; a; a = a->next, ++row) {
    AddressNode* kept = QVCopyAddress(a);
    if (!kept) break;
    if (row < static_cast<int>(m_rowAddresses.size())) {
      QVFreeAddress(m_rowAddresses[static_cast<size_t>(row)]);
      m_rowAddresses[static_cast<size_t>(row)] = kept;
    } else {
      m_rowAddresses.push_back(kept);
      row = static_cast<int>(m_rowAddresses.size()) - 1;
    }
    WriteRow(row, a);
    ++m_count;
  }
  return row;
}

// Text with an address that cannot be parsed gives a null list, so it adds no rows at all.
void CRoutingSlipDlg::AddAddresses(LPCSTR text, int first_row) {
  AddressNode* list = ParseAddressText(text);
  AddAddressNodes(list, first_row);
  QVFreeAddress(list);
}

std::string CRoutingSlipDlg::GetRowAddress(int row) const {
  if (row < 0 || row >= static_cast<int>(m_rowAddresses.size())) return std::string();
  return AddressListToText(m_rowAddresses[static_cast<size_t>(row)]);
}

// Rewriting both rows keeps the number with the position while the address moves.
void CRoutingSlipDlg::SwapRows(int a, int b) {
  if (a < 0 || b < 0 || a >= m_count || b >= m_count) return;
  std::swap(m_rowAddresses[static_cast<size_t>(a)], m_rowAddresses[static_cast<size_t>(b)]);
  WriteRow(a, m_rowAddresses[static_cast<size_t>(a)]);
  WriteRow(b, m_rowAddresses[static_cast<size_t>(b)]);
}

void CRoutingSlipDlg::UpdateButtons() {
  // Without a list window there is no selection to ask for.
  if (!m_list.m_hWnd) return;
  int sel = m_list.GetCurSel();
  auto enable = [this](int id, bool on) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  };
  // With three rows, row 0 allows only Down, row 1 both and row 2 only Up. Without a selection
  // GetCurSel gives -1, which turns off all three row buttons.
  enable(IDC_UP, sel > 0);
  enable(IDC_DOWN, sel >= 0 && sel < m_count - 1);
  enable(IDC_DELETE, sel >= 0);
  enable(IDC_CLEAR_ALL, m_count != 0);
}

void CRoutingSlipDlg::OnSelectionChange() { UpdateButtons(); }

void CRoutingSlipDlg::OnAddAddress() {
  char user[32] = "";
  if (!QVMGetActiveLoginUser(user, sizeof user) || !*user) {
    MessageBox("Failed to retrieve user name!", kAppName, MB_OK);
    return;
  }
  HINSTANCE book = LoadLibrary("QVCONTACTS.DLL");
  // Values up to 32 are error codes of LoadLibrary, not handles.
  if (reinterpret_cast<uintptr_t>(book) <= 32) return;
  if (auto to_list = reinterpret_cast<ToListDlgProc>(reinterpret_cast<void*>(GetProcAddress(book, "ToListDlg")))) {
    // OnAddName adds rows without touching the buttons, so they are brought up to date here.
    if (to_list(m_hWnd, user, 1) == 1) UpdateButtons();
  }
  FreeLibrary(book);
}

// lparam carries a pointer to the address text, which is read during the call and not kept. New
// rows go to the end.
LRESULT CRoutingSlipDlg::OnAddName(WPARAM, LPARAM lparam) {
  AddAddresses(reinterpret_cast<LPCSTR>(lparam), m_count);
  return 0;
}

void CRoutingSlipDlg::OnClearAll() {
  m_list.ResetContent();
  for (AddressNode* a : m_rowAddresses) QVFreeAddress(a);
  m_rowAddresses.clear();
  m_count = 0;
  UpdateButtons();
}

void CRoutingSlipDlg::OnDelete() {
  int r = m_list.GetCurSel();
  if (r < 0 || r >= m_count) return;
  m_list.DeleteString(static_cast<UINT>(r));
  // The vector holds plain pointers, so the address is freed before its slot is erased.
  QVFreeAddress(m_rowAddresses[static_cast<size_t>(r)]);
  m_rowAddresses.erase(m_rowAddresses.begin() + r);
  --m_count;
  // The rows behind the deleted one moved up by one and need new numbers.
  for (int i = r; i < m_count; ++i) {
    char cell[32];
    snprintf(cell, sizeof cell, "%%d%d", i + 1);
    m_list.SetCellText(cell, i, 0);
  }
  // The selection stays at the same place, or moves to the new last row: deleting row 2 of three
  // selects row 1.
  if (r < m_count) m_list.SetCurSel(r);
  else if (r - 1 >= 0) m_list.SetCurSel(r - 1);
  UpdateButtons();
}

void CRoutingSlipDlg::OnUp() {
  int r = m_list.GetCurSel();
  if (r <= 0) return;
  SwapRows(r, r - 1);
  // The selection follows the moved member, so repeated clicks carry it further.
  m_list.SetCurSel(r - 1);
  UpdateButtons();
}

void CRoutingSlipDlg::OnDown() {
  int r = m_list.GetCurSel();
  if (r < 0 || r >= m_count - 1) return;
  SwapRows(r, r + 1);
  m_list.SetCurSel(r + 1);
  UpdateButtons();
}

// The check box flips itself on a click. Flipping the bit stays in step because both started from
// the same state in OnInitDialog.
void CRoutingSlipDlg::OnReturnAtEnd() { m_flags ^= SLIP_FLAG_RETURN_AT_END; }
void CRoutingSlipDlg::OnAllowModify() { m_flags ^= SLIP_FLAG_ALLOW_MODIFY; }

void CRoutingSlipDlg::OnSlipOK() {
  if (m_count > 0) {
    std::string joined;
    for (int i = 0; i < m_count; ++i) {
      // Rows "a@x" and "b@y" become "a@x,b@y", one text that parses into a linked list in row
      // order.
      if (i) joined += ",";
      joined += GetRowAddress(i);
    }
    AddressNode* members = ParseAddressText(joined.c_str());
    if (members) {
      QVSLIPINFO* info = static_cast<QVSLIPINFO*>(QV_MALLOC(sizeof(QVSLIPINFO)));
      if (info) {
        info->kind = SLIP_KIND_ROUTE;
        // An edited slip keeps its time stamp; a new one, or one with stamp 0, gets the present
        // time.
        info->time_stamp = m_current && m_current->time_stamp ? m_current->time_stamp
                                                              : static_cast<int32_t>(time(nullptr));
        // The position starts again at 0, and the address below is the user's own, not the one in
        // m_current.
        info->position = 0;
        info->members = members;
        info->address = ParseAddressText(m_ownAddress.c_str());
        info->flags = m_flags;
        m_result = info;
      } else {
        QVFreeAddress(members);
      }
    } else {
      MessageBox("Internal Parse Error!", kAppName, MB_OK | MB_ICONEXCLAMATION);
    }
  } else if (m_current) {
    // Any answer but Yes leaves the dialog open. Yes ends it with IDOK and no result.
    if (MessageBox("The Routing List Is Empty. Delete Route?", "Confirm", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  }
  EndDialog(IDOK);
}

// The caller gets a separate copy, never m_current itself, and kind, position and flags stay as
// they were despite any edits. Without a current slip the result stays null.
void CRoutingSlipDlg::OnCancel() {
  if (m_current && !m_result) {
    QVSLIPINFO* info = static_cast<QVSLIPINFO*>(QV_MALLOC(sizeof(QVSLIPINFO)));
    if (info) {
      info->kind = m_current->kind;
      info->position = m_current->position;
      info->flags = m_current->flags;
      info->address = m_current->address ? QVCopyAddressList(m_current->address) : nullptr;
      info->members = m_current->members ? QVCopyAddressList(m_current->members) : nullptr;
      info->time_stamp = m_current->time_stamp ? m_current->time_stamp : static_cast<int32_t>(time(nullptr));
      m_result = info;
    }
  }
  CDialog::OnCancel();
}

SlipDialogResult RunRoutingSlipDialog(HWND parent, const std::string& caption, const QVSLIPINFO* current,
                                      const std::string& own_address) {
  CRoutingSlipDlg dlg(own_address, caption, current, parent ? CWnd::FromHandle(parent) : nullptr);
  SlipDialogResult out;
  out.ended = static_cast<int>(dlg.DoModal());
  // Has to come before dlg goes out of scope, as its destructor frees a result still held.
  out.result = dlg.TakeResult();
  return out;
}

}  // namespace qvrouting

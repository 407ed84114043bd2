// CViewDialog: the header pane of a read window, over the envelope pane base. It shows the
// received envelope, collapses to one row and expands again (the choice kept in the user's
// configuration), colours the priority, carries the window's display state to the next
// message, and names the address under which the sender's picon is looked up.
#pragma once

#include <afxext.h>

#include "msgwindows/dialog_base.h"

enum : UINT {
  IDD_VIEW_MAIL = 132,
  IDD_VIEW_ARTICLE = 154,
  IDC_ENV_DATE_LABEL = 514,
  IDC_ENV_FROM_LABEL = 515,
  IDC_ENV_SUBJECT_LABEL = 516,
  IDC_ENV_PRIORITY_LABEL = 1017,
  IDC_ENV_COLLAPSE = 1060,
  kRoutingInfoCommand = 32802,
  kCollapseCommand = 33352,
};

// The edit field inside the history combo box: Enter asks the envelope (message 1147) to go
// to the typed URL and labels the row "History:"; any other key labels it "URL:".
class CHistoryEdit : public CWnd {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
};

enum : UINT { WM_QV_GOTO_TYPED_URL = 1147 };

// The envelope's collapse button: an arrow up while the envelope is expanded ("UPU", "UPD"),
// down while it is collapsed ("DOWNU", "DOWND"), lit ("UPU1" ...) while the mouse is over it.
class CCollapseButton : public CBitmapButton {
 public:
  virtual void SetExpanded() { m_bCollapsed = 0; }
  virtual void SetCollapsed() { m_bCollapsed = 1; }
  BOOL IsCollapsedState() const { return m_bCollapsed != 0; }
  BOOL IsTracking() const { return m_bTracking != 0; }
  // The pictures of a state, from the library's resources; lit while the mouse is over it.
  BOOL ShowImages(BOOL collapsed, BOOL lit);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnMouseMove(UINT keys, POINT point);

  WORD m_bTracking = 0;
  WORD m_bCollapsed = 0;
  char m_images[8] = "";  // the up picture's name loaded last
};

class CViewDialog : public CDialogBase {
 public:
  CViewDialog(CWnd* parent, MessageRecord* msg, IEDITVIEWBASIC* host, IEDITVIEWFLAGS* flags);

  // Creates the pane as a child of parent from template 132 or 154.
  BOOL CreatePane(CWnd* parent) override;
  UINT TemplateId() const { return m_template_id; }

  BOOL LoadMessage(BOOL new_message, BOOL refresh) override;
  BOOL ApplyViewState(BOOL new_message, MessageRecord* msg, IEDITVIEWFLAGS* flags) override;
  void Collapse() override;
  void Expand(BOOL dont_save) override;
  void PlaceCollapseButton(int state, int body_top) override;
  void RefreshBody() override;
  void ShowPicon(BOOL show, int refresh) override;
  virtual void SwapFromAndSenderRows();

  // mailbox@host of From (or of Sender when From has no host); "" without one.
  void GetPiconLookupAddress(CString& out);
  // The priority value's text colour: red for 2, blue for 4, black otherwise.
  static COLORREF PriorityColour(int priority);
  LRESULT OnRoutingEntry();
  // The user's configuration file read at the last load ("" without one).
  const char* UserConfig() const { return m_szUserConfig; }
  void SwitchToHtml();
  void SwitchToText();
  // The history row of the HTML body.
  LRESULT OnGoToTypedUrl();
  void OnHistorySelChange();
  void OnStop();
  // Decodes each uuencoded block of the body text (the selection when there is one) and
  // offers to save it under the name its "begin" line gives, reduced to a plain file name.
  void UudecodeBodyText();
  // The address book's Save Address for the From value, or for the recipients (the selected
  // ones, else all) joined with ",".
  void SaveFromAddress();
  void SaveRecipientAddresses();
  // Hands the message's X-Face value to the host's personal-icon store.
  void SavePersonalIcon();

  CBitmapButton& StopButton() { return m_btnStop; }
  CBitmapButton& PrevButton() { return m_btnPrev; }
  CBitmapButton& NextButton() { return m_btnNext; }
  CCollapseButton& CollapseButton() { return m_btnCollapse; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

 private:
  CWnd* BodyWindow();
  void WriteCollapseSetting(const char* value);
  void AddModuleMenuItems();
  // Item 7 of the frame's View menu: the message's discussion links, or a grayed item.
  void PlaceDiscussionItem();
  void SaveAddresses(char* addresses);

  CBitmapButton m_btnStop;
  CBitmapButton m_btnPrev;
  CBitmapButton m_btnNext;
  CCollapseButton m_btnCollapse;
  UINT m_template_id = IDD_VIEW_MAIL;
  HWND m_hwndPriority = nullptr;
  char m_szUserConfig[256] = "";
  CHistoryEdit m_historyEdit;
};

// The modal dialogs of the single-question statements and the filtered edit control they type
// into. Each dialog starts from a nearly empty template (101: "Done"; 102: "Ok" and "Cancel")
// and lays out its prompt, inputs and buttons when it is initialised, from the size of the
// letter W in a window device context of the owner.
#pragma once

#include <afxwin.h>

#include <cstdint>

// Template ids of the statement dialogs.
#define IDD_QVSH_QUERY 101
#define IDD_QVSH_CONFIRM 102

// Ids of the laid-out controls.
#define IDC_QVSH_PROMPT 0xFFFF
#define IDC_QVSH_EDIT 1005
#define IDC_QVSH_LIST 1004
#define IDC_QVSH_FIRST_CHOICE 1006  // radio buttons and check boxes
#define IDC_QVSH_FIRST_BUTTON 1012  // push buttons

// An edit control that takes only the character classes it was created with, at most its
// maximum length, typed or pasted. A refused character is reported to the parent as a command
// with the control's id and (handle, 0x8000); the parent answering -1 silences the beep.
class QV_EXPORT CQVFilterEdit : public CEdit {
 public:
  enum : WORD { kDigits = 1, kLetters = 2, kOthers = 4, kAll = 7 };
  CQVFilterEdit() = default;
  BOOL Create(WORD style_high, WORD classes, const RECT& rect, CWnd* parent, UINT id);
  void SetHiddenTyping() { m_wHidden = 1; }
  void SetMaxLength(WORD length) { m_wMaxLength = length; }
  // The class of ch typed into a field whose text is empty or not.
  static WORD ClassOf(unsigned char ch, BOOL empty);

  WORD m_wHidden = 0;
  WORD m_wMaxLength = 1000;
  WORD m_wClasses = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void reject();
  void paste();
};

// What the seven dialogs share: owner, prompt, title, the measured letter cell and the final
// sizing, captioning and centring.
class QV_EXPORT CQVStatementDialog : public CDialog {
 public:
  void SetPrompt(LPCSTR prompt) { m_strPrompt = prompt ? prompt : ""; }
  void SetTitle(LPCSTR title);
  const CString& GetTitle() const { return m_strTitle; }
  // The label rule over text widths: the running maximum, becoming w + cw whenever a width w
  // exceeds it.
  static int LabelRule(const int* widths, int n, int cw);

  CString m_strPrompt;
  CString m_strTitle;
  CStatic m_prompt;
  // The letter cell and prompt width measured at initialisation.
  int m_cw = 0, m_ch = 0, m_pw = 0;

 protected:
  CQVStatementDialog(UINT template_id, CWnd* owner);
  BOOL OnInitDialog() override;
  // Lays out the dialog's own controls; answers the focus control or null.
  virtual CWnd* Layout() = 0;
  int Half(int v) const { return v / 2; }              // 0.5·v cut
  int OneAndHalf(int v) const { return v * 3 / 2; }    // 1.5·v cut
  int TwoAndHalf(int v) const { return v * 5 / 2; }    // 2.5·v cut
  int Y0() const { return Half(m_ch); }
  // The label rule: the running maximum, widened by a letter whenever a text exceeds it.
  int LabelColumn(const CString* labels, int n) const;
  SIZE Button1() const;
  void PlaceButton(UINT id, int x, int y);
  void Finish(int width, int height);

  CWnd* m_pOwner = nullptr;
  HWND m_hOwner = nullptr;
};

class QV_EXPORT CQVAskDialog : public CQVStatementDialog {
 public:
  explicit CQVAskDialog(CWnd* owner) : CQVStatementDialog(IDD_QVSH_QUERY, owner) {}
  void SetAnswer(LPCSTR text) { m_strAnswer = text ? text : ""; }
  void SetMaxLength(WORD length) { m_wMaxLength = length; }
  void SetHiddenTyping() { m_edit.SetHiddenTyping(); }
  const CString& GetAnswer() const { return m_strAnswer; }

  CString m_strAnswer;
  WORD m_wMaxLength = 0;
  CQVFilterEdit m_edit;

 protected:
  CWnd* Layout() override;
  void OnOK() override;
};

class QV_EXPORT CQVAskNumberDialog : public CQVStatementDialog {
 public:
  explicit CQVAskNumberDialog(CWnd* owner) : CQVStatementDialog(IDD_QVSH_QUERY, owner) {}
  void SetAnswer(int32_t value) { m_lAnswer = value; }
  void SetMaxLength(WORD length) { m_wMaxLength = length; }
  void SetHiddenTyping() {
    m_wHideInitial = 1;
    m_edit.SetHiddenTyping();
  }
  // The answer goes into a 16-bit variable: OK takes only -32768 to 32767.
  void SetIntegerRange() { m_wIntegerRange = 1; }
  int32_t GetAnswer() const { return m_lAnswer; }
  // The number at the start of text: blanks and tabs skipped, a sign, decimal digits.
  static int64_t ReadNumber(LPCSTR text);
  // The number typed into edit when it fits a 16-bit (integer) or 32-bit variable; otherwise
  // a prompt captioned title asks for one that does, the focus goes back to the edit and the
  // answer is FALSE.
  static BOOL TakeNumber(CWnd& edit, LPCSTR title, BOOL integer, int32_t* value);

  int32_t m_lAnswer = 0;
  WORD m_wMaxLength = 0;
  WORD m_wHideInitial = 0;
  WORD m_wIntegerRange = 0;
  CQVFilterEdit m_edit;

 protected:
  CWnd* Layout() override;
  void OnOK() override;
};

// The choice dialogs keep their labels and the chosen text; the choice is emptied when the
// window is initialised, after it picked the initial selection.
template <int kCapacity>
class CQVChoiceDialog : public CQVStatementDialog {
 public:
  BOOL AddLabel(LPCSTR label) {
    if (m_nLabels >= kCapacity) return FALSE;
    m_labels[m_nLabels++] = label ? label : "";
    return TRUE;
  }
  void SetChoice(LPCSTR text) { m_strChoice = text ? text : ""; }
  const CString& GetChoice() const { return m_strChoice; }
  int InitialIndex() const {
    for (int k = 0; k < m_nLabels; ++k)
      if (m_labels[k] == m_strChoice) return k;
    return 0;
  }

  CString m_strChoice;
  CString m_labels[kCapacity];
  int16_t m_nLabels = 0;

 protected:
  using CQVStatementDialog::CQVStatementDialog;
};

class QV_EXPORT CQVButtonDialog : public CQVChoiceDialog<10> {
 public:
  explicit CQVButtonDialog(CWnd* owner) : CQVChoiceDialog(IDD_QVSH_QUERY, owner) {}
  CButton m_buttons[10];

 protected:
  CWnd* Layout() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
};

class QV_EXPORT CQVMenuDialog : public CQVChoiceDialog<100> {
 public:
  explicit CQVMenuDialog(CWnd* owner) : CQVChoiceDialog(IDD_QVSH_QUERY, owner) {}
  CListBox m_list;

 protected:
  CWnd* Layout() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
};

class QV_EXPORT CQVRadioDialog : public CQVChoiceDialog<11> {
 public:
  explicit CQVRadioDialog(CWnd* owner) : CQVChoiceDialog(IDD_QVSH_QUERY, owner) {}
  CButton m_buttons[11];

 protected:
  CWnd* Layout() override;
  void OnOK() override;
};

class QV_EXPORT CQVCheckListDialog : public CQVStatementDialog {
 public:
  explicit CQVCheckListDialog(CWnd* owner) : CQVStatementDialog(IDD_QVSH_QUERY, owner) {}
  BOOL AddCheck(LPCSTR label, int16_t state);
  int16_t GetState(int k) const { return k >= 0 && k < m_nLabels ? m_states[k] : 0; }

  CButton m_checks[10];
  CString m_labels[10];
  int16_t m_states[10] = {};
  int16_t m_nLabels = 0;

 protected:
  CWnd* Layout() override;
  void OnOK() override;
};

class QV_EXPORT CQVConfirmDialog : public CQVStatementDialog {
 public:
  explicit CQVConfirmDialog(CWnd* owner) : CQVStatementDialog(IDD_QVSH_CONFIRM, owner) {}
  int16_t GetAnswer() const { return m_nAnswer; }
  int16_t m_nAnswer = 0;

 protected:
  CWnd* Layout() override;
  void OnOK() override;
  void OnCancel() override;
};

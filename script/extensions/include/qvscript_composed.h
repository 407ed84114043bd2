// The composed dialog a script builds item by item (STARTDIALOG, the item statements, INQUIRE,
// GETITEMVALUE, ENDDIALOG) and its item kinds. Nothing is drawn in advance: INQUIRE lays the
// items out in rows from the size of the letter W in a window device context of the owner, one
// under the other unless a same-line item puts the next one right of the previous, sizes the
// dialog to fit and shows it modally; OK collects every item's value as a VARIANT.
//
// The table layer adds its list item through CQVComposedDialog::SetTableListItem with an item
// of its own derived from CQVDialogItem: it is laid out below all the others with the dialog's
// size in place of the row (Layout), its controls are made with its own id (Create), and the
// owner-draw messages (draw, measure, compare item) the dialog gets for that id are sent on to
// the dialog's child window of that id.
#pragma once

#include "qvscript_dialogs.h"

#include <ole2disp.h>

#include <cstdint>
#include <vector>

class CQVEXECUTER;
class CQVComposedDialog;

// The row layout's cursor and row, in plain numbers.
namespace qvscripthost::layout {
struct Point;
struct Size;
}  // namespace qvscripthost::layout

// Template id of the composed dialog ("Ok" and "Abort" on a sizing frame).
#define IDD_QVSH_COMPOSED 103
// Button 2 of that template.
#define IDC_QVSH_ABORT 2

// At most this many items; a further item statement is ignored.
#define QVSH_COMPOSED_MAX_ITEMS 50

// The letter cell of a layout: the size of "W" in a window device context of the owner, and
// text widths measured the same way. The dialog measures it once and hands it to every item.
struct QV_EXPORT CQVLetterCell {
  explicit CQVLetterCell(CWnd* owner);
  int Width(LPCSTR text) const;
  // The widths of n texts.
  std::vector<int> Widths(const CString* texts, int n) const;
  CWnd* owner;
  int cw = 0, ch = 0;
};

class QV_EXPORT CQVDialogItem {
 public:
  explicit CQVDialogItem(WORD id = 0) : m_wId(id) {}
  virtual ~CQVDialogItem();
  CQVDialogItem(const CQVDialogItem&) = delete;
  CQVDialogItem& operator=(const CQVDialogItem&) = delete;

  // Places the item at cursor: moves the cursor and the row by the row rule.
  virtual void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
                      const CQVLetterCell& cell) = 0;
  // Makes the item's controls at the places the layout found; index is its list position.
  virtual BOOL Create(int index, CQVComposedDialog* dialog) = 0;
  // Gives the keyboard focus to the item's first control; FALSE when the item takes none.
  virtual BOOL Focus() { return FALSE; }
  // TRUE when command id belongs to the item and was handled.
  virtual BOOL Command(int index, UINT id) {
    (void)index;
    (void)id;
    return FALSE;
  }
  // FALSE (after telling the user) when the typed answer cannot be taken and the dialog is to
  // stay open.
  virtual BOOL Check(CQVComposedDialog* dialog) {
    (void)dialog;
    return TRUE;
  }
  // Builds the value from the controls (the dialog ended with OK).
  virtual void Collect() {}
  // TRUE for the items that have an id and a value (all but text and same-line items).
  virtual BOOL HasId() const { return FALSE; }

  // The value made by Collect, replacing one held before.
  void SetValue(const VARIANT& value);

  WORD m_wId;
  VARIANT* m_pValue = nullptr;  // owned; null until the dialog ended with OK

 protected:
  // A control's CTL3D look as a single control.
  static void Look3d(CWnd& control);
};

class QV_EXPORT CQVTypeItem : public CQVDialogItem {
 public:
  explicit CQVTypeItem(LPCSTR text) : m_strText(text ? text : "") {}
  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
              const CQVLetterCell& cell) override;
  BOOL Create(int index, CQVComposedDialog* dialog) override;

  CString m_strText;
  CRect m_rcText;
  CStatic m_text;
};

class QV_EXPORT CQVSameLineItem : public CQVDialogItem {
 public:
  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
              const CQVLetterCell& cell) override;
  BOOL Create(int, CQVComposedDialog*) override { return TRUE; }
};

// What the items with a prompt share: the prompt text at the cursor, pw wide and 1.5·ch high.
class QV_EXPORT CQVPromptItem : public CQVDialogItem {
 public:
  CQVPromptItem(LPCSTR prompt, WORD id) : CQVDialogItem(id), m_strPrompt(prompt ? prompt : "") {}
  BOOL HasId() const override { return TRUE; }

  CString m_strPrompt;
  CRect m_rcPrompt;
  CStatic m_prompt;

 protected:
  BOOL CreatePrompt(CQVComposedDialog* dialog);
};

class QV_EXPORT CQVAskItem : public CQVPromptItem {
 public:
  // A text item with its initial text.
  CQVAskItem(LPCSTR prompt, WORD id, LPCSTR initial, WORD length);
  // A number item with its initial value; integer: the value goes back into a 16-bit variable.
  CQVAskItem(LPCSTR prompt, WORD id, int32_t initial, WORD length, BOOL integer);
  void SetHiddenTyping() { m_wHidden = 1; }
  void SetScramble() { m_wScramble = 1; }

  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
              const CQVLetterCell& cell) override;
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  BOOL Focus() override;
  BOOL Check(CQVComposedDialog* dialog) override;
  void Collect() override;

  CString m_strInitial;
  WORD m_wLength = 0;
  WORD m_wNumber = 0;
  WORD m_wInteger = 0;  // number item made from an Integer variable
  WORD m_wHidden = 0;
  WORD m_wScramble = 0;
  CRect m_rcEdit;
  CQVFilterEdit m_edit;
};

// The column of buttons, radio buttons or check boxes of the three group items: prompt, group
// box and the stacked controls.
class QV_EXPORT CQVGroupItem : public CQVPromptItem {
 public:
  int Count() const { return m_nLabels; }
  BOOL AddLabel(LPCSTR label);
  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
              const CQVLetterCell& cell) override;
  BOOL Focus() override;

  CString m_strInitial;  // the label first chosen (buttons and radio buttons)
  CString m_labels[11];
  int16_t m_nLabels = 0;
  CRect m_rcGroup;
  CRect m_rcControls[11];
  CButton m_group;
  CButton m_controls[11];

 protected:
  CQVGroupItem(LPCSTR prompt, WORD id, int capacity, LPCSTR initial = nullptr)
      : CQVPromptItem(prompt, id), m_strInitial(initial ? initial : ""), m_nCapacity(capacity) {}
  // Makes the prompt, the group box (id group_id) and the controls (ids first_id + k).
  BOOL CreateColumn(CQVComposedDialog* dialog, UINT group_id, UINT first_id, DWORD style);
  // The label equal to text, else 0.
  int IndexOf(const CString& text) const;
  int m_nCapacity;
  int m_nFocus = 0;
};

class QV_EXPORT CQVButtonItem : public CQVGroupItem {
 public:
  CQVButtonItem(LPCSTR prompt, LPCSTR initial, WORD id) : CQVGroupItem(prompt, id, 10, initial) {}
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  BOOL Command(int index, UINT id) override;
  void Collect() override;

  int16_t m_nSelected = 0;
};

class QV_EXPORT CQVRadioItem : public CQVGroupItem {
 public:
  CQVRadioItem(LPCSTR prompt, LPCSTR initial, WORD id) : CQVGroupItem(prompt, id, 11, initial) {}
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  void Collect() override;
};

class QV_EXPORT CQVCheckListItem : public CQVGroupItem {
 public:
  CQVCheckListItem(LPCSTR prompt, WORD id) : CQVGroupItem(prompt, id, 10) {}
  BOOL AddCheck(LPCSTR label, int16_t state);
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  void Collect() override;

  int16_t m_states[10] = {};
};

class QV_EXPORT CQVMenuItem : public CQVPromptItem {
 public:
  CQVMenuItem(LPCSTR prompt, LPCSTR initial, WORD id) : CQVPromptItem(prompt, id), m_strInitial(initial ? initial : "") {}
  BOOL AddLabel(LPCSTR entry);
  int Count() const { return m_nEntries; }
  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& row,
              const CQVLetterCell& cell) override;
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  BOOL Focus() override;
  void Collect() override;

  CString m_strInitial;
  CString m_entries[100];
  int16_t m_nEntries = 0;
  CRect m_rcList;
  CListBox m_list;
};

class QV_EXPORT CQVComposedDialog : public CDialog {
 public:
  CQVComposedDialog(CWnd* owner, CQVEXECUTER* executer);
  ~CQVComposedDialog() override;

  // Appends an item the dialog then owns; FALSE (the item deleted) when the list is full.
  BOOL AddItem(CQVDialogItem* item);
  // Enters an appended item's id; FALSE when another item already holds it.
  BOOL EnterId(CQVDialogItem* item);
  // The table layer's list item, owned from now on: a present one is taken out of the id map
  // and deleted first. FALSE when another item already holds the new item's id (the caller
  // reports it); the item is kept as the table list item all the same.
  BOOL SetTableListItem(CQVDialogItem* item);
  CQVDialogItem* GetTableListItem() const { return m_pTableList; }
  // The item with id: the id map first, then the table list item; null for none.
  CQVDialogItem* FindItem(WORD id) const;
  int GetItemCount() const { return m_nItems; }
  CQVDialogItem* GetItem(int index) const { return index >= 0 && index < m_nItems ? m_items[index] : nullptr; }
  void SetTitle(LPCSTR title) { m_strTitle = title ? title : ""; }
  BOOL HasValueItems() const { return m_wValueItems != 0; }

  // Lays the items out and computes the dialog's size (the client part above the buttons).
  void Layout();
  CSize GetLayoutSize() const { return m_size; }

  CSize m_size;
  CQVEXECUTER* m_pExecuter;
  CMapWordToPtr m_ids{10};
  CQVDialogItem* m_items[QVSH_COMPOSED_MAX_ITEMS] = {};
  CQVDialogItem* m_pTableList = nullptr;
  int16_t m_nItems = 0;
  CString m_strTitle;
  WORD m_wValueItems = 0;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  CWnd* m_pOwner;
  HWND m_hOwner;
};

// Editing the open book's names and groups from the main dialog: add, rename, add group,
// delete, and the dialogs that hang off it (group members 3900, group memberships 700,
// rename 1550, copy to another book 1053). Several names are handled as a chain of posted
// messages, one name per message, so the message loop runs between names.
#include "dialog_state.h"

#include <qvcore.h>

#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstring>

namespace qvcontacts::dlg {

namespace {

// The window property under which a dialog keeps its state. The member, membership and rename
// dialogs store a pointer to their state struct, while the copy dialog stores the main dialog's
// HWND under the same name, so the reader must know which dialog it holds.
const char kProp[] = "QVAB_EDIT";

// Two characters are the least that can hold both brackets, so "[" alone is plain text, while "[]"
// counts as bracketed and unbrackets to an empty string.
bool bracketed(const std::string& s) { return s.size() >= 2 && s.front() == '[' && s.back() == ']'; }
std::string unbracket(const std::string& s) { return bracketed(s) ? s.substr(1, s.size() - 2) : s; }

// The size includes the terminator, so the default reads up to 256 characters. Returning through
// c_str() drops the unused zero bytes that would otherwise stay in the string.
std::string dlg_text(HWND dialog, int id, int size = 257) {
  std::string buf(static_cast<size_t>(size), '\0');
  GetDlgItemText(dialog, id, buf.data(), size);
  return buf.c_str();
}

// The index of the item equal to text (case-sensitive), or -1.
int find_exact_case(HWND list, const std::string& text) {
  // The list box's own search messages ignore case, so the items are read and compared one by one;
  // "Ann" and "ann" can therefore both be listed.
  int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  HWND parent = GetParent(list);
  int id = GetDlgCtrlID(list);
  for (int i = 0; i < n; ++i)
    if (item_text(parent, id, i) == text) return i;
  return -1;
}

void empty_and_focus_edit(HWND dialog) {
  SetDlgItemText(dialog, 3808, "");
  SetFocus(GetDlgItem(dialog, 3808));
}

// T must be the type that this dialog stored in WM_INITDIALOG. Messages that arrive before then
// find no property and get null, which is why the handlers test st.
template <typename T>
T* state(HWND dialog) {
  return reinterpret_cast<T*>(GetProp(dialog, kProp));
}

}  // namespace

// Returns the new index, -1 when the same text is already listed, or -2 when the list box cannot
// take the string. Quotes are removed for display: "Doe, Ann"<ann> is listed as Doe, Ann<ann>.
int AddNameToList(HWND list, const std::string& text_in) {
  std::string text = UnquotePersonalName(text_in.substr(0, 305));
  if (find_exact_case(list, text) >= 0) return -1;
  LRESULT r = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (r == LB_ERRSPACE || r == LB_ERR) return -2;
  return static_cast<int>(r);
}

// The book is written first and the list changes only after that succeeded. A book of a kind
// without a branch here leaves written false and ends in the error message, with the edit text
// kept.
void AddName(HWND dialog) {
  BookRecord* r = open_book(dialog);
  if (!r) return;
  std::string text = QuotePersonalName(edit_text(dialog).substr(0, 255));
  std::string listed = text;
  bool written = false;
  if (r->kind == BOOK_KIND_LOCAL) {
    char buf[257] = "";
    lstrcpyn(buf, text.c_str(), sizeof buf);
    int debug = vossik_debug();
    // A returned block holds the text to use instead and must be freed here, whether or not it
    // could be locked. A null result is no error: the entry goes on with the text as typed.
    if (HGLOBAL h = ENHANCEDADDRVALIDATION(dialog, buf, 256)) {
      if (const char* v = static_cast<const char*>(GlobalLock(h))) {
        text = v;
        GlobalUnlock(h);
      }
      GlobalFree(h);
      if (debug) trace("Address validation succeeded!\n");
    } else if (debug) {
      trace("Address validation failed!\n");
    }
    std::string type = address_type(dialog);
    // The address type is applied only when both texts are present. A text that does not parse
    // returns here, before the book is touched, so the user can correct it in the edit.
    if (!text.empty() && !type.empty()) {
      std::string out;
      if (!ApplyAddressType(text, type, out)) {
        book_message(dialog, IDS_INVALID_ADDRESS, MB_ICONSTOP, text);
        return;
      }
      text = out;
    }
    listed = text;
    written = WriteBookEntry(r->file, "Users", text, "");
  } else if (r->kind == BOOK_KIND_ORVIA) {
    // For this kind the phone dialog does the work and hands back the entry in its final form,
    // which may differ from the typed text; that form is what gets listed.
    std::string out;
    if (EditPhoneEntry(dialog, text, 135, out) == 1) {
      written = true;
      listed = out;
    }
  }
  if (!written) {
    book_message(dialog, 5319, MB_ICONSTOP, text, r->file);
    return;
  }
  AddNameToList(GetDlgItem(dialog, 3809), listed);
  empty_and_focus_edit(dialog);
  show_counts(dialog);
}

// Handles a person, a group or a phone entry. The branches fill old_listed and new_listed in the
// form the list shows, so the shared end can swap the item whatever its kind.
void RenameEntry(HWND dialog) {
  BookRecord* r = open_book(dialog);
  if (!r) return;
  std::string old_text = edit_text(dialog);
  std::string old_listed = old_text, new_listed;
  HWND list = GetDlgItem(dialog, 3809);
  if (r->kind == BOOK_KIND_LOCAL) {
    char buf[257] = "";
    lstrcpyn(buf, old_text.c_str(), sizeof buf);
    if (!AskNewName(dialog, 450, 451, buf)) return;
    std::string new_text = buf;
    // LB_FINDSTRING matches beginnings and ignores case, so the hit is only a candidate. Typing
    // "Jo" may find "Joan", which fails both whole-text comparisons below and ends the rename with
    // nothing changed.
    int found = static_cast<int>(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(old_text.c_str())));
    if (found < 0) return;
    std::string name = item_text(dialog, 3809, found);
    bool group;
    // A hit equal to the typed text is a group only if that text has brackets. Typing "Sales" when
    // the item is "[Sales]" is taken as the group by the second comparison.
    if (lstrcmpi(name.c_str(), old_text.c_str()) == 0)
      group = bracketed(old_text);
    else if (lstrcmpi(name.c_str(), ("[" + old_text + "]").c_str()) == 0)
      group = true;
    else
      return;
    if (group) {
      // Brackets are optional in both the old and the new text, so "[Sales]" and "Sales" give the
      // same group. A new name that cleans to nothing is refused before anything is written.
      std::string old_group = unbracket(old_text), new_group = CleanGroupName(unbracket(new_text));
      if (new_group.empty()) {
        book_message(dialog, 5319, MB_ICONSTOP, new_text, r->file);
        return;
      }
      QVBUSYCURSORON();
      // The members are copied before the group's old entry is dropped. The old key is removed
      // before the new one is written, so a rename that changes only letter case cannot delete the
      // new key where keys are matched without case.
      CopySectionKeys(r->file, old_group, new_group);
      WriteBookEntry(r->file, "Groups", old_group, nullptr);
      WriteBookEntry(r->file, "Groups", new_group, "");
      QVBUSYCURSOROFF();
      old_listed = "[" + old_group + "]";
      new_listed = "[" + new_group + "]";
    } else {
      if (CleanKey(new_text).empty()) {
        book_message(dialog, 5319, MB_ICONSTOP, new_text, r->file);
        return;
      }
      // Old key out before new key in, for the same reason as with groups. The groups refer to a
      // person by name, so they must be updated too or they would go on naming the old entry.
      WriteBookEntry(r->file, "Users", old_text, nullptr);
      WriteBookEntry(r->file, "Users", new_text, "");
      RenameMemberInGroups(r->file, old_text, new_text);
      new_listed = new_text;
    }
  } else if (r->kind == BOOK_KIND_ORVIA) {
    // The phone dialog fills new_listed itself; any result other than 1 leaves the list as it was.
    if (EditPhoneEntry(dialog, old_text, 137, new_listed) != 1) return;
  } else {
    return;
  }
  // A list box has no message to change an item's text, so the old item is deleted and the new one
  // added. The list must be searched by old_listed, which carries the brackets of a group.
  int at = find_exact_case(list, old_listed);
  if (at >= 0) SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
  AddNameToList(list, new_listed);
  empty_and_focus_edit(dialog);
}

namespace {

struct MemberState {
  HWND main;
  std::string group;
  // Set when the add button is pressed with an empty edit and more than one address selected.
  // Without it, add_next_member stops after one address even if others are still selected.
  bool chain_multi = false;
  // True only while set_member_edit writes the edit. SetDlgItemText sends EN_CHANGE before it
  // returns, and handling that as typing would clear the address selection.
  bool setting_edit = false;
};

// The state lives on this stack frame, which is enough because DialogBoxParam returns only after
// the dialog has closed. The result is 1 for OK and 0 for Cancel.
int run_members(HWND main, const std::string& group) {
  MemberState st{main, group};
  return DialogBoxParam(module_handle(), MAKEINTRESOURCE(3900), main, &MEMBERDLGPROC, reinterpret_cast<LPARAM>(&st));
}

struct AccessState {
  HWND main;
  std::string name;
  bool chain_multi = false;
};

int run_memberships(HWND main, const std::string& name) {
  AccessState st{main, name};
  return DialogBoxParam(module_handle(), MAKEINTRESOURCE(700), main, &ACCESS_DLGPROC, reinterpret_cast<LPARAM>(&st));
}

}  // namespace

void AddGroup(HWND dialog) {
  BookRecord* r = open_book(dialog);
  std::string text = edit_text(dialog);
  bool written = false;
  if (r && r->kind == BOOK_KIND_LOCAL && !text.empty()) {
    // A name holding "]" or starting with ";" cannot be a section of the book file.
    std::string group = CleanGroupName(text);
    if (!group.empty()) {
      // The group is entered in the book before its members are asked for, and the member dialog's
      // result is not used, so cancelling there still leaves the new group, without members.
      written = WriteBookEntry(r->file, "Groups", group, "");
      run_members(dialog, group);
      if (written) AddNameToList(GetDlgItem(dialog, 3809), "[" + group + "]");
    }
  }
  // Reached with written still false for an empty text, for no open book, for another kind of book
  // and for a name that cleans to nothing; all of these show the same message.
  if (!text.empty()) empty_and_focus_edit(dialog);
  if (!written) book_message(dialog, 5319, MB_ICONSTOP, text, r ? r->file : "");
}

// Deletes one selected item per call and posts WM_USER + 11 for the next. The selection is read
// afresh each time because a deletion shifts the later items: with 2, 5 and 7 selected, the next
// call finds 4 and 6.
void DeleteNextName(HWND dialog) {
  std::vector<int> sel = selected_items(dialog, 3809);
  HWND list = GetDlgItem(dialog, 3809);
  BookRecord* r = open_book(dialog);
  if (!sel.empty() && r) {
    int i = sel[0];
    SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
    // The text must be read before the item is deleted, since afterwards the same index names the
    // next item.
    std::string text = item_text(dialog, 3809, i);
    if (r->kind == BOOK_KIND_LOCAL || r->kind == BOOK_KIND_PROFS) {
      SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
      // The brackets of a listed item tell a group from a person and pick the section; they are
      // not part of the key.
      if (bracketed(text))
        WriteBookEntry(r->file, "Groups", unbracket(text), nullptr);
      else
        WriteBookEntry(r->file, "Users", text, nullptr);
    } else if (r->kind == BOOK_KIND_ORVIA && DeletePhoneEntry(r->file, text)) {
      SendMessage(list, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
    } else {
      // An entry that cannot be deleted is let go, so the chain does not take it again.
      SendMessage(list, LB_SETSEL, FALSE, i);
    }
  }
  // sel was read before this step's deletion, so a size above 1 means that at least one item still
  // waits. The closing steps below must run only once, at the end of the chain.
  if (sel.size() > 1) {
    PostMessage(dialog, WM_USER + 11, 0, 0);
    return;
  }
  // The dialog must be enabled before SetFocus, because a control in a disabled window cannot take
  // the focus.
  EnableWindow(dialog, TRUE);
  EnableWindow(GetDlgItem(dialog, 276), FALSE);
  SetDlgItemText(dialog, 3808, "");
  show_counts(dialog);
  SetFocus(GetDlgItem(dialog, 3808));
}

// A text that names a group of the open book opens its members; any other text opens the groups
// that hold that name. The edit is emptied only after OK, so a cancelled dialog keeps the text.
void OpenMembers(HWND dialog) {
  std::string text = edit_text(dialog);
  if (text.empty()) return;
  const BookRecord* r = open_book(dialog);
  std::string name = unbracket(text);
  int result = r && IsGroupName(r->file, name) ? run_members(dialog, name) : run_memberships(dialog, text);
  if (result == 1) empty_and_focus_edit(dialog);
}

namespace {

// Whether the main dialog's open book is a remote directory (its private query).
bool remote_book(HWND main) {
  // SendMessage returns after the main dialog has handled the query, so the answer can be read at
  // once from the shared words. They are cleared first so that an unanswered query does not return
  // an old result.
  g_query_words[0] = g_query_words[1] = 0;
  SendMessage(main, WM_COMMAND, 1049, MAKELPARAM(0, 556));
  return g_query_words[0] == 3;
}

// Adding takes precedence over removing, so the two buttons are never on together. Two selected
// members with an empty edit and no address selected enable Remove; one selected address as well
// turns Add on and Remove off.
void update_member_buttons(HWND dialog, int length, bool exact) {
  int addresses = static_cast<int>(SendDlgItemMessage(dialog, 3907, LB_GETSELCOUNT, 0, 0));
  int members = static_cast<int>(SendDlgItemMessage(dialog, 3905, LB_GETSELCOUNT, 0, 0));
  bool add = length > 0 || exact || addresses > 0;
  EnableWindow(GetDlgItem(dialog, 291), add);
  EnableWindow(GetDlgItem(dialog, 276), !add && members > 0);
}

// Returns true when the open book is remote and both buttons were switched off. A caller must not
// run update_member_buttons after that, or they would come on again.
bool remote_rule(HWND dialog, MemberState* st, bool clear_addresses) {
  if (!remote_book(st->main)) return false;
  // An index of -1 makes LB_SETSEL act on all items of a multiple-selection list.
  if (clear_addresses) SendDlgItemMessage(dialog, 3907, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
  EnableWindow(GetDlgItem(dialog, 291), FALSE);
  EnableWindow(GetDlgItem(dialog, 276), FALSE);
  return true;
}

void set_member_edit(HWND dialog, MemberState* st, const std::string& text) {
  st->setting_edit = true;
  SetDlgItemText(dialog, 3906, text.c_str());
  st->setting_edit = false;
}

// The common end of an add chain, after success or failure. The button handler disabled the
// dialog, so a way out that skipped this would leave it dead to input.
void end_member_chain(HWND dialog, MemberState* st) {
  EnableWindow(dialog, TRUE);
  set_member_edit(dialog, st, "");
  SetFocus(GetDlgItem(dialog, 3906));
  update_member_buttons(dialog, 0, false);
}

// Adds one address per call. A typed text goes before the selection: if it equals a listed address
// that item is taken, if it names a group it is refused, and otherwise the text itself is the
// address.
void add_next_member(HWND dialog, MemberState* st) {
  HWND addresses = GetDlgItem(dialog, 3907);
  std::string text = dlg_text(dialog, 3906);
  std::string address;
  if (!text.empty()) {
    int at = find_exact_case(addresses, text);
    if (at >= 0) {
      address = item_text(dialog, 3907, at);
      SendMessage(addresses, LB_SETSEL, FALSE, at);
    } else if (find_exact_case(GetDlgItem(st->main, 3809), "[" + text + "]") >= 0) {
      end_member_chain(dialog, st);  // a group is no member
      return;
    } else {
      address = text;
    }
  } else {
    std::vector<int> sel = selected_items(dialog, 3907);
    if (sel.empty()) {
      end_member_chain(dialog, st);
      return;
    }
    address = item_text(dialog, 3907, sel[0]);
    // Clearing the selection marks this address as done; the next message then finds the following
    // one first, and the count of selected addresses falls until the chain ends.
    SendMessage(addresses, LB_SETSEL, FALSE, sel[0]);
  }
  std::string typed;
  if (!ApplyAddressType(address, address_type(dialog), typed)) {
    book_message(dialog, IDS_INVALID_ADDRESS, MB_ICONSTOP, address);
    end_member_chain(dialog, st);
    return;
  }
  // Only -2, a full list box, stops the chain. A member already listed gives -1, which adds
  // nothing and lets the remaining addresses go on.
  if (AddNameToList(GetDlgItem(dialog, 3905), typed) == -2) {
    book_message(dialog, 156, MB_ICONEXCLAMATION, {}, {}, 107);
    end_member_chain(dialog, st);
    return;
  }
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  if (st->chain_multi && SendMessage(addresses, LB_GETSELCOUNT, 0, 0) > 0) {
    PostMessage(dialog, WM_USER + 10, 0, 0);
    return;
  }
  end_member_chain(dialog, st);
}

void save_members(HWND dialog, MemberState* st) {
  const BookRecord* r = open_book(st->main);
  if (!r) return;
  // An emptied list empties the group: its section goes and the members left are written.
  WritePrivateProfileString(st->group.c_str(), nullptr, nullptr, r->file);
  int n = static_cast<int>(SendDlgItemMessage(dialog, 3905, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // Membership is the presence of a key, so the value stays empty. The key is escaped here and
    // unescaped when the dialog loads it; changing one side alone would show altered names.
    std::string key = CleanKey(item_text(dialog, 3905, i));
    if (!key.empty()) WritePrivateProfileString(st->group.c_str(), EscapeKey(key).c_str(), "", r->file);
  }
}

}  // namespace

// Adding and removing change only list 3905; the book is written on IDOK, so Cancel drops all
// edits. WM_USER + 10 carries the add chain and WM_USER + 11 the remove chain.
BOOL MEMBERDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = state<MemberState>(dialog);
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<MemberState*>(lparam);
      SetProp(dialog, kProp, reinterpret_cast<HANDLE>(st));
      SetWindowText(dialog, st->group.c_str());
      // OK stays off until an add or remove step turns it on.
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      QVBUSYCURSORON();
      fill_address_types(dialog, reinterpret_cast<HWND>(slot(st->main, kSlotOwner)));
      const BookRecord* r = open_book(st->main);
      std::string file = r ? r->file : "";
      for (const auto& k : SectionKeys(file, st->group))
        SendDlgItemMessage(dialog, 3905, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(UnescapeKey(k).c_str()));
      for (const auto& k : SectionKeys(file, "Users"))
        SendDlgItemMessage(dialog, 3907, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(UnescapeKey(k).c_str()));
      QVBUSYCURSOROFF();
      SendDlgItemMessage(dialog, 3906, EM_LIMITTEXT, 255, 0);
      set_member_edit(dialog, st, "");
      SetFocus(GetDlgItem(dialog, 3906));
      three_d(dialog);
      // FALSE tells the dialog manager that the focus was set here; TRUE would let it move the
      // focus to its own default control.
      return FALSE;
    }
    case WM_COMMAND: {
      if (!st) return FALSE;
      // The control id is read from the low word of wparam and the notification code from the high
      // word of lparam, the packing that remote_book uses when it sends.
      int id = LOWORD(wparam), code = HIWORD(lparam);
      switch (id) {
        case 3905:
          // Entering one list clears the other's selection. An address left selected would keep
          // Add on and so block Remove for the members chosen here.
          if (code == LBN_SETFOCUS) SendDlgItemMessage(dialog, 3907, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
          if (code == LBN_SELCHANGE || code == LBN_SETFOCUS) {
            update_member_buttons(dialog, 0, false);
            // Runs after the normal button update so that a remote book has the last word.
            remote_rule(dialog, st, true);
          }
          return TRUE;
        case 3906:
          if (st->setting_edit) return TRUE;
          if (code == EN_SETFOCUS) {
            SendDlgItemMessage(dialog, 3905, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
            SendDlgItemMessage(dialog, 3907, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
          }
          if (code == EN_SETFOCUS || code == EN_CHANGE) {
            std::string text = dlg_text(dialog, 3906);
            bool exact = false;
            // The previous match is cleared before the new search, so typing keeps at most one
            // address selected. Typing "an" selects the first address that begins with it, in any
            // letter case.
            SendDlgItemMessage(dialog, 3907, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
            if (!text.empty()) {
              int found = static_cast<int>(SendDlgItemMessage(dialog, 3907, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                              reinterpret_cast<LPARAM>(text.c_str())));
              if (found >= 0) {
                SendDlgItemMessage(dialog, 3907, LB_SETSEL, TRUE, found);
                SendDlgItemMessage(dialog, 3907, LB_SETTOPINDEX, static_cast<WPARAM>(found), 0);
                exact = lstrcmpi(item_text(dialog, 3907, found).c_str(), text.c_str()) == 0;
              }
            }
            if (!remote_rule(dialog, st, false)) update_member_buttons(dialog, static_cast<int>(text.size()), exact);
          }
          return TRUE;
        case 3907:
          if (code == LBN_SELCHANGE) {
            std::vector<int> sel = selected_items(dialog, 3907);
            // One selected address is shown in the edit, while several leave it empty. The add
            // button relies on this: an empty edit with more than one selection is what starts a
            // chain over all of them.
            set_member_edit(dialog, st, sel.size() == 1 ? item_text(dialog, 3907, sel[0]) : "");
            if (!remote_rule(dialog, st, false)) update_member_buttons(dialog, 0, false);
          } else if (code == LBN_DBLCLK) {
            PostMessage(dialog, WM_COMMAND, 291, 0);
          } else if (code == LBN_SETFOCUS) {
            SendDlgItemMessage(dialog, 3905, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
            if (!remote_rule(dialog, st, false)) update_member_buttons(dialog, 0, false);
          }
          return TRUE;
        case 291:
          // Decided once, before the first step, because the steps themselves reduce the
          // selection. The dialog is then disabled so that the user cannot change the selection
          // between messages; posted messages still reach a disabled window.
          st->chain_multi = dlg_text(dialog, 3906).empty() && SendDlgItemMessage(dialog, 3907, LB_GETSELCOUNT, 0, 0) > 1;
          EnableWindow(dialog, FALSE);
          PostMessage(dialog, WM_USER + 10, 0, 0);
          return TRUE;
        case 276:
          // Asked once for the whole selection; the steps that follow delete without asking.
          if (book_message(dialog, 5325, MB_ICONQUESTION | MB_YESNO) == IDYES) {
            EnableWindow(dialog, FALSE);
            PostMessage(dialog, WM_USER + 11, 0, 0);
          }
          return TRUE;
        case IDOK:
          save_members(dialog, st);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        default:
          return FALSE;
      }
    }
    case WM_USER + 10:
      if (st) add_next_member(dialog, st);
      return TRUE;
    case WM_USER + 11: {
      std::vector<int> sel = selected_items(dialog, 3905);
      if (!sel.empty()) {
        SendDlgItemMessage(dialog, 3905, LB_SETTOPINDEX, static_cast<WPARAM>(sel[0]), 0);
        SendDlgItemMessage(dialog, 3905, LB_DELETESTRING, static_cast<WPARAM>(sel[0]), 0);
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
      }
      // The size is from before the deletion, so the last selected member ends the chain and
      // enables the dialog again.
      if (sel.size() > 1) {
        PostMessage(dialog, WM_USER + 11, 0, 0);
      } else {
        EnableWindow(dialog, TRUE);
        SetFocus(GetDlgItem(dialog, 3906));
      }
      return TRUE;
    }
    case WM_DESTROY:
      // Only the property is removed. The state belongs to the function that opened the dialog and
      // must not be freed here.
      RemoveProp(dialog, kProp);
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

// The groups of the main dialog's names list, without their brackets.
std::vector<std::string> listed_groups(HWND main) {
  std::vector<std::string> out;
  int n = static_cast<int>(SendDlgItemMessage(main, 3809, LB_GETCOUNT, 0, 0));
  for (int i = n - 1; i >= 0; --i) {
    std::string t = item_text(main, 3809, i);
    if (bracketed(t)) out.push_back(unbracket(t));
  }
  return out;
}

}  // namespace

// Lists the groups that hold the name. Removing takes lines out of list 710 only; the book changes
// when IDOK compares that list with the main dialog's groups.
BOOL ACCESS_DLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = state<AccessState>(dialog);
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<AccessState*>(lparam);
      SetProp(dialog, kProp, reinterpret_cast<HANDLE>(st));
      SetWindowText(dialog, st->name.c_str());
      const BookRecord* r = open_book(st->main);
      std::string key = EscapeKey(st->name);
      for (const auto& g : listed_groups(st->main))
        if (r && KeyPresent(r->file, g, key))
          SendDlgItemMessage(dialog, 710, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g.c_str()));
      EnableWindow(GetDlgItem(dialog, 276), FALSE);
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      three_d(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!st) return FALSE;
      int id = LOWORD(wparam), code = HIWORD(lparam);
      if (id == 710 && code == LBN_SELCHANGE) {
        EnableWindow(GetDlgItem(dialog, 276), TRUE);
      } else if (id == 276) {
        PostMessage(dialog, WM_USER + 11, 0, 0);
      } else if (id == IDOK) {
        const BookRecord* r = open_book(st->main);
        std::string key = EscapeKey(st->name);
        // Goes through all listed groups, not just those shown. If the name was in A and B and B
        // was removed, its key is written again in A and deleted from B; in a group that never
        // held it the deletion does nothing.
        for (const auto& g : listed_groups(st->main)) {
          if (!r) break;
          bool kept = SendDlgItemMessage(dialog, 710, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(g.c_str())) >= 0;
          WritePrivateProfileString(g.c_str(), key.c_str(), kept ? "" : nullptr, r->file);
        }
        EndDialog(dialog, 1);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, 0);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_USER + 11: {
      if (!st) return TRUE;
      std::vector<int> sel = selected_items(dialog, 710);
      if (sel.empty()) return TRUE;
      // Asked at each step, unlike in the member dialog. Answering No posts nothing further, so
      // the remaining selected groups stay.
      if (book_message(dialog, 5326, MB_ICONQUESTION | MB_YESNO, st->name) != IDYES) return TRUE;
      SendDlgItemMessage(dialog, 710, LB_DELETESTRING, static_cast<WPARAM>(sel[0]), 0);
      EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
      if (sel.size() > 1) PostMessage(dialog, WM_USER + 11, 0, 0);
      if (SendDlgItemMessage(dialog, 710, LB_GETCOUNT, 0, 0) == 0) EnableWindow(GetDlgItem(dialog, 276), FALSE);
      return TRUE;
    }
    case WM_DESTROY:
      RemoveProp(dialog, kProp);
      return FALSE;
    default:
      return FALSE;
  }
}

namespace {

struct RenameState {
  UINT caption_id;
  UINT label_id;
  // Points to the caller's buffer, which must hold 257 bytes because OK copies up to 256
  // characters and a terminator into it.
  char* text;
};

}  // namespace

BOOL RENAMEDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = state<RenameState>(dialog);
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<RenameState*>(lparam);
      SetProp(dialog, kProp, reinterpret_cast<HANDLE>(st));
      SetWindowText(dialog, load_string(st->caption_id).c_str());
      SetDlgItemText(dialog, 1552, load_string(st->label_id).c_str());
      SendDlgItemMessage(dialog, 1551, EM_LIMITTEXT, 256, 0);
      SetDlgItemText(dialog, 1551, st->text);
      SendDlgItemMessage(dialog, 1551, EM_SETSEL, 0, MAKELPARAM(0, -1));
      SetFocus(GetDlgItem(dialog, 1551));
      return FALSE;
    }
    case WM_COMMAND: {
      if (!st) return FALSE;
      int id = LOWORD(wparam), code = HIWORD(lparam);
      if (id == 1551 && (code == EN_CHANGE || code == EN_SETFOCUS)) {
        std::string t = dlg_text(dialog, 1551);
        // Leading blanks are cut, so "  Ann" becomes "Ann". Setting the text sends EN_CHANGE
        // again, and that nested call sets the OK button, so this one can return at once.
        if (code == EN_CHANGE && !t.empty() && t[0] == ' ') {
          MessageBeep(0);
          size_t b = t.find_first_not_of(' ');
          SetDlgItemText(dialog, 1551, b == std::string::npos ? "" : t.substr(b).c_str());
          return TRUE;
        }
        EnableWindow(GetDlgItem(dialog, IDOK), !t.empty());
      } else if (id == IDOK) {
        std::string t = dlg_text(dialog, 1551);
        if (t.empty()) {
          MessageBeep(0);
          return TRUE;
        }
        lstrcpyn(st->text, t.c_str(), 257);
        EndDialog(dialog, 1);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, 0);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_DESTROY:
      RemoveProp(dialog, kProp);
      return FALSE;
    default:
      return FALSE;
  }
}

// True only when OK was pressed and the text differs. The dialog edits a private copy, so text256
// is unchanged whenever this returns false.
bool AskNewName(HWND owner, UINT caption_id, UINT label_id, char* text256) {
  char buf[257] = "";
  lstrcpyn(buf, text256, sizeof buf);
  RenameState st{caption_id, label_id, buf};
  if (DialogBoxParam(module_handle(), MAKEINTRESOURCE(1550), owner, &RENAMEDLGPROC, reinterpret_cast<LPARAM>(&st)) != 1)
    return false;
  // The comparison heeds case, so changing "ann" to "Ann" counts as a new name.
  if (std::strcmp(buf, text256) == 0) return false;
  // The limit includes the terminator: the caller needs room for 256 bytes and gets at most 255
  // characters.
  lstrcpyn(text256, buf, 256);
  return true;
}

BOOL COPYTODLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND main = reinterpret_cast<HWND>(GetProp(dialog, kProp));
  switch (msg) {
    case WM_INITDIALOG: {
      main = reinterpret_cast<HWND>(lparam);
      SetProp(dialog, kProp, reinterpret_cast<HANDLE>(main));
      // The names go in by book order, and the selected line is later used as an index into the
      // same list of books, so list 1049 must not sort its items.
      if (DialogBooks* b = books(main))
        for (const auto& r : b->list.books) SendDlgItemMessage(dialog, 1049, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name));
      three_d(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wparam), code = HIWORD(lparam);
      if (id == IDOK || (id == 1049 && code == LBN_DBLCLK)) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, 1049, LB_GETCURSEL, 0, 0));
        DialogBooks* b = books(main);
        if (sel < 0 || !b) return TRUE;
        if (sel == b->list.current) {
          book_message(dialog, 5314, MB_ICONSTOP);
          return TRUE;
        }
        // The chosen book travels in wparam from step to step, so the whole chain copies to the
        // same target.
        PostMessage(dialog, WM_USER + 50, static_cast<WPARAM>(sel), 0);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, 0);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_USER + 50: {
      DialogBooks* b = books(main);
      const BookRecord* source = open_book(main);
      std::vector<int> sel = selected_items(main, 3809);
      // The books, the open book and the selection are looked up again at each step, because other
      // messages may run in between; the index is checked against the present size before use.
      if (b && source && !sel.empty() && wparam < b->list.books.size()) {
        const BookRecord& target = b->list.books[wparam];
        if (target.kind == BOOK_KIND_LOCAL) CopyEntryToBook(item_text(main, 3809, sel[0]), target.file, source->file);
        // Clearing the selection is what moves the chain on. It is done even when the target is
        // not a local book and nothing was copied, or the same name would come up without end.
        SendDlgItemMessage(main, 3809, LB_SETSEL, FALSE, sel[0]);
      }
      if (sel.size() > 1)
        PostMessage(dialog, WM_USER + 50, wparam, 0);
      else
        EndDialog(dialog, 1);
      return TRUE;
    }
    case WM_DESTROY:
      RemoveProp(dialog, kProp);
      return FALSE;
    default:
      return FALSE;
  }
}

void CopyNames(HWND dialog) {
  // A count of zero or below also covers LB_ERR, which is negative.
  if (SendDlgItemMessage(dialog, 3809, LB_GETSELCOUNT, 0, 0) <= 0) {
    book_message(dialog, 5321, MB_ICONEXCLAMATION);
    return;
  }
  DialogBoxParam(module_handle(), MAKEINTRESOURCE(1053), dialog, &COPYTODLGPROC, reinterpret_cast<LPARAM>(dialog));
}

}  // namespace qvcontacts::dlg

// What the address book's dialogs share: the per-dialog state block of the main dialog and
// of the extended recipients dialog, the library-wide dialog flags, the message boxes, and
// the operations the editing, book, phone-book and directory commands offer the dialogs.
#pragma once

#include "contacts_internal.h"

#include <win/controls.h>

#include <string>
#include <vector>

namespace qvcontacts::dlg {

constexpr int kSlots = 20;
constexpr int kSlotMode = 0, kSlotOwner = 1, kSlotMask = 2, kSlotBooks = 3, kSlotExInfo = 4;

// What slot 3 stands for: the dialog's book list, with whether it was read from the user's
// file (a list that failed to read is never written back over it).
struct DialogBooks {
  BookList list;
  bool write_back = true;
  std::string config;
};

// Library-wide dialog data, one copy for every task.
extern bool g_remote_search_book;
extern bool g_directory_busy;
// The two words of the members dialog's private query (command 1049, code 556).
extern WORD g_query_words[2];

LONG_PTR slot(HWND dialog, int i);
void set_slot(HWND dialog, int i, LONG_PTR v);
DialogBooks* books(HWND dialog);
BookRecord* open_book(HWND dialog);
// The book selected in the book list (1049), or null.
BookRecord* selected_book(HWND dialog);
std::string item_text(HWND dialog, int id, int index);
std::string edit_text(HWND dialog);
std::vector<int> selected_items(HWND dialog, int id);
void show_counts(HWND dialog);
void load_book_names(HWND dialog);
void open_current_book(HWND dialog);
// Fills `dialog`'s drop-down 1076 with the address types of `owner`'s application.
void fill_address_types(HWND dialog, HWND owner);
// The address type chosen in combo 1076 of `dialog` ("" for none).
std::string address_type(HWND dialog);
// A library string as format, filled with up to two texts, under the caption string
// (131 "Address Book" unless another is named); the result of MessageBox.
int book_message(HWND owner, UINT id, UINT style, const std::string& a = {}, const std::string& b = {},
                 UINT caption = 131);
// Removes CTL3D-less 3-D look calls into one place.
void three_d(HWND dialog);

// ---- the main dialog's parts that the extended recipients dialog shares ----
HMENU make_menu();
void attach_menu(HWND dialog);
// Lays the send buttons of the mask out from the To button's place, the two buttons after
// them; the extended dialog also disables the hidden ones and moves without repainting.
void layout_send_buttons(HWND dialog, int mask, int after1, int after2, bool extended);
void widen_frame(HWND dialog);
void create_status_bar(HWND dialog);
// The current user's book list (or the default one) read into the dialog's slot 3.
DialogBooks* read_dialog_books(HWND dialog);
WORD status_bar_height(HWND dialog);
void read_position(HWND dialog, const std::string& cfg);
void subclass_search_edit(HWND dialog);
// MatchTypedName, and CompleteTypedName when `complete`.
void match_typed_name(HWND dialog, bool complete);
void draw_book_item(HWND dialog, const DRAWITEMSTRUCT* d);
void open_selected_book(HWND dialog);
void ask_delete_names(HWND dialog);
// The messages both recipients dialogs answer alike (colours, book list drawing and keys,
// the chained deletion of names); FALSE for others.
BOOL common_message(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// The book and name commands (128 to 137, 276, 291, 292, 1052, 1062); FALSE for others.
BOOL book_command(HWND dialog, int id);
std::string help_file();
// The closing steps: the book list written back and freed, "Position", the focus to the
// owner, the help file closed, the Whois++ registration given back; the dialog stays up.
void close_steps(HWND dialog);
HWND log_window();

// ---- names and groups (editing) ----
// Adds a text to a names or members list unless it is there (case-sensitive): its index,
// -1 when already listed, -2 when the list is full.
int AddNameToList(HWND list, const std::string& text);
bool AskNewName(HWND owner, UINT caption_id, UINT label_id, char* text256);
void AddName(HWND dialog);
void RenameEntry(HWND dialog);
void AddGroup(HWND dialog);
void DeleteNextName(HWND dialog);
void OpenMembers(HWND dialog);
void CopyNames(HWND dialog);
BOOL MEMBERDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ACCESS_DLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL RENAMEDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL COPYTODLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- books ----
void AddBookCommand(HWND dialog);
void EditBookCommand(HWND dialog);
void DeleteBookCommand(HWND dialog);
BOOL ADDADDRESSBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ADDNEWADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ADDLOCALADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ADDREMOTEADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ADDPROFSADDRBOOKDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- phone books ----
void LoadPhoneBook(HWND dialog, const BookRecord& book);
void OrviaSetupCommand(HWND dialog);
// Runs the entry dialog (mode 135 add, 137 change); 1 with the new entry in `out`.
int EditPhoneEntry(HWND dialog, const std::string& text, int mode, std::string& out);
// Deletes the entry named by the personal name of `entry`; true on success.
bool DeletePhoneEntry(const std::string& book_file, const std::string& entry);
void SplitEntry(const std::string& text, std::string& name, std::string& address);
BOOL ORVIASETUPDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL ORVIAADDDLGPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- directories ----
void SetPendingQuery(const std::string& query);
void SearchRemote(HWND dialog);
void UpdateRemote(HWND dialog);
bool OpenDirectoryConnection(HWND dialog, BookRecord& book);
void OnDirectoryEvent(HWND dialog, WPARAM wparam, LPARAM lparam);
void FetchProfsBook(HWND dialog, BookRecord& book);
void ShowLogWindow(HWND dialog);
void RegisterDirectoryClient();
void UnregisterDirectoryClient();

}  // namespace qvcontacts::dlg

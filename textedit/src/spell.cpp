// The spelling check (command 671): the engine SSCEWD, loaded at the first check and called by
// name, walks the selection or the whole text a line at a time; the modal dialog
// SPELLCHECKPOPUP shows each problem marked in the text, SPELLOPTIONPOPUP edits the options.
// The options travel to and from the host as QVE_SPELLOPTIONS.
#include "editor.h"
#include "qvtextedit.h"

#include <platform/dialog_template.h>
#include <ssce.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvtextedit {
namespace {

// Checks spelling through a modal dialog that works on the editor's own text. SpellCheck keeps a
// CheckState on its stack, opens the engine session and its lexicons, fixes the range and runs the
// dialog. SPELLCHECKPROC turns each button into an engine call and then calls continue_check,
// which asks the engine for the next problem, line by line, until show_problem has one to show or
// the range ends. A replacement is made twice, in the engine's block and in the editor's line, so
// that later offsets agree. Both procedures reach their data through the dialog's DWL_USER slot.
enum Action { kNone, kIgnore, kReplace };

// The engine's entry points, typed from its header so that calls are checked at compile time.
// load_engine fills them all or leaves g_engine as it was.
struct Engine {
  HINSTANCE module = nullptr;
  decltype(&SSCE_OPENSESSION) open_session = nullptr;
  decltype(&SSCE_CLOSESESSION) close_session = nullptr;
  decltype(&SSCE_CREATELEX) create_lex = nullptr;
  decltype(&SSCE_OPENLEX) open_lex = nullptr;
  decltype(&SSCE_CLOSELEX) close_lex = nullptr;
  decltype(&SSCE_ADDTOLEX) add_to_lex = nullptr;
  decltype(&SSCE_OPENBLOCK) open_block = nullptr;
  decltype(&SSCE_CLOSEBLOCK) close_block = nullptr;
  decltype(&SSCE_CHECKBLOCK) check_block = nullptr;
  decltype(&SSCE_NEXTBLOCKWORD) next_word = nullptr;
  decltype(&SSCE_GETBLOCKINFO) block_info = nullptr;
  decltype(&SSCE_REPLACEBLOCKWORD) replace_word = nullptr;
  decltype(&SSCE_DELBLOCKWORD) delete_word = nullptr;
  decltype(&SSCE_SUGGEST) suggest = nullptr;
};

// State of one check. It lives on SpellCheck's stack and is reachable through r->spell_state only
// while the dialog runs. Handles start at -1, which close_all takes as not open.
struct CheckState {
  EditorRecord* r = nullptr;
  Engine* e = nullptr;
  int16_t session = -1, block = -1;
  int16_t change_list = -1, ignore_list = -1;
  int16_t lex_1024 = -1, lex_language = -1, lex_main = -1, lex_user = -1;
  // A working copy: the options dialog changes this one, and SpellCheck writes it back to the
  // record when the check ends.
  SpellOptions options{};
  uint32_t engine_options = 0;
  // The range includes end_line and end_column. check_line starts one before start_line because
  // open_next_line advances first.
  int32_t start_line = 0, end_line = 0, check_line = 0;
  int start_column = 0, end_column = 0;
  std::string line;  // the checked line, copied whole
  // Room for 25 characters and the terminator; the 26 in the engine and dialog calls must match
  // these sizes.
  char word[26] = {}, other[26] = {};
  bool doubled = false;
  std::string directory;
  int32_t shown_line = -1;  // where the shown word stands (the selection is hidden while the
  int shown_from = 0, shown_to = 0;  // dialog has the focus)
};

// Shared by all editor windows; it stays loaded between checks until UnloadSpellEngine.
Engine g_engine;

bool load_engine() {
  if (g_engine.module) return true;
  HINSTANCE m = LoadLibrary("SSCEWD.DLL");
  // LoadLibrary reports failure by null or, in the 16-bit convention, by a value up to 32.
  if (reinterpret_cast<uintptr_t>(m) <= 32) return false;
  // Filled locally and copied to g_engine only when complete, because a set module there means
  // that every entry may be called.
  Engine e;
  e.module = m;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    // Through void*: the entry's real type is the header's.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    ok = ok && fn;
  };
  get(e.open_session, "SSCE_OPENSESSION");
  get(e.close_session, "SSCE_CLOSESESSION");
  get(e.create_lex, "SSCE_CREATELEX");
  get(e.open_lex, "SSCE_OPENLEX");
  get(e.close_lex, "SSCE_CLOSELEX");
  get(e.add_to_lex, "SSCE_ADDTOLEX");
  get(e.open_block, "SSCE_OPENBLOCK");
  get(e.close_block, "SSCE_CLOSEBLOCK");
  get(e.check_block, "SSCE_CHECKBLOCK");
  get(e.next_word, "SSCE_NEXTBLOCKWORD");
  get(e.block_info, "SSCE_GETBLOCKINFO");
  get(e.replace_word, "SSCE_REPLACEBLOCKWORD");
  get(e.delete_word, "SSCE_DELBLOCKWORD");
  get(e.suggest, "SSCE_SUGGEST");
  if (!ok) {
    FreeLibrary(m);
    return false;
  }
  g_engine = e;
  return true;
}

// Only the value 1 turns an option on. Doubled and capitalized words add a flag just when on,
// while mixed case and numbers pick one of two flags. With only ignore_numbers at 1 the result is
// phonetic suggestions, report mixed case and ignore numeric words.
uint32_t engine_options(const SpellOptions& o) {
  uint32_t v = SSCE_SUGGEST_PHONETIC_OPT;
  if (o.report_doubled == 1) v |= SSCE_REPORT_DOUBLED_WORD_OPT;
  if (o.ignore_capitalized == 1) v |= SSCE_IGNORE_CAPPED_WORD_OPT;
  v |= o.ignore_mixed_case == 1 ? SSCE_IGNORE_MIXED_CASE_OPT : SSCE_REPORT_MIXED_CASE_OPT;
  v |= o.ignore_numbers == 1 ? SSCE_IGNORE_NUMERIC_WORD_OPT : SSCE_REPORT_MIXED_DIGITS_OPT;
  return v;
}

void error_box(HWND owner, int id, const std::string& file) {
  char format[160] = {};
  std::string text;
  if (LoadString(library_instance(), static_cast<UINT>(id), format, sizeof(format)) > 0) {
    char out[512];
    std::snprintf(out, sizeof(out), format, file.c_str());
    text = out;
  } else {
    // Without the string resource the box shows the bare file name.
    text = file;
  }
  MessageBox(owner, text.c_str(), "Error", MB_OK | MB_TASKMODAL | MB_ICONEXCLAMATION);
}

bool find_directory(CheckState* st, HWND owner) {
  OFSTRUCT of{};
  // OF_EXIST only tests for the file, but it fills in the full path found by the system's search.
  // The folder of this file then serves for the other lexicons too.
  if (OpenFile("ssce.li", &of, OF_EXIST) == HFILE_ERROR) {
    error_box(owner, 1102, "ssce.li");
    return false;
  }
  std::string found = of.szPathName;
  size_t cut = found.find_last_of("\\/");
  // "C:\DICT\ssce.li" gives "C:\DICT"; a path without a separator gives the current directory.
  st->directory = cut == std::string::npos ? "." : found.substr(0, cut);
  return true;
}

std::string in_directory(const CheckState* st, const char* name) { return st->directory + "\\" + name; }

void open_language(CheckState* st) {
  // A negative result is kept as it is: the check goes on, and the code that closes the lexicon
  // tests for it.
  st->lex_language = st->e->open_lex(st->session, in_directory(st, st->options.language == 1 ? "sscebr.li" : "ssceam.li").c_str(), -1, -1);
}

// Each failure leaves the single-pass loop by break, so the cursor is always restored. What was
// opened up to then stays in the state, and SpellCheck passes it to close_all whatever the result.
bool open_lexicons(CheckState* st) {
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  bool ok = false;
  do {
    if (!find_directory(st, nullptr)) break;
    if (!load_engine()) {
      error_box(nullptr, 1101, "");
      break;
    }
    st->e = &g_engine;
    st->session = st->e->open_session();
    if (st->session < 0) {
      error_box(nullptr, 1101, "");
      break;
    }
    // Both lists are created anew for each check without a file name, so Replace All and Ignore
    // All start empty every time.
    st->change_list = st->e->create_lex(st->session, nullptr, SSCE_CHANGE_LEX);
    st->ignore_list = st->e->create_lex(st->session, nullptr, SSCE_WORD_LEX);
    if (st->options.dictionary && *st->options.dictionary) {
      st->lex_user = st->e->open_lex(st->session, st->options.dictionary, 0, 0);
      // A user dictionary that cannot be opened is created under the same name.
      if (st->lex_user < 0) st->lex_user = st->e->create_lex(st->session, st->options.dictionary, SSCE_WORD_LEX);
    }
    st->lex_1024 = st->e->open_lex(st->session, in_directory(st, "ssce1024.txt").c_str(), 0, 0);
    open_language(st);
    std::string main = in_directory(st, "ssce.li");
    st->lex_main = st->e->open_lex(st->session, main.c_str(), -1, -1);
    // Of the lexicons only the main one is required; a failure of the others does not stop the
    // check.
    if (st->lex_main < 0) {
      error_box(nullptr, 1103, main);
      break;
    }
    ok = true;
  } while (false);
  SetCursor(old);
  return ok;
}

// Closes lexicons and block before the session they belong to. Resetting the session makes a
// second call do nothing.
void close_all(CheckState* st) {
  if (st->session < 0 || !st->e) return;
  for (int16_t lex : {st->lex_main, st->lex_language, st->lex_1024, st->lex_user, st->change_list, st->ignore_list})
    if (lex >= 0) st->e->close_lex(st->session, lex);
  if (st->block >= 0) st->e->close_block(st->session, st->block);
  st->e->close_session(st->session);
  st->session = -1;
}

// Null until WM_INITDIALOG has stored the record, since a dialog may get commands while its
// controls are being created.
CheckState* state_of(HWND dialog) {
  EditorRecord* r = reinterpret_cast<EditorRecord*>(GetWindowLongPtr(dialog, DWL_USER));
  return r ? static_cast<CheckState*>(r->spell_state) : nullptr;
}

bool open_next_line(CheckState* st) {
  EditorRecord* r = st->r;
  if (st->block >= 0) st->e->close_block(st->session, st->block);
  st->block = -1;
  if (++st->check_line > st->end_line || st->check_line > LastLine(r)) return false;
  int chars = Chars(r, st->check_line);
  int from = st->check_line == st->start_line ? std::clamp(st->start_column, 0, chars) : 0;
  int to = st->check_line == st->end_line ? std::min(st->end_column + 1, chars) : chars;
  // Keeps the length from going negative, which the cast to size_t would turn into a huge count.
  to = std::max(to, from);
  st->line.assign(r->line_text[st->check_line] ? r->line_text[st->check_line] + from : "", static_cast<size_t>(to - from));
  int32_t n = static_cast<int32_t>(st->line.size());
  // The size passed is at least 300, or one more than the text when that is larger: 40 characters
  // give 300, 500 give 501.
  st->block = st->e->open_block(st->session, st->line.c_str(), n, std::max<int32_t>(n + 1, 300), 0);
  return st->block >= 0;
}

void set_label(HWND dialog, int control, int string_id) {
  // Zeroed, so a string that cannot be loaded gives an empty label.
  char text[64] = {};
  LoadString(library_instance(), static_cast<UINT>(string_id), text, sizeof(text));
  SetDlgItemText(dialog, control, text);
}

void fetch_suggestions(HWND dialog, CheckState* st) {
  HWND list = GetDlgItem(dialog, 1007);
  // An earlier word without suggestions may have left the list disabled.
  EnableWindow(list, TRUE);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  char buffer[261] = {};
  int16_t scores[10] = {};
  int16_t n = st->e->suggest(st->session, st->word, -1, buffer, sizeof(buffer), scores, 10);
  int added = 0;
  std::string first;
  if (n > 0) {
    const char* p = buffer;
    // The suggestions lie one after another, each with its terminator: from "cat" the pointer
    // moves 4 bytes to the next word. An empty string ends the list.
    for (int i = 0; i < n && *p && p < buffer + sizeof(buffer); ++i, p += std::strlen(p) + 1) {
      // The first score of 49 or less ends the list; what follows is not looked at.
      if (scores[i] <= 49) break;
      SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
      if (!added++) first = p;
    }
  }
  if (added) {
    SetDlgItemText(dialog, 1013, first.c_str());
  } else {
    SetDlgItemText(dialog, 1013, "");
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[No suggestion]"));
    // Disabled so that the notice cannot be picked as a replacement.
    EnableWindow(list, FALSE);
  }
}

void show_problem(HWND dialog, CheckState* st, int32_t result) {
  EditorRecord* r = st->r;
  int32_t offset = 0, length = 0;
  st->e->block_info(st->session, st->block, &offset, &length);
  // The engine counts from the start of the block, which on the first line begins at start_column:
  // offset 3 with start_column 5 is column 8.
  if (st->check_line == st->start_line) offset += st->start_column;
  bool doubled = (result & SSCE_DOUBLED_WORD) != 0;
  r->sel_state = 2;
  r->sel_start_line = r->sel_end_line = st->check_line;
  r->sel_start_column = static_cast<int16_t>(offset);
  // For a doubled word one more column is marked, so that deleting it takes the following
  // character along: offset 4 and length 3 mark columns 4 up to 8, the end not included. Len
  // limits this at the end of the line.
  r->sel_end_column = static_cast<int16_t>(std::min<int32_t>(offset + length + (doubled ? 1 : 0), Len(r, st->check_line)));
  // Kept apart from the selection, because continue_check sets the selection again from these
  // before it edits the text.
  st->shown_line = st->check_line;
  st->shown_from = r->sel_start_column;
  st->shown_to = r->sel_end_column;
  r->current_line = st->check_line;
  r->caret_column = static_cast<int16_t>(offset);
  r->first_visible_line = std::max<int32_t>(st->check_line - 1, 0);
  r->caret_row = r->current_line - r->first_visible_line;
  r->paint_mode = 3;
  EditorRefresh(r);
  // All four buttons start disabled, and the branches below enable those that fit the problem. In
  // a read-only editor the replacing ones stay off.
  for (int id = 1001; id <= 1004; ++id) EnableWindow(GetDlgItem(dialog, id), FALSE);
  SendDlgItemMessage(dialog, 1007, LB_RESETCONTENT, 0, 0);
  st->doubled = false;
  bool writable = !r->read_only;
  SetDlgItemText(dialog, 1012, st->word);
  if (result & SSCE_AUTO_CHANGE_WORD) {
    SetDlgItemText(dialog, 1013, st->other);
    // An earlier Replace All covers this word, so the Replace button's command is sent for the
    // user. The handler reads the new word from field 1013, which is why it is filled first.
    // Posting lets this call return before the command runs.
    PostMessage(dialog, WM_COMMAND, 1003, 0);
  } else if (doubled) {
    SetDlgItemText(dialog, 1013, "");
    set_label(dialog, 1011, 112);
    set_label(dialog, 1003, 115);
    set_label(dialog, 1004, 116);
    EnableWindow(GetDlgItem(dialog, 1001), TRUE);
    if (writable) EnableWindow(GetDlgItem(dialog, 1003), TRUE);
    // Tells the Replace command to delete the word instead of exchanging it.
    st->doubled = true;
  } else {
    bool digits = (result & SSCE_MIXED_DIGITS_WORD) && st->options.ignore_numbers != 1;
    bool mixed = (result & SSCE_MIXED_CASE_WORD) && st->options.ignore_mixed_case != 1;
    // One label for several possible findings: digits come before mixed case, and mixed case
    // before a plain unknown word.
    set_label(dialog, 1011, digits ? 118 : mixed ? 117 : 111);
    set_label(dialog, 1003, 113);
    set_label(dialog, 1004, 114);
    EnableWindow(GetDlgItem(dialog, 1001), TRUE);
    EnableWindow(GetDlgItem(dialog, 1002), TRUE);
    if (writable) {
      EnableWindow(GetDlgItem(dialog, 1003), TRUE);
      EnableWindow(GetDlgItem(dialog, 1004), TRUE);
    }
    if (st->options.always_suggest == 1) {
      fetch_suggestions(dialog, st);
    } else {
      SetDlgItemText(dialog, 1013, "");
      SendDlgItemMessage(dialog, 1007, LB_RESETCONTENT, 0, 0);
      EnableWindow(GetDlgItem(dialog, 1007), FALSE);
    }
  }
  SetFocus(dialog);
}

// Goes on with the check after the last action; false when nothing is left to report.
bool continue_check(HWND dialog, CheckState* st, Action action) {
  EditorRecord* r = st->r;
  // The block is -1 on the first call, which makes this open the first line.
  if (st->block < 0 && !open_next_line(st)) return false;
  // SPELLCHECKPROC has already changed the engine's block; here the same change is made in the
  // editor, at the place show_problem recorded. A doubled word is only deleted, with nothing
  // inserted.
  if (action == kReplace) {
    bool was_doubled = st->doubled;
    r->sel_state = 2;
    r->sel_start_line = r->sel_end_line = st->shown_line;
    r->sel_start_column = static_cast<int16_t>(st->shown_from);
    r->sel_end_column = static_cast<int16_t>(st->shown_to);
    DeleteSelection(r);
    if (!was_doubled) InsertText(r, st->other);
    r->paint_mode = 3;
    EditorRefresh(r);
  }
  for (;;) {
    // Cleared so that no text from the previous problem is left for the dialog to show or look up.
    st->word[0] = st->other[0] = 0;
    int32_t result = st->e->check_block(st->session, st->block, st->engine_options, st->word, 26, st->other, 26);
    if (result < 0) return false;
    if (result & SSCE_END_OF_BLOCK) {
      if (!open_next_line(st)) return false;
      continue;
    }
    // The engine can report a kind of word that the options ignore. Such a word is passed over by
    // next_word, without which the same word would come up again.
    if ((result & (SSCE_MISSPELLED_WORD | SSCE_AUTO_CHANGE_WORD)) ||
        ((result & SSCE_DOUBLED_WORD) && st->options.report_doubled == 1) ||
        ((result & SSCE_MIXED_CASE_WORD) && st->options.ignore_mixed_case != 1) ||
        ((result & SSCE_MIXED_DIGITS_WORD) && st->options.ignore_numbers != 1)) {
      show_problem(dialog, st, result);
      return true;
    }
    st->e->next_word(st->session, st->block);
  }
}

void set_title(HWND dialog, int16_t language, bool two_blanks) {
  const char* uk = two_blanks ? "Check Spelling  (UK)" : "Check Spelling (UK)";
  const char* us = two_blanks ? "Check Spelling  (US)" : "Check Spelling (US)";
  SetWindowText(dialog, language == 1 ? uk : us);
}

}  // namespace

// The copy of the dictionary name: the file-name part's extension (or its end) becomes ".dic".
char* DictionaryCopy(const char* name) {
  std::string s(name);
  size_t base = s.find_last_of("\\/:");
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && (base == std::string::npos || dot > base)) s.resize(dot);
  s += ".dic";
  // The caller owns the copy and releases it with sFree.
  char* copy = allocation_fails() ? nullptr : sAlloc(static_cast<uint32_t>(s.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

void SpellCheck(EditorRecord* r) {
  // The dialog dispatches messages while it is open, so the command could arrive again for the
  // same record.
  if (r->spell_dialog_open) return;
  HWND window = r->window;
  SetFocus(window);
  CheckState st;
  st.r = r;
  st.options = r->spell;
  int country = GetProfileInt("Intl", "iCountry", 1);
  // Country code 1 selects language 0, the US lexicon, and any other code the UK one. This is set
  // at every check, over a language set earlier.
  st.options.language = r->spell.language = static_cast<int16_t>(country == 1 ? 0 : 1);
  st.engine_options = engine_options(st.options);
  if (open_lexicons(&st)) {
    int16_t saved_state = r->sel_state;
    int32_t sl = r->sel_start_line, el = r->sel_end_line;
    int16_t sc = r->sel_start_column, ec = r->sel_end_column;
    // The range is read again after this call, since putting the ends in order may exchange them.
    bool selection = r->sel_state != 0 && NormalizeSelection(r);
    if (selection) {
      sl = r->sel_start_line, el = r->sel_end_line, sc = r->sel_start_column, ec = r->sel_end_column;
      st.start_line = sl;
      st.start_column = sc;
      st.end_line = el;
      // The selection's end is exclusive and the range's inclusive: a selection from column 5 to 9
      // ends the check at 8, and open_next_line adds the 1 back.
      st.end_column = ec - 1;
      r->sel_state = 0;
    } else {
      st.start_line = 0;
      st.start_column = 0;
      st.end_line = LastLine(r);
      st.end_column = std::max(Chars(r, LastLine(r)) - 1, 0);
    }
    st.check_line = st.start_line - 1;
    r->spell_dialog_open = 1;
    r->spell_state = &st;
    HWND owner = GetParent(window) ? TopLevel(window) : window;
    int result = DialogBoxParam(library_instance(), "SPELLCHECKPOPUP", owner, SPELLCHECKPROC, reinterpret_cast<LPARAM>(r));
    // The window may have been destroyed while the dialog ran. Then r must not be touched, and
    // only the engine's handles in the local state are closed.
    if (RecordOf(window) != r) {
      close_all(&st);
      return;
    }
    r->spell_state = nullptr;
    r->spell_dialog_open = 0;
    r->spell_dialog = nullptr;
    // Showing a problem used the selection for its mark, so the user's own is put back, or the
    // mark removed.
    r->sel_state = selection ? saved_state : 0;
    if (selection) {
      r->sel_start_line = sl;
      // Deletions during the check may have left fewer lines than before.
      r->sel_end_line = std::min(el, LastLine(r));
      r->sel_start_column = sc;
      r->sel_end_column = ec;
      r->current_line = std::min(sl, LastLine(r));
      r->first_visible_line = std::max<int32_t>(r->current_line - 1, 0);
      r->caret_row = r->current_line - r->first_visible_line;
    }
    InvalidateRect(window, nullptr, FALSE);
    // 1 means that the check ran to its end; Cancel ends the dialog with 2.
    if (result == 1)
      MessageBox(owner, "The spell checking is complete!", "Spell Checker", MB_OK | MB_ICONINFORMATION);
  }
  close_all(&st);
  // The record's current pointer is kept, not the one copied at the start, because
  // QVE_SETSPELLOPTION may have freed that one while the dialog was open.
  char* keep_name = r->spell.dictionary;
  r->spell = st.options;
  r->spell.dictionary = keep_name;
  SetFocus(window);
}

}  // namespace qvtextedit

using namespace qvtextedit;

QV_CAPI QVE_SPELLOPTIONS* QVE_GETSPELLOPTION(HWND hwnd, QVE_SPELLOPTIONS* block) {
  EditorRecord* r = RecordOf(hwnd);
  if (!r || !block) return block;
  block->language = r->spell.language;
  block->always_suggest = r->spell.always_suggest;
  block->report_doubled = r->spell.report_doubled;
  block->ignore_capitalized = r->spell.ignore_capitalized;
  block->ignore_mixed_case = r->spell.ignore_mixed_case;
  block->ignore_numbers = r->spell.ignore_numbers;
  // This hands out the record's own string. It stays valid until the next QVE_SETSPELLOPTION or
  // the end of the window, and the host must not free it.
  block->dictionary = r->spell.dictionary;
  return block;
}

QV_CAPI char* QVE_SETSPELLOPTION(HWND hwnd, const QVE_SPELLOPTIONS* block) {
  EditorRecord* r = RecordOf(hwnd);
  if (!r || !block) return nullptr;
  char* copy = nullptr;
  if (block->dictionary) {
    // Copied before the old name is freed: the host may pass back the pointer it got from
    // QVE_GETSPELLOPTION, and a failed copy leaves the old options in force.
    copy = DictionaryCopy(block->dictionary);
    if (!copy) {
      MessageBox(nullptr, "Memory Allocation Error (sAlloc)", nullptr, MB_OK);
      return nullptr;
    }
  }
  if (r->spell.dictionary) sFree(r->spell.dictionary);
  r->spell = SpellOptions{block->language,          block->always_suggest, block->report_doubled,
                          block->ignore_capitalized, block->ignore_mixed_case, block->ignore_numbers, copy};
  // The record owns this string; null also results when the block names no dictionary.
  return copy;
}

QV_CAPI BOOL SPELLCHECKPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* r = reinterpret_cast<EditorRecord*>(lparam);
    auto* st = r ? static_cast<CheckState*>(r->spell_state) : nullptr;
    if (!st) {
      EndDialog(dialog, 0);
      return TRUE;
    }
    HWND parent = GetParent(r->window), dparent = GetParent(dialog);
    if (parent && !IsWindowEnabled(parent) && parent != dparent && dparent) EnableWindow(dparent, TRUE);
    SetWindowLongPtr(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(r));
    // Add needs a user dictionary to write to.
    if (!st->options.dictionary || !*st->options.dictionary) EnableWindow(GetDlgItem(dialog, 1005), FALSE);
    if (st->options.always_suggest == 1) EnableWindow(GetDlgItem(dialog, 1009), FALSE);
    set_title(dialog, st->options.language, true);
    // Centred over the text rectangle, its top at least three lines below the rectangle's top.
    RECT dr, tr{r->text.left, r->text.top, r->text.right, r->text.bottom};
    GetWindowRect(dialog, &dr);
    POINT tl{tr.left, tr.top}, br{tr.right, tr.bottom};
    ClientToScreen(r->window, &tl);
    ClientToScreen(r->window, &br);
    int w = dr.right - dr.left, h = dr.bottom - dr.top;
    int x = (tl.x + br.x - w) / 2;
    // With the rectangle from 100 to 500, a dialog 300 high and lines of 16, centring gives 150
    // and the lower limit is 148, so 150 is used.
    int y = std::max<int>((tl.y + br.y - h) / 2, tl.y + 3 * r->line_height);
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    r->spell_dialog = dialog;
    // With nothing to report the dialog ends during its initialisation and never appears.
    if (!continue_check(dialog, st, kNone)) EndDialog(dialog, 1);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  CheckState* st = state_of(dialog);
  if (!st) return FALSE;
  int id = LOWORD(wparam);
  int code = HIWORD(wparam);
  if (id == IDCANCEL) {
    EndDialog(dialog, 2);
    return TRUE;
  }
  if ((id >= 1001 && id <= 1007) || id == 1009) {
    if (id != 1007 || code == 0) {
      // Read back from the fields, so a replacement typed by the user counts as much as a
      // suggested one.
      GetDlgItemText(dialog, 1012, st->word, 26);
      GetDlgItemText(dialog, 1013, st->other, 26);
    }
  }
  Action action = kNone;
  switch (id) {
    case 1002:
      st->e->add_to_lex(st->session, st->ignore_list, st->word, nullptr);
      [[fallthrough]];
    case 1001:
      // Steps past the word; otherwise continue_check would report it again.
      st->e->next_word(st->session, st->block);
      action = kIgnore;
      break;
    case 1003:
      if (st->doubled) st->e->delete_word(st->session, st->block);
      else st->e->replace_word(st->session, st->block, st->other);
      action = kReplace;
      break;
    case 1004:
      st->e->replace_word(st->session, st->block, st->other);
      // With this pair in the change list, later occurrences come back as SSCE_AUTO_CHANGE_WORD
      // and are replaced without asking.
      st->e->add_to_lex(st->session, st->change_list, st->word, st->other);
      action = kReplace;
      break;
    case 1005:
      st->e->add_to_lex(st->session, st->lex_user, st->word, nullptr);
      st->e->next_word(st->session, st->block);
      action = kIgnore;
      break;
    case 1006: {
      int16_t language = st->options.language;
      // The options dialog writes to st->options only on OK, so any other result needs no undoing.
      if (DialogBoxParam(library_instance(), "SPELLOPTIONPOPUP", dialog, SPELLCHECKOPTIONPROC,
                         reinterpret_cast<LPARAM>(&st->options)) == 1) {
        st->engine_options = engine_options(st->options);
        EnableWindow(GetDlgItem(dialog, 1009), st->options.always_suggest != 1);
        if (st->options.always_suggest == 1 && st->word[0]) fetch_suggestions(dialog, st);
        // Only the language lexicon is exchanged; the session, the block and both lists carry on.
        if (language != st->options.language) {
          if (st->lex_language >= 0) st->e->close_lex(st->session, st->lex_language);
          st->lex_language = -1;
          if (find_directory(st, dialog)) open_language(st);
          set_title(dialog, st->options.language, false);
        }
      }
      // Returns without continue_check, so the same problem stays on show, as it does after
      // Suggestion and the list.
      return TRUE;
    }
    case 1009:
      fetch_suggestions(dialog, st);
      return TRUE;
    case 1007: {
      HWND list = GetDlgItem(dialog, 1007);
      if (code == LBN_SELCHANGE) {
        LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
        char text[64] = {};
        // The text must fit the 64-byte buffer with its terminator; longer entries are not taken
        // over.
        if (sel >= 0 && SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) < 63) {
          SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
          SetDlgItemText(dialog, 1013, text);
        }
      } else if (code == LBN_DBLCLK) {
        // The selection change arrives before the double click and has already filled field 1013,
        // so this acts as Replace with that entry.
        PostMessage(dialog, WM_COMMAND, 1003, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
  if (!continue_check(dialog, st, action)) EndDialog(dialog, 1);
  return TRUE;
}

// Edits the options block it is given and ends with 1 after storing, or with 2 when nothing was
// changed.
QV_CAPI BOOL SPELLCHECKOPTIONPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* o = reinterpret_cast<SpellOptions*>(lparam);
    SetWindowLongPtr(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(o));
    if (!o) return TRUE;
    CheckDlgButton(dialog, 1052, o->ignore_capitalized == 1);
    CheckDlgButton(dialog, 1054, o->ignore_numbers == 1);
    CheckDlgButton(dialog, 1056, o->ignore_mixed_case == 1);
    CheckDlgButton(dialog, 1053, o->report_doubled == 1);
    CheckDlgButton(dialog, 1055, o->always_suggest == 1);
    CheckRadioButton(dialog, 1058, 1059, o->language == 1 ? 1059 : 1058);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  auto* o = reinterpret_cast<SpellOptions*>(GetWindowLongPtr(dialog, DWL_USER));
  if (LOWORD(wparam) == IDOK && o) {
    o->ignore_capitalized = IsDlgButtonChecked(dialog, 1052) ? 1 : 0;
    o->ignore_numbers = IsDlgButtonChecked(dialog, 1054) ? 1 : 0;
    o->ignore_mixed_case = IsDlgButtonChecked(dialog, 1056) ? 1 : 0;
    o->report_doubled = IsDlgButtonChecked(dialog, 1053) ? 1 : 0;
    o->always_suggest = IsDlgButtonChecked(dialog, 1055) ? 1 : 0;
    o->language = IsDlgButtonChecked(dialog, 1059) ? 1 : 0;
    EndDialog(dialog, 1);
    return TRUE;
  }
  // OK also gets here when no options block was given.
  if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == IDOK) {
    EndDialog(dialog, 2);
    return TRUE;
  }
  return FALSE;
}

namespace qvtextedit {

// Clearing the table makes the next check load the library again. No session may be open at this
// point, since its calls go through these pointers.
void UnloadSpellEngine() {
  if (g_engine.module) FreeLibrary(g_engine.module);
  g_engine = Engine{};
}

// Builds the SPELLCHECKPOPUP dialog in memory. The control ids must match those in SPELLCHECKPROC
// and show_problem, and the order of the items is the Tab order.
std::vector<uint8_t> spell_check_template() {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  // Sizes and positions are in dialog units, which scale with the font named below.
  d.cx = 250;
  d.cy = 118;
  d.caption = "Word Not Found In Dictionary";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  const DWORD kid = WS_CHILD | WS_VISIBLE;
  const DWORD push = kid | WS_TABSTOP | BS_PUSHBUTTON;
  d.items = {
      dt::control(dt::kStatic, "Not Found:", 1011, 6, 8, 50, 10, kid | SS_LEFT),
      dt::control(dt::kEdit, "", 1012, 58, 6, 120, 12, kid | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "Change &To:", 0xFFFF, 6, 24, 50, 10, kid | SS_LEFT),
      dt::control(dt::kEdit, "", 1013, 58, 22, 120, 12, kid | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
      dt::control(dt::kListBox, "", 1007, 58, 38, 120, 72, kid | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY),
      dt::control(dt::kButton, "&Ignore", 1001, 186, 6, 58, 14, push | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "I&gnore All", 1002, 186, 22, 58, 14, push),
      dt::control(dt::kButton, "&Replace", 1003, 186, 38, 58, 14, push),
      dt::control(dt::kButton, "R&eplace All", 1004, 186, 54, 58, 14, push),
      dt::control(dt::kButton, "&Add", 1005, 186, 70, 58, 14, push),
      dt::control(dt::kButton, "&Suggestion", 1009, 6, 40, 48, 14, push),
      dt::control(dt::kButton, "&Options...", 1006, 6, 58, 48, 14, push),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 186, 96, 58, 14, push),
  };
  return dt::build(d);
}

// Builds the SPELLOPTIONPOPUP dialog; its ids are the ones SPELLCHECKOPTIONPROC reads and sets.
std::vector<uint8_t> spell_option_template() {
  namespace dt = platform::dialog_template;
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | dt::kSetFont;
  d.cx = 190;
  d.cy = 126;
  d.caption = "Preferences";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  const DWORD check = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  // WS_GROUP on 1058 and again on OK encloses the two language buttons, so choosing one clears the
  // other. Their ids must stay adjacent, because CheckRadioButton works on the range from 1058 to
  // 1059.
  d.items = {
      dt::control(dt::kButton, "Ignore &capitalized words", 1052, 8, 6, 120, 12, check | WS_GROUP),
      dt::control(dt::kButton, "Ignore words with &numbers", 1054, 8, 20, 120, 12, check),
      dt::control(dt::kButton, "Ignore words with &mixed case", 1056, 8, 34, 120, 12, check),
      dt::control(dt::kButton, "Report &doubled words", 1053, 8, 48, 120, 12, check),
      dt::control(dt::kButton, "Always &suggest", 1055, 8, 62, 120, 12, check),
      dt::control(dt::kButton, "Language", 0xFFFF, 8, 78, 120, 40, WS_CHILD | WS_VISIBLE | BS_GROUPBOX),
      dt::control(dt::kButton, "&American", 1058, 14, 90, 100, 12,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "&British", 1059, 14, 102, 100, 12, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "&OK", IDOK, 136, 6, 48, 14,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 136, 24, 48, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

}  // namespace qvtextedit

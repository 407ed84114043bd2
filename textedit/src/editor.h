// The editor record that every QVEditor window owns, and the routines of the control that work
// on it: memory, the line store, painting and scrolling, keys and commands, the mouse, editing
// and word wrap. Everything here runs inside the window procedure on the caller's task.
//
// Paragraph ends are kept out of band: each line slot carries a paragraph-end flag beside its
// length, so every byte value (the pilcrow 0xB6 included) can be a character of the text. In
// word-wrap mode the flag counts as one character at the line's end wherever offsets, lengths
// and columns count the paragraph mark (see Len and Ch); without word wrap the line break is
// counted instead, one per line.
#pragma once

#include <windows.h>
#include <win/commdlg.h>

#include <cstdint>
#include <vector>

namespace qvtextedit {

constexpr int kMaxColumns = 298;
constexpr int32_t kInitialCapacity = 200;
constexpr int kRowTable = 200;
constexpr int kMark = 0x100;  // what Ch answers for the paragraph end (no byte has this value)
constexpr uint8_t kParagraphMark = 0xB6;

enum Lifecycle : int16_t { kReady = 0, kCreating = 1, kDestroyed = 1000 };

// The abandoned operation of FatalError unwinds with this; the window procedure catches it.
struct FatalUnwind {
  int exit_code;
};

struct SpellOptions {
  int16_t language;
  int16_t always_suggest;
  int16_t report_doubled;
  int16_t ignore_capitalized;
  int16_t ignore_mixed_case;
  int16_t ignore_numbers;
  char* dictionary;
};

struct UndoFields {
  HGLOBAL buffer;
  int32_t start;
  int32_t end;  // inclusive
  int16_t available;
  char kind;
};

struct Rect16 {
  int16_t left, top, right, bottom;
};

struct EditorRecord {
  uint32_t style;                 // 1
  int16_t word_wrap;              // 2
  int16_t hbar;                   // 3
  int16_t vbar;                   // 4
  int16_t border_margin;          // 5
  int16_t read_only;              // 6
  int16_t no_char_undo;           // 7
  int16_t no_undo;                // 8
  HINSTANCE instance;             // 9
  HWND parent;                    // 10
  void* unwind_target;            // 11
  uint16_t modified;              // 12
  char** line_text;               // 13
  uint16_t* line_length;          // 14 (characters stored; the paragraph end is not among them)
  HGLOBAL line_text_handle;       // 15
  HGLOBAL line_length_handle;     // 16
  HWND window;                    // 17
  HDC dc;                         // 18
  Rect16 client;                  // 19
  Rect16 text;                    // 20
  HFONT font;                     // 21
  int16_t caret_column;           // 22
  int16_t visible_columns;        // 23
  int16_t visible_rows;           // 24
  int16_t max_columns;            // 25
  int16_t horizontal_offset;      // 26
  int16_t text_width;             // 27
  int16_t text_height;            // 28
  int16_t hthumb;                 // 29
  int16_t vthumb;                 // 30
  int16_t paint_x;                // 31
  int16_t paint_mode;             // 32
  int16_t refresh_enabled;        // 33
  int16_t follow_caret_h;         // 34
  int16_t reflow_deferred;        // 35
  int16_t anchor_column;          // 36
  int32_t caret_row;              // 37
  int32_t current_line;           // 38
  int32_t first_visible_line;     // 39
  int32_t last_painted_line;      // 40
  int32_t line_count;             // 41
  int32_t line_capacity;          // 42
  int32_t anchor_line;            // 43
  int16_t caret_shown;            // 44
  int16_t in_accelerator;         // 45
  int16_t row_top[kRowTable];     // 46
  int16_t row_height[kRowTable];  // 47
  int32_t hit_line;               // 48
  int16_t hit_column;             // 49
  int16_t hit_x, hit_y;           // 50
  char hit_side;                  // 51
  int16_t no_drag;                // 52
  uint32_t wrap_buffer_size;      // 53 (32-bit: it holds at least the longest line + 298)
  uint8_t paragraph_mark;         // 54
  char* wrap_buffer;              // 55
  HGLOBAL wrap_handle;            // 56
  int32_t gathered_length;        // 57
  int32_t gather_room;            // 58
  int32_t saved_caret_offset;     // 59
  int16_t reflow_pending;         // 60
  int32_t gather_end_line;        // 61
  int32_t wrap_output_line;       // 62
  int16_t char_width[256];        // 63
  int16_t max_line_length;        // 64
  int16_t line_height;            // 65
  int16_t avg_char_width;         // 66
  int16_t overhang;               // 67
  int16_t descent;                // 68
  COLORREF text_color;            // 69
  COLORREF bk_color;              // 70
  COLORREF dc_text_color;         // 71
  COLORREF dc_bk_color;           // 72
  int32_t sel_start_line;         // 73
  int32_t sel_end_line;           // 74
  int16_t sel_state;              // 75
  int16_t hidden_sel;             // 76
  int16_t sel_start_column;       // 77
  int16_t sel_end_column;         // 78
  int16_t extending;              // 79
  char find_text[40];             // 80
  char search_option;             // 81
  char replace_dialog_text[40];   // 82
  char replace_text[40];          // 83
  int16_t match_case;             // 84
  int16_t replace_once;           // 85
  int16_t replace_value;          // 86
  FINDREPLACE find_request;       // 87
  HWND find_dialog;               // 88
  int16_t in_own_loop;            // 89
  UndoFields undo;                // 90
  int16_t insert_mode;            // 91
  int16_t lifecycle;              // 92
  HACCEL accel;                   // 93
  int16_t spell_dialog_open;      // 94
  HWND spell_dialog;              // 95
  SpellOptions spell;             // 96
  void* spell_state;              // 97
  // The paragraph-end flags, one byte per line slot (capacity + 1), beside the two tables.
  uint8_t* line_end;
  HGLOBAL line_end_handle;
  // Set by GatherParagraph when the gathered text ends its paragraph.
  int16_t gathered_paragraph_end;
  HGLOBAL record_handle;  // the record's own block
  int16_t tab_stop;       // the font's tab stop distance, asked once per font
  // What the last reflow rewrote: the last line it changed (-1 for none) and whether lines
  // were inserted or removed. A typed character (typed_paint) repaints only that far.
  int32_t reflow_changed_last;
  int16_t reflow_shifted;
  int16_t typed_paint;
  // The first visible line a caret call left (-1 for none): while the view still starts
  // there, the next refresh follows the caret that its rewrap carried out of view.
  int32_t caret_set_first;
};

// ---- library (textedit_module.cpp) ----
HINSTANCE library_instance();
UINT find_replace_message();

// ---- memory (memory.cpp) ----
void* OurAlloc(EditorRecord* r, uint32_t size, HGLOBAL* handle);
void OurFree(HGLOBAL handle);
char* sAlloc(uint32_t size);
char* sReAlloc(char* block, uint32_t size);
void sFree(char* block);
[[noreturn]] void FatalError(EditorRecord* r, const char* message, int exit_code);
HWND TopLevel(HWND hwnd);
int Box(EditorRecord* r, const char* text, const char* caption, UINT style);
void AllocArrayMem(EditorRecord* r);
// Makes the wrap buffer hold at least `need` bytes beyond the maximum columns (allocated the
// first time word wrap is used); FatalError when it cannot.
void AllocWrapBuf(EditorRecord* r, uint32_t need = 0);
bool allocation_fails();  // the testing hook's verdict for the next allocation

// ---- record (record.cpp) ----
EditorRecord* RecordOf(HWND hwnd);  // null for anything but a live QVEditor window with a record
LRESULT IniTer(HWND hwnd, const CREATESTRUCT* cs);
void DestroyRecord(EditorRecord* r);

// ---- line store (line_store.cpp) ----
inline int Chars(const EditorRecord* r, int32_t line) { return r->line_length[line]; }
inline bool ParaEnd(const EditorRecord* r, int32_t line) { return r->line_end[line] != 0; }
// The line's length as the editing rules count it: in word-wrap mode the paragraph end is a
// character at the line's end.
inline int Len(const EditorRecord* r, int32_t line) {
  return r->line_length[line] + ((r->word_wrap && r->line_end[line]) ? 1 : 0);
}
// Character at a column: a byte 0..255, kMark for the paragraph end (word-wrap mode), -1 beyond.
inline int Ch(const EditorRecord* r, int32_t line, int column) {
  if (column < 0) return -1;
  if (column < r->line_length[line]) return static_cast<unsigned char>(r->line_text[line][column]);
  if (column == r->line_length[line] && r->word_wrap && r->line_end[line]) return kMark;
  return -1;
}
inline bool LastIsMark(const EditorRecord* r, int32_t line) { return r->word_wrap && r->line_end[line]; }
inline int32_t LastLine(const EditorRecord* r) { return r->line_count - 1; }

void LineAlloc(EditorRecord* r, int32_t line, int old_length, int new_length);
void ClearLineSlot(EditorRecord* r, int32_t line);
void LineGap(EditorRecord* r, int32_t line, int column, int count, char mode);
void ShiftLineSlots(EditorRecord* r, int32_t line, int32_t count, char mode);
int GrowLineArrays(EditorRecord* r, int32_t needed);
int ShiftLines(EditorRecord* r, int32_t line, int32_t count);
int32_t PosToOffset(EditorRecord* r, int32_t line, int column);
void OffsetToPos(EditorRecord* r, int32_t offset, int32_t* line, int16_t* column);
int NormalizeSelection(EditorRecord* r);
// Deletes count columns at column (the paragraph end counted in word-wrap mode).
void DeleteColumns(EditorRecord* r, int32_t line, int column, int count);
// Replaces a line's characters (and paragraph-end flag) with the given bytes.
void SetLine(EditorRecord* r, int32_t line, const char* text, int length, bool paragraph_end);

// ---- painting and scrolling (display.cpp) ----
void SetupDisplay(EditorRecord* r);
void OnSetFont(EditorRecord* r, HFONT font, BOOL redraw);
void ComputeLayout(EditorRecord* r);
int WrapWidth(const EditorRecord* r);
int TabAdvance(EditorRecord* r, int x);
int ColumnToX(EditorRecord* r, int column, int32_t line);
int XToColumn(EditorRecord* r, int x, int32_t line);
int LineToY(EditorRecord* r, int32_t line);
int32_t YToLine(EditorRecord* r, int y);
int LineWidth(EditorRecord* r, int32_t line);
void EditorRefresh(EditorRecord* r);
void PaintRows(EditorRecord* r, int first_row, int last_row);
void SetDrawColors(EditorRecord* r, char mode);
void OnPaint(EditorRecord* r);
void OnSetFocus(EditorRecord* r);
void OnKillFocus(EditorRecord* r);
void UpdateScrollBars(EditorRecord* r);
void OnVScroll(EditorRecord* r, int code, int position);
void OnHScroll(EditorRecord* r, int code, int position);
void FollowCaret(EditorRecord* r);
void ScrollToCaret(EditorRecord* r);
// Whether the current line is one of the rows in view.
bool CaretInView(const EditorRecord* r);
void CentreOnCaret(EditorRecord* r);
void GoToLine(EditorRecord* r, int32_t n);
void ReflowVisible(EditorRecord* r, int32_t first, int32_t count);
int GatherParagraph(EditorRecord* r, int32_t first, int32_t max_lines);
void PlaceCaret(EditorRecord* r);
int RowLimit(const EditorRecord* r);  // rows the painter may paint (the row tables' size at most)

// ---- keys and commands (commands.cpp) ----
int TranslateEditorKeys(EditorRecord* r, UINT msg, WPARAM wparam, LPARAM lparam);
int DispatchCommand(EditorRecord* r, int command);
void PreMove(EditorRecord* r);
void SelectWord(EditorRecord* r);
void SelectAll(EditorRecord* r, bool repaint);
void InsertChar(EditorRecord* r, int ch);
void OnChar(EditorRecord* r, int ch);
void DeleteSelection(EditorRecord* r);
void DeleteSelectedText(EditorRecord* r, bool repaint);
void DeleteAtCaret(EditorRecord* r);
void DeleteLine(EditorRecord* r);
void SaveUndo(EditorRecord* r, int32_t start_line, int start_column, int32_t end_line, int end_column,
              char kind);
void SetWordWrap(EditorRecord* r, bool on);
bool TextIsEmpty(const EditorRecord* r);

// ---- blocks, clipboard and undo (blocks.cpp) ----
void Undo(EditorRecord* r);
void BlockCopy(EditorRecord* r, bool move);
void CopyToClipboard(EditorRecord* r, bool cut);
void PasteFromClipboard(EditorRecord* r);
// The selected (else the hidden) selection's text for the host; with measure_only its bound.
int32_t SelectedText(EditorRecord* r, char* buffer, int mode, bool measure_only);

// ---- find, replace and jump (find.cpp) ----
void OpenFindDialog(EditorRecord* r, bool replace);
void FindNext(EditorRecord* r);
void FindPrevious(EditorRecord* r);
void FindReplaceRequest(EditorRecord* r, const FINDREPLACE* fr);
void JumpToLine(EditorRecord* r);
int SearchText(EditorRecord* r, const char* pattern, char origin, bool select, int32_t start_line = 0,
               int start_column = 0, int32_t end_line = 0, int end_column = 0);
int ReplaceOnce(EditorRecord* r);

// ---- dialog-editor entries (dialog_editor.cpp) ----
std::vector<uint8_t> ctl_dialog_template();

// ---- spelling (spell.cpp) ----
void SpellCheck(EditorRecord* r);
char* DictionaryCopy(const char* name);
void UnloadSpellEngine();
std::vector<uint8_t> spell_check_template();
std::vector<uint8_t> spell_option_template();

// ---- mouse (mouse.cpp) ----
int HitTest(EditorRecord* r, int x, int y);
void OnButtonDown(EditorRecord* r, WPARAM keys, int x, int y);
void OnDrag(EditorRecord* r, WPARAM keys, int x, int y);
void OnButtonUp(EditorRecord* r);
void OnDoubleClick(EditorRecord* r);

// ---- editing and word wrap (wrap.cpp) ----
struct TextScan {
  const char* source;
  int32_t position;
  int count;
  bool end_of_text;
  bool line_end;
  int max_count;
  bool mark_found;
  bool paragraph_end;  // the piece ended at a line break of the source (not at the maximum count)
};
void NextTextPiece(TextScan* scan);
int SplitLine(EditorRecord* r, int indent);
void JoinLine(EditorRecord* r);
void InsertText(EditorRecord* r, const char* text);
int WrapParagraph(EditorRecord* r, int32_t first_line);

}  // namespace qvtextedit

// What tests reach inside the control with (exported from the library).
namespace qvtextedit::testing {
// The record of a live QVEditor window, or null.
QV_EXPORT EditorRecord* record(HWND hwnd);
// The n-th allocation of the control from now (1 = the next) fails; 0 turns failing off.
QV_EXPORT void fail_allocation(int n);
// Allocations the control made since the counter was last reset.
QV_EXPORT int allocation_count(bool reset);
// Line store primitives, for the tests that pin them down.
QV_EXPORT void line_alloc(HWND hwnd, int32_t line, int old_length, int new_length);
QV_EXPORT void line_gap(HWND hwnd, int32_t line, int column, int count, char mode);
QV_EXPORT void shift_line_slots(HWND hwnd, int32_t line, int32_t count, char mode);
QV_EXPORT int grow_line_arrays(HWND hwnd, int32_t needed);
QV_EXPORT int shift_lines(HWND hwnd, int32_t line, int32_t count);
QV_EXPORT int32_t pos_to_offset(HWND hwnd, int32_t line, int column);
QV_EXPORT void offset_to_pos(HWND hwnd, int32_t offset, int32_t* line, int16_t* column);
QV_EXPORT int normalize_selection(HWND hwnd);
QV_EXPORT void reflow(HWND hwnd, int32_t first, int32_t count);
QV_EXPORT int column_to_x(HWND hwnd, int column, int32_t line);
QV_EXPORT int tab_advance(HWND hwnd, int x);
QV_EXPORT void set_line(HWND hwnd, int32_t line, const char* text, int length, bool paragraph_end);
// Find previous (command 653 without the empty-text check) and one ReplaceOnce step.
QV_EXPORT void find_previous(HWND hwnd);
QV_EXPORT int replace_once(HWND hwnd);
}  // namespace qvtextedit::testing

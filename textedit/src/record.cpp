// Creation and destruction of a QVEditor window's record, and the window procedure that routes
// every message to the handlers of the control.
#include "editor.h"
#include "qvtextedit.h"

#include <strings.h>

#include <cstring>

namespace qvtextedit {

// Ties a window to its record and routes the window's messages. The record's pointer sits in the
// window's extra bytes: IniTer stores it during WM_CREATE, free_record clears it, and RecordOf
// reads it back after checking the window's class. A handler may destroy the window, so
// QVE_WNDPROC and own_loop ask RecordOf again after calls that can run other code and stop when it
// returns null. A FatalUnwind thrown by a handler ends in QVE_WNDPROC; one thrown during creation
// ends in IniTer, which then refuses the window.
EditorRecord* RecordOf(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  char name[32];
  if (!GetClassName(hwnd, name, sizeof(name)) || strcasecmp(name, QVE_CLASS_NAME) != 0) return nullptr;
  return reinterpret_cast<EditorRecord*>(GetWindowLongPtr(hwnd, 0));
}

namespace {
// Expects a zeroed record whose window is already set, since the find request copies it as its
// owner.
void init_fields(EditorRecord* r) {
  r->modified = 0;
  r->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  r->caret_column = 0;
  r->visible_columns = 1;
  r->visible_rows = 1;
  r->max_columns = kMaxColumns;
  r->paint_mode = 3;
  r->refresh_enabled = 1;
  r->follow_caret_h = 1;
  r->line_count = 1;
  r->line_capacity = kInitialCapacity;
  r->no_drag = 1;
  r->paragraph_mark = kParagraphMark;
  r->reflow_pending = 3;
  r->max_line_length = -1;
  r->text_color = RGB(0, 0, 0);
  r->bk_color = GetSysColor(COLOR_WINDOW);
  r->dc_text_color = 0x10000000;
  r->dc_bk_color = 0x10000000;
  r->find_request.lStructSize = sizeof(FINDREPLACE);
  r->find_request.hwndOwner = r->window;
  r->find_request.Flags = FR_DOWN;
  // The request points at buffers inside the record, so the record must stay at its address while
  // a find or replace dialog uses it.
  r->find_request.lpstrFindWhat = r->find_text;
  r->find_request.lpstrReplaceWith = r->replace_text;
  r->find_request.wFindWhatLen = sizeof(r->find_text);
  r->find_request.wReplaceWithLen = sizeof(r->replace_text);
  r->insert_mode = 1;
  r->spell = SpellOptions{0, 1, 1, 1, 1, 1, nullptr};
  r->caret_set_first = -1;
}

// Frees what a record owns; safe on a partly built record.
void free_record(EditorRecord* r, HGLOBAL record_handle) {
  // line_count is already 1 before the arrays are allocated, so both pointers are tested before
  // the loop.
  if (r->line_text && r->line_length) {
    for (int32_t i = 0; i < r->line_count; ++i) {
      // A line of length 0 has no text to free; the length decides this, not the pointer.
      if (r->line_length[i] != 0) sFree(r->line_text[i]);
      ClearLineSlot(r, i);
    }
  }
  OurFree(r->line_text_handle);
  OurFree(r->line_length_handle);
  OurFree(r->line_end_handle);
  OurFree(r->wrap_handle);
  if (r->undo.buffer) GlobalFree(r->undo.buffer);
  if (r->spell.dictionary) sFree(r->spell.dictionary);
  if (r->dc) ReleaseDC(r->window, r->dc);
  // Cleared before the memory goes, so that RecordOf returns null for messages that arrive later.
  // The record itself is freed last because the lines above still read it.
  if (r->window) SetWindowLongPtr(r->window, 0, 0);
  OurFree(record_handle);
}
}  // namespace

LRESULT IniTer(HWND hwnd, const CREATESTRUCT* cs) {
  HGLOBAL handle = nullptr;
  auto* r = static_cast<EditorRecord*>(OurAlloc(nullptr, sizeof(EditorRecord), &handle));
  if (!r) {
    MessageBox(TopLevel(cs && cs->hwndParent ? cs->hwndParent : hwnd), "OurAlloc() failed in IniTer()",
               " Message", MB_OK);
    return -1;
  }
  // free_record tells what was allocated by non-null fields, so everything must be zero before the
  // first step that can fail.
  std::memset(static_cast<void*>(r), 0, sizeof(EditorRecord));
  // Stored before the setup, so that code reaching the window through its handle finds the record.
  SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(r));
  uint32_t style = cs ? static_cast<uint32_t>(cs->style) : 0;
  r->style = style;
  r->word_wrap = (style & QVE_WORD_WRAP) ? 1 : 0;
  r->hbar = (style & QVE_HSCROLL) ? 1 : 0;
  r->vbar = (style & QVE_VSCROLL) ? 1 : 0;
  r->border_margin = (style & QVE_BORDER_MARGIN) ? 1 : 0;
  r->read_only = (style & QVE_READ_ONLY) ? 1 : 0;
  r->instance = cs ? cs->hInstance : nullptr;
  r->parent = cs ? cs->hwndParent : nullptr;
  r->unwind_target = nullptr;
  r->window = hwnd;
  r->record_handle = handle;
  init_fields(r);
  try {
    AllocArrayMem(r);
    // In this state QVE_WNDPROC leaves messages to DefWindowProc, which keeps the handlers away
    // from a half-built record.
    r->lifecycle = kCreating;
    ValidateRect(hwnd, nullptr);
    SetupDisplay(r);
    if (r->word_wrap) AllocWrapBuf(r);
    r->lifecycle = kReady;
    if (r->hbar || r->vbar) UpdateScrollBars(r);
  } catch (const FatalUnwind&) {
    free_record(r, handle);
    // A result of -1 from WM_CREATE makes Windows destroy the window. Its WM_DESTROY then finds no
    // record, so nothing is freed twice.
    return -1;
  }
  return 0;
}

void DestroyRecord(EditorRecord* r) {
  r->lifecycle = kDestroyed;
  // The find or replace dialog writes into the record's request: it goes first.
  if (HWND dialog = r->find_dialog) {
    // Cleared before DestroyWindow, so that messages handled during the call no longer see the
    // dialog in the record.
    r->find_dialog = nullptr;
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
  free_record(r, r->record_handle);
}

}  // namespace qvtextedit

using namespace qvtextedit;

namespace {

// The own loop while the modeless find or replace dialog is open: the command that opened it
// returns only when the dialog is closed, the window is gone or the task is asked to quit.
void own_loop(HWND hwnd, EditorRecord* r) {
  // Messages dispatched here pass through QVE_WNDPROC, whose last step would start another loop
  // without this flag.
  r->in_own_loop = 1;
  MSG msg;
  for (;;) {
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (!got) {
      // GetMessage has consumed the quit message, so it is posted again for the loop outside.
      PostQuitMessage(0);
      break;
    }
    r = RecordOf(hwnd);
    if (!r) break;
    if (r->lifecycle == kDestroyed) r->find_dialog = nullptr;
    // Keys the dialog has used, such as Tab, must not be dispatched a second time.
    if (r->find_dialog && IsWindow(r->find_dialog) && IsDialogMessage(r->find_dialog, &msg)) {
    } else {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    r = RecordOf(hwnd);
    if (!r) return;
    if (!r->find_dialog || !IsWindow(r->find_dialog)) {
      r->find_dialog = nullptr;
      break;
    }
  }
  if ((r = RecordOf(hwnd)) != nullptr) r->in_own_loop = 0;
}

void find_replace_request(EditorRecord* r, LPARAM lparam) {
  const auto* fr = reinterpret_cast<const FINDREPLACE*>(lparam);
  if (fr) FindReplaceRequest(r, fr);
}

// Sets done when the result is final. Otherwise QVE_WNDPROC goes on to its closing steps, the
// scroll bars and the dialog loop.
LRESULT handle(HWND hwnd, EditorRecord* r, UINT msg, WPARAM wparam, LPARAM lparam, bool* done) {
  *done = true;
  switch (msg) {
    case WM_DESTROY:
      // The record is gone after this call; returning with done set keeps the closing steps away.
      DestroyRecord(r);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(r);
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(r);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(r->font);
    case WM_GETDLGCODE:
      return 135;
    case WM_HSCROLL:
      OnHScroll(r, static_cast<int>(LOWORD(wparam)), static_cast<int16_t>(LOWORD(lparam)));
      return 0;
    case WM_VSCROLL:
      OnVScroll(r, static_cast<int>(LOWORD(wparam)), static_cast<int16_t>(LOWORD(lparam)));
      return 0;
    default:
      break;
  }
  *done = false;
  switch (msg) {
    case WM_PAINT:
      OnPaint(r);
      break;
    case WM_SETFONT:
      OnSetFont(r, reinterpret_cast<HFONT>(wparam), LOWORD(lparam));
      break;
    case WM_CHAR:
      if (r->read_only) MessageBeep(0);
      else OnChar(r, static_cast<int>(wparam & 0xFF));
      break;
    case WM_COMMAND:
      if (!DispatchCommand(r, static_cast<int>(LOWORD(wparam)))) {
        *done = true;
        return DefWindowProc(hwnd, msg, wparam, lparam);
      }
      break;
    case WM_MOUSEMOVE:
      // Set except between a press and its release, so plain moves over the window end here.
      if (r->no_drag) {
        *done = true;
        return 0;
      }
      OnDrag(r, wparam, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
      // The drag loop can dispatch messages, so the record is looked up anew.
      if ((r = RecordOf(hwnd)) && (r->hbar || r->vbar)) UpdateScrollBars(r);
      break;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
      OnButtonDown(r, wparam, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
      break;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
      OnButtonUp(r);
      break;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick(r);
      break;
    default:
      // This id comes from a call and so stands outside the case labels; an id of 0 matches no
      // message.
      if (msg == find_replace_message() && msg != 0) {
        find_replace_request(r, lparam);
        if (r->find_dialog == nullptr && (reinterpret_cast<const FINDREPLACE*>(lparam) &&
                                          (reinterpret_cast<const FINDREPLACE*>(lparam)->Flags & FR_DIALOGTERM))) {
          *done = true;
          return 0;
        }
        break;
      }
      *done = true;
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  return 0;
}

}  // namespace

QV_CAPI LRESULT QVE_WNDPROC(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Comes before RecordOf because no record exists yet.
  if (msg == WM_CREATE) return IniTer(hwnd, reinterpret_cast<const CREATESTRUCT*>(lparam));
  EditorRecord* r = RecordOf(hwnd);
  if (!r || (r->lifecycle != kReady && r->lifecycle != kDestroyed)) return DefWindowProc(hwnd, msg, wparam, lparam);
  try {
    if (TranslateEditorKeys(r, msg, wparam, lparam)) return 1;
    r = RecordOf(hwnd);
    if (!r) return 0;
    bool done = false;
    LRESULT result = handle(hwnd, r, msg, wparam, lparam, &done);
    if (done) return result;
  } catch (const FatalUnwind&) {
    // The failed operation is abandoned; the window stays usable.
    if ((r = RecordOf(hwnd)) != nullptr) {
      // The throw may have come while a handler had refreshing switched off, as OnDrag does around
      // a scroll step; left at 0 it would stay off.
      r->refresh_enabled = 1;
      r->paint_mode = 3;
    }
    return 0;
  }
  r = RecordOf(hwnd);
  if (!r) return 0;
  if (GetFocus() == hwnd && (r->hbar || r->vbar)) UpdateScrollBars(r);
  if (r->find_dialog && !IsWindow(r->find_dialog)) r->find_dialog = nullptr;
  // Runs after the command that opened the dialog, and holds that command's return back until the
  // dialog is closed.
  if (r->find_dialog && !r->in_own_loop) own_loop(hwnd, r);
  return 0;
}

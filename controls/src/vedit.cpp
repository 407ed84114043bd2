// VEDITWINDOW: the in-place text editor. The frame is as large as the cell (a pixel more above,
// two below) or as its text, never past the screen's right or bottom edge; the edit field
// inside is as large as the frame can ever become, so growing the frame shows more of it.
#include <qvcontrols/vedit.h>

#include <qvcontrols/vformat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "library_data.h"

namespace {
// The same number goes into the field's HMENU argument in CREATE and is compared in ONCOMMAND, so
// both must use this constant.
constexpr int kEditId = 100;
}

int VEDITWINDOW::BREGISTERED = 0;
const char VEDITWINDOW::SZCLASSNAME[] = "VEditWindowWC";

VEDITWINDOW::VEDITWINDOW(HFONT f, const STRPP& t)
    : edit(nullptr), owner(nullptr), font(f), cellRect{}, text(t), lineCount(0) {
  // The window class is registered by the first editor constructed. If that fails, BREGISTERED
  // stays 0 and the next constructor tries again.
  if (!BREGISTERED) REGISTER();
}

VEDITWINDOW::~VEDITWINDOW() { VEDITWINDOW::DESTROY(); }

BOOL VEDITWINDOW::REGISTER() {
  if (qvcontrols_register_class(VClass::EditWindow)) BREGISTERED = 1;
  return BREGISTERED;
}

// Copies the field's contents into text, which outlives the field. With no live field it returns
// early and the stored text stands.
void VEDITWINDOW::refresh_text() {
  if (!edit || !IsWindow(edit)) return;
  int n = GetWindowTextLength(edit);
  // GetWindowTextLength leaves out the terminating zero, while the size given to GetWindowText
  // includes it, hence n + 1 in both places.
  std::vector<char> buffer(static_cast<size_t>(n) + 1, 0);
  GetWindowText(edit, buffer.data(), n + 1);
  text = buffer.data();
}

BOOL VEDITWINDOW::DESTROY() {
  if (edit) {
    // The text has to be fetched before DestroyWindow, because afterwards the field can no longer
    // be asked for it.
    refresh_text();
    if (IsWindow(edit)) DestroyWindow(edit);
    edit = nullptr;
  }
  if (ISWINDOW()) WINDOW::DESTROY();
  owner = nullptr;
  return TRUE;
}

VEDITWINDOW::operator STRPP&() {
  refresh_text();
  return text;
}

// Both copies are set. With the stored text alone changed, the next refresh_text would overwrite
// it with the field's old contents.
VEDITWINDOW& VEDITWINDOW::operator=(const STRPP& t) {
  text = t;
  if (edit) SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(text)));
  return *this;
}

void VEDITWINDOW::SETFONT(HFONT f) {
  font = f;
  if (edit) SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The room from the cell's top left corner to the desktop's right and bottom edges, so the cell
// must already be in screen coordinates. With a desktop 1024 wide and cell.left at 1000, x is 24.
POINT VEDITWINDOW::GETMAXSIZE(RECT& cell) {
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  return POINT{desktop.right - cell.left, desktop.bottom - cell.top};
}

// Gives the width of the widest line and the height of the lines together. An open field is asked
// line by line unless fromStored is set; otherwise the stored text is split at its newlines.
POINT VEDITWINDOW::GETTEXTDIMENTION(int fromStored) {
  ::HDC dc = edit ? GetDC(edit) : GetDC(nullptr);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  int h = std::max(1, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
  int width = 0;
  int lines = 0;
  auto measure = [&](const char* s, int n) {
    SIZE size{};
    if (n > 0) GetTextExtentPoint(dc, s, n, &size);
    width = std::max(width, static_cast<int>(size.cx));
  };
  if (edit && !fromStored) {
    lines = static_cast<int>(SendMessage(edit, EM_GETLINECOUNT, 0, 0));
    for (int k = 0; k < lines; ++k) {
      int start = static_cast<int>(SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(k), 0));
      int len = static_cast<int>(SendMessage(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
      std::vector<char> line(static_cast<size_t>(std::max(len, 0)) + 2, 0);
      // EM_GETLINE takes the buffer size in the buffer's first word.
      WORD room = static_cast<WORD>(len + 1);
      std::memcpy(line.data(), &room, sizeof room);
      int got = static_cast<int>(SendMessage(edit, EM_GETLINE, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(line.data())));
      // EM_GETLINE adds no terminating zero, so the count it returns, capped at the line's length,
      // decides how much is measured.
      measure(line.data(), std::min(got, len));
    }
  } else {
    const char* s = static_cast<const char*>(text);
    int n = text.LENGTH();
    lines = 1;
    int start = 0;
    // The loop runs on to k == n so that the last line, which has no newline, is measured too. For
    // "ab\ncd" it measures two characters at 0, then two at 3, and lines becomes 2.
    for (int k = 0; k <= n; ++k) {
      if (k == n || s[k] == '\n') {
        measure(s + start, k - start);
        if (k < n) ++lines;
        start = k + 1;
      }
    }
    lineCount = static_cast<uint16_t>(lines);
  }
  if (old) SelectObject(dc, old);
  // With no field, edit is null here just as it was in GetDC(nullptr), so the release matches the
  // way the context was obtained.
  ReleaseDC(edit, dc);
  // Five pixels are added to the widest line: a text 90 wide on two lines of height 16 gives 95 by
  // 32.
  return POINT{width + 5, lines * h};
}

// Trims the cell to the room on the screen, in the caller's own RECT, then returns it enlarged to
// the text where the text is bigger. A 60 by 18 cell with a 95 by 32 text becomes 95 by 32; with
// room for a width of 80 it becomes 80 by 32.
RECT VEDITWINDOW::CALCRECT(RECT& cell, int fromStored) {
  POINT m = GETMAXSIZE(cell);
  if (cell.right - cell.left > m.x) cell.right = cell.left + m.x;
  if (cell.bottom - cell.top > m.y) cell.bottom = cell.top + m.y;
  POINT d = GETTEXTDIMENTION(fromStored);
  int w = std::min(m.x, d.x);
  int h = std::min(m.y, d.y);
  return RECT{cell.left, cell.top, cell.left + std::max(w, static_cast<int>(cell.right - cell.left)),
              cell.top + std::max(h, static_cast<int>(cell.bottom - cell.top))};
}

// The cell arrives in the owner's client coordinates and leaves as the frame's rectangle on the
// screen. Stored text is used for the sizing because the field does not exist yet.
int VEDITWINDOW::CREATE(::HWND own, RECT& cell, int autoSize) {
  // An editor still open closes first (WINDOW::CREATE closes it too, clearing the owner).
  DESTROY();
  owner = own;
  cell.top -= 1;
  cell.bottom += 2;
  cellRect = cell;
  POINT tl{cellRect.left, cellRect.top};
  POINT br{cellRect.right, cellRect.bottom};
  ClientToScreen(owner, &tl);
  ClientToScreen(owner, &br);
  cellRect = RECT{tl.x, tl.y, br.x, br.y};
  // The frame is a popup in screen coordinates, so the cell goes there whatever the sizing.
  cell = autoSize ? CALCRECT(cellRect, 1) : cellRect;
  if (!WINDOW::CREATE(SZCLASSNAME, "", WS_POPUP | WS_VISIBLE | WS_BORDER, cell.left, cell.top,
                      cell.right - cell.left, cell.bottom - cell.top, nullptr, nullptr, qvcontrols_instance())) {
    owner = nullptr;
    return 0;
  }
  // Set once more because WINDOW::CREATE closes an earlier editor on its way, and DESTROY clears
  // the owner.
  owner = own;
  POINT m = GETMAXSIZE(cellRect);
  edit = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 0, 0,
                      m.x, m.y, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)),
                      qvcontrols_instance(), nullptr);
  if (!edit) return 0;
  if (font) SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(static_cast<const char*>(text)));
  return 1;
}

// On Enter the owner is told while the field still exists, so its handler can still read the
// edited text. Closing first would also clear owner, leaving nobody to notify.
void VEDITWINDOW::ONCHAR(::HWND, unsigned ch, int) {
  if (ch != 13) return;
  if (owner && IsWindow(owner)) SendMessage(owner, VWM_ENDEDIT, 0, 0);
  DESTROY();
}

// Starts from cellRect and not from the present frame, so the frame shrinks again when text is
// removed, though not below the cell's own size.
void VEDITWINDOW::ONEDITUPDATE() {
  RECT r = CALCRECT(cellRect, 0);
  WINDOW::MOVE(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

void VEDITWINDOW::ONCOMMAND(::HWND, int id, ::HWND, unsigned code) {
  if (id == kEditId && code == EN_UPDATE) ONEDITUPDATE();
}

LRESULT VEDITWINDOW::WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 0;
    case WM_CHAR:
      ONCHAR(hwnd_, static_cast<unsigned>(wparam), LOWORD(lparam));
      return 0;
    case WM_COMMAND:
      // wParam carries the child id, lParam the child's handle (low word) and the code.
      ONCOMMAND(hwnd_, static_cast<int>(LOWORD(wparam)), edit, HIWORD(lparam));
      return 0;
    default:
      return DefWindowProc(hwnd_, message, wparam, lparam);
  }
}

// The countdown notes: their templates and the modeless note windows that waiting statements
// show and the user may close to end a wait early.
#include "qvscripthost_internal.h"

#include <platform/dialog_template.h>
#include <win/ctl3d.h>

namespace {

namespace dt = platform::dialog_template;

// Item lists become dialog template bytes, each built on first use and kept in a function static,
// so the returned references stay valid. CQVNote creates a modeless dialog from a named template
// and centres it. Its m_wOpen is 1 from a successful creation until the user cancels, which is
// what a waiting caller can watch.
constexpr DWORD kCentred = SS_CENTER | WS_CHILD | WS_VISIBLE;
constexpr DWORD kButtonStyle = BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP;
// Marks the fixed captions; items with a text in angle brackets have ids of their own, so that
// their text can be replaced.
constexpr WORD kNoId = 0xFFFF;

std::vector<uint8_t> note(const char* caption, int x, int y, int cx, int cy, std::vector<dt::Item> items) {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | dt::kSetFont;  // not visible when created
  d.x = static_cast<int16_t>(x);
  d.y = static_cast<int16_t>(y);
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = std::move(items);
  return dt::build(d);
}

}  // namespace

namespace qvscripthost {

const std::vector<uint8_t>& delay_note_template() {
  static const std::vector<uint8_t> bytes =
      note("Delay", 34, 22, 87, 94,
           {dt::control(dt::kStatic, "Time Left", kNoId, 11, 8, 63, 11, kCentred),
            dt::control(dt::kStatic, "<lSec>", 1001, 3, 22, 80, 8, kCentred),
            dt::control(dt::kStatic, "Seconds", kNoId, 6, 39, 74, 8, kCentred),
            dt::control(dt::kButton, "Cancel", IDCANCEL, 23, 58, 40, 14, kButtonStyle)});
  return bytes;
}

const std::vector<uint8_t>& wait_note_template() {
  static const std::vector<uint8_t> bytes =
      note("Wait ", 34, 22, 97, 97,
           {dt::control(dt::kStatic, "Current Time", kNoId, 18, 9, 59, 8, kCentred),
            dt::control(dt::kStatic, "<Curr>", 1002, 31, 22, 33, 8, kCentred),
            dt::control(dt::kStatic, "Waiting until", kNoId, 14, 45, 68, 8, kCentred),
            dt::control(dt::kStatic, "<Dest>", 1003, 18, 57, 58, 8, kCentred),
            dt::control(dt::kButton, "Cancel", IDCANCEL, 26, 76, 40, 14, kButtonStyle)});
  return bytes;
}

const std::vector<uint8_t>& abort_note_template() {
  static const std::vector<uint8_t> bytes =
      note("Scheduled Event", 0, 0, 124, 86,
           {dt::control(dt::kStatic, "Current Time", kNoId, 20, 9, 80, 9, kCentred),
            dt::control(dt::kStatic, "<Time>", 1013, 6, 23, 109, 9, kCentred),
            dt::control(dt::kStatic, "<Day>", 1014, 6, 37, 109, 9, kCentred),
            dt::control(dt::kButton, "Abort", IDCANCEL, 35, 51, 50, 25, kButtonStyle)});
  return bytes;
}

}  // namespace qvscripthost

CQVNote::CQVNote(LPCSTR template_name, CWnd* owner) {
  // Windows hides an owned window while its owner is minimized, so the desktop takes the place of
  // an iconic owner.
  if (owner && owner->IsIconic()) owner = CWnd::GetDesktopWindow();
  // Create runs OnInitDialog before it returns, and that reads m_pOwner, so the owner is stored
  // first.
  m_pOwner = owner;
  if (Create(template_name, owner)) {
    SetFocus();
    m_wOpen = 1;
  }
}

CQVNote::~CQVNote() {
  // After a cancel the window is already gone and only the object is left to clean up.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_wOpen = 0;
}

BOOL CQVNote::OnInitDialog() {
  Ctl3dSubclassDlgEx(m_hWnd, CTL3D_ALL);
  CDialog::OnInitDialog();
  CenterWindow(m_pOwner ? m_pOwner : CWnd::GetDesktopWindow());
  return TRUE;
}

void CQVNote::OnCancel() {
  // The user ends the wait: the window goes, the object stays for the statement to delete.
  DestroyWindow();
  m_wOpen = 0;
}

// The player's toolbar CQVToolBar with its picture buttons CToolBarButton (owner-drawn push
// button child windows), its layout in rows, and the tool tip shared by every toolbar of the
// library.
#include "player.h"

#include <win/hooks.h>

#include <cstring>

using qvbasic::load_text;

namespace {
// The tool-tip state, one for the whole library: at most one tip window and one keyboard hook.
HWND g_tip = nullptr;
// While a button is hovered this hook watches the keyboard. remove_tip() takes it out along with
// the tip, so neither can be dropped without the other.
HHOOK g_key_hook = nullptr;
bool g_key_pressed = false;
constexpr UINT kHoverTimer = 1;
constexpr char kTipClass[] = "QVToolBarTip";

// The hook only sets a flag, and the toolbar's next timer tick acts on it by closing the tip.
// Negative codes must be passed on without being processed, so they leave the flag alone.
LRESULT CALLBACK key_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code >= 0) g_key_pressed = true;
  return ::CallNextHookEx(g_key_hook, code, wparam, lparam);
}

// Does nothing when there is neither tip nor hook, so callers need not check first. Both handles
// are reset to null because OnTimer and OnMouseMove test them to decide whether to create new
// ones.
void remove_tip() {
  if (g_tip && ::IsWindow(g_tip)) ::DestroyWindow(g_tip);
  g_tip = nullptr;
  if (g_key_hook) ::UnhookWindowsHookEx(g_key_hook);
  g_key_hook = nullptr;
}

LRESULT CALLBACK tip_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      // The default handler stores the text first; WM_PAINT later reads it back with
      // GetWindowText.
      LRESULT r = ::DefWindowProc(hwnd, message, wparam, lparam);
      HDC dc = ::GetDC(hwnd);
      HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(ANSI_VAR_FONT));
      const char* text = reinterpret_cast<const char*>(lparam);
      // The width leaves one blank on either side of the text, and WM_PAINT starts drawing one
      // blank in. A text of 60 by 13 pixels with a 3 pixel blank and a border of 1 gives a window
      // of 66 by 17.
      SIZE size, space;
      ::GetTextExtentPoint(dc, text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0, &size);
      ::GetTextExtentPoint(dc, " ", 1, &space);
      ::SelectObject(dc, old);
      ::ReleaseDC(hwnd, dc);
      int border = ::GetSystemMetrics(SM_CYBORDER);
      ::SetWindowPos(hwnd, nullptr, 0, 0, size.cx + 2 * space.cx, size.cy + 2 * border + 2,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return r;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      // The brush is made anew for each paint and must be deleted here, unlike the stock font
      // below, which is only selected and put back.
      HBRUSH yellow = ::CreateSolidBrush(RGB(255, 255, 128));
      ::FillRect(dc, &client, yellow);
      ::DeleteObject(yellow);
      char text[128] = {0};
      ::GetWindowText(hwnd, text, sizeof text);
      HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(ANSI_VAR_FONT));
      SIZE space;
      ::GetTextExtentPoint(dc, " ", 1, &space);
      ::SetBkMode(dc, TRANSPARENT);
      ::TextOut(dc, space.cx, ::GetSystemMetrics(SM_CYBORDER), text, static_cast<int>(std::strlen(text)));
      ::SelectObject(dc, old);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return ::DefWindowProc(hwnd, message, wparam, lparam);
  }
}

// The caller must make sure no tip is open, because g_tip is overwritten here. OnTimer does so by
// returning early while g_tip is set.
void show_tip(const CString& text) {
  static bool registered = false;
  // The flag is set only when RegisterClass succeeds, so a failed registration is tried again at
  // the next tip.
  if (!registered) {
    WNDCLASS wc = {};
    wc.style = CS_SAVEBITS | CS_HREDRAW;
    wc.lpfnWndProc = &tip_proc;
    wc.hInstance = qvbasic::instance();
    wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kTipClass;
    registered = ::RegisterClass(&wc) != 0;
  }
  POINT cursor;
  ::GetCursorPos(&cursor);
  // The size of 10 by 10 is provisional: the SetWindowText below sends WM_SETTEXT, and tip_proc
  // then fits the window to the text. The tip opens below the pointer, for a cursor 32 pixels high
  // at 32 * 2 / 3 = 21 pixels down. It is later shown without activation, since OnMouseMove works
  // only while the frame is the active window.
  g_tip = ::CreateWindow(kTipClass, "", WS_POPUP | WS_BORDER, cursor.x, cursor.y + ::GetSystemMetrics(SM_CYCURSOR) * 2 / 3,
                         10, 10, nullptr, nullptr, qvbasic::instance(), nullptr);
  if (!g_tip) return;
  ::SetWindowText(g_tip, text);
  ::ShowWindow(g_tip, SW_SHOWNOACTIVATE);
}

}  // namespace

namespace {
// LineTo leaves out the end point, so x2 and y2 lie one past the last pixel drawn. Callers
// therefore pass right and bottom edges as they stand. The old pen goes back before the local one
// is destroyed.
void line(CDC* dc, int x1, int y1, int x2, int y2, COLORREF color) {
  CPen pen(PS_SOLID, 1, color);
  CPen* old = dc->SelectObject(&pen);
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
  dc->SelectObject(old);
}
// A raster operation of brush, source and destination: where the source is black the brush is
// painted, where it is white the destination stays.
constexpr DWORD kPaintWhereMaskIsBlack = 0x00B8074A;
}  // namespace

// ---- the button ----

IMPLEMENT_DYNAMIC(CToolBarButton, CButton)

BEGIN_MESSAGE_MAP(CToolBarButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CToolBarButton::CToolBarButton(CQVToolBar* bar) : m_pBar(bar) {}

CToolBarButton::~CToolBarButton() {
  if (m_hBitmap) ::DeleteObject(m_hBitmap);
}

// Loads only what differs from the button's present state, so it serves both for filling a new
// button and for changing an existing one. The DWORD parameter is ignored. A label or bitmap that
// cannot be loaded ends the call with FALSE.
BOOL CToolBarButton::SetButtonInfo(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module, DWORD,
                                   BOOL redraw) {
  if (!module) module = qvbasic::instance();
  // The strings and the bitmap come from the given module; the module the button had before is
  // what it falls back to next time.
  HINSTANCE before = m_hModule;
  m_hModule = module;
  // The same resource number means something else in another module, so a change of module forces
  // label, tip and bitmap to be loaded again even when their numbers are equal.
  bool module_changed = before != module;
  if (command != m_nCommand) {
    m_nCommand = command;
    // The window's control id must follow the command, because the click notification carries that
    // id and CQVToolBar::OnCommand looks the button up by it.
    if (m_hWnd) ::SetWindowLong(m_hWnd, GWL_ID, static_cast<LONG>(command));
  }
  auto load = [&](UINT id, CString& out) {
    char text[256] = {0};
    if (::LoadString(module, id, text, sizeof text) <= 0) return false;
    out = text;
    return true;
  };
  if (label_id != m_nLabelId || module_changed) {
    if (!load(label_id, m_strLabel)) return FALSE;
    m_nLabelId = label_id;
  }
  // With a tip number of 0 the string whose number is the command itself is used, and if there is
  // none, a fixed text. An explicit tip number that cannot be loaded is an error instead.
  if (tip_id != m_nTipId || module_changed || m_strTip.IsEmpty()) {
    if (tip_id) {
      if (!load(tip_id, m_strTip)) return FALSE;
    } else if (!load(command, m_strTip)) {
      m_strTip = "not defined";
    }
    m_nTipId = tip_id;
  }
  if (bitmap_id != m_nBitmapId || module_changed || !m_hBitmap) {
    // The new bitmap is loaded before the old one is deleted, so a failed load leaves the button
    // with its old picture.
    HBITMAP bitmap = ::LoadBitmap(module, MAKEINTRESOURCE(bitmap_id));
    if (!bitmap) return FALSE;
    if (m_hBitmap) ::DeleteObject(m_hBitmap);
    m_hBitmap = bitmap;
    m_nBitmapId = bitmap_id;
  }
  if (redraw && m_hWnd) Invalidate();
  return TRUE;
}

BOOL CToolBarButton::CreateButton(CWnd* parent) {
  CRect r(0, 0, m_sizeButton.cx, m_sizeButton.cy);
  // The style includes BS_OWNERDRAW, which is what makes MFC call DrawItem. Size, label and
  // command must be set before this call, as make_button does.
  return Create(m_strLabel, 0x5000000B, r, parent, m_nCommand);
}

void CToolBarButton::SetSizes(CSize button, CSize image) {
  m_sizeButton = button;
  m_sizeImage = image;
}

void CToolBarButton::SetLabelMode(BOOL on) {
  m_bLabelMode = on;
  if (m_hWnd) Invalidate();
}

// DoUpdate asks the target's update handlers, which enable or disable the button window. The
// result is compared with the remembered state so that the button is redrawn only on a real
// change, not at each update round.
void CToolBarButton::UpdateState(CFrameWnd* target, BOOL disable_if_no_handler) {
  CCmdUI state;
  state.m_nID = m_nCommand;
  state.m_pOther = this;
  state.DoUpdate(target, disable_if_no_handler);
  BOOL disabled = !IsWindowEnabled();
  if (disabled != m_bDisabled) {
    m_bDisabled = disabled;
    Invalidate();
  }
}

// Mouse messages over a button go to the button's window, not to the bar, so they are passed up
// here. The point is converted to the bar's coordinates because hit_position() compares it with
// rectangles in that system.
void CToolBarButton::forward(UINT message, UINT flags, CPoint point) {
  if (!m_pBar || !m_pBar->m_hWnd) return;
  POINT p = point;
  ::MapWindowPoints(m_hWnd, m_pBar->m_hWnd, &p, 1);
  m_pBar->SendMessage(message, flags, MAKELPARAM(p.x, p.y));
}

void CToolBarButton::OnMouseMove(UINT flags, CPoint point) {
  forward(WM_MOUSEMOVE, flags, point);
  Default();
}

void CToolBarButton::OnLButtonDown(UINT flags, CPoint point) {
  // The bar hears of the press first and takes the tip away; only then does Default() let the
  // button go down.
  forward(WM_LBUTTONDOWN, flags, point);
  Default();
}

void CToolBarButton::OnRButtonDown(UINT flags, CPoint point) {
  forward(WM_RBUTTONDOWN, flags, point);
  Default();
}

void CToolBarButton::OnLButtonUp(UINT, CPoint) {
  // Default() sends the click to the bar before it returns, so the command is sent on to the frame
  // before the focus is moved.
  Default();
  // The buttons never keep the focus.
  if (HWND active = ::GetActiveWindow()) ::SetFocus(active);
}

// The etched form shows a disabled button: the picture's dark shape is painted in white one pixel
// down and right, then in grey on top, which leaves a light edge. The size copied is m_sizeImage,
// not the bitmap's own.
void CToolBarButton::draw_image(CDC* dc, int x, int y, bool etched) {
  int w = m_sizeImage.cx, h = m_sizeImage.cy;
  HDC images = ::CreateCompatibleDC(dc->m_hDC);
  HGDIOBJ old_image = ::SelectObject(images, m_hBitmap);
  if (!etched) {
    ::BitBlt(dc->m_hDC, x, y, w, h, images, 0, 0, SRCCOPY);
  } else {
    // The mask: light grey and white pixels of the image are background (white), the rest black.
    HDC mask_dc = ::CreateCompatibleDC(dc->m_hDC);
    // When a colour picture is copied to a one-bit bitmap, pixels equal to the source's background
    // colour become white and the others black. The first copy catches light grey, and the second,
    // combined by OR, adds white.
    HBITMAP mask = ::CreateBitmap(w, h, 1, 1, nullptr);
    HGDIOBJ old_mask = ::SelectObject(mask_dc, mask);
    ::SetBkColor(images, RGB(192, 192, 192));
    ::BitBlt(mask_dc, 0, 0, w, h, images, 0, 0, SRCCOPY);
    ::SetBkColor(images, RGB(255, 255, 255));
    ::BitBlt(mask_dc, 0, 0, w, h, images, 0, 0, SRCPAINT);
    RECT area = {x, y, x + w, y + h};
    ::FillRect(dc->m_hDC, &area, static_cast<HBRUSH>(::GetStockObject(LTGRAY_BRUSH)));
    // A one-bit source is turned back into colours with the target's text colour for black and
    // background colour for white. These two must be pure black and white for the raster operation
    // to select correctly.
    COLORREF old_text = ::SetTextColor(dc->m_hDC, RGB(0, 0, 0)), old_back = ::SetBkColor(dc->m_hDC, RGB(255, 255, 255));
    HGDIOBJ old_brush = ::SelectObject(dc->m_hDC, ::GetStockObject(WHITE_BRUSH));
    ::BitBlt(dc->m_hDC, x + 1, y + 1, w, h, mask_dc, 0, 0, kPaintWhereMaskIsBlack);
    ::SelectObject(dc->m_hDC, ::GetStockObject(GRAY_BRUSH));
    ::BitBlt(dc->m_hDC, x, y, w - 2, h - 2, mask_dc, 0, 0, kPaintWhereMaskIsBlack);
    ::SelectObject(dc->m_hDC, old_brush);
    ::SetTextColor(dc->m_hDC, old_text);
    ::SetBkColor(dc->m_hDC, old_back);
    ::SelectObject(mask_dc, old_mask);
    ::DeleteObject(mask);
    ::DeleteDC(mask_dc);
  }
  ::SelectObject(images, old_image);
  ::DeleteDC(images);
}

void CToolBarButton::DrawItem(LPDRAWITEMSTRUCT item) {
  bool disabled = (item->itemState & (ODS_DISABLED | ODS_GRAYED)) != 0;
  bool selected = (item->itemState & ODS_SELECTED) != 0;
  // Focus changes alone draw nothing, and neither does a selection change of a disabled button,
  // which has no pressed look.
  if (!(item->itemAction & ODA_DRAWENTIRE) && !((item->itemAction & ODA_SELECT) && !disabled)) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  bool pressed = selected && !disabled;
  m_bPressed = pressed;
  COLORREF face = ::GetSysColor(COLOR_BTNFACE), shadow = ::GetSysColor(COLOR_BTNSHADOW),
           light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
  CRect rect = item->rcItem, r = rect;
  CBrush face_brush(face);
  // The outermost pixel ring takes the face colour, so the raised or sunken edge starts one pixel
  // in and neighbouring buttons stay visibly apart.
  dc->FrameRect(&r, &face_brush);
  r.DeflateRect(1, 1);
  if (pressed) {
    line(dc, r.left, r.top, r.right, r.top, shadow);
    line(dc, r.left, r.top, r.left, r.bottom, shadow);
    line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1, light);
    line(dc, r.right - 1, r.top, r.right - 1, r.bottom, light);
  } else {
    line(dc, r.left, r.top, r.right - 1, r.top, light);
    line(dc, r.left, r.top, r.left, r.bottom - 1, light);
    for (int k = 1; k <= 2; ++k) {
      line(dc, r.left, r.bottom - k, r.right, r.bottom - k, shadow);
      line(dc, r.right - k, r.top, r.right - k, r.bottom, shadow);
    }
  }
  CRect inner(r.left + 1, r.top + 1, r.right - 2, r.bottom - 2);
  dc->FillRect(&inner, &face_brush);
  HGDIOBJ old_font = ::SelectObject(dc->m_hDC, ::GetStockObject(ANSI_VAR_FONT));
  TEXTMETRIC tm{};
  ::GetTextMetrics(dc->m_hDC, &tm);
  // Picture and label move one pixel down and right while the button is pressed.
  int shift = pressed ? 1 : 0;
  int label_top = rect.bottom - (tm.tmHeight + 1);
  // With labels on, the picture is centred in the space above the text line, otherwise in the
  // whole button. A 16 by 15 picture in a 24 by 22 button without label lands at (4, 3), or at (5,
  // 4) when pressed.
  int image_space = m_bLabelMode ? label_top - rect.top : rect.Height();
  int x = rect.left + (rect.Width() - m_sizeImage.cx) / 2 + shift;
  int y = rect.top + (image_space - m_sizeImage.cy) / 2 + shift;
  if (m_hBitmap) draw_image(dc, x, y, disabled);
  if (m_bLabelMode) {
    int mode = dc->SetBkMode(TRANSPARENT);
    CRect strip(rect.left + shift, label_top + shift, rect.right + shift, rect.bottom + shift);
    // The label is drawn twice, first in white one pixel off and then in its real colour, giving
    // it a light edge like that of the etched picture.
    CRect under = strip;
    under.OffsetRect(1, 1);
    COLORREF old = dc->SetTextColor(RGB(255, 255, 255));
    dc->DrawText(m_strLabel, -1, &under, DT_CENTER | DT_SINGLELINE);
    dc->SetTextColor(disabled ? RGB(128, 128, 128) : RGB(0, 0, 0));
    dc->DrawText(m_strLabel, -1, &strip, DT_CENTER | DT_SINGLELINE);
    dc->SetTextColor(old);
    dc->SetBkMode(mode);
  }
  ::SelectObject(dc->m_hDC, old_font);
}

// ---- the toolbar ----

IMPLEMENT_DYNAMIC(CQVToolBar, CControlBar)

BEGIN_MESSAGE_MAP(CQVToolBar, CControlBar)
  ON_WM_SIZE()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CQVToolBar::CQVToolBar() {
  // Kind -1 marks an unused position, 0 a separator and 1 a button. Positions from m_nPositions on
  // stay at -1.
  for (short& k : m_kinds) k = -1;
  m_nHeight = 3 * m_nTopMargin + m_cyButton;
}

CQVToolBar::~CQVToolBar() {
  // The bar owns its buttons: make_button creates them, and they are deleted here or in
  // RemoveButton.
  for (CToolBarButton* b : m_buttons) delete b;
}

BOOL CQVToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!create_bar(parent, style | WS_CLIPSIBLINGS, id)) return FALSE;
  // The height is that of a single row, by the same formula Layout() starts from, so a bar that
  // needs only one row does not make the frame lay itself out again.
  m_nHeight = 3 * m_nTopMargin + m_cyButton;
  // All toolbars of the library share the stock variable-pitch font.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(ANSI_VAR_FONT)), 0);
  return TRUE;
}

void CQVToolBar::SetIdlePrompt(UINT id, LPCSTR text) {
  m_nIdlePrompt = id;
  m_strIdlePrompt = text ? text : "";
}

int CQVToolBar::PositionKind(int position) const {
  return position >= 0 && position < 50 ? m_kinds[position] : -1;
}

// Separators take a position but have no entry in m_buttons, so the index is the number of buttons
// before the position. With kinds 1, 0, 1, position 2 gives index 1, and position 1 gives -1.
int CQVToolBar::button_list_index(int position) const {
  if (PositionKind(position) != 1) return -1;
  int index = 0;
  for (int i = 0; i < position; ++i)
    if (m_kinds[i] == 1) ++index;
  return index;
}

CToolBarButton* CQVToolBar::ButtonAt(int position) const {
  int index = button_list_index(position);
  return index < 0 ? nullptr : m_buttons[static_cast<size_t>(index)];
}

int CQVToolBar::ButtonIndex(UINT command) const {
  for (int p = 0; p < m_nPositions; ++p)
    if (CToolBarButton* b = ButtonAt(p); b && b->GetCommand() == command) return p;
  return -1;
}

// An unknown command gives position -1, which ButtonAt turns into a null pointer.
CToolBarButton* CQVToolBar::FindButton(UINT command) const { return ButtonAt(ButtonIndex(command)); }

void CQVToolBar::insert_position(int position, short kind) {
  // Copying runs from the end so that no kind is overwritten before it has moved: inserting 0 at
  // position 1 of 1, 1 gives 1, 0, 1. There must be a free place, which AddButton checks for or a
  // preceding RemoveButton provides.
  for (int i = m_nPositions; i > position; --i) m_kinds[i] = m_kinds[i - 1];
  m_kinds[position] = kind;
  ++m_nPositions;
}

CToolBarButton* CQVToolBar::make_button(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module,
                                        DWORD reserved) {
  auto* button = new CToolBarButton(this);
  button->SetSizes(GetButtonSize(), GetImageSize());
  button->SetLabelMode(m_bLabelMode);
  // The button's window is created only if the bar has one already. On any failure the button is
  // deleted, and the caller gets null with the bar unchanged.
  if (!button->SetButtonInfo(command, bitmap_id, label_id, tip_id, module, reserved, FALSE) ||
      (m_hWnd && !button->CreateButton(this))) {
    delete button;
    return nullptr;
  }
  return button;
}

BOOL CQVToolBar::AddButton(UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module, DWORD reserved,
                           int position) {
  if (m_nPositions >= 50) return FALSE;
  // A position outside the present range means the end.
  if (position < 0 || position > m_nPositions) position = m_nPositions;
  if (command == 0) {
    insert_position(position, 0);
  } else {
    CToolBarButton* button = make_button(command, bitmap_id, label_id, tip_id, module, reserved);
    if (!button) return FALSE;
    // The buttons are counted directly because button_list_index() answers only for a position
    // that already holds a button, while the new one may go before a separator or at the end.
    int index = 0;
    for (int i = 0; i < position; ++i)
      if (m_kinds[i] == 1) ++index;
    m_buttons.insert(m_buttons.begin() + index, button);
    insert_position(position, 1);
  }
  Layout();
  return TRUE;
}

BOOL CQVToolBar::RemoveButton(int position, BOOL relayout) {
  if (position < 0 || position >= m_nPositions) return FALSE;
  if (m_kinds[position] == 1) {
    // The index must be taken before the kinds are shifted, since it is counted from them.
    int index = button_list_index(position);
    CToolBarButton* button = m_buttons[static_cast<size_t>(index)];
    m_buttons.erase(m_buttons.begin() + index);
    if (button->m_hWnd) button->DestroyWindow();
    delete button;
  }
  for (int i = position; i + 1 < m_nPositions; ++i) m_kinds[i] = m_kinds[i + 1];
  m_kinds[--m_nPositions] = -1;
  if (m_nHover >= m_nPositions) m_nHover = -1;
  if (relayout) Layout();
  return TRUE;
}

BOOL CQVToolBar::RemoveButtonById(UINT command) {
  int position = ButtonIndex(command);
  return position >= 0 && RemoveButton(position, TRUE);
}

BOOL CQVToolBar::ReplaceButton(int position, UINT command, UINT bitmap_id, UINT label_id, UINT tip_id, HINSTANCE module,
                               DWORD reserved, BOOL redraw) {
  if (position < 0 || position >= m_nPositions) return FALSE;
  if (CToolBarButton* button = ButtonAt(position))
    return button->SetButtonInfo(command, bitmap_id, label_id, tip_id, module, reserved, redraw);
  // A separator gives way to a new button at its place.
  RemoveButton(position, FALSE);
  if (AddButton(command, bitmap_id, label_id, tip_id, module, reserved, position)) return TRUE;
  // The new button could not be made, so the separator removed above is put back and the positions
  // are as before.
  insert_position(position, 0);
  Layout();
  return FALSE;
}

BOOL CQVToolBar::ReplaceButtonById(UINT old_command, UINT command, UINT bitmap_id, UINT label_id, UINT tip_id,
                                   HINSTANCE module, DWORD reserved, BOOL redraw) {
  int position = ButtonIndex(old_command);
  return position >= 0 && ReplaceButton(position, command, bitmap_id, label_id, tip_id, module, reserved, redraw);
}

void CQVToolBar::SetSizes(CSize image) {
  m_cxImage = static_cast<int16_t>(image.cx);
  m_cyImage = static_cast<int16_t>(image.cy);
  // Button sizes derive from the image size, so the label mode is set again unchanged to recompute
  // them, pass them to the buttons and lay out the bar.
  SetLabelMode(m_bLabelMode);
}

void CQVToolBar::SetLabelMode(BOOL on) {
  m_bLabelMode = on;
  // These are the margins around the picture, larger when a label has to fit. A 16 by 15 image
  // gives a button of 24 by 22, or 60 by 34 with labels.
  CSize extra = on ? CSize(44, 19) : CSize(8, 7);
  m_cxButton = static_cast<int16_t>(m_cxImage + extra.cx);
  m_cyButton = static_cast<int16_t>(m_cyImage + extra.cy);
  for (CToolBarButton* b : m_buttons) {
    b->SetSizes(GetButtonSize(), GetImageSize());
    b->SetLabelMode(on);
  }
  Layout();
}

void CQVToolBar::SetWrap(BOOL on) {
  m_bWrap = on;
  Layout();
}

void CQVToolBar::SetGap(int gap) {
  m_nGap = static_cast<int16_t>(gap);
  Layout();
}

// Places the buttons from left to right, starts a new row when wrapping is on, and derives the
// bar's height from the number of rows. Without a window the width stays 0, which means no
// wrapping, and only the figures are updated.
void CQVToolBar::Layout() {
  int height = 3 * m_nTopMargin + m_cyButton;
  int x = m_nGap, y = m_nTopMargin;
  int width = 0;
  if (m_hWnd) {
    CRect client;
    GetClientRect(&client);
    width = client.Width();
  }
  size_t next = 0;
  for (int p = 0; p < m_nPositions; ++p) {
    if (m_kinds[p] == 1) {
      // With gap 6, buttons 24 wide and a bar of 60, two buttons end at 54; a third would reach 78
      // and starts the next row. The last condition keeps a button at the start of a row there,
      // even if the bar is narrower than the button.
      if (m_bWrap && width > 0 && x + m_cxButton > width && x > m_nGap) {
        x = m_nGap;
        y += m_cyButton + m_nGap;
        height += m_cyButton + m_nGap;
      }
      CToolBarButton* b = m_buttons[next++];
      if (b->m_hWnd) {
        b->SetWindowPos(nullptr, x, y, m_cxButton, m_cyButton, SWP_NOZORDER | SWP_NOACTIVATE);
        b->ShowWindow(SW_SHOWNA);
      }
      x += m_cxButton;
    } else if (m_kinds[p] == 0) {
      x += m_nGap;
    }
  }
  m_ptExtent = CPoint(x, y);
  bool grew = height != m_nHeight;
  // The new height is stored before the frame is told, because the frame's layout asks
  // CalcFixedLayout for it and can come back here through OnSize. That inner call then finds the
  // height unchanged and the chain ends.
  m_nHeight = height;
  if (!m_hWnd) return;
  Invalidate();
  // The frame lays out its bars and view again when the bar's height changed.
  CWnd* frame = GetParent();
  if (!frame || !grew) return;
  CRect outer;
  frame->GetWindowRect(&outer);
  LPARAM size = MAKELPARAM(outer.Width(), outer.Height());
  // Sending lays the frame out before Layout() returns; posting leaves that until the message loop
  // gets to it.
  if (m_bSendLayout)
    frame->SendMessage(WM_SIZE, SIZE_RESTORED, size);
  else
    frame->PostMessage(WM_SIZE, SIZE_RESTORED, size);
}

void CQVToolBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  if (cx > 0 && cy > 0) Layout();
}

// The very large width asks the frame for all the room in the row; only the height is a real
// measure.
CSize CQVToolBar::CalcFixedLayout(BOOL, BOOL) { return CSize(32767, m_nHeight); }

void CQVToolBar::GetItemRect(int position, LPRECT rect) const {
  *rect = RECT{0, 0, 0, 0};
  // Separators and buttons without a window leave the rectangle empty, which hit_position() takes
  // as no hit.
  CToolBarButton* b = ButtonAt(position);
  if (!b || !b->m_hWnd) return;
  b->GetWindowRect(rect);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CQVToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_no_handler) {
  for (CToolBarButton* b : m_buttons)
    if (b->m_hWnd) b->UpdateState(target, disable_if_no_handler);
}

BOOL CQVToolBar::OnCommand(WPARAM wparam, LPARAM lparam) {
  // A button's click is its command, for the frame.
  if (HIWORD(wparam) == BN_CLICKED && FindButton(LOWORD(wparam))) {
    // The second parameter is 0, so the frame sees the click as it would a menu command and not as
    // a notification from a control.
    if (CWnd* owner = GetParent()) owner->SendMessage(WM_COMMAND, LOWORD(wparam), 0);
    return TRUE;
  }
  return CControlBar::OnCommand(wparam, lparam);
}

void CQVToolBar::DoPaint(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  CBrush face(::GetSysColor(COLOR_BTNFACE));
  dc->FillRect(&client, &face);
  // The lower edge is never drawn higher than one button height below the top, even if the client
  // area is smaller.
  int bottom = std::max<int>(client.bottom - 1, client.top + m_cyButton);
  line(dc, client.left, client.top, client.right, client.top, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  line(dc, client.left, client.top, client.left, bottom, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  line(dc, client.right - 1, client.top, client.right - 1, bottom + 1, ::GetSysColor(COLOR_BTNSHADOW));
  line(dc, client.left, bottom, client.right, bottom, ::GetSysColor(COLOR_BTNSHADOW));
}

int CQVToolBar::hit_position(CPoint point) const {
  for (int p = 0; p < m_nPositions; ++p) {
    CRect r;
    GetItemRect(p, &r);
    if (!r.IsRectEmpty() && r.PtInRect(point)) return p;
  }
  return -1;
}

void CQVToolBar::post_prompt(UINT id, LPCSTR text) {
  CWnd* owner = GetOwner();
  if (!owner) owner = GetParent();
  // The message is posted, so a text passed here must still exist when the owner handles it. It is
  // used only when the number is 0.
  if (owner) owner->PostMessage(WM_SETMESSAGESTRING, id, id ? 0 : reinterpret_cast<LPARAM>(text));
}

// Ends the hover state in full: timer, remembered position, tip and hook. The idle prompt is
// restored only on request.
void CQVToolBar::leave_buttons(bool prompt) {
  KillTimer(kHoverTimer);
  m_nHover = -1;
  remove_tip();
  if (prompt) post_prompt(m_nIdlePrompt, m_strIdlePrompt);
}

void CQVToolBar::OnMouseMove(UINT, CPoint point) {
  CWnd* frame = GetParent();
  // Tips appear only while the bar's own frame is the active window.
  if (!frame || ::GetActiveWindow() != frame->m_hWnd) return;
  int hit = hit_position(point);
  if (hit < 0) {
    if (m_nHover >= 0) leave_buttons(true);
    return;
  }
  // Further movement on the same button must not restart the timer, or a moving pointer would keep
  // delaying the tip.
  if (hit == m_nHover) return;
  remove_tip();
  m_nHover = hit;
  // The tip is not shown here but by the first tick that still finds the pointer on this button,
  // about 100 ms later. The timer then keeps running, because it is also what notices that the
  // pointer has left the bar.
  SetTimer(kHoverTimer, 100, nullptr);
  if (!g_key_hook) g_key_hook = ::SetWindowsHookEx(WH_KEYBOARD, &key_hook, qvbasic::instance(), nullptr);
  g_key_pressed = false;
}

void CQVToolBar::OnTimer(UINT id) {
  if (id != kHoverTimer) return;
  POINT cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  int hit = hit_position(CPoint(cursor.x, cursor.y));
  // A key press closes the tip and stops the timer but keeps m_nHover. The tip therefore stays
  // away while the pointer remains on this button.
  if (g_key_pressed) {
    g_key_pressed = false;
    KillTimer(kHoverTimer);
    remove_tip();
    return;
  }
  if (hit < 0) {
    leave_buttons(true);
  } else if (hit == m_nHover) {
    if (g_tip) return;
    CToolBarButton* button = ButtonAt(hit);
    show_tip(button->GetTip());
    post_prompt(button->GetCommand(), nullptr);
  } else {
    remove_tip();
    // The pointer reached another button between two ticks. Its tip follows at the next tick if
    // the pointer is still there.
    m_nHover = hit;
  }
}

void CQVToolBar::OnLButtonDown(UINT, CPoint) { leave_buttons(true); }

// No idle prompt is posted here, unlike after a left click.
void CQVToolBar::OnRButtonDown(UINT, CPoint) { leave_buttons(false); }

void CQVToolBar::OnDestroy() {
  // The tip is not a child of the bar and would outlive it, so it is removed here, along with the
  // timer while the bar's window still exists. No prompt is posted, since its text belongs to the
  // bar.
  leave_buttons(false);
  CControlBar::OnDestroy();
}

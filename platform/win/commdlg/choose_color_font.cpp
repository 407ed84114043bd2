// ChooseColor and ChooseFont. The colour dialog offers the basic colours, the caller's sixteen
// custom colours and red, green and blue fields; the font dialog offers the faces the layer's
// text engine maps, the four styles, the sizes and the effects.
#include "commdlg_private.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform::commdlg {

namespace {

using dialog_template::kButton;
using dialog_template::kComboBox;
using dialog_template::kEdit;
using dialog_template::kListBox;
using dialog_template::kStatic;

constexpr WORD kBasicList = lst1;
constexpr WORD kCustomList = lst2;
constexpr WORD kAddCustom = psh1;

const struct {
  const char* name;
  COLORREF rgb;
} kBasic[] = {
    {"Black", RGB(0, 0, 0)},        {"Maroon", RGB(128, 0, 0)},       {"Green", RGB(0, 128, 0)},
    {"Olive", RGB(128, 128, 0)},    {"Navy", RGB(0, 0, 128)},         {"Purple", RGB(128, 0, 128)},
    {"Teal", RGB(0, 128, 128)},     {"Gray", RGB(128, 128, 128)},     {"Silver", RGB(192, 192, 192)},
    {"Red", RGB(255, 0, 0)},        {"Lime", RGB(0, 255, 0)},         {"Yellow", RGB(255, 255, 0)},
    {"Blue", RGB(0, 0, 255)},       {"Fuchsia", RGB(255, 0, 255)},    {"Aqua", RGB(0, 255, 255)},
    {"White", RGB(255, 255, 255)},
};

std::string rgb_text(COLORREF c) {
  return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
}

struct ColorState {
  CHOOSECOLOR* cc;
  UINT ok_message;
  int next_custom = 0;
};

dialog_template::Dialog color_table() {
  dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.caption = "Color";
  d.cx = 220;
  d.cy = 150;
  d.items = {
      item(kStatic, "&Basic Colors:", 0xFFFF, 6, 4, 90, 9, SS_LEFT),
      item(kListBox, "", kBasicList, 6, 14, 90, 80, WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS),
      item(kStatic, "&Custom Colors:", 0xFFFF, 104, 4, 90, 9, SS_LEFT),
      item(kListBox, "", kCustomList, 104, 14, 90, 80, WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS),
      item(kStatic, "&Red:", 0xFFFF, 6, 102, 24, 9, SS_RIGHT),
      item(kEdit, "", edt1, 32, 100, 24, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
      item(kStatic, "&Green:", 0xFFFF, 60, 102, 24, 9, SS_RIGHT),
      item(kEdit, "", edt2, 86, 100, 24, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
      item(kStatic, "Bl&ue:", 0xFFFF, 114, 102, 24, 9, SS_RIGHT),
      item(kEdit, "", edt3, 140, 100, 24, 12, WS_BORDER | WS_TABSTOP | WS_GROUP),
      item(kButton, "OK", IDOK, 6, 128, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
      item(kButton, "Cancel", IDCANCEL, 60, 128, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
      item(kButton, "&Add to Custom Colors", kAddCustom, 114, 128, 90, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
  };
  return d;
}

void show_color(HWND dialog, COLORREF c) {
  SetDlgItemInt(dialog, edt1, GetRValue(c), FALSE);
  SetDlgItemInt(dialog, edt2, GetGValue(c), FALSE);
  SetDlgItemInt(dialog, edt3, GetBValue(c), FALSE);
}

// The colour in the three fields; false when one is not a number from 0 to 255.
bool read_color(HWND dialog, COLORREF* c) {
  BOOL ok[3];
  UINT v[3];
  int ids[3] = {edt1, edt2, edt3};
  for (int i = 0; i < 3; ++i) {
    v[i] = GetDlgItemInt(dialog, ids[i], &ok[i], FALSE);
    if (!ok[i] || v[i] > 255) return false;
  }
  *c = RGB(v[0], v[1], v[2]);
  return true;
}

void fill_custom(HWND dialog, ColorState* s) {
  SendDlgItemMessage(dialog, kCustomList, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 16; ++i) {
    std::string t = rgb_text(s->cc->lpCustColors[i]);
    SendDlgItemMessage(dialog, kCustomList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
}

UINT color_hook(ColorState* s, HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  if (!(s->cc->Flags & CC_ENABLEHOOK) || !s->cc->lpfnHook) return 0;
  return s->cc->lpfnHook(dialog, msg, w, l);
}

BOOL color_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* s = static_cast<ColorState*>(state_of(dialog));
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<ColorState*>(lparam);
    remember_state(dialog, s);
    for (const auto& b : kBasic) SendDlgItemMessage(dialog, kBasicList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(b.name));
    fill_custom(dialog, s);
    show_color(dialog, (s->cc->Flags & CC_RGBINIT) ? s->cc->rgbResult : RGB(0, 0, 0));
    if (s->cc->Flags & CC_ENABLEHOOK) return color_hook(s, dialog, msg, wparam, reinterpret_cast<LPARAM>(s->cc)) ? TRUE : FALSE;
    return TRUE;
  }
  if (!s) return FALSE;
  if (msg == WM_DESTROY) {
    forget_state(dialog);
    return FALSE;
  }
  if (color_hook(s, dialog, msg, wparam, lparam)) return TRUE;
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case kBasicList:
    case kCustomList:
      if (HIWORD(lparam) == LBN_SELCHANGE) {
        int sel = static_cast<int>(SendDlgItemMessage(dialog, LOWORD(wparam), LB_GETCURSEL, 0, 0));
        if (sel >= 0 && sel < 16) show_color(dialog, LOWORD(wparam) == kBasicList ? kBasic[sel].rgb : s->cc->lpCustColors[sel]);
      }
      return TRUE;
    case kAddCustom: {
      COLORREF c;
      if (!read_color(dialog, &c)) return TRUE;
      s->cc->lpCustColors[s->next_custom] = c;
      s->next_custom = (s->next_custom + 1) % 16;
      fill_custom(dialog, s);
      return TRUE;
    }
    case IDOK: {
      COLORREF c;
      if (!read_color(dialog, &c)) {
        MessageBox(dialog, "Enter a value from 0 to 255 for each of red, green and blue.", "Color", MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
      }
      s->cc->rgbResult = c;
      if (color_hook(s, dialog, s->ok_message, 0, reinterpret_cast<LPARAM>(s->cc))) return TRUE;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

// ---- fonts ----

const char* const kFaces[] = {"Arial", "Courier New", "MS Sans Serif", "MS Serif", "System", "Times New Roman"};
const char* const kStyles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

struct FontState {
  CHOOSEFONT* cf;
};

dialog_template::Dialog font_table(bool effects) {
  dialog_template::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.caption = "Font";
  d.cx = 264;
  d.cy = 120;
  d.items = {
      item(kStatic, "&Font:", 0xFFFF, 6, 3, 40, 9, SS_LEFT),
      item(kComboBox, "", cmb1, 6, 13, 94, 54, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_SIMPLE | CBS_SORT | CBS_HASSTRINGS),
      item(kStatic, "Font St&yle:", 0xFFFF, 108, 3, 44, 9, SS_LEFT),
      item(kComboBox, "", cmb2, 108, 13, 64, 54, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_SIMPLE | CBS_HASSTRINGS),
      item(kStatic, "&Size:", 0xFFFF, 179, 3, 30, 9, SS_LEFT),
      item(kComboBox, "", cmb3, 179, 13, 32, 54, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_SIMPLE | CBS_HASSTRINGS),
      item(kButton, "OK", IDOK, 218, 6, 40, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
      item(kButton, "Cancel", IDCANCEL, 218, 23, 40, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP),
  };
  if (effects) {
    d.items.push_back(item(kButton, "Effects", 0xFFFF, 6, 72, 84, 34, BS_GROUPBOX | WS_GROUP));
    d.items.push_back(item(kButton, "Stri&keout", chx1, 10, 82, 49, 10, BS_AUTOCHECKBOX | WS_TABSTOP));
    d.items.push_back(item(kButton, "&Underline", chx2, 10, 94, 51, 10, BS_AUTOCHECKBOX));
  }
  return d;
}

UINT font_hook(FontState* s, HWND dialog, UINT msg, WPARAM w, LPARAM l) {
  if (!(s->cf->Flags & CF_ENABLEHOOK) || !s->cf->lpfnHook) return 0;
  return s->cf->lpfnHook(dialog, msg, w, l);
}

int screen_dpi(HDC dc) {
  if (dc) return GetDeviceCaps(dc, LOGPIXELSY);
  HDC screen = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) DeleteDC(screen);
  return dpi > 0 ? dpi : 96;
}

// The choice read from the dialog into the caller's LOGFONT; false when the size is not valid.
bool read_font(HWND dialog, FontState* s, bool tell) {
  CHOOSEFONT* cf = s->cf;
  std::string face = item_text(dialog, cmb1);
  std::string style = item_text(dialog, cmb2);
  BOOL ok = FALSE;
  int size = static_cast<int>(GetDlgItemInt(dialog, cmb3, &ok, FALSE));
  bool limits = (cf->Flags & CF_LIMITSIZE) != 0;
  if (!ok || size <= 0 || size > 999 || (limits && (size < cf->nSizeMin || size > cf->nSizeMax))) {
    if (tell) {
      std::string text = limits ? "Size must be between " + std::to_string(cf->nSizeMin) + " and " +
                                      std::to_string(cf->nSizeMax) + " points."
                                : std::string("Size must be a number.");
      MessageBox(dialog, text.c_str(), "Font", MB_OK | MB_ICONEXCLAMATION);
    }
    return false;
  }
  if (face.empty()) face = kFaces[0];
  LOGFONT* lf = cf->lpLogFont;
  std::memset(lf, 0, sizeof *lf);
  lf->lfHeight = -((size * screen_dpi(cf->hDC) + 36) / 72);
  bool bold = style.find("Bold") != std::string::npos;
  bool italic = style.find("Italic") != std::string::npos;
  lf->lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf->lfItalic = italic ? 1 : 0;
  lf->lfCharSet = ANSI_CHARSET;
  if (cf->Flags & CF_EFFECTS) {
    lf->lfStrikeOut = IsDlgButtonChecked(dialog, chx1) ? 1 : 0;
    lf->lfUnderline = IsDlgButtonChecked(dialog, chx2) ? 1 : 0;
  }
  std::strncpy(lf->lfFaceName, face.c_str(), LF_FACESIZE - 1);
  cf->iPointSize = size * 10;
  cf->nFontType = static_cast<UINT>(SCREEN_FONTTYPE | (bold ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                    (italic ? ITALIC_FONTTYPE : 0));
  if ((cf->Flags & CF_USESTYLE) && cf->lpszStyle) std::strcpy(cf->lpszStyle, style.c_str());
  return true;
}

BOOL font_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* s = static_cast<FontState*>(state_of(dialog));
  if (msg == WM_INITDIALOG) {
    s = reinterpret_cast<FontState*>(lparam);
    remember_state(dialog, s);
    CHOOSEFONT* cf = s->cf;
    bool fixed_only = (cf->Flags & CF_FIXEDPITCHONLY) != 0;
    for (const char* f : kFaces) {
      if (fixed_only && std::strcmp(f, "Courier New") != 0) continue;
      SendDlgItemMessage(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
    }
    for (const char* st : kStyles) SendDlgItemMessage(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(st));
    for (int sz : kSizes) {
      if ((cf->Flags & CF_LIMITSIZE) && (sz < cf->nSizeMin || sz > cf->nSizeMax)) continue;
      std::string t = std::to_string(sz);
      SendDlgItemMessage(dialog, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    std::string face = kFaces[0], style = kStyles[0];
    int size = 10;
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
      const LOGFONT* lf = cf->lpLogFont;
      if (lf->lfFaceName[0]) face = std::string(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
      int index = (lf->lfWeight >= FW_BOLD ? 2 : 0) + (lf->lfItalic ? 1 : 0);
      style = kStyles[index];
      int height = lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight;
      if (height) size = (height * 72 + screen_dpi(cf->hDC) / 2) / screen_dpi(cf->hDC);
      CheckDlgButton(dialog, chx1, lf->lfStrikeOut ? 1 : 0);
      CheckDlgButton(dialog, chx2, lf->lfUnderline ? 1 : 0);
    } else if (cf->iPointSize > 0) {
      size = cf->iPointSize / 10;
    }
    if ((cf->Flags & CF_USESTYLE) && cf->lpszStyle && *cf->lpszStyle) style = cf->lpszStyle;
    SetDlgItemText(dialog, cmb1, face.c_str());
    SendDlgItemMessage(dialog, cmb1, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face.c_str()));
    SetDlgItemText(dialog, cmb2, style.c_str());
    SendDlgItemMessage(dialog, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(style.c_str()));
    SetDlgItemInt(dialog, cmb3, static_cast<UINT>(size), FALSE);
    if (cf->Flags & CF_ENABLEHOOK) return font_hook(s, dialog, msg, wparam, reinterpret_cast<LPARAM>(cf)) ? TRUE : FALSE;
    return TRUE;
  }
  if (!s) return FALSE;
  if (msg == WM_DESTROY) {
    forget_state(dialog);
    return FALSE;
  }
  if (font_hook(s, dialog, msg, wparam, lparam)) return TRUE;
  if (msg == WM_CHOOSEFONT_GETLOGFONT) {
    read_font(dialog, s, false);
    if (lparam) std::memcpy(reinterpret_cast<LOGFONT*>(lparam), s->cf->lpLogFont, sizeof(LOGFONT));
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      if (read_font(dialog, s, true)) EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

}  // namespace platform::commdlg

using namespace platform::commdlg;

QV_CAPI BOOL ChooseColor(CHOOSECOLOR* cc) {
  set_error(0);
  if (!cc) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (cc->lStructSize != sizeof(CHOOSECOLOR)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!cc->lpCustColors || (cc->hwndOwner && !IsWindow(cc->hwndOwner))) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return FALSE;
  }
  ColorState s{cc, RegisterWindowMessage(COLOROKSTRING)};
  COLORREF before = cc->rgbResult;
  bool custom = (cc->Flags & (CC_ENABLETEMPLATE | CC_ENABLETEMPLATEHANDLE)) != 0;
  int r = run_modal(color_table(), cc->hwndOwner, color_proc, &s, custom,
                    reinterpret_cast<HINSTANCE>(cc->hInstance), cc->lpTemplateName,
                    (cc->Flags & CC_ENABLETEMPLATEHANDLE) ? reinterpret_cast<HGLOBAL>(cc->hInstance) : nullptr);
  if (r != IDOK) cc->rgbResult = before;
  return r == IDOK ? TRUE : FALSE;
}

QV_CAPI BOOL ChooseFont(CHOOSEFONT* cf) {
  set_error(0);
  if (!cf) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (cf->lStructSize != sizeof(CHOOSEFONT)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!cf->lpLogFont || (cf->hwndOwner && !IsWindow(cf->hwndOwner))) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((cf->Flags & CF_ENABLEHOOK) && !cf->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return FALSE;
  }
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
    set_error(CFERR_MAXLESSTHANMIN);
    return FALSE;
  }
  FontState s{cf};
  LOGFONT before = *cf->lpLogFont;
  bool custom = (cf->Flags & (CF_ENABLETEMPLATE | CF_ENABLETEMPLATEHANDLE)) != 0;
  int r = run_modal(font_table((cf->Flags & CF_EFFECTS) != 0), cf->hwndOwner, font_proc, &s, custom, cf->hInstance,
                    cf->lpTemplateName,
                    (cf->Flags & CF_ENABLETEMPLATEHANDLE) ? reinterpret_cast<HGLOBAL>(cf->hInstance) : nullptr);
  if (r != IDOK) *cf->lpLogFont = before;
  return r == IDOK ? TRUE : FALSE;
}

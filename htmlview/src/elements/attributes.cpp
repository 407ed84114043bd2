// Attribute parsing: each element class reads the attributes it understands, stores their
// values, turns URL-valued ones into URL objects through the document and hands everything
// else to ParseOtherAttribute. Numbers saturate at their 16-bit fields' limits.
#include <htmlview/document.h>
#include <htmlview/element.h>

#include <climits>
#include <cstring>

namespace {

bool is(const CQVSTRING& name, const char* text) { return StrCompareNoCase(name, text) == 0; }

// The run-time decimal conversion without wrapping: leading blanks, a sign, digits.
long long read_number(const char* p, const char** end = nullptr) {
  if (!p) return 0;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (n < 1000000000LL) n = n * 10 + (*p - '0');
  }
  if (end) *end = p;
  return neg ? -n : n;
}

// The URL an element gets from MakeURL: owned by the element when the document says so,
// otherwise kept by the document until it is deleted.
CQVURL* make_url(CHtmlDocument* doc, CHtmlElement* element, const char* attr, const CQVSTRING& text) {
  if (!doc || text.IsEmpty()) return nullptr;
  CQVURL* url = doc->MakeURL(element, CQVSTRING(attr), text);
  if (url && !(doc->GetState() & HDS_OWN_URLS)) doc->KeepURL(url);
  return url;
}

void replace_url(CHtmlDocument* doc, CQVURL*& slot, CQVURL* url) {
  if (slot == url) return;
  if (slot && doc && (doc->GetState() & HDS_OWN_URLS)) delete slot;
  slot = url;
}

}  // namespace

int16_t HtmlAttrNumber16(const char* value) {
  long long n = read_number(value);
  if (n > INT16_MAX) return INT16_MAX;
  if (n < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(n);
}

WORD HtmlAttrUnsigned16(const char* value) {
  long long n = read_number(value);
  if (n > 0xFFFF) return 0xFFFF;
  if (n < 0) return 0;
  return static_cast<WORD>(n);
}

BOOL ParseAlign(const char* value, WORD* code) {
  if (!value || !*value) return FALSE;
  static const struct {
    const char* word;
    WORD code;
  } kWords[] = {
      {"top", HALIGN_TOP},         {"middle", HALIGN_MIDDLE},     {"absmiddle", HALIGN_MIDDLE},
      {"bottom", HALIGN_BOTTOM},   {"absbottom", HALIGN_BOTTOM},  {"texttop", HALIGN_TEXTTOP},
      {"baseline", HALIGN_BASELINE}, {"left", HALIGN_LEFT},       {"right", HALIGN_RIGHT},
      {"center", HALIGN_CENTER},
  };
  for (const auto& w : kWords) {
    if (StrCompareNoCase(value, w.word) == 0) {
      if (code) *code = w.code;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL ParseClear(const char* value, CHtmlElement* element) {
  if (!value || !*value || !element) return FALSE;
  if (StrCompareNoCase(value, "left") == 0) {
    element->SetFlag(HEF_CLEAR_LEFT, TRUE);
    return TRUE;
  }
  if (StrCompareNoCase(value, "right") == 0) {
    element->SetFlag(HEF_CLEAR_RIGHT, TRUE);
    return TRUE;
  }
  if (StrCompareNoCase(value, "all") == 0) {
    element->SetFlag(HEF_CLEAR_LEFT, TRUE);
    element->SetFlag(HEF_CLEAR_RIGHT, TRUE);
    return TRUE;
  }
  const char* end = nullptr;
  long long n = read_number(value, &end);
  if (n <= 0) return FALSE;
  element->m_clearDistance = static_cast<BYTE>(n > 255 ? 255 : n);
  while (*end == ' ' || *end == '\t') ++end;
  if ((end[0] == 'e' || end[0] == 'E') && (end[1] == 'n' || end[1] == 'N'))
    element->SetFlag(HEF_CLEAR_EN, TRUE);
  else
    element->SetFlag(HEF_CLEAR_PIXELS, TRUE);
  return TRUE;
}

BOOL ParseColor(const char* value, COLORREF* color) { return HtmlLookupColor(value, color); }

// The base class's parser: the plain tags with attributes of their own, and everything else
// through ParseOtherAttribute.
BOOL CHtmlElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  return ParseBaseAttributes(pairs, handled, count);
}

BOOL CHtmlElement::ParseBaseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (m_code == HTML_CENTER) {
    m_align = HALIGN_CENTER;
    return TRUE;
  }
  if (m_code == HTML_PRE) {
    m_flags &= ~HEF_FLOW_NEUTRAL;
    return TRUE;
  }
  CQVSTRING base_href;
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    bool takes_align = m_code == HTML_CAPTION || m_code == HTML_P || m_code == HTML_DIV ||
                       m_code == HTML_TR || m_code == HTML_TAB;
    bool takes_clear = m_code == HTML_P || m_code == HTML_DIV || m_code == HTML_ADDRESS ||
                       m_code == HTML_BLOCKQUOTE || m_code == HTML_BR || m_code == HTML_DD ||
                       m_code == HTML_DIR || m_code == HTML_DL || m_code == HTML_DT ||
                       m_code == HTML_MENU;
    if (m_code == HTML_BASE && is(name, "href")) {
      base_href = value;
    } else if (m_code == HTML_BASE && is(name, "target")) {
      if (m_document) m_document->SetBaseTarget(value);
    } else if (takes_align && is(name, "align")) {
      if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseAlign(value, &m_align));
    } else if (m_code == HTML_TR && is(name, "valign")) {
      if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseAlign(value, &m_valign));
    } else if (takes_clear && is(name, "clear")) {
      if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseClear(value, this));
    } else if (m_code == HTML_TAB && is(name, "at")) {
      // accepted without effect
    } else if (m_code == HTML_FONT && is(name, "size")) {
      if (value.IsEmpty()) continue;
      const char* p = value;
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '+' || *p == '-') m_flags |= HEF_FONT_RELATIVE;
      long long n = read_number(p);
      m_fontSize = static_cast<int8_t>(n < -128 ? -128 : (n > 127 ? 127 : n));
      m_flags2 |= HEF2_FONT_SIZE;
    } else if (m_code == HTML_FONT && is(name, "color")) {
      if (!value.IsEmpty() && ParseColor(value, &m_fontColor)) m_flags2 |= HEF2_FONT_COLOR;
    } else {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  if (m_code == HTML_BASE && !base_href.IsEmpty() && m_document) {
    m_document->SetBaseURL(new CQVURL(m_document->GetURL(), base_href));
  }
  return TRUE;
}

// Links: a, form, isindex and an area's link.

CHtmlLinkElement::CHtmlLinkElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}

CHtmlLinkElement::~CHtmlLinkElement() {
  CHtmlDocument* doc = GetDocument();
  if (GetCode() == HTML_AREALINK || (doc && (doc->GetState() & HDS_OWN_URLS))) delete m_url;
}

void CHtmlLinkElement::SetURL(CQVURL* url) {
  if (m_url == url) return;
  CHtmlDocument* doc = GetDocument();
  if (m_url && (GetCode() == HTML_AREALINK || (doc && (doc->GetState() & HDS_OWN_URLS)))) delete m_url;
  m_url = url;
}

void CHtmlLinkElement::AdoptURL(CQVURL*& slot, CQVURL* url) { replace_url(GetDocument(), slot, url); }

BOOL CHtmlLinkElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  return ParseLinkAttributes(pairs, handled, count);
}

BOOL CHtmlLinkElement::ParseLinkAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  const WORD code = GetCode();
  if (code != HTML_A && code != HTML_FORM && code != HTML_ISINDEX && code != HTML_AREALINK)
    return ParseBaseAttributes(pairs, handled, count);
  CHtmlDocument* doc = GetDocument();
  CQVSTRING href, title, action;
  WORD method = HTML_METHOD_GET;
  if (code == HTML_FORM && doc && doc->GetURL()) {
    CQVURL* copy = new CQVURL(*doc->GetURL());
    if (!(doc->GetState() & HDS_OWN_URLS)) doc->KeepURL(copy);
    AdoptURL(m_url, copy);
  }
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if ((code == HTML_A || code == HTML_AREALINK) && is(name, "href")) {
      href = value;
    } else if ((code == HTML_A || code == HTML_AREALINK) && is(name, "title")) {
      title = value;
    } else if (code != HTML_ISINDEX && is(name, "target")) {
      m_target = value;
    } else if (code == HTML_FORM && is(name, "action")) {
      action = value;
    } else if (code == HTML_FORM && is(name, "enctype")) {
      m_encType = value;
    } else if (code == HTML_FORM && is(name, "method")) {
      if (value.IsEmpty()) continue;
      if (is(value, "post")) method = HTML_METHOD_POST;
      else if (is(value, "put")) method = HTML_METHOD_PUT;
      else if (is(value, "get")) method = HTML_METHOD_GET;
      else if (is(value, "head")) method = HTML_METHOD_HEAD;
      else method = HTML_METHOD_OTHER;
    } else if (code == HTML_ISINDEX && (is(name, "href") || is(name, "action"))) {
      href = value;
    } else if (code == HTML_ISINDEX && is(name, "prompt")) {
      m_prompt = value;
    } else {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  if (code == HTML_FORM) {
    m_method = method;
    if (!action.IsEmpty()) AdoptURL(m_url, make_url(doc, this, "action", action));
  } else if (!href.IsEmpty()) {
    AdoptURL(m_url, make_url(doc, this, "href", href));
  }
  return TRUE;
}

BOOL CHtmlLinkElement::IsReady() { return CHtmlElement::IsReady(); }

// Images and the body.

CHtmlImageElement::CHtmlImageElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlLinkElement(document, code, end_tag) {}

CHtmlImageElement::~CHtmlImageElement() {
  SetImageObject(nullptr);
  CHtmlDocument* doc = GetDocument();
  if (doc && (doc->GetState() & HDS_OWN_URLS)) delete m_imageUrl;
}

void CHtmlImageElement::SetImageURLFromAttribute(const char* attr_name, const CQVSTRING& text) {
  if (text.IsEmpty()) return;
  replace_url(GetDocument(), m_imageUrl, make_url(GetDocument(), this, attr_name, text));
}

BOOL CHtmlImageElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  return ParseImageAttributes(pairs, handled, count);
}

BOOL CHtmlImageElement::ParseImageAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  const WORD code = GetCode();
  CHtmlDocument* doc = GetDocument();
  if (code == HTML_BODY) {
    SetHidden(TRUE);
    if (doc) doc->SetBodyElement(this);
    CQVSTRING background;
    static const struct {
      const char* name;
      int slot;
      WORD bit;
    } kColors[] = {{"bgcolor", HDC_BACKGROUND, HDS_BG_COLOR}, {"text", HDC_TEXT, HDS_TEXT_COLOR},
                   {"link", HDC_LINK, HDS_LINK_COLOR},        {"vlink", HDC_VLINK, HDS_VLINK_COLOR},
                   {"alink", HDC_ALINK, HDS_ALINK_COLOR}};
    for (int i = 0; i < count; ++i) {
      if (handled[i]) continue;
      handled[i] = 1;
      const CQVSTRING& name = pairs[i].name;
      const CQVSTRING& value = pairs[i].value;
      if (is(name, "background")) {
        background = value;
        continue;
      }
      bool colour = false;
      for (const auto& c : kColors) {
        if (!is(name, c.name)) continue;
        colour = true;
        COLORREF rgb;
        if (!value.IsEmpty() && ParseColor(value, &rgb) && doc) {
          doc->SetColor(c.slot, rgb);
          doc->SetStateBit(c.bit, TRUE);
        }
      }
      if (!colour) handled[i] = ParseOtherAttribute(name, value);
    }
    SetImageURLFromAttribute("background", background);
    return TRUE;
  }
  if (code != HTML_IMG) return ParseLinkAttributes(pairs, handled, count);
  WORD align = HALIGN_BASELINE;
  CQVSTRING src;
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "src")) src = value;
    else if (is(name, "alt")) handled[i] = 0;  // left for the host
    else if (is(name, "ismap")) m_imageFlags |= 1;
    else if (is(name, "usemap")) m_mapName = value;
    else if (is(name, "height")) { if (!value.IsEmpty()) m_height = HtmlAttrUnsigned16(value); }
    else if (is(name, "width")) { if (!value.IsEmpty()) m_width = HtmlAttrUnsigned16(value); }
    else if (is(name, "hspace")) { if (!value.IsEmpty()) m_hspace = HtmlAttrNumber16(value); }
    else if (is(name, "vspace")) { if (!value.IsEmpty()) m_vspace = HtmlAttrNumber16(value); }
    else if (is(name, "border")) { if (!value.IsEmpty()) m_border = HtmlAttrNumber16(value); }
    else if (is(name, "align")) { if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseAlign(value, &align)); }
    else handled[i] = ParseOtherAttribute(name, value);
  }
  SetAlign(align);
  SetImageURLFromAttribute("src", src);
  return TRUE;
}

// Form fields.

BOOL CHtmlFormField::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  const WORD code = GetCode();
  if (code != HTML_INPUT && code != HTML_OPTION && code != HTML_SELECT && code != HTML_TEXTAREA)
    return ParseBaseAttributes(pairs, handled, count);
  WORD align = HALIGN_BOTTOM;
  CQVSTRING src;
  if (code == HTML_INPUT) m_type = HTML_FIELD_TEXT;
  if (code == HTML_OPTION) m_type = HTML_FIELD_OPTION;
  if (code == HTML_SELECT) m_type = HTML_FIELD_SELECT;
  if (code == HTML_TEXTAREA) {
    m_type = HTML_FIELD_TEXTAREA;
    m_rows = 3;
    m_cols = 24;
  }
  static const struct {
    const char* word;
    WORD type;
  } kTypes[] = {{"text", 7},   {"checkbox", 4}, {"radio", 5},    {"range", 15},
                {"image", 6},  {"scribble", 16}, {"submit", 2},  {"reset", 3},
                {"password", 8}, {"hidden", 1}, {"file", 14}};
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (code == HTML_INPUT) {
      if (is(name, "name")) m_fieldName = value;
      else if (is(name, "value")) m_value = value;
      else if (is(name, "type")) {
        for (const auto& t : kTypes) {
          if (is(value, t.word)) m_type = t.type;
        }
      } else if (is(name, "size")) { if (!value.IsEmpty()) m_size = HtmlAttrUnsigned16(value); }
      else if (is(name, "maxlength")) { if (!value.IsEmpty()) m_maxLength = HtmlAttrUnsigned16(value); }
      else if (is(name, "checked")) m_fieldFlags |= HFF_CHECKED;
      else if (is(name, "disabled")) m_fieldFlags |= HFF_DISABLED;
      else if (is(name, "error")) {}
      else if (is(name, "src")) src = value;
      else if (is(name, "height")) { if (!value.IsEmpty()) m_height = HtmlAttrUnsigned16(value); }
      else if (is(name, "width")) { if (!value.IsEmpty()) m_width = HtmlAttrUnsigned16(value); }
      else if (is(name, "align")) { if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseAlign(value, &align)); }
      else handled[i] = ParseOtherAttribute(name, value);
    } else if (code == HTML_OPTION) {
      if (is(name, "selected")) m_fieldFlags |= HFF_CHECKED;
      else if (is(name, "disabled")) m_fieldFlags |= HFF_DISABLED;
      else if (is(name, "value")) {
        m_fieldFlags |= HFF_VALUE_GIVEN;
        m_value = value;
      } else handled[i] = ParseOtherAttribute(name, value);
    } else if (code == HTML_SELECT) {
      if (is(name, "name")) m_fieldName = value;
      else if (is(name, "multiple")) m_fieldFlags |= HFF_MULTIPLE;
      else if (is(name, "size")) {
        WORD n = HtmlAttrUnsigned16(value);
        if (n >= 1) m_size = n;
      } else handled[i] = ParseOtherAttribute(name, value);
    } else {
      if (is(name, "name")) m_fieldName = value;
      else if (is(name, "rows")) {
        WORD n = HtmlAttrUnsigned16(value);
        if (n >= 1) m_rows = n;
      } else if (is(name, "cols")) {
        WORD n = HtmlAttrUnsigned16(value);
        if (n >= 1) m_cols = n;
      } else handled[i] = ParseOtherAttribute(name, value);
    }
  }
  if (code == HTML_INPUT) {
    SetAlign(align);
    SetImageURLFromAttribute("src", src);
  }
  m_checkedNow = (m_fieldFlags & HFF_CHECKED) != 0;
  m_text = m_value;
  CreateControl();
  return TRUE;
}

// Headings, rules and lists.

BOOL CHtmlBlockElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  const WORD code = GetCode();
  const bool heading = code >= HTML_H1 && code <= HTML_H6;
  if (!heading && code != HTML_HR && code != HTML_LI && code != HTML_OL && code != HTML_UL)
    return ParseImageAttributes(pairs, handled, count);
  WORD align = GetAlign();
  if (code == HTML_LI) align = HALIGN_BASELINE;
  if (code == HTML_HR) {
    SetFlag(HEF_MEASURE_ALWAYS, TRUE);
    m_height = 2;
    align = HALIGN_CENTER;
  }
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "align")) {
      if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseAlign(value, &align));
    } else if (is(name, "clear")) {
      if (!value.IsEmpty()) handled[i] = static_cast<WORD>(ParseClear(value, this));
    } else if (code == HTML_HR && is(name, "size")) {
      if (!value.IsEmpty()) m_height = HtmlAttrUnsigned16(value);
    } else if (code == HTML_HR && is(name, "width")) {
      WORD n = HtmlAttrUnsigned16(value);
      if (n > 0) {
        m_width = n;
        const char* v = value;
        size_t len = strlen(v);
        if (len == 0 || v[len - 1] != '%') m_blockFlags |= HBF_WIDTH_PIXELS;
      }
    } else if (code == HTML_HR && is(name, "noshade")) {
      m_blockFlags |= HBF_NO_SHADE;
    } else {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  SetAlign(align);
  return TRUE;
}

// Embedded objects, applets and their parameters.

BOOL CHtmlEmbedElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_EMBED) return ParseBaseAttributes(pairs, handled, count);
  CQVSTRING src;
  delete[] m_pairs;
  m_pairs = new CHtmlAttribute[count + 1];
  m_pairCount = 0;
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "src")) src = value;
    else if (is(name, "height")) { if (!value.IsEmpty()) m_height = HtmlAttrUnsigned16(value); }
    else if (is(name, "width")) { if (!value.IsEmpty()) m_width = HtmlAttrUnsigned16(value); }
    else {
      m_pairs[m_pairCount].name = name;
      m_pairs[m_pairCount].value = value;
      ++m_pairCount;
    }
  }
  replace_url(GetDocument(), m_src, make_url(GetDocument(), this, "src", src));
  return TRUE;
}

BOOL CHtmlAppletElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_APPLET) return ParseBaseAttributes(pairs, handled, count);
  CQVSTRING codebase, code;
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "codebase")) codebase = value;
    else if (is(name, "code")) code = value;
    else if (is(name, "alt")) m_alt = value;
    else if (is(name, "name")) m_appletName = value;
    else if (is(name, "height")) { if (!value.IsEmpty()) m_height = HtmlAttrUnsigned16(value); }
    else if (is(name, "width")) { if (!value.IsEmpty()) m_width = HtmlAttrUnsigned16(value); }
    else if (is(name, "hspace")) { if (!value.IsEmpty()) m_hspace = HtmlAttrNumber16(value); }
    else if (is(name, "vspace")) { if (!value.IsEmpty()) m_vspace = HtmlAttrNumber16(value); }
  }
  replace_url(GetDocument(), m_codeBase, make_url(GetDocument(), this, "codebase", codebase));
  replace_url(GetDocument(), m_codeUrl, make_url(GetDocument(), this, "code", code));
  return TRUE;
}

BOOL CHtmlParamElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_PARAM) return ParseBaseAttributes(pairs, handled, count);
  SetHidden(TRUE);
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    if (is(pairs[i].name, "name")) m_paramName = pairs[i].value;
    else if (is(pairs[i].name, "value")) m_paramValue = pairs[i].value;
  }
  return TRUE;
}

// The element classes of the HTML document model: every tag and every run of text of a page
// becomes one of these, kept in the document's list and linked into its tree.
#pragma once

#include <htmlview/tags.h>
#include <retrieval/errors.h>
#include <retrieval/qvstring.h>
#include <retrieval/url.h>
#include <win/gdi.h>
#include <win/types.h>

#include <cstdint>
#include <vector>

class CHtmlDocument;
class CWnd;
class CHtmlLinkElement;
class CHtmlAppletElement;
struct CHtmlFont;

// One attribute of a tag as the tokenizer splits it: name, then value (empty when none).
struct CHtmlAttribute {
  CQVSTRING name;
  CQVSTRING value;
};

typedef std::vector<CQVSTRING> CHtmlStringList;

// Bits of an element's first flags word.
enum : WORD {
  HEF_END_TAG = 1u << 0,
  HEF_FLOW_NEUTRAL = 1u << 1,  // clear: preformatted
  HEF_HIDDEN = 1u << 2,
  HEF_PLACED = 1u << 3,
  HEF_CONTAINER = 1u << 4,
  HEF_SIDE = 1u << 5,
  HEF_OPTIONAL_END = 1u << 6,
  HEF_COMPLETE = 1u << 7,
  HEF_FONT_RELATIVE = 1u << 8,
  HEF_CLEAR_LEFT = 1u << 9,
  HEF_CLEAR_RIGHT = 1u << 10,
  HEF_CLEAR_EN = 1u << 11,
  HEF_CLEAR_PIXELS = 1u << 12,
  HEF_SPACE_BEFORE = 1u << 13,
  HEF_LITERAL = 1u << 14,
  HEF_MEASURE_ALWAYS = 1u << 15,
};
// Bits of the second flags word.
enum : WORD {
  HEF2_WHOLE_LAYOUT = 1u << 0,
  HEF2_NO_WRAP = 1u << 1,
  HEF2_NEAREST = 1u << 2,
  HEF2_FONT_COLOR = 1u << 3,
  HEF2_FONT_SIZE = 1u << 4,
};

// Alignment codes.
enum : WORD {
  HALIGN_NONE = 0, HALIGN_TOP = 1, HALIGN_MIDDLE = 2, HALIGN_BOTTOM = 3, HALIGN_TEXTTOP = 4,
  HALIGN_BASELINE = 5, HALIGN_LEFT = 6, HALIGN_RIGHT = 7, HALIGN_CENTER = 8,
};

// The error code an element reports for an attribute nobody understands.
enum : int32_t { HTML_ERROR_ATTRIBUTE = 2 };

// Shared value parsers: 1 when the value was understood.
QV_EXPORT BOOL ParseAlign(const char* value, WORD* code);
class CHtmlElement;
QV_EXPORT BOOL ParseClear(const char* value, CHtmlElement* element);
QV_EXPORT BOOL ParseColor(const char* value, COLORREF* color);
// The run-time decimal conversion, saturated to a 16-bit field's limits.
QV_EXPORT int16_t HtmlAttrNumber16(const char* value);
QV_EXPORT WORD HtmlAttrUnsigned16(const char* value);

class QV_EXPORT CHtmlElement : public CQVErrorReporter {
 public:
  CHtmlElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  CHtmlElement(const CHtmlElement& other);
  CHtmlElement& operator=(const CHtmlElement&) = delete;

  // Slots in order.
  CQVErrorReporter* Clone() const override;                               // 0
  ~CHtmlElement() override;                                               // 1
  virtual BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count);  // 2
  virtual BOOL AcceptsParent(CHtmlElement* parent);                       // 3
  virtual BOOL ClosesElement(CHtmlElement* open);                         // 4
  virtual void OnElementClosed();                                         // 5
  virtual BOOL IsReady();                                                 // 6
  virtual SIZE Measure(HDC dc, int width);                                // 7
  virtual void OnPlaced(HDC dc);                                          // 8
  virtual void Draw(HDC dc, const RECT* rect, BOOL printing);             // 9
  virtual void OnDocumentFinished();                                      // 10
  virtual int HitTestChar(HDC dc, int x);                                 // 11
  virtual int HasContent();                                               // 12
  virtual BOOL IsSelectable();                                            // 13
  virtual void Hook14();                                                  // 14
  virtual void Hook15();                                                  // 15
  virtual WORD ParseOtherAttribute(const CQVSTRING& name, const CQVSTRING& value);  // 16

  // Accessors.
  WORD GetCode() const { return m_code; }
  WORD GetTypeCode() const { return m_code; }
  BOOL IsEndTag() const { return (m_flags & HEF_END_TAG) != 0; }
  BOOL IsContainer() const { return (m_flags & HEF_CONTAINER) != 0; }
  BOOL IsSideContainer() const { return (m_flags & HEF_SIDE) != 0; }
  BOOL IsPreformatted() const { return (m_flags & HEF_FLOW_NEUTRAL) == 0; }
  BOOL IsLiteralContent() const { return (m_flags & HEF_LITERAL) != 0; }
  BOOL IsMarkedComplete() const { return (m_flags & HEF_COMPLETE) != 0; }
  BOOL IsHidden() const { return (m_flags & HEF_HIDDEN) != 0; }
  void SetComplete(BOOL on) { SetFlag(HEF_COMPLETE, on); }
  void SetSpaceBefore(BOOL on) { SetFlag(HEF_SPACE_BEFORE, on); }
  void SetHidden(BOOL on) { SetFlag(HEF_HIDDEN, on); }
  void SetPlaced(BOOL on) { SetFlag(HEF_PLACED, on); }
  WORD GetFlags() const { return m_flags; }
  WORD GetFlags2() const { return m_flags2; }
  void SetFlag(WORD bit, BOOL on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  void SetFlag2(WORD bit, BOOL on) { m_flags2 = on ? (m_flags2 | bit) : (m_flags2 & ~bit); }
  WORD GetAlign() const { return m_align; }
  void SetAlign(WORD a) { m_align = a; }
  WORD GetVAlign() const { return m_valign; }
  void SetVAlign(WORD a) { m_valign = a; }
  int8_t GetFontSize() const { return m_fontSize; }
  BYTE GetClearDistance() const { return m_clearDistance; }
  void SetClearDistance(BYTE d) { m_clearDistance = d; }
  const CQVSTRING* GetName() const { return m_name; }
  void SetName(const char* name);
  CHtmlFont* GetFont() const { return m_font; }
  void SetFont(CHtmlFont* font) { m_font = font; }
  CHtmlDocument* GetDocument() const { return m_document; }
  CQVErrorReporter* GetAttached() const { return m_attached; }
  void SetAttached(CQVErrorReporter* object);
  CHtmlLinkElement* GetOwner() const { return m_owner; }
  void SetOwner(CHtmlLinkElement* owner) { m_owner = owner; }
  COLORREF GetFontColor() const { return m_fontColor; }
  COLORREF GetFontColor2() const { return m_fontColor2; }
  void SetFontColor2(COLORREF c) { m_fontColor2 = c; }

  // Geometry set by layout: x is the left edge, y the top edge, second y the line position.
  int16_t GetX() const { return m_left; }
  void SetX(int16_t x) { m_left = x; }
  int32_t GetY() const { return m_top; }
  void SetY(int32_t y) { m_top = y; }
  int32_t GetSecondY() const { return m_line; }
  void SetSecondY(int32_t y) { m_line = y; }
  SIZE GetSize() const { return SIZE{m_width, m_height}; }
  void SetSize(SIZE s);
  int32_t GetLeft() const { return m_left; }
  int32_t GetTop() const { return m_top; }
  int32_t GetRight() const { return m_left + m_width; }
  int32_t GetBottom() const { return m_top + m_height; }
  RECT GetElementRect() const;

  // Tree links (the document keeps them; see CHtmlDocument).
  void* GetPosition() const { return m_position; }
  CHtmlElement* GetNextSiblingLink() const { return m_nextSibling; }
  CHtmlElement* GetParentLink() const { return m_parent; }
  CHtmlElement* GetFirstChildLink() const { return m_firstChild; }
  CHtmlElement* GetParent() const { return m_parent; }

 protected:
  // Reports an attribute nobody understood (code 2) through the document's error reference.
  void ReportAttributeError();
  BOOL ParseBaseAttributes(CHtmlAttribute* pairs, WORD* handled, int count);

 private:
  friend class CHtmlDocument;

  CQVErrorReporter* m_attached = nullptr;
  WORD m_code;
  WORD m_align = 0;
  WORD m_valign = 0;
  int8_t m_fontSize = 0;
  BYTE m_clearDistance = 0;
  CQVSTRING* m_name = nullptr;
  CHtmlFont* m_font = nullptr;
  void* m_position = nullptr;
  CHtmlElement* m_nextSibling = nullptr;
  CHtmlElement* m_parent = nullptr;
  CHtmlElement* m_firstChild = nullptr;
  CHtmlDocument* m_document;
  int32_t m_top = 0;
  int16_t m_left = 0;
  int16_t m_width = 0;
  int16_t m_height = 0;
  int32_t m_line = 0;
  CHtmlLinkElement* m_owner = nullptr;
  WORD m_flags = 0;
  WORD m_flags2 = 0;
  COLORREF m_fontColor = 0;
  COLORREF m_fontColor2 = 0;

  friend BOOL ParseClear(const char*, CHtmlElement*);
  friend class CHtmlElementAttributes;
};

class QV_EXPORT CHtmlTextElement : public CHtmlElement {
 public:
  CHtmlTextElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  SIZE Measure(HDC dc, int width) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;
  int HitTestChar(HDC dc, int x) override;
  int HasContent() override { return m_length; }
  BOOL IsSelectable() override { return !IsHidden(); }
  virtual void SetText(const char* text, WORD length);  // 17
  // The edge of the character under x (relative to the run's left edge): its left edge, or with
  // from_right its right edge minus the run's width; 0 outside the run.
  int HitTestCharEdge(HDC dc, int x, BOOL from_right);

  const char* GetText() const { return m_text; }
  WORD GetLength() const { return m_length; }

 private:
  const char* m_text = nullptr;
  WORD m_length = 0;
};

// Form method codes.
enum : WORD { HTML_METHOD_GET = 0, HTML_METHOD_POST = 1, HTML_METHOD_PUT = 2, HTML_METHOD_HEAD = 3,
              HTML_METHOD_OTHER = 4 };

class QV_EXPORT CHtmlLinkElement : public CHtmlElement {
 public:
  CHtmlLinkElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlLinkElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  BOOL IsReady() override;

  WORD GetMethod() const { return m_method; }
  CQVURL* GetURL() const { return m_url; }
  // Takes the URL; the element deletes it when the document says elements own their URLs,
  // or always for an area's link.
  void SetURL(CQVURL* url);
  const CQVSTRING& GetPrompt() const { return m_prompt; }
  const CQVSTRING& GetTarget() const { return m_target; }
  void SetTarget(const char* target) { m_target = target; }
  const CQVSTRING& GetEncodingType() const { return m_encType; }

 protected:
  BOOL ParseLinkAttributes(CHtmlAttribute* pairs, WORD* handled, int count);
  void AdoptURL(CQVURL*& slot, CQVURL* url);

 private:
  WORD m_method = 0;
  CQVURL* m_url = nullptr;
  CQVSTRING m_prompt;
  CQVSTRING m_target;
  CQVSTRING m_encType;
};

class QV_EXPORT CHtmlImageElement : public CHtmlLinkElement {
 public:
  CHtmlImageElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlImageElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  int HasContent() override { return GetCode() == HTML_IMG; }
  BOOL IsSelectable() override { return GetCode() == HTML_IMG; }

  CQVURL* GetImageURL() const { return m_imageUrl; }
  const CQVSTRING& GetMapName() const { return m_mapName; }
  WORD GetWidth() const { return m_width; }
  WORD GetHeight() const { return m_height; }
  int16_t GetHSpace() const { return m_hspace; }
  int16_t GetVSpace() const { return m_vspace; }
  int16_t GetBorder() const { return m_border; }
  WORD GetImageFlags() const { return m_imageFlags; }
  void* GetImageObject() const { return m_image; }

  // Layout and hit testing of the image (image_element.cpp). The element holds a reference to
  // its image object (a CHtmlImage), given back when it is deleted or replaced.
  BOOL IsReady() override;
  SIZE Measure(HDC dc, int width) override;
  void OnDocumentFinished() override;
  void SetImageObject(class CHtmlImage* image);
  BOOL HasBorder() const;
  int GetBorderWidth() const;
  CHtmlLinkElement* MapLinkAt(int x, int y) const;
  // Draws the image in its state: the border, then the state icon, the printed bitmap or the
  // image on the screen.
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;
  void DrawImageBorder(HDC dc, const RECT& rect, int width);

 protected:
  BOOL ParseImageAttributes(CHtmlAttribute* pairs, WORD* handled, int count);
  // "src" and its siblings shared with input fields.
  void SetImageURLFromAttribute(const char* attr_name, const CQVSTRING& text);
  WORD m_width = 0;
  WORD m_height = 0;

 private:
  CQVURL* m_imageUrl = nullptr;
  CQVSTRING m_mapName;
  int16_t m_hspace = -1;
  int16_t m_vspace = -1;
  int16_t m_border = -1;
  WORD m_imageFlags = 0;
  void* m_image = nullptr;
};

// Form field types.
enum : WORD {
  HTML_FIELD_HIDDEN = 1, HTML_FIELD_SUBMIT = 2, HTML_FIELD_RESET = 3, HTML_FIELD_CHECKBOX = 4,
  HTML_FIELD_RADIO = 5, HTML_FIELD_IMAGE = 6, HTML_FIELD_TEXT = 7, HTML_FIELD_PASSWORD = 8,
  HTML_FIELD_TEXTAREA = 9, HTML_FIELD_SELECT = 10, HTML_FIELD_OPTION = 11,
  HTML_FIELD_CONFIGURE = 12,  // the internal code 900 button
  HTML_FIELD_DOWNLOAD = 13,   // the internal code 901 button
  HTML_FIELD_FILE = 14,
  HTML_FIELD_RANGE = 15, HTML_FIELD_SCRIBBLE = 16,
};
enum : WORD { HFF_CHECKED = 1u << 0, HFF_DISABLED = 1u << 1, HFF_MULTIPLE = 1u << 2,
              HFF_VALUE_GIVEN = 1u << 3 };

class QV_EXPORT CHtmlFormField : public CHtmlImageElement {
 public:
  CHtmlFormField(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlFormField() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  BOOL IsReady() override;
  SIZE Measure(HDC dc, int width) override;
  void OnPlaced(HDC dc) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;
  void OnDocumentFinished() override;
  BOOL IsSelectable() override;
  virtual CHtmlStringList* GetSelectedValues();       // 17
  virtual void ResetValue();                          // 18
  virtual void CreateControl();                       // 19
  virtual void DestroyControl();                      // 20
  virtual void MarkGroupStart(CHtmlFormField* last);  // 21
  virtual void SetValue(const char* text);            // 22
  virtual void GetValue(CQVSTRING& out);              // 23

  WORD GetFieldType() const { return m_type; }
  const CQVSTRING& GetFieldName() const { return m_fieldName; }
  const CQVSTRING& GetValueAttribute() const { return m_value; }
  WORD GetFieldSize() const { return m_size; }
  WORD GetMaxLength() const { return m_maxLength; }
  WORD GetRows() const { return m_rows; }
  WORD GetCols() const { return m_cols; }
  WORD GetFieldFlags() const { return m_fieldFlags; }
  CHtmlStringList& GetStrings() { return m_strings; }
  // The control window object (one of the field control classes) and its window; null when the
  // field has none.
  CWnd* GetControl() const { return m_control; }
  HWND GetControlWindow() const;
  // The last button of the radio group this button starts (null when it starts none).
  CHtmlFormField* GetGroupLast() const { return m_groupLast; }
  // Whether a check box, radio button or option is on now.
  BOOL IsCheckedNow() const { return m_checkedNow; }
  void SetCheckedNow(BOOL on) { m_checkedNow = on; }
  void SetFieldType(WORD type) { m_type = type; }
  void SetFieldSize(WORD size) { m_size = size; }

 private:
  void CollectOptionLabel(CQVSTRING& out, BOOL hide);

  WORD m_type = 0;
  CQVSTRING m_fieldName;
  CQVSTRING m_value;
  WORD m_size = 0;
  WORD m_maxLength = 0;
  WORD m_rows = 0;
  WORD m_cols = 0;
  CHtmlStringList m_strings;
  WORD m_fieldFlags = 0;
  CWnd* m_control = nullptr;
  // The field's current value while it has no control window.
  CQVSTRING m_text;
  BOOL m_checkedNow = FALSE;
  CHtmlFormField* m_groupLast = nullptr;
};

enum : WORD { HBF_NUMBERED = 1u << 0, HBF_NO_SHADE = 1u << 1, HBF_WIDTH_PIXELS = 1u << 2 };

class QV_EXPORT CHtmlBlockElement : public CHtmlImageElement {
 public:
  CHtmlBlockElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;
  BOOL IsReady() override;
  SIZE Measure(HDC dc, int width) override;
  void Draw(HDC dc, const RECT* rect, BOOL printing) override;
  void OnDocumentFinished() override;
  int HasContent() override { return GetCode() == HTML_HR; }
  BOOL IsSelectable() override { return GetCode() == HTML_HR; }

  WORD GetItemNumber() const { return m_itemNumber; }
  WORD GetBlockFlags() const { return m_blockFlags; }

 private:
  WORD m_itemNumber = 0;
  WORD m_blockFlags = 0;
};

class QV_EXPORT CHtmlEmbedElement : public CHtmlElement {
 public:
  CHtmlEmbedElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlEmbedElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  SIZE Measure(HDC dc, int width) override;

  CQVURL* GetSourceURL() const { return m_src; }
  WORD GetWidth() const { return m_width; }
  WORD GetHeight() const { return m_height; }
  int GetPairCount() const { return m_pairCount; }
  const CHtmlAttribute* GetPairs() const { return m_pairs; }

 private:
  CQVURL* m_src = nullptr;
  WORD m_width = 0;
  WORD m_height = 0;
  CHtmlAttribute* m_pairs = nullptr;
  int m_pairCount = 0;
};

class CHtmlParamElement;

class QV_EXPORT CHtmlAppletElement : public CHtmlElement {
 public:
  CHtmlAppletElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  ~CHtmlAppletElement() override;
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  SIZE Measure(HDC dc, int width) override;

  std::vector<CHtmlParamElement*>& GetParams() { return m_params; }
  CQVURL* GetCodeBaseURL() const { return m_codeBase; }
  CQVURL* GetCodeURL() const { return m_codeUrl; }
  const CQVSTRING& GetAltText() const { return m_alt; }
  const CQVSTRING& GetAppletName() const { return m_appletName; }
  WORD GetWidth() const { return m_width; }
  WORD GetHeight() const { return m_height; }
  int16_t GetHSpace() const { return m_hspace; }
  int16_t GetVSpace() const { return m_vspace; }

 private:
  std::vector<CHtmlParamElement*> m_params;
  CQVURL* m_codeBase = nullptr;
  CQVURL* m_codeUrl = nullptr;
  CQVSTRING m_alt;
  CQVSTRING m_appletName;
  WORD m_width = 0;
  WORD m_height = 0;
  int16_t m_hspace = -1;
  int16_t m_vspace = -1;
};

class QV_EXPORT CHtmlParamElement : public CHtmlElement {
 public:
  CHtmlParamElement(CHtmlDocument* document, WORD code, BOOL end_tag);
  BOOL ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) override;
  void OnElementClosed() override;

  const CQVSTRING& GetParamName() const { return m_paramName; }
  const CQVSTRING& GetParamValue() const { return m_paramValue; }

 private:
  CQVSTRING m_paramName;
  CQVSTRING m_paramValue;
};

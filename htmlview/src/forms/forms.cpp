// Anchors, forms and searchable-index tags once they are complete: owners, radio groups, the
// isindex expansion, resetting a form, the URL-encoded submission body and saved field values.
// Field values live in the field until control windows hold them.
#include <htmlview/document.h>
#include <htmlview/forms.h>
#include <htmlview/text.h>

#include <cstdio>
#include <cstring>

namespace {

bool is_field_code(WORD code) {
  return code == HTML_INPUT || code == HTML_SELECT || code == HTML_TEXTAREA;
}

CHtmlFormField* as_field(CHtmlElement* e) {
  if (!e || e->IsEndTag() || !is_field_code(e->GetCode())) return nullptr;
  return dynamic_cast<CHtmlFormField*>(e);
}

const char* kIsindexPrompt = "This is a searchable index. Enter search keywords:";

void append_pair(CQVSTRING& target, const char* name, const char* value) {
  CQVSTRING n(name);
  CQVURL::EncodeFormValue(n);
  target += n;
  target += "=";
  if (value && *value) {
    CQVSTRING v(value);
    CQVURL::EncodeFormValue(v);
    target += v;
  }
  target += "&";
}

void complete_child(CHtmlElement* e) {
  e->OnElementClosed();
  e->SetComplete(TRUE);
}

}  // namespace

std::vector<CHtmlFormField*> GetFormFields(CHtmlLinkElement* form) {
  std::vector<CHtmlFormField*> fields;
  if (!form || !form->GetDocument()) return fields;
  CHtmlDocument* doc = form->GetDocument();
  for (CHtmlElement* e = doc->GetNextElement(form); e; e = doc->GetNextElement(e)) {
    if (e->IsEndTag() && e->GetCode() == HTML_FORM) break;
    if (CHtmlFormField* f = as_field(e)) fields.push_back(f);
  }
  return fields;
}

void CHtmlLinkElement::OnElementClosed() {
  CHtmlDocument* doc = GetDocument();
  if (!doc || IsEndTag()) return;
  const WORD code = GetCode();
  if (code == HTML_A) {
    for (CHtmlElement* e = doc->GetNextElement(this); e; e = doc->GetNextElement(e)) {
      if (e->IsEndTag() && e->GetCode() == HTML_A) break;
      if (is_field_code(e->GetCode())) continue;
      if (!e->GetOwner()) e->SetOwner(this);
    }
  } else if (code == HTML_FORM) {
    CHtmlFormField* group_first = nullptr;
    CHtmlFormField* previous_radio = nullptr;
    for (CHtmlFormField* f : GetFormFields(this)) {
      if (!f->GetOwner()) f->SetOwner(this);
      if (f->GetFieldType() != HTML_FIELD_RADIO) continue;
      if (!group_first) {
        group_first = f;
      } else if (StrCompareNoCase(f->GetFieldName(), previous_radio->GetFieldName()) != 0) {
        group_first->MarkGroupStart(previous_radio);
        group_first = f;
      }
      previous_radio = f;
    }
    if (group_first) group_first->MarkGroupStart(previous_radio);
  } else if (code == HTML_ISINDEX) {
    SetFlag(HEF_CONTAINER, TRUE);
    SetComplete(TRUE);
    CHtmlElement* previous = nullptr;
    auto add = [&](CHtmlElement* child) {
      if (!child) return;
      doc->InsertElement(this, previous, child);
      complete_child(child);
      previous = child;
    };
    add(doc->CreateElement(HTML_HR, FALSE, nullptr, nullptr, 0));
    const char* prompt = GetPrompt().IsEmpty() ? kIsindexPrompt : GetPrompt().GetString();
    add(doc->CreateTextElement(HTML_TEXT, prompt, static_cast<WORD>(strlen(prompt))));
    CHtmlElement* input = doc->CreateElement(HTML_INPUT, FALSE, nullptr, nullptr, 0);
    if (auto* field = dynamic_cast<CHtmlFormField*>(input)) {
      field->SetFieldType(HTML_FIELD_TEXT);
      field->SetFieldSize(30);
      field->SetOwner(this);
      field->SetFlag(HEF_SPACE_BEFORE, TRUE);
    }
    add(input);
    add(doc->CreateElement(HTML_HR, FALSE, nullptr, nullptr, 0));
  }
}

void ResetForm(CHtmlLinkElement* form) {
  for (CHtmlFormField* f : GetFormFields(form)) f->ResetValue();
}

void BuildFormBody(CHtmlLinkElement* form, CQVSTRING& target, CHtmlFormField* submitter, int x, int y) {
  for (CHtmlFormField* f : GetFormFields(form)) {
    const CQVSTRING& name = f->GetFieldName();
    if (name.IsEmpty()) continue;
    switch (f->GetFieldType()) {
      case HTML_FIELD_HIDDEN:
        append_pair(target, name, f->GetValueAttribute());
        break;
      case HTML_FIELD_CHECKBOX:
      case HTML_FIELD_RADIO: {
        CQVSTRING v;
        f->GetValue(v);
        if (!v.IsEmpty()) append_pair(target, name, v);
        break;
      }
      case HTML_FIELD_TEXT:
      case HTML_FIELD_PASSWORD:
      case HTML_FIELD_TEXTAREA: {
        CQVSTRING v;
        f->GetValue(v);
        append_pair(target, name, v);
        break;
      }
      case HTML_FIELD_SELECT: {
        CHtmlStringList* list = f->GetSelectedValues();
        if (list && !list->empty()) {
          for (const CQVSTRING& v : *list) append_pair(target, name, v);
        } else {
          append_pair(target, name, "");
        }
        delete list;
        break;
      }
      default:
        break;
    }
  }
  if (submitter && !submitter->GetFieldName().IsEmpty()) {
    if (submitter->GetFieldType() == HTML_FIELD_IMAGE) {
      CQVSTRING n(submitter->GetFieldName());
      CQVURL::EncodeFormValue(n);
      char buf[64];
      target += n;
      snprintf(buf, sizeof buf, ".x=%d&", x);
      target += buf;
      target += n;
      snprintf(buf, sizeof buf, ".y=%d&", y);
      target += buf;
    } else {
      append_pair(target, submitter->GetFieldName(), submitter->GetValueAttribute());
    }
  }
  int len = target.GetLength();
  if (len > 0 && target.GetString()[len - 1] == '&') target = target.Mid(0, static_cast<size_t>(len - 1));
}

// Saved field values.

CHtmlFormState::CHtmlFormState() = default;
CHtmlFormState::~CHtmlFormState() = default;

namespace {
std::vector<CHtmlFormField*> named_fields(CHtmlDocument* doc) {
  std::vector<CHtmlFormField*> fields;
  for (CHtmlElement* e = doc->GetFirstElement(); e; e = doc->GetNextElement(e)) {
    CHtmlFormField* f = as_field(e);
    if (f && !f->GetFieldName().IsEmpty()) fields.push_back(f);
  }
  return fields;
}
}  // namespace

int CHtmlFormState::Save(CHtmlDocument* document) {
  m_url = document && document->GetURL() ? document->GetURL()->GetURLString() : CQVSTRING();
  m_list.clear();
  if (!document) return 1;
  for (CHtmlFormField* f : named_fields(document)) {
    m_list.push_back(f->GetFieldName());
    if (f->GetFieldType() == HTML_FIELD_SELECT) {
      if (CHtmlStringList* values = f->GetSelectedValues()) {
        for (const CQVSTRING& v : *values) {
          if (!v.IsEmpty()) m_list.push_back(v);
        }
        delete values;
      }
      m_list.push_back(CQVSTRING());
    } else {
      CQVSTRING v;
      f->GetValue(v);
      m_list.push_back(v);
    }
  }
  return 1;
}

int CHtmlFormState::Restore(CHtmlDocument* document) {
  if (!document) return 1;
  size_t at = 0;
  for (CHtmlFormField* f : named_fields(document)) {
    if (at >= m_list.size()) break;
    if (StrCompareNoCase(m_list[at], f->GetFieldName()) != 0) break;
    ++at;
    if (f->GetFieldType() == HTML_FIELD_SELECT) {
      while (at < m_list.size() && !m_list[at].IsEmpty()) f->SetValue(m_list[at++]);
      if (at < m_list.size()) ++at;  // the end mark
    } else if (at < m_list.size()) {
      f->SetValue(m_list[at++]);
    }
  }
  return 1;
}

int CHtmlFormState::IsSameDocument(const CHtmlFormState& other) const {
  return StrCompareNoCase(m_url, other.m_url) == 0 ? 1 : 0;
}

// Headings, rules and lists.

CHtmlBlockElement::CHtmlBlockElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlImageElement(document, code, end_tag) {}

void CHtmlBlockElement::OnElementClosed() {
  if (IsEndTag() || GetCode() != HTML_LI) return;
  auto* list = dynamic_cast<CHtmlBlockElement*>(GetParent());
  if (list && list->GetCode() == HTML_OL) {
    ++list->m_itemNumber;
    m_itemNumber = list->m_itemNumber;
    m_blockFlags |= HBF_NUMBERED;
  }
}

BOOL CHtmlBlockElement::IsReady() { return CHtmlImageElement::IsReady(); }
void CHtmlBlockElement::OnDocumentFinished() { CHtmlImageElement::OnDocumentFinished(); }

// Turning element runs back into text: the text inside one element, and the look of a laid-out
// range of the page as plain text.
#pragma once

#include <htmlview/document.h>
#include <retrieval/qvstring.h>

QV_EXPORT void CollectText(CQVSTRING& out, BOOL single_line, BOOL hide, CHtmlElement* element);
QV_EXPORT void GetPlainText(CQVSTRING& out, CHtmlElement* first, CHtmlElement* last, BOOL rules,
                            int32_t start_offset, int32_t end_offset, CHtmlDocument* document);
// The text of the first range of the document's selection list; nothing without one.
QV_EXPORT void GetSelectionText(CQVSTRING& out, BOOL rules, CHtmlDocument* document);
// The whole document from its first to its last element.
QV_EXPORT void GetAllPlainText(CQVSTRING& out, BOOL rules, CHtmlDocument* document);

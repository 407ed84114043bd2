// The default bodies of both notification classes: each does nothing, so proceed stays 1.
#include <htmlview/w3notify.h>

// Supplies the empty handlers that a notification class inherits, so a derived class needs to
// override only the events it cares about. One macro holds the whole list of handlers and is
// expanded once for each of the two classes. Handlers with an int16_t reference leave it
// untouched, so the caller must set it before the call and reads back the same value when nothing
// overrides the handler.
CQVW3ELEMENT::CQVW3ELEMENT() = default;
CQVW3ELEMENT::~CQVW3ELEMENT() = default;
CW3ELEMENT::~CW3ELEMENT() = default;

// The two classes differ only in the element and form types of their parameters, which are
// therefore macro arguments. Each signature must match the declaration in both classes. Every line
// but the last needs its closing backslash, and a line comment inside would swallow the rest of
// the list.
#define QV_NOTIFY_DEFAULTS(Class, Element, Form)                                                   \
  void Class::ONCLICK() {}                                                                         \
  void Class::ONDBLCLICK() {}                                                                      \
  void Class::ONGOTFOCUS() {}                                                                      \
  void Class::ONLOSTFOCUS() {}                                                                     \
  void Class::ONKEYPRESS(short) {}                                                                 \
  void Class::ONKEYDOWN(short, short) {}                                                           \
  void Class::ONKEYUP(short, short) {}                                                             \
  void Class::ONMOUSEDOWN(short, short, long, long) {}                                             \
  void Class::ONMOUSEUP(short, short, long, long) {}                                               \
  void Class::ONMOUSEMOVE(short, short, long, long) {}                                             \
  void Class::ONPARSECOMPLETE() {}                                                                 \
  void Class::ONLAYOUTCOMPLETE() {}                                                                \
  void Class::ONTIMEOUT() {}                                                                       \
  void Class::ONBEGINRETRIEVAL() {}                                                                \
  void Class::ONUPDATERETRIEVAL() {}                                                               \
  void Class::ONENDRETRIEVAL() {}                                                                  \
  void Class::DOREQUESTDOC(const CQVURL&, const Element&, CQVDOCINPUT&, int16_t&) {}               \
  void Class::DOREQUESTEMBEDDED(const CQVURL&, const Element&, CQVDOCINPUT&, int16_t&) {}          \
  void Class::DOREQUESTSUBMIT(const CQVURL&, const Form&, CQVDOCOUTPUT&, int16_t&) {}              \
  void Class::DONEWELEMENT(const CQVSTRING&, int, const CQVSTRING*, short, const char*, int16_t&) {} \
  void Class::ONERROR(const CQVURL&, const Element&, long, const CQVSTRING&) {}

// A handler added to the macro is defined for both classes, so both must declare it.
QV_NOTIFY_DEFAULTS(CQVW3NOTIFYBASE, CQVW3ELEMENTBASE, CQVW3FORMBASE)
QV_NOTIFY_DEFAULTS(CQVW3NOTIFY, CQVW3ELEMENT, CQVW3FORM)
#undef QV_NOTIFY_DEFAULTS

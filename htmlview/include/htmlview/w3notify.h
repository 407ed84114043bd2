// The notification interface of an HTML view: a host derives from CQVW3NOTIFYBASE, overrides
// what it cares about and inherits empty bodies for the rest. The library calls the same object
// through CQVW3NOTIFY, which has the same 21 slots with the library's own handle classes.
#pragma once

#include <win/types.h>

#include <cstdint>

class CQVURL;
class CQVSTRING;
class CQVDOCINPUT;
class CQVDOCOUTPUT;
class CQVW3FORMBASE;
class CQVW3FORM;

// An element handle: carries nothing in this library, it only fills the argument.
class QV_EXPORT CQVW3ELEMENT {
 public:
  CQVW3ELEMENT();
  virtual ~CQVW3ELEMENT() = 0;
};
// The host's name for the element handle; the object passed is the same.
using CQVW3ELEMENTBASE = CQVW3ELEMENT;

class QV_EXPORT CW3ELEMENT final : public CQVW3ELEMENT {
 public:
  CW3ELEMENT(void* first = nullptr, void* second = nullptr) : m_first(first), m_second(second) {}
  ~CW3ELEMENT() override;

 private:
  void* m_first;
  void* m_second;
};

// Mouse buttons and shift states as the mouse and key notifications report them.
enum : int16_t { W3B_LEFT = 1, W3B_RIGHT = 2, W3B_MIDDLE = 4 };
enum : int16_t { W3S_SHIFT = 1, W3S_CTRL = 2, W3S_ALT = 4 };

class QV_EXPORT CQVW3NOTIFYBASE {
 public:
  virtual void ONCLICK();                                                                    // 0
  virtual void ONDBLCLICK();                                                                 // 1
  virtual void ONGOTFOCUS();                                                                 // 2
  virtual void ONLOSTFOCUS();                                                                // 3
  virtual void ONKEYPRESS(short character);                                                  // 4
  virtual void ONKEYDOWN(short key, short shift);                                            // 5
  virtual void ONKEYUP(short key, short shift);                                              // 6
  virtual void ONMOUSEDOWN(short button, short shift, long x, long y);                       // 7
  virtual void ONMOUSEUP(short button, short shift, long x, long y);                         // 8
  virtual void ONMOUSEMOVE(short button, short shift, long x, long y);                       // 9
  virtual void ONPARSECOMPLETE();                                                            // 10
  virtual void ONLAYOUTCOMPLETE();                                                           // 11
  virtual void ONTIMEOUT();                                                                  // 12
  virtual void ONBEGINRETRIEVAL();                                                           // 13
  virtual void ONUPDATERETRIEVAL();                                                          // 14
  virtual void ONENDRETRIEVAL();                                                             // 15
  virtual void DOREQUESTDOC(const CQVURL& url, const CQVW3ELEMENTBASE& element, CQVDOCINPUT& input,
                            int16_t& proceed);                                               // 16
  virtual void DOREQUESTEMBEDDED(const CQVURL& url, const CQVW3ELEMENTBASE& element, CQVDOCINPUT& input,
                                 int16_t& proceed);                                          // 17
  virtual void DOREQUESTSUBMIT(const CQVURL& url, const CQVW3FORMBASE& form, CQVDOCOUTPUT& output,
                               int16_t& proceed);                                            // 18
  virtual void DONEWELEMENT(const CQVSTRING& tag, int end_tag, const CQVSTRING* pairs, short count,
                            const char* text, int16_t& proceed);                             // 19
  virtual void ONERROR(const CQVURL& url, const CQVW3ELEMENTBASE& element, long code,
                       const CQVSTRING& text);                                               // 20
};

class QV_EXPORT CQVW3NOTIFY {
 public:
  virtual void ONCLICK();                                                                    // 0
  virtual void ONDBLCLICK();                                                                 // 1
  virtual void ONGOTFOCUS();                                                                 // 2
  virtual void ONLOSTFOCUS();                                                                // 3
  virtual void ONKEYPRESS(short character);                                                  // 4
  virtual void ONKEYDOWN(short key, short shift);                                            // 5
  virtual void ONKEYUP(short key, short shift);                                              // 6
  virtual void ONMOUSEDOWN(short button, short shift, long x, long y);                       // 7
  virtual void ONMOUSEUP(short button, short shift, long x, long y);                         // 8
  virtual void ONMOUSEMOVE(short button, short shift, long x, long y);                       // 9
  virtual void ONPARSECOMPLETE();                                                            // 10
  virtual void ONLAYOUTCOMPLETE();                                                           // 11
  virtual void ONTIMEOUT();                                                                  // 12
  virtual void ONBEGINRETRIEVAL();                                                           // 13
  virtual void ONUPDATERETRIEVAL();                                                          // 14
  virtual void ONENDRETRIEVAL();                                                             // 15
  virtual void DOREQUESTDOC(const CQVURL& url, const CQVW3ELEMENT& element, CQVDOCINPUT& input,
                            int16_t& proceed);                                               // 16
  virtual void DOREQUESTEMBEDDED(const CQVURL& url, const CQVW3ELEMENT& element, CQVDOCINPUT& input,
                                 int16_t& proceed);                                          // 17
  virtual void DOREQUESTSUBMIT(const CQVURL& url, const CQVW3FORM& form, CQVDOCOUTPUT& output,
                               int16_t& proceed);                                            // 18
  virtual void DONEWELEMENT(const CQVSTRING& tag, int end_tag, const CQVSTRING* pairs, short count,
                            const char* text, int16_t& proceed);                             // 19
  virtual void ONERROR(const CQVURL& url, const CQVW3ELEMENT& element, long code,
                       const CQVSTRING& text);                                               // 20
};

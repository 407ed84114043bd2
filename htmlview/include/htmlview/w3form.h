// The form handle a host gets from a view (GETFORM) and in DOREQUESTSUBMIT: six operations in
// this slot order. The library's own class adds its destructor as the seventh slot.
#pragma once

#include <win/types.h>

class CQVURL;
class CQVSTRING;
struct IDispatch;

class QV_EXPORT CQVW3FORMBASE {
 public:
  // Hands the form to the view for submission: 1 once handed over (also when the host then
  // vetoes it), 0 when the form has no action URL.
  virtual int REQUESTSUBMIT() const = 0;                 // 0
  virtual const CQVURL* GETURL() const = 0;              // 1
  virtual const CQVSTRING& GETMETHOD() const = 0;        // 2 "GET", "POST", "PUT" or "HEAD"
  virtual const CQVSTRING& GETURLENCODEDBODY() const = 0;  // 3
  virtual IDispatch* GETAUTOOBJECT() const = 0;          // 4
  // Takes over one reference from the caller; the handle releases it when it goes.
  virtual void SETAUTOOBJECT(IDispatch* object) = 0;     // 5
};

class QV_EXPORT CQVW3FORM : public CQVW3FORMBASE {
 public:
  CQVW3FORM();
  virtual ~CQVW3FORM() = 0;  // 6
};

class CQVW3VIEW;
class CW3FORM;
class CHtmlLinkElement;

// A form handle of its own for another part of the suite: it makes an inner handle for the
// view and the form element and forwards each operation to it. The view itself hands out its
// inner handles directly.
class QV_EXPORT CFRW3FORM final : public CQVW3FORMBASE {
 public:
  CFRW3FORM(CQVW3VIEW* view, CHtmlLinkElement* form);
  CFRW3FORM(const CFRW3FORM&) = delete;
  CFRW3FORM& operator=(const CFRW3FORM&) = delete;
  int REQUESTSUBMIT() const override;
  const CQVURL* GETURL() const override;
  const CQVSTRING& GETMETHOD() const override;
  const CQVSTRING& GETURLENCODEDBODY() const override;
  IDispatch* GETAUTOOBJECT() const override;
  void SETAUTOOBJECT(IDispatch* object) override;
  virtual ~CFRW3FORM();  // 6

 private:
  CW3FORM* m_pForm;
};

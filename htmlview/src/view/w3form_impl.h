// The library's form handle.
#pragma once

#include <htmlview/element.h>
#include <htmlview/w3form.h>
#include <retrieval/qvstring.h>

class CW3VIEW;

class CW3FORM final : public CQVW3FORM {
 public:
  CW3FORM(CW3VIEW* view, CHtmlLinkElement* form);
  ~CW3FORM() override;
  CW3FORM(const CW3FORM&) = delete;
  CW3FORM& operator=(const CW3FORM&) = delete;

  int REQUESTSUBMIT() const override;
  const CQVURL* GETURL() const override;
  const CQVSTRING& GETMETHOD() const override;
  const CQVSTRING& GETURLENCODEDBODY() const override;
  IDispatch* GETAUTOOBJECT() const override;
  void SETAUTOOBJECT(IDispatch* object) override;

  CHtmlLinkElement* GetFormElement() const { return m_form; }

 private:
  CW3VIEW* m_view;
  CHtmlLinkElement* m_form;
  IDispatch* m_auto = nullptr;
  mutable CQVSTRING m_body;
  mutable CQVSTRING m_method;
};

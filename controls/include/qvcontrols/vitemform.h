// The number and choice column formats: VITEMFORM holds the printf-style format of one element;
// VITEMBYTE "Byte", VITEMWORD "Word", VITEMDWORD "DWord", VITEMFLOAT "Float" and VITEMDOUBLE
// "Double" show a value of one or more binary elements as text and parse edited text back;
// VITEMWORDSEL "WordSel" shows a 16-bit code as one of a list of texts.
#pragma once

#include <windows.h>

#include <qvcontrols/vitemtext.h>

#include <cstdint>

#define VITEMFORM_SCRATCH 50

class QV_EXPORT VITEMFORM : public VITEMTEXT {
 public:
  VITEMFORM();
  VITEMFORM(const VITEMFORM& other);
  ~VITEMFORM() override;
  uint16_t LOADSTR(const STRPP& s) override;
  int SAVESTR(STRPP& s) override;
  // Takes a format that holds exactly one conversion of the column's element type (flags,
  // width and precision allowed, "%%" anywhere); anything else leaves the format as it is.
  // Returns 1 when the format was taken.
  int SETFORMAT(const STRPP& format);
  const STRPP& GETFORMAT() const { return format; }

 protected:
  // The conversions and length modifiers a format of this class may use.
  virtual const char* conversions() const = 0;
  virtual const char* modifiers() const = 0;
  // Appends one formatted element (at most 49 characters) to the text.
  void append_formatted(const char* formatted);

  STRPP format;
  STRPP text;
  STRPP separator;
};

class QV_EXPORT VITEMBYTE : public VITEMFORM {
 public:
  VITEMBYTE();
  VITEMBYTE(const VITEMBYTE& other);
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  void SETEMPTYVALUE(char v) { empty = v; }

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  const char* conversions() const override { return "cdiuxXo"; }
  const char* modifiers() const override { return ""; }
  char scratch[VITEMFORM_SCRATCH];
  char empty;
};

class QV_EXPORT VITEMWORD : public VITEMFORM {
 public:
  VITEMWORD();
  VITEMWORD(const VITEMWORD& other);
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  void SETEMPTYVALUE(int16_t v) { empty = v; }

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  const char* conversions() const override { return "diuxXo"; }
  const char* modifiers() const override { return "h"; }
  char scratch[VITEMFORM_SCRATCH];
  int16_t empty;
};

class QV_EXPORT VITEMDWORD : public VITEMFORM {
 public:
  VITEMDWORD();
  VITEMDWORD(const VITEMDWORD& other);
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  void SETEMPTYVALUE(int32_t v) { empty = v; }

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  const char* conversions() const override { return "diuxXo"; }
  const char* modifiers() const override { return "l"; }
  char scratch[VITEMFORM_SCRATCH];
  int32_t empty;
};

class QV_EXPORT VITEMFLOAT : public VITEMFORM {
 public:
  VITEMFLOAT();
  VITEMFLOAT(const VITEMFLOAT& other);
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  void SETEMPTYVALUE(float v) { empty = v; }

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  const char* conversions() const override { return "fFeEgGaA"; }
  const char* modifiers() const override { return "l"; }
  char scratch[VITEMFORM_SCRATCH];
  float empty;
};

class QV_EXPORT VITEMDOUBLE : public VITEMFORM {
 public:
  VITEMDOUBLE();
  VITEMDOUBLE(const VITEMDOUBLE& other);
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  void SETEMPTYVALUE(double v) { empty = v; }

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  const char* conversions() const override { return "fFeEgGaA"; }
  const char* modifiers() const override { return "l"; }
  char scratch[VITEMFORM_SCRATCH];
  double empty;
};

class QV_EXPORT VITEMWORDSEL : public VITEMWORD {
 public:
  VITEMWORDSEL();
  VITEMWORDSEL(const VITEMWORDSEL& other);
  VFORMATITEM* CLONE() override;
  int STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                unsigned valueLen) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;
  // Adds a choice to the selection list: 0 when 50 exist or there is no list.
  int ADDCHOICE(long value, const STRPP& choice);

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
};

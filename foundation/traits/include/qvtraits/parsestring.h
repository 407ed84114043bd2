// PARSESTRING (a string with a read cursor), FILESTRING (a DOS path split into its parts),
// GETMODULEPATH (the info folder beside a module) and QV_STRTEMPLATE (a text whose "@time" and
// "@date" markers are replaced by the current time and date).
#pragma once

#include <qvtraits/strpp.h>

// While the cursor stands at offset k, the STRPP part shows the text from k on: its buffer
// pointer is moved k bytes in and its length is k shorter; the allocation is unchanged.
class QV_EXPORT PARSESTRING : public STRPP {
 public:
  PARSESTRING();
  PARSESTRING(const char* text);
  PARSESTRING(const STRPP& text);
  PARSESTRING(const PARSESTRING& other);
  ~PARSESTRING();

  void SETSTR(const STRPP& s, int start, int count) override;
  void SETSTR(const STRPP& s) override;
  void SETSTR(const char* text, int start, int count) override;
  void SETSTR(const char* text) override;
  void SETSTR(char c, int n) override;
  void ADDSTR(const STRPP& s) override;
  void ADDSTR(const char* text) override;
  void ADDSTR(char c) override;

  int RESET();
  const char* OFFSET(int pos);
  // The cursor position counted from the start of the whole text.
  int GETOFFSET() const { return m_viewoff; }
  const char* operator++();
  const char* operator++(int);
  const char* operator--();
  const char* operator--(int);
  const char* operator+=(int n);
  const char* operator-=(int n);

  PARSESTRING& operator=(char c);
  PARSESTRING& operator=(const char* text);
  PARSESTRING& operator=(const PARSESTRING& other);

 protected:
  void move_cursor(int offset);
  int total_length() const { return m_len + m_viewoff; }
};

class QV_EXPORT FILESTRING {
 public:
  FILESTRING();
  FILESTRING(const char* path);
  FILESTRING(const STRPP& path);
  virtual ~FILESTRING();
  FILESTRING& operator=(const char* path);
  FILESTRING& operator=(const STRPP& path);

  // Splits path: directory up to and including the last backslash, the file name after it,
  // base name and extension around the file name's last dot, and a "X:" drive taken off the
  // directory. Only the backslash separates directories.
  virtual void PROCESS(const STRPP& path);

  STRPP drive;
  STRPP dir;
  STRPP fname;
  STRPP base;
  STRPP ext;
};

// out = drive + directory of the module's file + "info\"; returns out.
QV_EXPORT STRPP& GETMODULEPATH(HINSTANCE module, STRPP& out);

class QV_EXPORT QV_STRTEMPLATE : public STRPP {
 public:
  QV_STRTEMPLATE();
  QV_STRTEMPLATE(const char* text);
  QV_STRTEMPLATE(const STRPP& text);
  QV_STRTEMPLATE(const QV_STRTEMPLATE& other);
  ~QV_STRTEMPLATE() override;
  QV_STRTEMPLATE& operator=(const char* text);
  QV_STRTEMPLATE& operator=(const STRPP& text);
  QV_STRTEMPLATE& operator=(const QV_STRTEMPLATE& other);

  // The template text with every "@time" and "@date" replaced; returns the instance.
  STRPP& INSTANTIATE();
  const STRPP& GETINSTANCE() const { return m_instance; }

  // HH:MM:SS of the local time, 24-hour clock.
  virtual STRPP& GETTIME(STRPP& out, STRPP& marker);
  // MM/DD/YY of the local date.
  virtual STRPP& GETDATE(STRPP& out, STRPP& marker);
  virtual STRPP& GETOPTIONS(STRPP& out, STRPP& marker);

 protected:
  STRPP m_instance;
};

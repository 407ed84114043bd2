// The plain-text-to-HTML converter: escapes markup characters, turns line ends into breaks and
// blank lines into paragraph breaks, links URLs found in the text, and writes the result block
// by block to a data sink.
#pragma once

#include <retrieval/errors.h>
#include <retrieval/qvstring.h>
#include <win/types.h>

#include <cstdint>

class QV_EXPORT CQVTEXTTOHTML {
 public:
  virtual void SETFORMATING(WORD link_flag, DWORD format_flags) = 0;
  virtual void SETTEXTCHARSET(const char* charset) = 0;
  virtual void SETHTMLCHARSET(const char* charset) = 0;
  virtual int ISATTACHED() = 0;
  virtual int INIT(WORD output_size) = 0;
  virtual int ONINIT() = 0;
  virtual void ATTACH(CQVDATATARGET* target) = 0;
  virtual CQVDATATARGET* DETACH() = 0;
  virtual int ONPROCESSDATA(const char* text, WORD length) = 0;
  virtual int ONPROCESSDATA(CQVBUFFER& data) = 0;
  virtual void ONBEGINDATA() = 0;
  virtual void ONENDDATA() = 0;
  virtual void ADDTITLE(const char* text) = 0;
  virtual void ADDHEADING(const char* text, WORD level) = 0;
  virtual int CONVERT(const char* file_name, WORD link_flag, DWORD format_flags) = 0;
  virtual void ADDLINK(const char* type, const char* url) = 0;
  virtual void ADDLINKS(WORD count, const CQVSTRING* types, const CQVSTRING* urls, BOOL ordered) = 0;
  virtual void STATEMACHINE(BOOL final) = 0;

 protected:
  ~CQVTEXTTOHTML() = default;
};

// Format flag bits.
enum : DWORD { TTH_BREAKS = 1, TTH_PARAGRAPHS = 2, TTH_PASSTHROUGH = 4 };

class CConvertInput;
class CConvertOutput;

class QV_EXPORT CTEXTTOHTML {
 public:
  enum : uint32_t { kLinkTextSize = 4048, kInputSize = 36048 };

  CTEXTTOHTML();
  CTEXTTOHTML(const CTEXTTOHTML&) = delete;
  CTEXTTOHTML& operator=(const CTEXTTOHTML&) = delete;
  virtual ~CTEXTTOHTML();
  virtual int ONINIT();
  virtual int ONPROCESSDATA(CQVBUFFER& data);
  virtual void ONBEGINDATA();
  virtual void ONENDDATA();

  int INIT(WORD output_size);
  void ATTACH(CQVDATATARGET* target);
  CQVDATATARGET* DETACH();
  int ISATTACHED();
  void SETFORMATING(WORD link_flag, DWORD format_flags);
  void SETTEXTCHARSET(const char* charset);
  void SETHTMLCHARSET(const char* charset);
  int CONVERT(const char* file_name, WORD link_flag, DWORD format_flags);
  void ADDTITLE(const char* text);
  void ADDHEADING(const char* text, WORD level);
  void ADDLINK(const char* type, const char* url);
  void ADDLINKS(WORD count, const CQVSTRING* types, const CQVSTRING* urls, BOOL ordered);
  void STATEMACHINE(BOOL final);
  int ONPROCESSDATA(const char* text, WORD length);

 private:
  friend class CFRTEXTTOHTML;
  void Write(const char* text);
  void Write(const char* text, size_t n);
  void WriteEscaped(const char* text);
  void WriteChar(char c);
  void WriteCharEscaped(char c);
  void Flush();
  char LastWritten() const;
  void CloseLink();
  bool LinkStartsAt(size_t pos, size_t* prefix_len) const;

  CQVSTRING m_textCharset;
  CQVSTRING m_htmlCharset;
  void* m_attachedMember = nullptr;
  WORD m_linkFlag = 1;
  DWORD m_format = TTH_BREAKS | TTH_PARAGRAPHS;
  WORD m_unused = 0;
  CConvertInput* m_input = nullptr;
  CConvertOutput* m_output = nullptr;
  WORD m_state = 0;
  WORD m_bracketDepth = 0;
  // Carried across ONPROCESSDATA calls, so the same text gives the same HTML however split.
  WORD m_lineEnds = 0;
  BOOL m_pendingCR = FALSE;
  char m_lastWritten = 0;
};

class QV_EXPORT CFRTEXTTOHTML : public CQVTEXTTOHTML {
 public:
  CFRTEXTTOHTML();
  void SETFORMATING(WORD link_flag, DWORD format_flags) override;
  void SETTEXTCHARSET(const char* charset) override;
  void SETHTMLCHARSET(const char* charset) override;
  int ISATTACHED() override;
  int INIT(WORD output_size) override;
  int ONINIT() override;
  void ATTACH(CQVDATATARGET* target) override;
  CQVDATATARGET* DETACH() override;
  int ONPROCESSDATA(const char* text, WORD length) override;
  int ONPROCESSDATA(CQVBUFFER& data) override;
  void ONBEGINDATA() override;
  void ONENDDATA() override;
  void ADDTITLE(const char* text) override;
  void ADDHEADING(const char* text, WORD level) override;
  int CONVERT(const char* file_name, WORD link_flag, DWORD format_flags) override;
  void ADDLINK(const char* type, const char* url) override;
  void ADDLINKS(WORD count, const CQVSTRING* types, const CQVSTRING* urls, BOOL ordered) override;
  void STATEMACHINE(BOOL final) override;
  virtual ~CFRTEXTTOHTML();

 private:
  CTEXTTOHTML m_inner;
};

// The converter factory the library exports by name: a new converter (null on failure), and
// its release (1 when done, 0 when it failed).
extern "C" QV_EXPORT CQVTEXTTOHTML* TEXTTOHTMLCREATE();
extern "C" QV_EXPORT WORD TEXTTOHTMLDESTROY(CQVTEXTTOHTML* converter);

// The URL value of the retrieval and view code: a scheme code and parts parsed from a text,
// optionally relative to a base, with a composed text that is the URL's identity.
#pragma once

#include <retrieval/errors.h>
#include <retrieval/qvstring.h>

#include <string>
#include <string_view>

enum : BYTE {
  QVURL_NONE = 0,
  QVURL_HTTP = 2,
  QVURL_GOPHER = 3,
  QVURL_FTP = 4,
  QVURL_FILE = 5,
  QVURL_TELNET = 6,
  QVURL_MAILTO = 7,
  QVURL_NEWS = 8,
  QVURL_WAIS = 9,
  QVURL_MID = 10,
  QVURL_CID = 11,
  QVURL_QVMID = 12,
  QVURL_HTTPS = 13,
  QVURL_POP = 16,
};

class QV_EXPORT CQVURL : public CQVErrorReporter {
 public:
  explicit CQVURL(CQVPNotifyError* sink = nullptr);
  CQVURL(const CQVURL* base, const CQVSTRING& text, CQVPNotifyError* sink = nullptr);
  CQVURL(const CQVURL& other);
  // A new empty URL without error sink; nothing is copied.
  CQVErrorReporter* Clone() const override;
  ~CQVURL() override;
  virtual BOOL IsEqual(const CQVURL& other) const;
  CQVURL& operator=(const CQVURL& other);

  // TRUE when the text was understood; on FALSE an error was reported and the URL keeps
  // what it held before.
  BOOL Parse(const CQVURL* base, const CQVSTRING& text, int default_scheme = 0);
  // The same for a NUL-terminated text (null parses as the empty text).
  BOOL Parse(const CQVURL* base, const char* text, int default_scheme = 0);

  BYTE GetScheme() const { return m_scheme; }
  char GetType() const { return m_type; }
  WORD GetPort() const { return m_port; }
  const CQVSTRING& GetGivenText() const { return m_given; }
  const CQVSTRING& GetURLString() const { return m_composed; }
  const CQVSTRING& GetHost() const { return m_host; }
  const CQVSTRING& GetPath() const { return m_path; }
  const CQVSTRING& GetUser() const { return m_user; }
  const CQVSTRING& GetPassword() const { return m_password; }
  const CQVSTRING& GetQuery() const { return m_query; }
  const CQVSTRING& GetFragment() const { return m_fragment; }
  CQVSTRING GetURLWithAnchor() const;
  CQVSTRING GetDisplayText() const;
  // The text after the method of a request line: the escaped path ("/" when empty) and the
  // query, with no control character, space or 8-bit byte left unescaped.
  CQVSTRING GetRequestTarget() const;

  void SetErrorSink(CQVPNotifyError* sink) { m_errorRef.Set(sink); }
  const CQVNotifyErrorRef& GetErrorRef() const { return m_errorRef; }

  static const char* GetSchemeName(int code);
  static void EncodeFormValue(CQVSTRING& value);
  static CQVSTRING EscapePath(const char* path);

 protected:
  void SetDefaultPort();

 private:
  // A parse in progress: the parts found so far, as views into the text, the base or the
  // scratch buffers of the parse, so that nothing of this URL changes until all of it is
  // understood.
  struct Work;
  // Where a part as written (before decoding) lies: in the composed text, or, for a part the
  // composed form of its scheme leaves out, in m_rawSpill.
  struct RawRef {
    uint32_t at = 0;
    uint32_t length = 0;
    bool spilled = false;
  };
  enum class DotRule { kAskSink, kFail, kClamp };
  BOOL Fail(int code);
  BOOL ParseScheme(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseHttp(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseGopher(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseFile(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseFtp(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParsePop(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseMailto(Work& w, std::string_view text);
  BOOL ParseNews(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseTelnet(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseGeneric(Work& w, std::string_view text, const CQVURL* base);
  BOOL ParseAuthority(Work& w, std::string_view text, const CQVURL* base, bool user_info, bool telnet,
                      std::string_view& rest);
  BOOL ResolvePath(Work& w, std::string_view rest, const CQVURL* base, DotRule rule);
  BOOL RemoveDotSegments(std::string_view in, DotRule rule, std::string& out);
  void Compose(Work& w);
  BOOL Decode(Work& w);
  void Commit(Work& w, std::string_view given);
  void CopyFrom(const CQVURL& other);
  std::string_view Raw(const RawRef& ref) const;
  bool HoldsText(const char* text) const;
  BOOL ParseText(const CQVURL* base, std::string_view text, int default_scheme);

  CQVNotifyErrorRef m_errorRef;
  BYTE m_scheme = 0;
  char m_type = 0;
  WORD m_port = 0;
  CQVSTRING m_given;
  CQVSTRING m_composed;
  CQVSTRING m_host;
  CQVSTRING m_path;
  CQVSTRING m_user;
  CQVSTRING m_password;
  CQVSTRING m_query;
  CQVSTRING m_fragment;
  // The parts as written in the text, before decoding: the composed text and relative
  // resolution are built from these, so decoding never changes a URL's identity.
  RawRef m_rawHost, m_rawPath, m_rawUser, m_rawPassword;
  std::string m_rawSpill;
};

QV_EXPORT int SchemeFromPrefix(const char* text);
QV_EXPORT CQVSTRING UrlDecode(const char* text);
QV_EXPORT CQVSTRING ShortenUrlForDisplay(const char* url);
// The URL text with the password of its user information removed ("ftp://joe:pw@h/" gives
// "ftp://joe@h/"), for cache keys, indexes and traces.
QV_EXPORT CQVSTRING StripUrlPassword(const char* url);

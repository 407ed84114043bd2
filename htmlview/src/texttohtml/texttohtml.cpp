// The plain-text-to-HTML converter. Input is collected in a bounded block (at most 7 bytes held
// back between calls, so a link prefix split across blocks is still seen), run through a small
// state machine and written to a bounded output block that goes to the attached sink when full
// or at a flush. Link targets and texts are escaped like all other text.
#include <htmlview/texttohtml.h>

#include <win/kernel.h>

#include <cstring>
#include <new>
#include <string>

class CConvertInput {
 public:
  char linkText[CTEXTTOHTML::kLinkTextSize];
  WORD linkLength = 0;
  char* data = nullptr;
  WORD readPos = 0;
  WORD capacity = static_cast<WORD>(CTEXTTOHTML::kInputSize);
  WORD length = 0;
  // Set when the link started with "www." and its reference needs "http://" in front.
  bool linkWww = false;
  ~CConvertInput() { delete[] data; }
};

class CConvertOutput {
 public:
  CQVDATATARGET* target = nullptr;
  char* data = nullptr;
  WORD size = 0;
  WORD used = 0;
  ~CConvertOutput() { delete[] data; }
};

namespace {

const char* const kPrefixes[] = {"http:", "ftp:",   "gopher:", "news:", "www.", "wais:",  "file:",
                                 "telnet:", "https:", "mailto:", "mid:", "cid:", "qv-mid:"};

bool is_white(unsigned char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

bool ends_link(unsigned char c) { return c == 0 || is_white(c) || c == '"' || c == '<' || c == '>'; }

const char* escape_of(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

}  // namespace

CTEXTTOHTML::CTEXTTOHTML() = default;

CTEXTTOHTML::~CTEXTTOHTML() {
  delete m_input;
  delete m_output;
}

int CTEXTTOHTML::INIT(WORD output_size) {
  delete m_input;
  delete m_output;
  m_input = nullptr;
  m_output = nullptr;
  if (output_size == 0) return 0;
  auto* out = new (std::nothrow) CConvertOutput;
  auto* in = new (std::nothrow) CConvertInput;
  char* out_block = new (std::nothrow) char[output_size + 1u];  // a receiver may terminate it
  char* in_block = new (std::nothrow) char[kInputSize];
  if (!out || !in || !out_block || !in_block) {
    delete out;
    delete in;
    delete[] out_block;
    delete[] in_block;
    return 0;
  }
  out->data = out_block;
  out->size = output_size;
  in->data = in_block;
  m_input = in;
  m_output = out;
  return 1;
}

int CTEXTTOHTML::ONINIT() {
  m_linkFlag = 1;
  m_format = TTH_BREAKS | TTH_PARAGRAPHS;
  m_state = 0;
  m_bracketDepth = 0;
  m_attachedMember = nullptr;
  m_unused = 0;
  m_lineEnds = 0;
  m_pendingCR = FALSE;
  if (m_input) {
    m_input->readPos = m_input->length = 0;
    m_input->linkLength = 0;
  }
  return 1;
}

void CTEXTTOHTML::ATTACH(CQVDATATARGET* target) {
  if (m_output) m_output->target = target;
}

CQVDATATARGET* CTEXTTOHTML::DETACH() {
  if (!m_output) return nullptr;
  CQVDATATARGET* t = m_output->target;
  m_output->target = nullptr;
  return t;
}

int CTEXTTOHTML::ISATTACHED() { return m_output && m_output->target ? 1 : 0; }

void CTEXTTOHTML::SETFORMATING(WORD link_flag, DWORD format_flags) {
  m_linkFlag = link_flag;
  m_format = format_flags;
}

void CTEXTTOHTML::SETTEXTCHARSET(const char* charset) { m_textCharset = charset; }
void CTEXTTOHTML::SETHTMLCHARSET(const char* charset) { m_htmlCharset = charset; }

// Output.

void CTEXTTOHTML::Flush() {
  if (!m_output) return;
  if (m_output->target && m_output->used) {
    CQVBUFFER block(m_output->data, m_output->used, FALSE);
    m_output->used = 0;
    m_output->target->ONPROCESSDATA(block);
  }
  m_output->used = 0;  // without a receiver the bytes cannot be delivered and are dropped
}

void CTEXTTOHTML::Write(const char* text, size_t n) {
  if (!m_output || n == 0) return;
  if (m_output->used + n > m_output->size) Flush();
  while (n > 0) {
    size_t room = m_output->size - m_output->used;
    size_t take = n < room ? n : room;
    memcpy(m_output->data + m_output->used, text, take);
    m_output->used = static_cast<WORD>(m_output->used + take);
    text += take;
    n -= take;
    if (n > 0) Flush();
  }
  m_lastWritten = text[-1];
}

void CTEXTTOHTML::Write(const char* text) { Write(text, strlen(text)); }

void CTEXTTOHTML::WriteChar(char c) {
  if (!m_output) return;
  if (m_output->used >= m_output->size) Flush();
  m_output->data[m_output->used++] = c;
  m_lastWritten = c;
}

void CTEXTTOHTML::WriteCharEscaped(char c) {
  if (const char* e = escape_of(c)) Write(e);
  else WriteChar(c);
}

void CTEXTTOHTML::WriteEscaped(const char* text) {
  for (const char* p = text; p && *p; ++p) WriteCharEscaped(*p);
}

char CTEXTTOHTML::LastWritten() const { return m_lastWritten; }

// Input.

int CTEXTTOHTML::ONPROCESSDATA(CQVBUFFER& data) {
  const char* bytes = reinterpret_cast<const char*>(data.GetData());
  uint32_t n = data.GetLength();
  while (n > 0) {
    WORD take = n > 0xFFFF ? 0xFFFF : static_cast<WORD>(n);
    ONPROCESSDATA(bytes, take);
    bytes += take;
    n -= take;
  }
  return 1;
}

int CTEXTTOHTML::ONPROCESSDATA(const char* text, WORD length) {
  if (!m_input || !m_output || !text) return 1;
  if (m_format & TTH_PASSTHROUGH) {
    while (length > 0) {
      WORD take = length < m_output->size ? length : m_output->size;
      Write(text, take);
      text += take;
      length = static_cast<WORD>(length - take);
    }
    return 1;
  }
  while (length > 0) {
    // Keep the unread bytes in front, then take as much of the block as fits beside them.
    CConvertInput& in = *m_input;
    WORD unread = static_cast<WORD>(in.length - in.readPos);
    memmove(in.data, in.data + in.readPos, unread);
    in.readPos = 0;
    in.length = unread;
    WORD room = static_cast<WORD>(in.capacity - unread);
    WORD take = length < room ? length : room;
    memcpy(in.data + unread, text, take);
    in.length = static_cast<WORD>(in.length + take);
    text += take;
    length = static_cast<WORD>(length - take);
    STATEMACHINE(FALSE);
  }
  return 1;
}

bool CTEXTTOHTML::LinkStartsAt(size_t pos, size_t* prefix_len) const {
  const CConvertInput& in = *m_input;
  size_t left = in.length - pos;
  for (const char* prefix : kPrefixes) {
    size_t n = strlen(prefix);
    if (left < n || strncasecmp(in.data + pos, prefix, n) != 0) continue;
    if (strcmp(prefix, "www.") == 0 && LastWritten() == '.') return false;
    *prefix_len = n;
    return true;
  }
  return false;
}

void CTEXTTOHTML::CloseLink() {
  CConvertInput& in = *m_input;
  Write("<A HREF=\"");
  if (in.linkWww) Write("http://");
  for (WORD i = 0; i < in.linkLength; ++i) WriteCharEscaped(in.linkText[i]);
  Write("\">");
  for (WORD i = 0; i < in.linkLength; ++i) WriteCharEscaped(in.linkText[i]);
  Write("</A>");
  in.linkLength = 0;
  in.linkWww = false;
  m_state = 0;
}

void CTEXTTOHTML::STATEMACHINE(BOOL final) {
  if (!m_input || !m_output) return;
  CConvertInput& in = *m_input;
  // At the end of the data an open link is closed as at any other end, so trailing
  // punctuation is text there too.
  while (in.readPos < in.length || (final && m_state == 1)) {
    switch (m_state) {
      case 0: {
        m_state = 2;
        if (m_linkFlag) {
          size_t prefix = 0;
          if (LinkStartsAt(in.readPos, &prefix)) {
            in.linkWww = strncasecmp(in.data + in.readPos, "www.", 4) == 0;
            in.linkLength = 0;
            m_lineEnds = 0;
            m_state = 1;
          } else if (in.data[in.readPos] == '<') {
            ++in.readPos;
            Write("&lt;");
            ++m_bracketDepth;
            m_lineEnds = 0;
            m_state = 4;
          } else if (!final && in.length - in.readPos < 8) {
            m_state = 0;
            return;  // kept for the next block
          }
        }
        break;
      }
      case 1: {
        unsigned char c = in.readPos < in.length ? static_cast<unsigned char>(in.data[in.readPos]) : 0;
        if (!ends_link(c) && in.linkLength < kLinkTextSize) {
          in.linkText[in.linkLength++] = static_cast<char>(c);
          ++in.readPos;
          break;
        }
        // Punctuation that ends a sentence is not part of the link: it is read again as text.
        if (!ends_link(c) && in.linkLength >= kLinkTextSize) {
          CloseLink();  // a longer URL ends its link here
          break;
        }
        // A link that ends in ')', '.' or ':' leaves it out; it follows as ordinary text (it
        // may have come in an earlier block, so it is written rather than read again).
        char stripped = 0;
        if (in.linkLength > 0) {
          char last = in.linkText[in.linkLength - 1];
          if (last == ')' || last == '.' || last == ':') {
            stripped = last;
            --in.linkLength;
          }
        }
        CloseLink();
        if (stripped) {
          WriteCharEscaped(stripped);
          m_lineEnds = 0;
        }
        break;
      }
      case 2: {
        char c = in.data[in.readPos];
        if (c == '\r') {
          if (in.readPos + 1 >= in.length && !final) return;  // its LF may come in the next block
          ++in.readPos;
          if (in.readPos < in.length && in.data[in.readPos] == '\n') ++in.readPos;
          m_state = 3;
        } else if (c == '\n') {
          ++in.readPos;
          m_state = 3;
        } else {
          ++in.readPos;
          WriteCharEscaped(c);
          m_lineEnds = 0;
          m_state = 0;
        }
        break;
      }
      case 3: {
        Write((m_format & TTH_BREAKS) ? "<BR>\r\n" : " ");
        ++m_lineEnds;
        if ((m_format & TTH_PARAGRAPHS) && m_lineEnds > 1) {
          Write("</P>\r\n");
          Write("<P>\r\n");
        }
        m_state = 0;
        break;
      }
      case 4: {
        char c = in.data[in.readPos++];
        if (c == '\n' || c == '\r') {
          WriteChar(c);
          m_bracketDepth = 0;
          m_state = 0;
        } else {
          WriteCharEscaped(c);
          if (c == '<') {
            ++m_bracketDepth;
          } else if (c == '>') {
            if (m_bracketDepth > 0) --m_bracketDepth;
            if (m_bracketDepth == 0) m_state = 0;
          }
        }
        break;
      }
      default:
        m_state = 0;
        break;
    }
  }
  if (m_state == 3) {
    Write((m_format & TTH_BREAKS) ? "<BR>\r\n" : " ");
    ++m_lineEnds;
    if ((m_format & TTH_PARAGRAPHS) && m_lineEnds > 1) {
      Write("</P>\r\n");
      Write("<P>\r\n");
    }
    m_state = 0;
  }
}

void CTEXTTOHTML::ONBEGINDATA() {
  if (!(m_format & TTH_PASSTHROUGH) && (m_format & TTH_PARAGRAPHS)) Write("<P>\r\n");
}

void CTEXTTOHTML::ONENDDATA() {
  STATEMACHINE(TRUE);
  if (!(m_format & TTH_PASSTHROUGH) && (m_format & TTH_PARAGRAPHS)) Write("</P>\r\n");
  Flush();
}

int CTEXTTOHTML::CONVERT(const char* file_name, WORD link_flag, DWORD format_flags) {
  SETFORMATING(link_flag, format_flags);
  HFILE file = _lopen(file_name, OF_READ);
  if (file == HFILE_ERROR) return -1;
  ONBEGINDATA();
  char block[4048];
  for (;;) {
    UINT n = _lread(file, block, sizeof block);
    if (n == 0 || n == static_cast<UINT>(-1)) break;
    ONPROCESSDATA(block, static_cast<WORD>(n));
  }
  ONENDDATA();
  return _lclose(file) == HFILE_ERROR ? -1 : 0;
}

void CTEXTTOHTML::ADDTITLE(const char* text) {
  STATEMACHINE(TRUE);
  Write("<TITLE>");
  WriteEscaped(text);
  Write("</TITLE>\r\n");
  Flush();
}

void CTEXTTOHTML::ADDHEADING(const char* text, WORD level) {
  STATEMACHINE(TRUE);
  if (level >= 19 && level <= 24) {
    char open[] = "<H1>";
    char close[] = "</H1>\r\n";
    open[2] = static_cast<char>('1' + (level - 19));
    close[3] = open[2];
    Write(open);
    WriteEscaped(text);
    Write(close);
  } else {
    WriteEscaped(text);
  }
  Flush();
}

void CTEXTTOHTML::ADDLINK(const char* type, const char* url) {
  STATEMACHINE(TRUE);
  if (type && strncasecmp(type, "image", 5) == 0) {
    Write("<IMG SRC=\"");
    WriteEscaped(url);
    Write("\">");
  } else {
    Write("<A HREF=\"");
    WriteEscaped(url);
    Write("\">");
    Write("<i><b>");
    WriteEscaped(url);
    Write("</i></b>");
    Write("</A>");
  }
  Flush();
}

void CTEXTTOHTML::ADDLINKS(WORD count, const CQVSTRING* types, const CQVSTRING* urls, BOOL ordered) {
  STATEMACHINE(TRUE);
  if (count == 0 || !types || !urls) return;
  Write("\r\n");
  Write(ordered ? "<OL>\r\n" : "<UL>\r\n");
  for (WORD i = 0; i < count; ++i) {
    Write("<LI>");
    ADDLINK(types[i], urls[i]);
    Write("<BR>\r\n");
  }
  Write(ordered ? "</OL>\r\n" : "</UL>\r\n");
  Flush();
}

// The host-facing object forwards everything to its converter.

CFRTEXTTOHTML::CFRTEXTTOHTML() = default;
CFRTEXTTOHTML::~CFRTEXTTOHTML() = default;
void CFRTEXTTOHTML::SETFORMATING(WORD link_flag, DWORD format_flags) { m_inner.SETFORMATING(link_flag, format_flags); }
void CFRTEXTTOHTML::SETTEXTCHARSET(const char* charset) { m_inner.SETTEXTCHARSET(charset); }
void CFRTEXTTOHTML::SETHTMLCHARSET(const char* charset) { m_inner.SETHTMLCHARSET(charset); }
int CFRTEXTTOHTML::ISATTACHED() { return m_inner.ISATTACHED(); }
int CFRTEXTTOHTML::INIT(WORD output_size) { return m_inner.INIT(output_size); }
int CFRTEXTTOHTML::ONINIT() { return static_cast<CTEXTTOHTML&>(m_inner).ONINIT(); }
void CFRTEXTTOHTML::ATTACH(CQVDATATARGET* target) { m_inner.ATTACH(target); }
CQVDATATARGET* CFRTEXTTOHTML::DETACH() { return m_inner.DETACH(); }
int CFRTEXTTOHTML::ONPROCESSDATA(const char* text, WORD length) { return m_inner.ONPROCESSDATA(text, length); }
int CFRTEXTTOHTML::ONPROCESSDATA(CQVBUFFER& data) { return static_cast<CTEXTTOHTML&>(m_inner).ONPROCESSDATA(data); }
void CFRTEXTTOHTML::ONBEGINDATA() { static_cast<CTEXTTOHTML&>(m_inner).ONBEGINDATA(); }
void CFRTEXTTOHTML::ONENDDATA() { static_cast<CTEXTTOHTML&>(m_inner).ONENDDATA(); }
void CFRTEXTTOHTML::ADDTITLE(const char* text) { m_inner.ADDTITLE(text); }
void CFRTEXTTOHTML::ADDHEADING(const char* text, WORD level) { m_inner.ADDHEADING(text, level); }
int CFRTEXTTOHTML::CONVERT(const char* file_name, WORD link_flag, DWORD format_flags) {
  return m_inner.CONVERT(file_name, link_flag, format_flags);
}
void CFRTEXTTOHTML::ADDLINK(const char* type, const char* url) { m_inner.ADDLINK(type, url); }
void CFRTEXTTOHTML::ADDLINKS(WORD count, const CQVSTRING* types, const CQVSTRING* urls, BOOL ordered) {
  m_inner.ADDLINKS(count, types, urls, ordered);
}
void CFRTEXTTOHTML::STATEMACHINE(BOOL final) { m_inner.STATEMACHINE(final); }

// The library's converter factory, asked for by name ("TextToHTMLCreate", "TextToHTMLDestroy")
// by the programs that write HTML documents.
extern "C" QV_EXPORT CQVTEXTTOHTML* TEXTTOHTMLCREATE() {
  try {
    return new CFRTEXTTOHTML();
  } catch (...) {
    return nullptr;
  }
}

extern "C" QV_EXPORT WORD TEXTTOHTMLDESTROY(CQVTEXTTOHTML* converter) {
  try {
    delete static_cast<CFRTEXTTOHTML*>(converter);
    return 1;
  } catch (...) {
    return 0;
  }
}

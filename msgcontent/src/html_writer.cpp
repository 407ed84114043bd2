// The message as one HTML document, written through the HTML view library's text-to-HTML
// converter into a temporary .htm file.
//
// The converter has two settings: converting (link mode 1, flags 3), where the text it is
// given is escaped and turned into HTML, and pass-through (0, 4), where bytes reach the file
// unchanged. Tags written here are always sent pass-through; every pass-through section is
// bracketed so that converting mode is active again when a writer returns.
#include "msgcontent/html_writer.h"

#include <platform/charset.h>

#include <htmlview/texttohtml.h>

#include <win/kernel.h>
#include <win/module.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "internal.h"

using msgcontent::detail::equals_nocase;

CDATA::~CDATA() = default;

int CDATA::ONPROCESSDATA(CQVBUFFER& data) {
  if (m_file && data.GetLength()) m_file->Write(data.GetData(), data.GetLength());
  return 1;
}

namespace {

HINSTANCE g_html_view = nullptr;
bool g_html_view_exit = false;

void release_html_view() {
  if (g_html_view) FreeLibrary(g_html_view);
  g_html_view = nullptr;
  g_html_view_exit = false;
}

template <typename Fn>
Fn entry_as(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

using CreateFn = CQVTEXTTOHTML* (*)();
using DestroyFn = WORD (*)(CQVTEXTTOHTML*);

void converting(CQVTEXTTOHTML* c) { c->SETFORMATING(1, TTH_BREAKS | TTH_PARAGRAPHS); }
void pass_through(CQVTEXTTOHTML* c) { c->SETFORMATING(0, TTH_PASSTHROUGH); }

void send(CQVTEXTTOHTML* c, const char* text, size_t n) {
  if (!n) return;
  CQVBUFFER block(text, static_cast<uint32_t>(n), FALSE);
  c->ONPROCESSDATA(block);
}
void send(CQVTEXTTOHTML* c, const char* text) {
  if (text) send(c, text, strlen(text));
}

// Markup written as one pass-through block, converting mode afterwards.
void markup(CQVTEXTTOHTML* c, const char* tags) {
  pass_through(c);
  c->ONBEGINDATA();
  send(c, tags);
  c->ONENDDATA();
  converting(c);
}

// The text with the four markup characters written as entities, for an attribute value.
std::string escape_attribute(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    switch (*p) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The extension of a part's display name: at most 3 letters or digits, stopping at any other
// character, so no name puts markup or path characters into a file name or a link.
std::string part_extension(const BodyPart* part) {
  CString name;
  if (!MimeGetPartName(name, part)) return std::string();
  const char* text = name;
  const char* dot = strrchr(text, '.');
  std::string ext;
  if (!dot) return ext;
  for (const char* p = dot + 1; *p && ext.size() < 3; ++p) {
    if (!isalnum(static_cast<unsigned char>(*p))) break;
    ext += *p;
  }
  return ext;
}

std::string link_text(const BodyPart* part) {
  int type = part && part->type <= 7 ? part->type : 7;
  std::string text = kMimeTypeNames[type];
  text += "/";
  if (part && part->subtype) text += part->subtype;
  return text;
}

void remember(CStringList* list, const char* path) {
  if (list) list->AddTail(CString(path));
}

// Writes bytes to a new file; raises the framework's file exception when it cannot.
void write_new_file(const char* path, const void* data, DWORD length, UINT extra_flags) {
  CFile file(path, CFile::modeCreate | CFile::modeWrite | extra_flags);
  if (length) file.Write(data, length);
  file.Close();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// One line of a paragraph, wrapped at the width (-1 or below 1: one block).
void render_line(CQVTEXTTOHTML* c, const char* line, size_t length, LONG wrap, bool more_lines) {
  if (wrap < 1) {
    send(c, line, length);
    if (more_lines) {
      pass_through(c);
      c->ONENDDATA();
      c->ONBEGINDATA();
      send(c, "<BR>");
      converting(c);
    }
    return;
  }
  size_t width = static_cast<size_t>(wrap);
  size_t pos = 0;
  while (pos < length) {
    size_t rest = length - pos;
    size_t piece;
    if (rest <= width) {
      piece = rest;
    } else {
      piece = width;
      while (piece > 0 && !is_blank(line[pos + piece - 1])) --piece;
      if (piece == 0) {
        // No blank in the window: the word runs on to the next blank, which it takes too.
        piece = width;
        while (pos + piece < length && !is_blank(line[pos + piece - 1])) ++piece;
      }
    }
    send(c, line + pos, piece);
    pos += piece;
    pass_through(c);
    c->ONENDDATA();
    c->ONBEGINDATA();
    if (pos >= length) {
      if (more_lines) send(c, "<BR>");
    } else {
      send(c, "\r\n");
    }
    converting(c);
  }
}

// The text as the converter's input, in blocks of at most 1024 bytes (offsets are size_t, so
// bodies of any size go through whole).
void send_blocks(CQVTEXTTOHTML* c, const char* text, size_t length) {
  for (size_t off = 0; off < length; off += 1024) send(c, text + off, length - off < 1024 ? length - off : 1024);
}

// The half-written document is removed when the writer gives up.
struct OutputGuard {
  std::string path;
  bool keep = false;
  ~OutputGuard() {
    if (!keep && !path.empty()) {
      try {
        CFile::Remove(path.c_str());
      } catch (...) {
      }
    }
  }
};

}  // namespace

// The converter hands its output on in small pieces (the body goes to it in blocks of 1024
// bytes), and a file write each would cost more than the conversion. The bytes written are
// the same.
namespace {
constexpr size_t kSinkSize = 64 * 1024;
}

msgcontent::BufferedFileSink::BufferedFileSink(CFile* file) : file_(file) { buffer_.reserve(kSinkSize); }

int msgcontent::BufferedFileSink::ONPROCESSDATA(CQVBUFFER& data) {
  if (!data.GetLength()) return 1;
  if (buffer_.size() + data.GetLength() > kSinkSize) Flush();
  if (data.GetLength() >= kSinkSize)
    file_->Write(data.GetData(), data.GetLength());
  else
    buffer_.append(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
  return 1;
}

void msgcontent::BufferedFileSink::Flush() {
  if (!buffer_.empty()) file_->Write(buffer_.data(), static_cast<UINT>(buffer_.size()));
  buffer_.clear();
}

HINSTANCE msgcontent::html_view_module() {
  if (!g_html_view) {
    HINSTANCE lib = LoadLibrary("QVHTMLVIEW.DLL");
    if (reinterpret_cast<uintptr_t>(lib) < 32) return nullptr;
    g_html_view = lib;
    if (!g_html_view_exit) AtLibraryExit(release_html_view);
    g_html_view_exit = true;
  }
  return g_html_view;
}

LONG GetAddressListText(const AddressNode* list, char** out_text) {
  if (!list || !out_text) return -1;
  *out_text = nullptr;
  char* text = GetAddressListText(list);
  if (!text) return -1;
  LONG n = static_cast<LONG>(strlen(text));
  if (n > 0)
    *out_text = text;
  else
    QV_FREE(text);
  return n;
}

LONG FindInHugeText(const char* region, LONG region_length, const char* pattern, LONG pattern_length) {
  if (!region || !pattern || pattern_length <= 0 || region_length < pattern_length) return -1;
  const void* found = memmem(region, static_cast<size_t>(region_length), pattern, static_cast<size_t>(pattern_length));
  return found ? static_cast<LONG>(static_cast<const char*>(found) - region) : -1;
}

void RenderPlainRegionAsHtml(CQVTEXTTOHTML* c, const char* text, DWORD length, LONG wrap) {
  if (!c || !text || length == 0) return;
  size_t pos = 0;
  if (length >= 2 && text[0] == '\r' && text[1] == '\n') {
    pass_through(c);
    c->ONBEGINDATA();
    send(c, "<P>");
    c->ONENDDATA();
    pos = 2;
  }
  while (pos < length) {
    pass_through(c);
    c->ONBEGINDATA();
    send(c, "<PRE>");
    converting(c);
    LONG found = FindInHugeText(text + pos, static_cast<LONG>(length - pos), "\r\n\r\n", 4);
    size_t end = found < 0 ? length : pos + static_cast<size_t>(found);
    size_t next = found < 0 ? length : end + 4;
    size_t line = pos;
    while (true) {
      LONG eol = FindInHugeText(text + line, static_cast<LONG>(end - line), "\r\n", 2);
      if (eol < 0) {
        render_line(c, text + line, end - line, wrap, false);
        break;
      }
      render_line(c, text + line, static_cast<size_t>(eol), wrap, true);
      line += static_cast<size_t>(eol) + 2;
    }
    pass_through(c);
    c->ONENDDATA();
    c->ONBEGINDATA();
    send(c, "</PRE>\r\n");
    converting(c);
    pos = next;
  }
}

void RenderPlainTextAsHtml(CQVTEXTTOHTML* c, CHugeString&& text, LONG wrap) {
  RenderPlainRegionAsHtml(c, text.c_str(), text.GetLength(), wrap);
  text = "";
}

BOOL RenderHeaderLine(CQVTEXTTOHTML* c, UINT label_id, LPCSTR text, BOOL bold) {
  if (!c) return FALSE;
  char buf[256] = "";
  if (LoadString(GetLibraryInstance(), label_id, buf, sizeof buf) <= 0) return FALSE;
  std::string label = bold ? std::string("<B>") + buf + "</B>" : std::string(buf);
  pass_through(c);
  c->ONBEGINDATA();
  send(c, label.c_str());
  c->ONENDDATA();
  if (text) {
    c->ONBEGINDATA();
    converting(c);
    send(c, text);
    pass_through(c);
    c->ONENDDATA();
  }
  c->ONBEGINDATA();
  send(c, "<BR>");
  c->ONENDDATA();
  converting(c);
  return TRUE;
}

namespace {

void address_line(CQVTEXTTOHTML* c, UINT label, const AddressNode* list) {
  char* text = nullptr;
  if (GetAddressListText(list, &text) > 0) RenderHeaderLine(c, label, text, TRUE);
  QV_FREE(text);
}

}  // namespace

void RenderHeaderBlock(CQVTEXTTOHTML* c, const MessageRecord* msg, IEDITVIEWFLAGS* flags, IEDITVIEWBASIC* host) {
  if (!c || !msg || !msg->envelope) return;
  const EnvelopeRecord* env = msg->envelope;
  markup(c, "<P><HR>\r\n");
  address_line(c, 409, env->from ? env->from : env->sender);
  if (EvFlag(flags, 0, 0x4)) {
    RenderHeaderLine(c, 122, env->subject, TRUE);
  } else if (EvFlag(flags, 0, 0x8)) {
    RenderHeaderLine(c, 122, nullptr, TRUE);
    pass_through(c);
    c->ONBEGINDATA();
    LPCSTR location = EvGetTextProperty(host, EVPROP_ARTICLE_LOCATION);
    if (!location) {
      converting(c);
      send(c, env->subject);
    } else {
      // The location is outside input: a quoted attribute with its markup characters escaped.
      std::string href = "<A HREF=\"" + escape_attribute(location) + "\"><B>";
      send(c, href.c_str());
      c->ONENDDATA();
      c->ONBEGINDATA();
      converting(c);
      send(c, env->subject);
      pass_through(c);
      c->ONENDDATA();
      c->ONBEGINDATA();
      send(c, "</B></A>");
    }
    pass_through(c);
    c->ONENDDATA();
    c->ONBEGINDATA();
    send(c, "<BR>");
    c->ONENDDATA();
    converting(c);
  }
  if (env->date && *env->date) RenderHeaderLine(c, 410, env->date, TRUE);
  address_line(c, 118, env->to);
  address_line(c, 120, env->cc);
  if (env->newsgroups && *env->newsgroups) RenderHeaderLine(c, 9, env->newsgroups, TRUE);
  converting(c);
}

BOOL RenderAttachmentPart(const MessageRecord* msg, const BodyPart* part, CQVTEXTTOHTML* c, CStringList* temps) {
  if (!msg || !part || !c) return FALSE;
  bool html = part->type == QVTYPE_TEXT && part->subtype && equals_nocase(part->subtype, "HTML");
  bool image = false;
  if (part->type == QVTYPE_IMAGE) {
    CString location;
    bool tiff = part->subtype && strncasecmp(part->subtype, "x-tif", 5) == 0;
    image = !tiff && !MimeGetContentLocation(location, part);
  }
  if (!html && !image) return FALSE;
  std::string ext = part_extension(part);
  char path[256] = "";
  if (!MakeTempFileName(ext.c_str(), path, sizeof path)) return FALSE;
  AttachmentData* data = GetAttachmentData(msg, part);
  if (!data) return FALSE;
  if (!data->data) {
    QV_FREE(data);
    return FALSE;
  }
  try {
    write_new_file(path, data->data, data->length, CFile::shareDenyNone);
  } catch (...) {
    QV_FREE(data->data);
    QV_FREE(data);
    throw;
  }
  QV_FREE(data->data);
  QV_FREE(data);
  markup(c, "<HR> \r\n");
  std::string url = std::string("/") + path;
  c->ADDLINK(link_text(part).c_str(), url.c_str());
  remember(temps, path);
  return TRUE;
}

void RenderAttachments(const MessageRecord* msg, CQVTEXTTOHTML* c, CStringList* temps) {
  if (!c || !msg || !msg->body) return;
  BodyPart* first = QVFirstAttachment(msg);
  if (!first) return;
  bool skip_html = true;
  if (first->type != QVTYPE_TEXT) {
    if (first->type == QVTYPE_MULTIPART) {
      bool alternative = first->subtype && equals_nocase(first->subtype, "ALTERNATIVE");
      for (BodyPart* p = static_cast<BodyPart*>(first->contents); p; p = QVNextAttachment(p)) {
        if (skip_html && alternative && p->subtype && equals_nocase(p->subtype, "HTML")) {
          skip_html = false;
          continue;
        }
        RenderAttachmentPart(msg, p, c, temps);
      }
    } else {
      RenderAttachmentPart(msg, first, c, temps);
    }
  }
  bool body_alternative = msg->body->subtype && equals_nocase(msg->body->subtype, "ALTERNATIVE");
  for (BodyPart* p = QVNextAttachment(first); p; p = QVNextAttachment(p)) {
    if (skip_html && body_alternative && p->subtype && equals_nocase(p->subtype, "HTML")) {
      skip_html = false;
      continue;
    }
    RenderAttachmentPart(msg, p, c, temps);
  }
}

void RenderSignatureAsHtml(CQVTEXTTOHTML* c, int16_t wrap, IEDITVIEWBASIC* host) {
  if (!c) return;
  LPCSTR signature = EvGetTextProperty(host, EVPROP_SIGNATURE);
  if (!signature) return;
  pass_through(c);
  c->ONENDDATA();
  c->ONBEGINDATA();
  send(c, "<P>\r\n");
  std::string html_name = signature;
  if (html_name.size() >= 3) html_name.replace(html_name.size() - 3, 3, "htm");
  CString html;
  ExpandDateTimeFields(html, html_name.c_str());
  if (!html.IsEmpty()) {
    send_blocks(c, html, static_cast<size_t>(html.GetLength()));
    c->ONENDDATA();
    converting(c);
    return;
  }
  CString plain;
  ExpandDateTimeFields(plain, signature);
  converting(c);
  if (!plain.IsEmpty())
    RenderPlainRegionAsHtml(c, plain, static_cast<DWORD>(plain.GetLength()), wrap);
}

BOOL RenderHtmlComment(CQVTEXTTOHTML* c, CString text) {
  if (!c || text.IsEmpty()) return FALSE;
  pass_through(c);
  for (const char* piece : {"<!--", static_cast<const char*>(text), "-->"}) {
    c->ONBEGINDATA();
    send(c, piece);
    c->ONENDDATA();
  }
  converting(c);
  return TRUE;
}

BOOL RenderMessageAsHtml(IEDITVIEWFLAGS* flags, MessageRecord* msg, CString& out_path, CStringList* temps,
                         IEDITVIEWBASIC* host, int16_t wrap, BOOL with_header) {
  if (!flags || !msg) return FALSE;
  HINSTANCE lib = msgcontent::html_view_module();
  if (!lib) return FALSE;
  auto create = entry_as<CreateFn>(GetProcAddress(lib, "TextToHTMLCreate"));
  if (!create) return FALSE;
  CQVTEXTTOHTML* c = create();
  if (!c) return FALSE;
  auto destroy = entry_as<DestroyFn>(GetProcAddress(lib, "TextToHTMLDestroy"));
  struct ConverterGuard {
    CQVTEXTTOHTML* c;
    DestroyFn destroy;
    ~ConverterGuard() {
      if (c && destroy) {
        c->DETACH();
        destroy(c);
      }
    }
  } converter_guard{c, destroy};
  c->INIT(8191);

  char path[256] = "";
  if (!MakeTempFileName("htm", path, sizeof path)) return FALSE;
  OutputGuard output{path};
  // MakeTempFileName has just made the file, empty and of this user alone: it is opened as it
  // is rather than truncated through a second handle first (were it gone, it is made again).
  CFile file(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
  msgcontent::BufferedFileSink sink(&file);
  c->ATTACH(&sink);
  converting(c);

  bool quoting = with_header && ((EvFlag(flags, 3, 0x4) && EvFlag(flags, 0, 0x40)) || EvFlag(flags, 0, 0x20));
  if (quoting) RenderHeaderBlock(c, msg, flags, host);

  if (EvFlag(flags, 3, 0x2) && msg->envelope) {
    DWORD n = 0;
    if (char* header = MsgGetHeaderText(msg, &n)) {
      RenderPlainRegionAsHtml(c, header, n, wrap);
      QVFreeText(header);
    }
  }

  bool html_body = IsHtmlBody(msg);
  if (html_body) pass_through(c);

  if (MsgIsMainType(msg, "IMAGE")) {
    pass_through(c);
    c->ONBEGINDATA();
    converting(c);
    const BodyPart* part = MsgGetMainPart(msg);
    DWORD n = 0;
    char* bytes = MsgGetBodyText(msg, &n, FALSE);
    if (bytes && MimeHasEncoding(part, QVENC_BASE64)) {
      DWORD decoded_length = 0;
      char* decoded = QVDecodeBase64(bytes, n, &decoded_length);
      QVFreeText(bytes);
      bytes = decoded;
      n = decoded ? decoded_length : 0;
    }
    if (!bytes || n == 0) {
      QVFreeText(bytes);
      return FALSE;
    }
    std::string ext = part_extension(part);
    char image[255] = "";
    if (!MakeTempFileName(ext.c_str(), image, sizeof image)) {
      QVFreeText(bytes);
      return FALSE;
    }
    try {
      write_new_file(image, bytes, n, 0);
    } catch (...) {
      QVFreeText(bytes);
      throw;
    }
    QVFreeText(bytes);
    c->ADDLINK(link_text(part).c_str(), image);
    remember(temps, image);
    pass_through(c);
    c->ONENDDATA();
    converting(c);
  } else if (!html_body) {
    // The body's text where the message holds it, unless it had to be decoded or converted.
    std::string storage;
    std::string_view text;
    if (!msgcontent::detail::shown_body_text(msg, storage, &text, nullptr)) return FALSE;
    RenderPlainRegionAsHtml(c, text.data(), static_cast<DWORD>(text.size()), wrap);
  } else {
    std::string storage;
    std::string_view text;
    if (!msgcontent::detail::shown_html_alternative(msg, storage, &text) &&
        !msgcontent::detail::shown_body_text(msg, storage, &text, nullptr))
      return FALSE;
    c->ONBEGINDATA();
    if (MimeDeclaresOtherCharset(MsgGetShownHtmlPart(msg))) {
      // The text was converted into the code page; the first declaration of a document's
      // character set is the one that holds, so this one leads the document's own.
      std::string declared = std::string("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
                             platform::code_page_charset() + "\">\r\n";
      send(c, declared.data(), declared.size());
    }
    // Passed through, the bytes reach the document as they are however they are cut, so the
    // whole text goes in one call rather than a call per kilobyte.
    send(c, text.data(), text.size());
    c->ONENDDATA();
  }

  if (quoting) {
    pass_through(c);
    c->ONBEGINDATA();
    converting(c);
    send(c, LoadLibraryString(91));
    pass_through(c);
    c->ONENDDATA();
    c->ONBEGINDATA();
    send(c, "<HR> \r\n");
    c->ONENDDATA();
    converting(c);
  }

  if (!EvFlag(flags, 0, 0x40) && !EvFlag(flags, 0, 0x20) && !EvFlag(flags, 0, 0x2)) RenderAttachments(msg, c, temps);

  pass_through(c);
  c->ONENDDATA();
  c->DETACH();
  sink.Flush();
  file.Close();
  output.keep = true;
  remember(temps, path);
  out_path = path;
  converter_guard.c = nullptr;
  if (!destroy) return FALSE;
  destroy(c);
  return TRUE;
}

// The message as one HTML document: an optional header block, the body (an HTML body passed
// through, a plain-text body converted paragraph by paragraph, or an inline image) and, for a
// message being read, its HTML and image attachments saved to temporary files and linked.
//
// The text-to-HTML converter of the HTML view library does the conversion; it is loaded by
// name ("QVHTMLVIEW.DLL") on first need and kept loaded until the library exits. The
// converter writes into a CDATA sink that appends to the output file.
#pragma once

#include <retrieval/errors.h>
#include <retrieval/qvstring.h>

#include <afx.h>
#include <afxcoll.h>

#include <string>

#include "msgcontent/msgcontent.h"
#include "msgcontent/services.h"

class CQVTEXTTOHTML;

// The output sink: appends every buffer it is given to a file it does not own.
class QV_EXPORT CDATA : public CQVDATATARGET {
 public:
  explicit CDATA(CFile* file) : m_file(file) {}
  int ONINIT() override { return 1; }
  int ONPROCESSDATA(CQVBUFFER& data) override;
  void ONBEGINDATA() override {}
  void ONENDDATA() override {}
  virtual ~CDATA();

 private:
  CFile* m_file;
};

BOOL RenderMessageAsHtml(IEDITVIEWFLAGS* flags, MessageRecord* msg, CString& out_path, CStringList* temp_files,
                         IEDITVIEWBASIC* host, int16_t wrap_width, BOOL with_header);
void RenderHeaderBlock(CQVTEXTTOHTML* conv, const MessageRecord* msg, IEDITVIEWFLAGS* flags, IEDITVIEWBASIC* host);
BOOL RenderHeaderLine(CQVTEXTTOHTML* conv, UINT label_id, LPCSTR text, BOOL bold);
// The shown address list's length (and a new QV_MALLOC text when above 0); -1 for a null argument.
LONG GetAddressListText(const AddressNode* list, char** out_text);
// Converts the text paragraph by paragraph; the text is released (emptied) on return.
void RenderPlainTextAsHtml(CQVTEXTTOHTML* conv, CHugeString&& text, LONG wrap_width);
// The same over a region of bytes (lengths are 32-bit; the region need not end in a NUL).
void RenderPlainRegionAsHtml(CQVTEXTTOHTML* conv, const char* text, DWORD length, LONG wrap_width);
LONG FindInHugeText(const char* region, LONG region_length, const char* pattern, LONG pattern_length);
void RenderAttachments(const MessageRecord* msg, CQVTEXTTOHTML* conv, CStringList* temp_files);
BOOL RenderAttachmentPart(const MessageRecord* msg, const BodyPart* part, CQVTEXTTOHTML* conv,
                          CStringList* temp_files);
void RenderSignatureAsHtml(CQVTEXTTOHTML* conv, int16_t wrap_width, IEDITVIEWBASIC* host);
BOOL RenderHtmlComment(CQVTEXTTOHTML* conv, CString text);

namespace msgcontent {
// The shared module handle of the HTML view library (loaded on first call; null when it cannot be).
HINSTANCE html_view_module();

// The sink the document is written through: the converter hands its output on in small
// pieces, gathered here into writes of up to 64 KB to a file it does not own (a piece of 64 KB
// or more goes to the file directly). Flush writes what is still gathered.
class QV_EXPORT BufferedFileSink : public CQVDATATARGET {
 public:
  explicit BufferedFileSink(CFile* file);
  int ONPROCESSDATA(CQVBUFFER& data) override;
  void Flush();

 private:
  CFile* file_;
  std::string buffer_;
};
}  // namespace msgcontent

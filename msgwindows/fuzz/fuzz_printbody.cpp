// A message body of any bytes printed through the view base's print protocol on a small
// printer page: the job always ends, within one page per line of the body plus the first.
#include <platform/gdi_testing.h>
#include <qvheaders.h>

#include <cstdint>
#include <string>

#include "msgwindows/view_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string body(reinterpret_cast<const char*>(data), size);
  MessageRecord* msg = QVNewMessage("a@b.example", "c@d.example", nullptr, "s", body.c_str(), nullptr);
  if (!msg) return 0;
  size_t lines = 1;
  for (char c : body) lines += c == '\n' || c == '\r';
  CViewBase view;
  view.m_pMessage = msg;
  DEVMODE dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_PRINTQUALITY | DM_PAPERWIDTH | DM_PAPERLENGTH;
  dm.dmPrintQuality = 30;
  dm.dmPaperWidth = 400;   // 4 cm by 5 cm: a few lines a page
  dm.dmPaperLength = 500;
  CDC dc;
  dc.Attach(CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm));
  dc.m_bPrinting = TRUE;
  CPrintInfo info;
  view.OnBeginPrinting(&dc, &info);
  size_t pages = 0;
  for (info.m_nCurPage = 1;; ++info.m_nCurPage) {
    view.OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    if (++pages > lines + 1) __builtin_trap();  // a page that prints nothing would loop forever
    info.m_rectDraw.SetRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
    view.OnPrint(&dc, &info);
  }
  view.OnEndPrinting(&dc, &info);
  view.m_pMessage = nullptr;
  ::DeleteDC(dc.Detach());
  mail_free_message(msg);
  return 0;
}

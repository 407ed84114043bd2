// Printer DCs: pages drawn at the printer's resolution become images, and each document one PDF.
#include <win/gdi.h>
#include <platform/gdi_testing.h>
#include <win/paint.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

DEVMODE low_resolution() {
  DEVMODE dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmFields = DM_PRINTQUALITY | DM_PAPERSIZE;
  dm.dmPrintQuality = 100;
  dm.dmPaperSize = DMPAPER_A4;
  return dm;
}

TEST(GdiPrint, TwoPagesBecomeTwoImagesAndOnePdf) {
  platform::testing::TempDriveRoot root;
  platform::testing::clear_printed_documents();
  DEVMODE dm = low_resolution();
  HDC dc = CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
  int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
  EXPECT_EQ(w, 827);  // A4 at 100 dots per inch
  EXPECT_EQ(h, 1169);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 210);

  DOCINFO di{sizeof(DOCINFO), "Quarterly report", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 100, 100, 300, 200);
  TextOut(dc, 100, 300, "Page one", 8);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // One inch in HIMETRIC units is LOGPIXELS pixels on the page.
  SetMapMode(dc, MM_HIMETRIC);
  Ellipse(dc, 0, 0, 2540, -2540);
  SetMapMode(dc, MM_TEXT);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  auto docs = platform::testing::printed_documents();
  ASSERT_EQ(docs.size(), 1u);
  const auto& doc = docs[0];
  EXPECT_EQ(doc.name, "Quarterly report");
  EXPECT_FALSE(doc.aborted);
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.page_count, 2);
  EXPECT_EQ(doc.pages[0]->width(), w);
  EXPECT_EQ(doc.pages[0]->pixel(150, 150), 0x000000u);
  EXPECT_EQ(doc.pages[0]->pixel(50, 50), 0xFFFFFFu);
  EXPECT_EQ(doc.pages[1]->pixel(50, 50), 0x000000u);   // inside the one-inch circle
  EXPECT_EQ(doc.pages[1]->pixel(150, 150), 0xFFFFFFu);  // outside it
  // The PDF lives in the print folder of the drive, named after the document.
  EXPECT_EQ(doc.pdf_path, root.host("c/PRINT/Quarterly report.pdf"));
  std::string pdf = read_all(doc.pdf_path);
  ASSERT_GT(pdf.size(), 100u);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(count_of(pdf, "/Type /Page\n") + count_of(pdf, "/Type /Page "), 2);
  EXPECT_TRUE(platform::save_surface_png(*doc.pages[0], root.host("page1.png")));
  platform::testing::clear_printed_documents();
}

TEST(GdiPrint, OldEscapesPrintAndTitlesCannotPickTheFolder) {
  platform::testing::TempDriveRoot root;
  platform::testing::clear_printed_documents();
  DEVMODE dm = low_resolution();
  HDC dc = CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm);
  const char* title = "..\\..\\evil/name";
  ASSERT_GT(Escape(dc, STARTDOC, static_cast<int>(strlen(title)), title, nullptr), 0);
  PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
  ASSERT_GT(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 0);
  ASSERT_GT(Escape(dc, ENDDOC, 0, nullptr, nullptr), 0);
  POINT size{};
  EXPECT_GT(Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &size), 0);
  EXPECT_EQ(size.x, GetDeviceCaps(dc, HORZRES));
  short q = NEWFRAME;
  EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), 1);
  DeleteDC(dc);
  auto docs = platform::testing::printed_documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].pages.size(), 1u);
  EXPECT_EQ(docs[0].pdf_path.rfind(root.host("c/PRINT/"), 0), 0u) << docs[0].pdf_path;
  EXPECT_EQ(docs[0].pdf_path.find(".."), std::string::npos);
  platform::testing::clear_printed_documents();
}

TEST(GdiPrint, AbortProcFalseAbandonsTheDocument) {
  platform::testing::TempDriveRoot root;
  platform::testing::clear_printed_documents();
  DEVMODE dm = low_resolution();
  HDC dc = CreateDC("PSCRIPT", "PDF Printer", "FILE:", &dm);
  SetAbortProc(dc, [](HDC, int) -> BOOL { return FALSE; });
  DOCINFO di{sizeof(DOCINFO), "Never", nullptr};
  ASSERT_GT(StartDoc(dc, &di), 0);
  EXPECT_EQ(EndPage(dc), SP_APPABORT);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);  // the document is gone
  EXPECT_EQ(EndPage(nullptr), SP_ERROR);
  // An output file that cannot be written fails StartDoc.
  DOCINFO bad{sizeof(DOCINFO), "Bad", "Q:\\NO\\SUCH\\DIR\\X.PDF"};
  EXPECT_EQ(StartDoc(dc, &bad), SP_ERROR);
  DeleteDC(dc);
  auto docs = platform::testing::printed_documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0].aborted);
  EXPECT_TRUE(docs[0].pdf_path.empty());
  platform::testing::clear_printed_documents();
}

}  // namespace

TEST(GdiPrintCaps, PrinterStretchCapabilityCanBeTurnedOffForTests) {
  HDC dc = CreateDC("PSCRIPT", "PDF Printer", "FILE:", nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
  platform::testing::set_printer_stretch_caps(false);
  EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB);
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT);  // screens are untouched
  ReleaseDC(nullptr, screen);
  platform::testing::set_printer_stretch_caps(true);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT);
  DeleteDC(dc);
}

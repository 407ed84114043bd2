// The OLE clipboard over the layer's clipboard: a framework data source's formats reach the
// plain clipboard and come back through the clipboard's data object; an empty source empties
// the clipboard; the clipboard keeps the source alive and lets it go at the next hand-over.
#include <afxole.h>
#include <ole2.h>
#include <win/clipboard.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

HGLOBAL block_of(const std::string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1));
  std::memcpy(GlobalLock(h), text.c_str(), text.size() + 1);
  GlobalUnlock(h);
  return h;
}

std::string text_of(HGLOBAL h) {
  if (!h) return "<none>";
  std::string s(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}

std::string plain_clipboard_text() {
  if (!OpenClipboard(nullptr)) return "<closed>";
  std::string s = text_of(static_cast<HGLOBAL>(GetClipboardData(CF_TEXT)));
  CloseClipboard();
  return s;
}

int plain_format_count() {
  OpenClipboard(nullptr);
  int n = CountClipboardFormats();
  CloseClipboard();
  return n;
}

class Ole2ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { put_plain("before"); }
  void TearDown() override { OleSetClipboard(nullptr); }
  static void put_plain(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, block_of(text));
    CloseClipboard();
  }
};

TEST_F(Ole2ClipboardTest, DataSourceFormatsReachThePlainClipboardAndComeBack) {
  UINT mine = RegisterClipboardFormat("Qv Rows");
  auto* source = new COleDataSource;
  source->CacheGlobalData(CF_TEXT, block_of("alpha\tbeta"));
  source->CacheGlobalData(static_cast<CLIPFORMAT>(mine), block_of("row 7"));
  source->SetClipboard();
  EXPECT_EQ(COleDataSource::GetClipboardOwner(), source);
  EXPECT_EQ(plain_clipboard_text(), "alpha\tbeta");

  COleDataObject data;
  ASSERT_TRUE(data.AttachClipboard());
  EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
  EXPECT_TRUE(data.IsDataAvailable(static_cast<CLIPFORMAT>(mine)));
  EXPECT_FALSE(data.IsDataAvailable(CF_DIB));
  HGLOBAL got = data.GetGlobalData(static_cast<CLIPFORMAT>(mine));
  EXPECT_EQ(text_of(got), "row 7");
  GlobalFree(got);
  EXPECT_EQ(data.GetGlobalData(CF_DIB), nullptr);

  // The enumeration lists what the clipboard holds (the layer adds the text forms it makes).
  int formats = 0;
  bool saw_mine = false;
  data.BeginEnumFormats();
  FORMATETC f;
  while (data.GetNextFormat(&f)) {
    ++formats;
    saw_mine = saw_mine || f.cfFormat == mine;
  }
  EXPECT_TRUE(saw_mine);
  EXPECT_EQ(formats, plain_format_count());
}

TEST_F(Ole2ClipboardTest, EmptySourceLeavesNoFormatsAndReplacedSourceIsFreed) {
  auto* first = new COleDataSource;
  first->CacheGlobalData(CF_TEXT, block_of("first"));
  first->SetClipboard();
  EXPECT_EQ(plain_clipboard_text(), "first");

  // The next hand-over lets the first source go (ASan would see it leak or be used after).
  auto* empty = new COleDataSource;
  empty->SetClipboard();
  EXPECT_EQ(plain_format_count(), 0);
  EXPECT_EQ(COleDataSource::GetClipboardOwner(), empty);

  COleDataObject data;
  ASSERT_TRUE(data.AttachClipboard());
  EXPECT_FALSE(data.IsDataAvailable(CF_TEXT));
  data.BeginEnumFormats();
  FORMATETC f;
  EXPECT_FALSE(data.GetNextFormat(&f));

  // Flushing lets it go too; the clipboard keeps what it holds.
  COleDataSource::FlushClipboard();
  EXPECT_EQ(COleDataSource::GetClipboardOwner(), nullptr);
}

TEST_F(Ole2ClipboardTest, ClipboardObjectReadsWhatOthersPutThere) {
  IDataObject* object = nullptr;
  ASSERT_EQ(OleGetClipboard(&object), S_OK);
  FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  ASSERT_EQ(object->GetData(&text, &medium), S_OK);
  EXPECT_EQ(text_of(medium.hGlobal), "before");
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.hGlobal, nullptr);

  // Read at each request, not copied when the object was made.
  put_plain("after");
  ASSERT_EQ(object->GetData(&text, &medium), S_OK);
  EXPECT_EQ(text_of(medium.hGlobal), "after");
  ReleaseStgMedium(&medium);

  FORMATETC stream{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
  EXPECT_EQ(object->GetData(&stream, &medium), DV_E_TYMED);
  EXPECT_EQ(OleGetClipboard(nullptr), E_INVALIDARG);
  object->Release();
}

}  // namespace

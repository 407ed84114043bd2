// Mementos: text forms, round trips through a store, defaults and refusals.
#include <qvtraits/memento.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test gets its own store and context. All saves and loads through ctx_ use the one path
// "Views/Item", so what one memento saves is what the next one loads, and put() can replace it
// with malformed text.
class MementoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.SETMNGR(&store_);
    ctx_.SETPATH("Views/Item");
  }
  // The length comes from strlen, so the terminator is not counted in the saved bytes.
  void put(const char* text) { ctx_.SAVE(text, static_cast<unsigned>(std::strlen(text)), MT_STRING); }
  std::string stored() {
    // The zeroed buffer makes this return "" when LOAD writes nothing.
    char buf[1024] = {0};
    ctx_.LOAD(buf, sizeof buf, MT_STRING);
    return buf;
  }
  // The context holds a pointer to store_, so the store is declared first and thus destroyed last.
  TRAITMNGRMEMPROFILE store_;
  TRAITCONTEXT ctx_;
};

TEST_F(MementoTest, IntMementoLoadsValueOrDefault) {
  INTMEMENTO m;
  // Nothing has been saved yet: LOAD still answers 1 and takes the default.
  m.m_default = 5;
  EXPECT_EQ(m.LOAD(&ctx_), 1);
  EXPECT_EQ(m.m_value, 5);
  int32_t twelve = 12;
  // The stored form of an int memento is the raw four bytes of an int32_t marked MT_LONG, not
  // text.
  ctx_.SAVE(reinterpret_cast<char*>(&twelve), 4, MT_LONG);
  EXPECT_EQ(m.LOAD(&ctx_), 1);
  EXPECT_EQ(m.m_value, 12);
  m.m_value = -7;
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  INTMEMENTO other;
  other.LOAD(&ctx_);
  EXPECT_EQ(other.m_value, -7);
  // CLONE hands the caller a new object to delete, and the default travels with it.
  MEMENTO* clone = m.CLONE();
  EXPECT_EQ(static_cast<INTMEMENTO*>(clone)->m_default, 5);
  delete clone;
  // RESET goes back to the default 5, not to the -7 in the store, and does not count as a change.
  m.RESET();
  EXPECT_EQ(m.m_value, 5);
  EXPECT_EQ(m.ISCHANGED(), 0);
}

TEST_F(MementoTest, StringMementoKeepsLongTextsWhole) {
  STRINGMEMENTO m;
  m.SETDEFAULT("fallback");
  EXPECT_EQ(m.LOAD(&ctx_), 1);
  EXPECT_STREQ(m, "fallback");
  // 3 + 300 + 9 = 312 characters, which must survive the store, the copy and the clone uncut.
  std::string path = "C:\\" + std::string(300, 'p') + "\\file.txt";
  m = path.c_str();
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  STRINGMEMENTO back;
  back.LOAD(&ctx_);
  EXPECT_EQ(std::string(back), path);
  STRINGMEMENTO copy(m);
  EXPECT_EQ(copy.GETDEFAULT().LENGTH(), 0);  // the copy has no default
  MEMENTO* clone = m.CLONE();
  EXPECT_EQ(std::string(*static_cast<STRINGMEMENTO*>(clone)), path);
  delete clone;
  m.RESET();
  EXPECT_STREQ(m, "fallback");
}

TEST_F(MementoTest, FontMementoTextFormRoundTripsEveryField) {
  FONTMEMENTO unset;
  // An unset font saves successfully as empty text, but loading that text is refused with 0.
  EXPECT_EQ(unset.SAVE(&ctx_), 1);
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(unset.LOAD(&ctx_), 0);
  EXPECT_EQ(static_cast<HFONT>(unset), nullptr);
  // The face name, the fourteenth field, is missing, so the whole text is refused and the memento
  // stays unset.
  put("1,2,3,4,5,6,7,8,9,10,11,12,13");  // 13 fields
  EXPECT_EQ(unset.LOAD(&ctx_), 0);
  EXPECT_FALSE(unset.ISSET());

  LOGFONT lf;
  // The memcmp below covers the whole struct, including the bytes after the face name's
  // terminator, so they must start as zero.
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = -11;
  lf.lfWidth = 3;
  lf.lfEscapement = 900;
  lf.lfOrientation = -900;
  lf.lfWeight = 700;
  lf.lfItalic = 1;
  lf.lfUnderline = 2;
  lf.lfStrikeOut = 3;
  lf.lfCharSet = 204;
  lf.lfOutPrecision = 5;
  lf.lfClipPrecision = 6;
  lf.lfQuality = 7;
  lf.lfPitchAndFamily = 34;
  std::strcpy(lf.lfFaceName, "Arial");
  FONTMEMENTO m;
  m = lf;
  EXPECT_EQ(std::string(static_cast<const char*>(static_cast<STRPP>(m))), "-11,3,900,-900,700,1,2,3,204,5,6,7,34,Arial");
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  EXPECT_EQ(stored(), "-11,3,900,-900,700,1,2,3,204,5,6,7,34,Arial");
  FONTMEMENTO fresh;
  EXPECT_EQ(fresh.LOAD(&ctx_), 1);
  EXPECT_EQ(std::memcmp(&fresh.GETLOGFONT(), &lf, sizeof lf), 0);
  // The face name ends at the next comma; the rest of the text is dropped.
  fresh = STRPP("-12,0,0,0,400,0,0,0,0,0,0,0,34,Face, with comma");
  EXPECT_STREQ(fresh.GETLOGFONT().lfFaceName, "Face");
}

TEST_F(MementoTest, WindowPlacementTextForm) {
  WINDOWPLACEMENTMEM m;
  WINDOWPLACEMENT p = m;
  EXPECT_EQ(p.length, 22u);
  p.flags = 0;
  // The text holds flags, showCmd, the two points and the rectangle, ten numbers in all. The
  // length is not among them, so a loaded memento has to supply the same 22 for the memcmp to
  // agree.
  p.showCmd = 1;
  p.ptMinPosition = {-1, -1};
  p.ptMaxPosition = {-1, -1};
  p.rcNormalPosition = {10, 20, 410, 320};
  m = p;
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  EXPECT_EQ(stored(), "0 1 -1 -1 -1 -1 10 20 410 320");
  WINDOWPLACEMENTMEM fresh;
  EXPECT_EQ(fresh.LOAD(&ctx_), 1);
  WINDOWPLACEMENT q = fresh;
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
  // Three numbers of ten are refused, and the placement loaded before is kept: right is still 410.
  put("1 2 3");
  EXPECT_EQ(fresh.LOAD(&ctx_), 0);
  q = fresh;
  EXPECT_EQ(q.rcNormalPosition.right, 410);
  put("");
  EXPECT_EQ(fresh.LOAD(&ctx_), 0);
}

TEST_F(MementoTest, DeviceMementoTextFormRoundTripsEveryField) {
  DEVICEMEMENTO m;
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  EXPECT_EQ(stored(), "");
  DEVMODE dm;
  std::memset(&dm, 0, sizeof dm);
  std::strcpy(dm.dmDeviceName, "LaserJet");
  dm.dmSpecVersion = 0x30A;
  dm.dmDriverVersion = 2;
  dm.dmSize = 68;
  dm.dmDriverExtra = 4;
  // All bits set shows that the field is written unsigned, as 4294967295 and not -1.
  dm.dmFields = 0xFFFFFFFFu;
  dm.dmOrientation = 2;
  dm.dmPaperSize = 9;
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  dm.dmScale = 100;
  dm.dmCopies = 3;
  dm.dmDefaultSource = 7;
  dm.dmPrintQuality = -4;
  dm.dmColor = 1;
  dm.dmDuplex = 2;
  dm.dmYResolution = 600;
  dm.dmTTOption = 3;
  m.SETVALUES(&dm, "HPPCL", "LaserJet", nullptr);  // a NULL name changes nothing
  EXPECT_FALSE(m.ISSET());
  m.SETVALUES(&dm, "HPPCL", "LaserJet", "LPT1:");
  // The three names come first, then the fields of the DEVMODE beginning with its own device name,
  // so LaserJet appears twice. 0x30A is written in decimal as 778.
  EXPECT_EQ(std::string(static_cast<const char*>(m.TEXTFORM())),
            "HPPCL,LaserJet,LPT1:,LaserJet,778,2,68,4,4294967295,2,9,2970,2100,100,3,7,-4,1,2,600,3");
  EXPECT_EQ(m.SAVE(&ctx_), 1);
  DEVICEMEMENTO fresh;
  EXPECT_EQ(fresh.LOAD(&ctx_), 1);
  DEVMODE back;
  ASSERT_EQ(fresh.GETDEVMODE(&back), 1);
  EXPECT_EQ(std::memcmp(&back, &dm, sizeof dm), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(fresh.GETPORT())), "LPT1:");
  fresh.RESET();
  EXPECT_EQ(fresh.GETDEVMODE(&back), 0);
  put("a,b,c");
  EXPECT_EQ(fresh.LOAD(&ctx_), 0);
  EXPECT_EQ(fresh.LOADSTREAM(nullptr), 0);
}

// The default printer comes from the common dialog library, loaded by name, without a dialog;
// the memento then makes a printer DC for it.
TEST_F(MementoTest, DeviceMementoTakesTheDefaultPrinterFromTheCommonDialog) {
  DEVICEMEMENTO m;
  // This needs a default printer on the machine; without one the test fails here.
  ASSERT_NE(m.LOADFROMUSER(nullptr, 0, PD_RETURNDEFAULT), 0);
  EXPECT_TRUE(m.ISSET());
  DEVMODE dm;
  ASSERT_EQ(m.GETDEVMODE(&dm), 1);
  EXPECT_NE(dm.dmDeviceName[0], '\0');
  HDC dc = m.GETDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  // GETDC leaves the DC to its caller, who must delete it.
  DeleteDC(dc);
}

}  // namespace

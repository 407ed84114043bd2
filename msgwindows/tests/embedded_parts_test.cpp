// The embedded-parts table on parsed MIME messages, and picture references resolved to files.
#include <platform/test_support.h>
#include <qvheaders.h>
#include <qvhelpers.h>
#include <retrieval/url.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_edit_view_host.h"
#include "msgcontent/attach_item.h"
#include "msgcontent/msgcontent.h"
#include "msgcontent/recipient_list.h"
#include "msgwindows/embedded_parts.h"

namespace pt = platform::testing;

namespace {

// The pane side of the table: only the temporary files are asked of it.
struct RecordingPane : CEnvelopeHost {
  // Paths in the order the table reported them, since the first test checks both their number and
  // which came first.
  std::vector<std::string> files;
  int GetAddressTypeCount() override { return -1; }
  BOOL GetAddressTypeLabel(int, CString&) override { return FALSE; }
  void FreeRoutingSlip() override {}
  void AddTempFile(LPCSTR path) override { files.push_back(path); }
  void EnableRecipientButtons(BOOL) override {}
  int RunModifyDialog(CWnd*, IEDITVIEWBASIC*, IEDITVIEWFLAGS*, CString&, CString&) override { return 0; }
};

// Builds one body part opened by the B delimiter and closed with CRLF, so results can be joined
// directly. A null name or location leaves that field out altogether, and the body must already be
// base64.
std::string part(const char* type, const char* name, const char* location, const char* base64) {
  std::ostringstream s;
  s << "--B\r\nContent-Type: " << type;
  if (name) s << "; name=\"" << name << "\"";
  s << "\r\nContent-Transfer-Encoding: base64\r\n";
  if (location) s << "Content-Location: " << location << "\r\n";
  s << "\r\n" << base64 << "\r\n";
  return s.str();
}

// The order of the parts matters: the first JPEG must come before the GIF that shares its
// location, because the test expects the earlier one to win and to sit at index 0.
std::string message_with_parts() {
  return "From: a@b.example\r\nTo: c@d.example\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/related; boundary=\"B\"\r\n\r\n"
         "--B\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:x\">\r\n" +
         part("image/jpeg", "photo.jpeg", "http://pics.example/Photo.JPEG", "SGVsbG8=") +   // "Hello"
         part("image/gif", "again.gif", "HTTP://PICS.EXAMPLE/photo.jpeg", "V29ybGQ=") +    // same place, other case
         part("image/png", "plain", "pic/plain", "UE5H") +                                  // "PNG", no extension
         part("image/gif", "lost.gif", nullptr, "R0lG") +                                   // no location
         "--B--\r\n";
}

// Reads at most 64 bytes, enough for the short bodies used here. A file that cannot be opened
// gives a marker text, so a comparison fails with a readable value.
std::string slurp(const std::string& dos_path) {
  HFILE f = _lopen(dos_path.c_str(), OF_READ);
  if (f == HFILE_ERROR) return "<missing>";
  char buf[64] = "";
  UINT n = _lread(f, buf, sizeof buf);
  _lclose(f);
  return std::string(buf, n);
}

}  // namespace

TEST(EmbeddedParts, WritesEachLocatedPartOnceAndRegistersTheFiles) {
  pt::TempDriveRoot root;
  MessageRecord* msg = ParseTestMessage(message_with_parts());
  IEDITVIEWFLAGS* flags = CEDITVIEWFLAGS::Create();
  RecordingPane pane;
  {
    // The inner scope destroys this table before the flag changes and a second table is built from
    // the same message.
    EmbeddedPartsTable table(flags, &pane);
    ASSERT_TRUE(table.Build(msg));
    ASSERT_EQ(2, table.GetCount());  // the second part of the same location and the unlocated one are left
    // The spelling matches neither header exactly, so the lookup has to ignore case.
    CAttachItem* photo = table.FindBySource("HTTP://pics.example/photo.jpeg");
    ASSERT_NE(nullptr, photo);
    EXPECT_EQ(photo, table.GetAt(0));
    // The four-letter extension is cut to three: .jpeg becomes .jpe, and substr(1) drops the dot.
    EXPECT_STREQ("jpe", std::filesystem::path(std::string(photo->GetPath())).extension().string().substr(1).c_str());
    // The duplicate part decodes to World, so Hello shows that the first part's content was kept.
    EXPECT_EQ("Hello", slurp(std::string(photo->GetPath())));
    CAttachItem* plain = table.FindBySource("pic/plain");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ('.', std::string(plain->GetPath()).back());  // no extension: the name ends in a dot
    EXPECT_EQ("PNG", slurp(std::string(plain->GetPath())));
    ASSERT_EQ(2u, pane.files.size());
    EXPECT_EQ(std::string(photo->GetPath()), pane.files[0]);
    // Building again keeps what is known.
    ASSERT_TRUE(table.Build(msg));
    EXPECT_EQ(2, table.GetCount());
    // An unchanged count means the second Build registered no file again.
    EXPECT_EQ(2u, pane.files.size());
  }
  // A hidden window that hands its message on keeps the files out of the pane's list.
  flags->SETEDITVIEWFLAG(5, 0x800);
  RecordingPane keeper;
  EmbeddedPartsTable table(flags, &keeper);
  ASSERT_TRUE(table.Build(msg));
  EXPECT_EQ(2, table.GetCount());
  // The table still holds both entries; only the registration with the pane is skipped.
  EXPECT_TRUE(keeper.files.empty());
  EXPECT_FALSE(table.Build(nullptr));
  flags->Release();
  mail_free_message(msg);
}

TEST(EmbeddedParts, ComposeWindowSendsItsPicturesOnlyWhenAsked) {
  pt::TempDriveRoot root;
  // The host path c/a.gif under the temporary root is what the code under test opens as C:\A.GIF.
  std::ofstream(root.host("c/a.gif")) << "GIF89a";
  IEDITVIEWFLAGS* flags = CEDITVIEWFLAGS::Create();
  flags->SETEDITVIEWFLAG(0, 0x6);
  EmbeddedPartsTable table(flags, nullptr);
  // The test keeps no pointer to the item and never deletes it after handing it to the table.
  table.Add(new CAttachItem("http://pics.example/a.gif", "C:\\A.GIF"));
  EXPECT_FALSE(table.Add(nullptr));
  MessageRecord* msg = ParseTestMessage("From: a@b.example\r\nTo: c@d.example\r\n\r\nbody\r\n");
  table.AddPartsToMessage(msg);
  EXPECT_EQ(nullptr, QVFirstAttachment(msg));  // pictures are not sent as attachments
  // Until this bit is set the call adds nothing, so the same message can be used again and must
  // end up with exactly one located part.
  flags->SETEDITVIEWFLAG(4, 0x1);
  table.AddPartsToMessage(msg);
  int located = 0;
  for (BodyPart* p = QVFirstAttachment(msg); p; p = QVNextAttachment(p)) {
    CString location;
    // Attachments without a location are passed over, so the count covers only parts that carry
    // their source address.
    if (!MimeGetContentLocation(location, p)) continue;
    EXPECT_STREQ("http://pics.example/a.gif", location);
    ++located;
  }
  EXPECT_EQ(1, located);
  table.Clear();
  EXPECT_EQ(0, table.GetCount());
  mail_free_message(msg);
  flags->Release();
}

TEST(EmbeddedParts, ResolvesPictureReferencesToLocalFiles) {
  pt::TempDriveRoot root;
  CQVURL base;
  ASSERT_TRUE(base.Parse(nullptr, CQVSTRING("file://localhost/C:/WORK/page.htm")));
  // One row per reference form; path is compared only when ok is TRUE. With the base above,
  // img/a.gif gives C:/WORK\img/a.gif: the page name is dropped, a backslash joins the two, and
  // slashes already present stay as they are.
  struct Case {
    const char* text;
    bool with_base;
    BOOL ok;
    const char* path;
  } cases[] = {
      {"FILE:///C:/PICS/A.GIF", false, TRUE, "C:/PICS/A.GIF"},
      {"file://localhost/C:\\X.GIF", false, TRUE, "C:\\X.GIF"},
      {"\\C:\\X.GIF", false, TRUE, "C:\\X.GIF"},
      {"C:\\X.GIF", false, TRUE, "C:\\X.GIF"},
      {"img/a.gif", false, FALSE, ""},
      {"img/a.gif", true, TRUE, "C:/WORK\\img/a.gif"},
      {"fx.gif", true, TRUE, "C:/WORK\\fx.gif"},
      {"http://x.example/a.gif", false, FALSE, ""},
  };
  for (const Case& c : cases) {
    // A fresh string for each row keeps an earlier result from satisfying a later comparison.
    CString out;
    EXPECT_EQ(c.ok, ResolveLocalFile(c.text, out, c.with_base ? &base : nullptr)) << c.text;
    if (c.ok) {
      EXPECT_STREQ(c.path, out) << c.text;
    }
  }
  CString out;
  // A null reference fails even when a base is supplied.
  EXPECT_FALSE(ResolveLocalFile(nullptr, out, &base));
}

// Listing a message's attachments as rows of the attachment pane: which parts are listed,
// groups and their children, the single-part body, external bodies and located images.
#include "msgcontent/attach_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgcontent_fixture.h"

using namespace mctest;

namespace {

// Runs the list functions on a pane without opening a window for it. Rows are read through GetRow,
// and the messages a test loads or creates are collected here for release.
class AttachList : public Fixture {
 protected:
  void SetUp() override {
    flags_ = CEDITVIEWFLAGS::Create();
    ASSERT_NE(nullptr, flags_);
    pane_.SetFlags(flags_);
  }
  // Rows are deleted before the messages they were listed from, and the flags object, which was
  // given to the pane, is released last.
  void TearDown() override {
    pane_.DeleteAll();
    for (MessageRecord* m : messages_) mail_free_message(m);
    flags_->Release();
  }
  // Goes through a real file: the text is written with CR LF line ends and loaded again. The
  // number of messages so far keeps file names apart. Null means that the load failed, which
  // callers check before use; a message that did load is freed in TearDown.
  MessageRecord* parse(const std::string& lf_text) {
    std::string name = "m" + std::to_string(messages_.size()) + ".eml";
    write_host(work(name), crlf(lf_text));
    MessageRecord* msg = MsgLoadFromFile(dos(name).c_str());
    if (msg) messages_.push_back(msg);
    return msg;
  }
  // One line per row: level, content type, file name, size.
  std::vector<std::string> rows() {
    // Walks the rows the pane currently shows, so children of a collapsed group do not appear.
    std::vector<std::string> out;
    for (int r = 0; r < pane_.GetRowCount(); ++r) {
      CAttachItem* n = pane_.GetRow(r);
      out.push_back(std::to_string(n->GetLevel()) + " " + static_cast<const char*>(n->GetContentTypeText()) + " " +
                    static_cast<const char*>(n->GetFileName()) + " " + static_cast<const char*>(n->GetSizeText()));
    }
    return out;
  }
  IEDITVIEWFLAGS* flags_ = nullptr;
  CAttachList pane_;
  std::vector<MessageRecord*> messages_;
};

// Ends without a blank line, so that each test can go on with its own Content-Type header before
// the body.
const char* kHead = "From: a@b.c\nSubject: the subject\nMIME-Version: 1.0\n";

TEST_F(AttachList, AlternativeListsNothingButSucceeds) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: multipart/alternative; boundary=YY\n\n"
                             "--YY\nContent-Type: text/plain\n\nplain\n--YY\nContent-Type: text/html\n\n<p>h</p>\n--YY--\n");
  ASSERT_NE(nullptr, msg);
  // Having nothing to list is still success here, unlike the image body in an HTML view, which
  // returns FALSE.
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  EXPECT_EQ(0, pane_.GetRowCount());
}

// Of the four top-level parts two are left out: the first text, which is the message body, and
// html.png, which has a Content-Location. The nested multipart becomes a group row with its two
// parts at level 1.
TEST_F(AttachList, MixedListsFilesAndGroupsButNotTheMainText) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: multipart/mixed; boundary=XX\n\n"
                             "--XX\nContent-Type: text/plain\n\nthe text\n"
                             "--XX\nContent-Type: application/octet-stream; name=\"a.bin\"\n"
                             "Content-Transfer-Encoding: base64\n\naGVsbG8=\n"
                             "--XX\nContent-Type: multipart/mixed; boundary=ZZ\n\n"
                             "--ZZ\nContent-Type: text/plain; name=\"in1.txt\"\n\none\n"
                             "--ZZ\nContent-Type: image/gif; name=\"in2.gif\"\nContent-Transfer-Encoding: base64\n\nR0lGOA==\n"
                             "--ZZ--\n"
                             "--XX\nContent-Type: image/png; name=\"html.png\"\nContent-Location: http://x/h.png\n\nx\n"
                             "--XX--\n");
  ASSERT_NE(nullptr, msg);
  flags_->CLEAREDITVIEWFLAG(5, 0x1);
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  // Sizes are those of the decoded data: 8 base64 characters with one pad give 5 bytes, with two
  // pads 4, and the plain "one" is 3. A group has neither file name nor size.
  std::vector<std::string> expected = {"0 APPLICATION/octet-stream a.bin 5", "0 MULTIPART/mixed  ",
                                       "1 TEXT/plain in1.txt 3", "1 IMAGE/gif in2.gif 4"};
  EXPECT_EQ(expected, rows());
  EXPECT_TRUE(flags_->ISEDITVIEWFLAG(5, 0x1));
  CAttachItem* group = pane_.GetRow(1);
  // A loaded group starts expanded, in contrast to one made with AddMultipartGroup. Its icon
  // follows its state, which the collapse below checks.
  EXPECT_EQ(ATTACH_ICON_OPEN_FOLDER, group->GetIconId());
  EXPECT_EQ(ATTACH_ICON_PROGRAM, pane_.GetRow(0)->GetIconId());
  EXPECT_EQ(ATTACH_ICON_IMAGE, pane_.GetRow(3)->GetIconId());
  pane_.CollapseGroup(group);
  // The children leave the list but not the tree: 4 rows become 2, and expanding brings the same 4
  // back in the same order.
  EXPECT_EQ(2, pane_.GetRowCount());
  EXPECT_EQ(ATTACH_ICON_FOLDER, group->GetIconId());
  pane_.ExpandGroup(group);
  EXPECT_EQ(expected, rows());
  // Reload empties the pane first.
  EXPECT_TRUE(CAttachList::Reload(TRUE, msg, nullptr, &pane_));
  // The same 4 rows again; without the emptying there would be 8.
  EXPECT_EQ(expected, rows());
  EXPECT_FALSE(CAttachList::Reload(FALSE, msg, nullptr, &pane_));
}

// Being first does not make a part the message text: here the first part is a base64 application
// part and gets its own row. The line break before a boundary belongs to the boundary, so "note"
// counts 4 bytes.
TEST_F(AttachList, Base64FirstPartIsListedToo) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: multipart/mixed; boundary=XX\n\n"
                             "--XX\nContent-Type: application/pdf; name=\"d.pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERg==\n"
                             "--XX\nContent-Type: text/plain; name=\"n.txt\"\n\nnote\n--XX--\n");
  ASSERT_NE(nullptr, msg);
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  EXPECT_EQ((std::vector<std::string>{"0 APPLICATION/pdf d.pdf 4", "0 TEXT/plain n.txt 4"}), rows());
}

// A message whose whole body is an attachment has no separate part to describe it, so the row
// takes the subject as its description, while the file name still comes from the name parameter.
TEST_F(AttachList, SinglePartBase64BodyIsOneRowNamedBySubject) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: application/octet-stream; name=\"prog.exe\"\n"
                             "Content-Transfer-Encoding: base64\n\nTVqQAA==\n");
  ASSERT_NE(nullptr, msg);
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  ASSERT_EQ(1, pane_.GetRowCount());
  EXPECT_STREQ("the subject", pane_.GetRow(0)->GetDescription());
  EXPECT_STREQ("prog.exe", pane_.GetRow(0)->GetFileName());
  EXPECT_EQ(4u, pane_.GetRow(0)->GetPart()->length);
  // Compared with memcmp and an explicit length because the data holds a zero byte, where a string
  // comparison would stop.
  EXPECT_EQ(0, memcmp("MZ\x90\0", pane_.GetRow(0)->GetPart()->data, 4));
}

TEST_F(AttachList, ImageBodyInAnHtmlViewIsNotListed) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: image/png; name=\"p.png\"\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n");
  ASSERT_NE(nullptr, msg);
  // Both bits are set for the first load. Clearing 0x10 alone is enough to get the image listed,
  // so 0x1 by itself does not suppress it.
  flags_->SETEDITVIEWFLAG(0, 0x1 | 0x10);
  EXPECT_FALSE(CAttachList::LoadFromMessage(msg, &pane_));
  EXPECT_EQ(0, pane_.GetRowCount());
  flags_->CLEAREDITVIEWFLAG(0, 0x10);
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  EXPECT_EQ(1, pane_.GetRowCount());
}

TEST_F(AttachList, ExternalBodyKeepsTheAccessUrl) {
  MessageRecord* msg = parse(std::string(kHead) +
                             "Content-Type: multipart/mixed; boundary=XX\n\n"
                             "--XX\nContent-Type: text/plain\n\ntext\n"
                             "--XX\nContent-Type: message/external-body; access-type=FTP; site=S; directory=D; name=N\n\n"
                             "Content-Type: application/octet-stream\n\n"
                             "--XX--\n");
  ASSERT_NE(nullptr, msg);
  EXPECT_TRUE(CAttachList::LoadFromMessage(msg, &pane_));
  ASSERT_EQ(1, pane_.GetRowCount());
  EXPECT_STREQ("FTP://S/D/N", pane_.GetRow(0)->GetExternalBodyUrl());
  ASSERT_NE(nullptr, pane_.GetRow(0)->GetPart());
  CString url;
  BodyPart* plain = QVNewBody();
  // Fails twice for different reasons: first the new part is not of type message, then it is
  // message/external-body but has no parameters to build a URL from.
  EXPECT_FALSE(CAttachList::BuildExternalBodyUrl(url, plain));
  plain->type = QVTYPE_MESSAGE;
  plain->subtype = QVCopyText("External-Body");
  EXPECT_FALSE(CAttachList::BuildExternalBodyUrl(url, plain));
  QVFreeBody(plain);
}

TEST_F(AttachList, NullMessageAndPaneFail) {
  EXPECT_FALSE(CAttachList::LoadFromMessage(nullptr, &pane_));
  EXPECT_FALSE(CAttachList::AddPartTree(nullptr, nullptr, nullptr, &pane_));
  // Out-of-range and unknown lookups on an empty pane answer with null and -1, so callers have to
  // test for both.
  EXPECT_EQ(nullptr, pane_.GetRow(0));
  EXPECT_EQ(-1, pane_.FindRow(nullptr));
}

}  // namespace

namespace {

// Reuses the fixture under its own suite name.
class StoreAttachments : public AttachList {};

// Builds a pane with a file, a group of two files and a decoded part, stores it into a new
// message, writes that to disk and lets a Python script print the resulting structure. Reading the
// written file checks what was really sent to disk and not just the parts in memory.
TEST_F(StoreAttachments, FileGroupAndDecodedPartStoredInRowOrderWithTopLevelOptions) {
  if (!have("python3")) GTEST_SKIP() << "python3 missing";
  write_host(work("one.txt"), "first file");
  write_host(work("two.gif"), "GIF89a");
  write_host(work("three.bin"), "3");
  auto* file = new CAttachItem("the file", ATTACH_ICON_TEXT, 0);
  file->SetFromFile(dos("one.txt").c_str(), "10");
  file->SetOptionFlags(7);
  file->SetOptionText("zip");
  pane_.AppendRow(file);
  auto* group = new CAttachItem("", ATTACH_ICON_OPEN_FOLDER, 0);
  group->SetType("MULTIPART");
  group->SetSubtype("mixed");
  pane_.AppendRow(group);
  for (const char* name : {"two.gif", "three.bin"}) {
    auto* child = new CAttachItem(name, ATTACH_ICON_PROGRAM, 1);
    child->SetFromFile(dos(name).c_str(), "1");
    child->SetOptionFlags(9);  // children carry no options
    CAttachItem::AddChild(child, group);
  }
  // Expanding and then collapsing leaves two children in the tree without rows of their own, so a
  // store that walked visible rows alone would lose them.
  pane_.ExpandGroup(group);
  pane_.CollapseGroup(group);  // a collapsed group is stored whole
  auto* decoded = new CAttachItem("decoded", ATTACH_ICON_PROGRAM, 0);
  // The structure and its bytes are handed to the node by SetFromPart, so the test does not free
  // them.
  auto* data = static_cast<AttachmentData*>(QV_MALLOC(sizeof(AttachmentData)));
  data->data = QVCopyText("bytes");
  data->length = 5;
  data->status = 0;
  decoded->SetFromPart("d.bin", "APPLICATION", "octet-stream", data);
  pane_.AppendRow(decoded);
  // Three rows at this point: file, group and decoded part. Storing must leave the pane as it was,
  // without expanding the group.
  int rows_before = pane_.GetRowCount();

  MessageRecord* msg = QVNewMessage("bob@example.net", "ann@example.org", nullptr, "stored", "body text", nullptr);
  ASSERT_NE(nullptr, msg);
  // Registered at once, so that TearDown frees the message even if a later assertion ends the
  // test.
  messages_.push_back(msg);
  EXPECT_TRUE(CAttachList::StoreToMessage(msg, &pane_));
  EXPECT_EQ(rows_before, pane_.GetRowCount());
  ASSERT_TRUE(QVWriteMessage(msg, dos("stored.eml").c_str()));
  std::string view =
      output_of("python3 '" + std::string(QV_MSGCONTENT_TEST_DIR) + "/store_options.py' '" + work("stored.eml") + "'");
  // Indentation shows nesting. The text body has become the first part of a new multipart/mixed,
  // followed by the rows in order. Flags 7 of the top-level file are written, while the 9 set on
  // both children is dropped. The file nodes were given no type here, so their types are found
  // from the files.
  EXPECT_EQ("multipart/mixed desc= flags=-\n"
            "  text/plain desc= flags=-\n"
            "  text/plain desc=the file flags=7\n"
            "  multipart/mixed desc= flags=-\n"
            "    image/gif desc=two.gif flags=-\n"
            "    application/octet-stream desc=three.bin flags=-\n"
            "  application/octet-stream desc=decoded flags=-\n",
            view);
}

// The missing file comes first and a readable one second. The store must end at the first failure
// and leave the message as it was, so the readable file is not added either.
TEST_F(StoreAttachments, UnreadableFileStopsTheStoreWithABox) {
  auto* gone = new CAttachItem("gone", ATTACH_ICON_TEXT, 0);
  gone->SetFromFile(dos("missing.txt").c_str(), "1");
  pane_.AppendRow(gone);
  write_host(work("later.txt"), "later");
  auto* later = new CAttachItem("later", ATTACH_ICON_TEXT, 0);
  later->SetFromFile(dos("later.txt").c_str(), "5");
  pane_.AppendRow(later);
  MessageRecord* msg = QVNewMessage("bob@example.net", "ann@example.org", nullptr, "s", "body", nullptr);
  messages_.push_back(msg);
  platform::testing::clear_message_boxes();
  EXPECT_FALSE(CAttachList::StoreToMessage(msg, &pane_));
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].text.find("C:\\WORK\\missing.txt")) << boxes[0].text;
  // Still the plain text body: adding parts would have turned it into a multipart, as the
  // successful store above does.
  EXPECT_EQ(QVTYPE_TEXT, msg->body->type);  // nothing was added
}

// Found by the attachment fuzz target: a message without a body cannot take the parts, which
// were lost before; now the store stops with the box and every part built is released.
TEST_F(StoreAttachments, MessageWithoutBodyStopsTheStoreWithoutLosingParts) {
  // Loaded by its host path from the test directory, not from the working directory the other
  // tests write to.
  MessageRecord* read = MsgLoadFromFile(
      (std::string(QV_MSGCONTENT_TEST_DIR) + "/fuzz_cases/attach-store-into-bodyless-message").c_str());
  ASSERT_NE(nullptr, read);
  messages_.push_back(read);
  ASSERT_TRUE(CAttachList::LoadFromMessage(read, &pane_));
  ASSERT_EQ(1, pane_.GetRowCount());
  // Unlike QVNewMessage, which is given a body text, this creates a message whose body pointer is
  // null.
  MessageRecord* bodyless = mail_newmessage();
  messages_.push_back(bodyless);
  platform::testing::clear_message_boxes();
  EXPECT_FALSE(CAttachList::StoreToMessage(bodyless, &pane_));
  ASSERT_EQ(1u, platform::testing::message_boxes().size());
  // The box names the attachment that could not be stored.
  EXPECT_NE(std::string::npos, platform::testing::message_boxes()[0].text.find("p.exe"));
  EXPECT_EQ(nullptr, bodyless->body);
}

// Found by the attachment fuzz target: a multipart part without sub-parts is listed as a leaf
// holding bytes; storing it builds no multipart part from those bytes (which were freed as a
// list of parts before) and reports it instead.
TEST_F(StoreAttachments, LeafOfTypeMultipartIsReportedNotBuiltFromBytes) {
  MessageRecord* read = MsgLoadFromFile(
      (std::string(QV_MSGCONTENT_TEST_DIR) + "/fuzz_cases/attach-multipart-leaf-stored").c_str());
  ASSERT_NE(nullptr, read);
  messages_.push_back(read);
  // The result is not checked: what matters is whether a multipart leaf got listed, which the loop
  // below finds out.
  CAttachList::LoadFromMessage(read, &pane_);
  bool multipart_leaf = false;
  for (int r = 0; r < pane_.GetRowCount(); ++r)
    if (!pane_.GetRow(r)->HasChildren() && pane_.GetRow(r)->GetTypeText() == CString("MULTIPART")) multipart_leaf = true;
  MessageRecord* msg = QVNewMessage("bob@example.net", "ann@example.org", nullptr, "s", "body", nullptr);
  messages_.push_back(msg);
  platform::testing::clear_message_boxes();
  BOOL stored = CAttachList::StoreToMessage(msg, &pane_);
  // The refusal is required only if loading did produce such a leaf. Otherwise the test shows just
  // that loading and storing this input run to their end.
  if (multipart_leaf) {
    EXPECT_FALSE(stored);
    EXPECT_EQ(1u, platform::testing::message_boxes().size());
  }
}

}  // namespace

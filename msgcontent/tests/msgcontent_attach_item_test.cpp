// The attachment tree node: ownership of subtrees and decoded content, unlinking, adding
// children, the options stored as part parameters and filling from files and parts.
#include "msgcontent/attach_item.h"

#include <gtest/gtest.h>

#include <cstring>

#include "msgcontent_fixture.h"

namespace {

// Builds content that a node can take over through SetFromPart. Both blocks come from QV_MALLOC,
// the allocator used for such data. The bytes are followed by a NUL that length leaves out: "abc"
// allocates 4 bytes and has length 3.
AttachmentData* content(const char* bytes) {
  auto* d = static_cast<AttachmentData*>(QV_MALLOC(sizeof(AttachmentData)));
  size_t n = strlen(bytes);
  d->data = static_cast<char*>(QV_MALLOC(static_cast<LONG>(n + 1)));
  memcpy(d->data, bytes, n + 1);
  d->length = static_cast<uint32_t>(n);
  d->status = 0;
  return d;
}

class AttachItem : public mctest::Fixture {};

TEST_F(AttachItem, DestroyingAGroupReleasesEveryDescendantAndContentOnce) {
  // Run under ASan: a double release or a leak of any content fails the test program.
  auto* top = new CAttachItem("group", ATTACH_ICON_FOLDER, 0);
  auto* inner = new CAttachItem("inner", ATTACH_ICON_FOLDER, 1);
  // inner is linked under top before its own children exist; the leaves added to it later still
  // belong to top's subtree.
  CAttachItem::AddChild(inner, top);
  for (int i = 0; i < 3; ++i) {
    auto* leaf = new CAttachItem("leaf", ATTACH_ICON_TEXT, 2);
    leaf->SetFromPart("a.txt", "TEXT", "plain", content("abc"));
    CAttachItem::AddChild(leaf, inner);
  }
  auto* sibling = new CAttachItem("file", ATTACH_ICON_TEXT, 1);
  sibling->SetFromPart("b.bin", "APPLICATION", "octet-stream", content("12345"));
  CAttachItem::AddChild(sibling, top);
  EXPECT_EQ(2, top->GetChildCount());
  EXPECT_EQ(3, inner->GetChildCount());
  // The size text comes from the content's length, 5 for "12345".
  EXPECT_STREQ("5", sibling->GetSizeText());
  EXPECT_TRUE(CAttachItem::IsDescendantOf(inner->GetFirstChild(), top));
  // The relation is strict: a node is not its own descendant, and a null node descends from
  // nothing.
  EXPECT_FALSE(CAttachItem::IsDescendantOf(top, top));
  EXPECT_FALSE(CAttachItem::IsDescendantOf(nullptr, top));
  // Only the root is deleted. Deleting inner, sibling or a leaf as well would release them twice.
  delete top;
}

// AddChild returns the node that the new one was linked to: the parent for a first child,
// otherwise the sibling that was last until then. So a returns &parent, b returns a and c returns
// b.
TEST_F(AttachItem, AddChildAndUnlinkKeepTheChainWhole) {
  CAttachItem parent("p", ATTACH_ICON_FOLDER, 0);
  auto* a = new CAttachItem("a", 138, 1);
  auto* b = new CAttachItem("b", 138, 1);
  auto* c = new CAttachItem("c", 138, 1);
  EXPECT_EQ(&parent, CAttachItem::AddChild(a, &parent));
  EXPECT_EQ(a, CAttachItem::AddChild(b, &parent));
  EXPECT_EQ(b, CAttachItem::AddChild(c, &parent));
  EXPECT_TRUE(CAttachItem::Unlink(b));
  EXPECT_EQ(c, a->GetNextSibling());
  EXPECT_EQ(nullptr, b->GetNextSibling());
  // Unlink clears the sibling link but leaves the parent pointer as it was, so a parent pointer
  // does not prove that a node is still in the tree.
  EXPECT_EQ(&parent, b->GetParent());
  // An unlinked node is no longer reached from the parent and must be deleted by the caller.
  delete b;
  EXPECT_TRUE(CAttachItem::Unlink(a));
  // Removing the first child has to move the parent's own link on to the next one.
  EXPECT_EQ(c, parent.GetFirstChild());
  delete a;
  CAttachItem top("t", 138, 0);
  // A node without a parent has no chain to leave, so Unlink reports failure.
  EXPECT_FALSE(CAttachItem::Unlink(&top));
  EXPECT_EQ(1, parent.GetChildCount());
}

// Flags decide whether anything is stored: with flags 0 even a non-empty text is dropped, while
// flags 5 with an empty text are stored.
TEST_F(AttachItem, OptionsRoundTripThroughPartParameters) {
  struct Case {
    DWORD flags;
    const char* text;
    bool stored;
  } cases[] = {{0, "ignored", false}, {0xFFFFFFFFu, "all", true}, {5, "", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flags);
    BodyPart* part = QVNewBody();
    CAttachItem node("x", 138, 0);
    node.SetOptionFlags(k.flags);
    node.SetOptionText(k.text);
    CAttachItem::SaveOptions(part, &node);
    EXPECT_EQ(k.stored, part->parameters != nullptr);
    if (k.stored) {
      EXPECT_STREQ("Options-Text", part->parameters->name);
      if (k.flags == 0xFFFFFFFFu) {
        // The flags follow the text as the second parameter, written as unsigned decimal; a signed
        // conversion would give -1 for all bits set.
        EXPECT_STREQ("4294967295", part->parameters->next->value);
      }
    }
    CAttachItem back("y", 138, 0);
    // Starts with a value that no case uses, so a part without parameters must reset the flags to
    // 0 and not merely leave them alone.
    back.SetOptionFlags(77);
    CAttachItem::LoadOptions(part, &back);
    EXPECT_EQ(k.stored ? k.flags : 0u, back.GetOptionFlags());
    EXPECT_STREQ(k.stored ? k.text : "", back.GetOptionText());
    QVFreeBody(part);
  }
  // A part may carry the text without the flags; the text is then still loaded and the flags are
  // 0.
  BodyPart* part = QVNewBody();
  ParamNode* only_text = QVNewParameter();
  only_text->name = QVCopyText("Options-Text");
  only_text->value = QVCopyText("zip it");
  part->parameters = only_text;
  CAttachItem node("z", 138, 0);
  CAttachItem::LoadOptions(part, &node);
  EXPECT_STREQ("zip it", node.GetOptionText());
  EXPECT_EQ(0u, node.GetOptionFlags());
  QVFreeBody(part);
}

TEST_F(AttachItem, ContentTypeAndFillingFromAFile) {
  CAttachItem node("d", 138, 0);
  node.SetType("TEXT");
  node.SetSubtype("Html");
  EXPECT_STREQ("TEXT/Html", node.GetContentTypeText());
  node.SetType("IMAGE");
  // The combined text follows a change of either half; the subtype keeps its spelling.
  EXPECT_STREQ("IMAGE/Html", node.GetContentTypeText());
  // The file name begins after the last separator of either kind, here the slash that follows a
  // backslash path. Type and subtype set earlier are kept.
  node.SetFromFile("C:\\WORK\\dir/pic.gif", "1234");
  EXPECT_STREQ("pic.gif", node.GetFileName());
  EXPECT_STREQ("C:\\WORK\\dir/pic.gif", node.GetPath());
  EXPECT_STREQ("IMAGE", node.GetTypeText());
  EXPECT_STREQ("1234", node.GetColumnText(2));
  // An index past the columns gives null, not an empty text.
  EXPECT_EQ(nullptr, node.GetColumnText(4));
  CAttachItem embedded("http://x/y.gif", "C:\\TEMP\\1.gif");
  // This constructor takes a source URL and a path; level -1 sets such a node apart from the
  // pane's rows, which start at level 0.
  EXPECT_EQ(-1, embedded.GetLevel());
  EXPECT_STREQ("http://x/y.gif", embedded.GetSourceUrl());
  EXPECT_EQ(ATTACH_ICON_PROGRAM, AttachIconForType(QVTYPE_APPLICATION));
  // An unknown type falls back to the program icon.
  EXPECT_EQ(ATTACH_ICON_PROGRAM, AttachIconForType(-1));
  EXPECT_EQ(ATTACH_ICON_IMAGE, AttachIconForType(QVTYPE_IMAGE));
}

}  // namespace

// TRAITCONTEXT: path normalisation, merging and store access.
#include <qvtraits/traitcontext.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Exercises a context's current path and its access to a trait store. SETPATH replaces the path,
// GOTO merges into it, and LOAD and SAVE use the result as the key in the store set with SETMNGR.
// The helper turns a null path text into an empty string, so the root compares as "".
std::string path_of(const TRAITCONTEXT& c) {
  STRPP p = c.GETPATH();
  const char* t = p;
  return t ? t : "";
}

TEST(TraitContext, SetPathNormalises) {
  // SETPATH does not resolve "..": "a/../b" stays as it is, though a leading "../" goes.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\Mail\\Accounts\\", "Mail/Accounts"}, {"./a/b", "a/b"}, {"/a/b", "a/b"}, {"..", ".."},
      {"a/../b", "a/../b"},                    {"a//", "a"},     {"", ""},        {"../x/", "x"},
  };
  for (const auto& c : cases) {
    TRAITCONTEXT ctx;
    EXPECT_EQ(ctx.SETPATH(c.in), 1);
    EXPECT_EQ(path_of(ctx), c.out) << c.in;
  }
}

TEST(TraitContext, GotoMergesRelativeAndAbsolutePaths) {
  TRAITCONTEXT ctx;
  ctx.SETPATH("Views/List");
  ctx.GOTO("./Style");
  EXPECT_EQ(path_of(ctx), "Views/List/Style");
  ctx.GOTO("../NElements");
  EXPECT_EQ(path_of(ctx), "Views/List/NElements");
  ctx.GOTO("Element0");
  EXPECT_EQ(path_of(ctx), "Views/List/NElements/Element0");
  ctx.GOTO("a//b");
  EXPECT_EQ(path_of(ctx), "Views/List/NElements/Element0/a/b");
  ctx.GOTO("/Other/x");
  EXPECT_EQ(path_of(ctx), "Other/x");
  // Three steps up from the two levels of "Other/x" stop at the root.
  ctx.GOTO("..\\..\\..");
  EXPECT_EQ(path_of(ctx), "");
  ctx.SETPATH("Views");
  EXPECT_EQ(ctx.GOTOPARENT(), 1);
  EXPECT_EQ(path_of(ctx), "");
  ctx.GOTOPARENT();
  EXPECT_EQ(path_of(ctx), "");
}

TEST(TraitContext, LoadAndSaveGoThroughTheBorrowedStore) {
  TRAITCONTEXT ctx;
  char buf[8] = "same";
  EXPECT_EQ(ctx.LOAD(buf, sizeof buf, MT_STRING), 0);
  EXPECT_STREQ(buf, "same");
  EXPECT_EQ(ctx.SAVE("x", 1, MT_STRING), 0);
  TRAITMNGRMEMPROFILE store;
  ctx.SETMNGR(&store);
  ctx.SETPATH("a/b");
  EXPECT_EQ(ctx.SAVE("value", 5, MT_STRING), 1);
  TRAITCONTEXT copy(ctx);
  // The copy has both path and store: from "a/b", "../b" leads to "a/b" again, where ctx saved.
  copy.GOTO("../b");
  EXPECT_EQ(copy.LOAD(buf, sizeof buf, MT_STRING), 1);
  EXPECT_STREQ(buf, "value");
  EXPECT_EQ(store.GETDATATYPE(STRPP("a/b")), MT_STRING);
}

}  // namespace

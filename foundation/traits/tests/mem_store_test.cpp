// TRAITMNGRMEMPROFILE: typed values in memory.
#include <qvtraits/traitmngr.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Covers the in-memory store, where a value is kept under its path with a kind, a length and a
// user number. LOAD needs both path and kind to match; otherwise it returns 0 and leaves the
// buffer alone. Numbers are copied as raw bytes, while texts are cut at a null byte and come back
// terminated.
TEST(MemStore, LoadsOnlyTheSavedKind) {
  TRAITMNGRMEMPROFILE store;
  int32_t v = 123456;
  ASSERT_EQ(store.SAVE(STRPP("a/b"), reinterpret_cast<const char*>(&v), 4, MT_LONG), 1);
  int32_t out = 0;
  EXPECT_EQ(store.LOAD(STRPP("a/b"), reinterpret_cast<char*>(&out), 4, MT_LONG), 1);
  EXPECT_EQ(out, 123456);
  char text[8] = "keep";
  EXPECT_EQ(store.LOAD(STRPP("a/b"), text, sizeof text, MT_STRING), 0);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(store.LOAD(STRPP("a/c"), text, sizeof text, MT_STRING), 0);
  EXPECT_EQ(store.GETDATATYPE(STRPP("a/b")), MT_LONG);
  EXPECT_EQ(store.GETDATALEN(STRPP("a/b")), 4);
  EXPECT_EQ(store.GETDATATYPE(STRPP("none")), 0);
}

TEST(MemStore, CopiesAtMostTheBufferAndEmptyValues) {
  TRAITMNGRMEMPROFILE store;
  const char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The store does not check the length against the kind, so ten bytes pass as MT_DOUBLE; LOAD
  // then copies the smaller of stored length and buffer size, here 4.
  store.SAVE(STRPP("k"), bytes, 10, MT_DOUBLE);
  char out[10] = {0};
  EXPECT_EQ(store.LOAD(STRPP("k"), out, 4, MT_DOUBLE), 1);
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
  EXPECT_EQ(out[4], 0);
  store.SAVE(STRPP("z"), nullptr, 0, MT_LONG);
  EXPECT_EQ(store.GETDATALEN(STRPP("z")), 0);
  std::memset(out, 7, sizeof out);
  // An empty value is found but has nothing to copy, so the 7s stay.
  EXPECT_EQ(store.LOAD(STRPP("z"), out, 4, MT_LONG), 1);
  EXPECT_EQ(out[0], 7);
}

TEST(MemStore, TextsComeBackTerminatedWithinTheBuffer) {
  TRAITMNGRMEMPROFILE store;
  store.SAVE(STRPP("t"), "abcdefgh", 8, MT_STRING);  // saved without its terminator
  char out[5];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(store.LOAD(STRPP("t"), out, sizeof out, MT_STRING), 1);
  EXPECT_STREQ(out, "abcd");
  char whole[32];
  EXPECT_EQ(store.LOAD(STRPP("t"), whole, sizeof whole, MT_STRING), 1);
  EXPECT_STREQ(whole, "abcdefgh");
  store.SAVE(STRPP("u"), "hi\0junk", 7, MT_STRING2);  // the count included the terminator
  EXPECT_EQ(store.GETDATALEN(STRPP("u")), 2);
  EXPECT_EQ(store.LOAD(STRPP("u"), whole, sizeof whole, MT_STRING2), 1);
  EXPECT_STREQ(whole, "hi");
  // A zero-size buffer has no room even for the terminator, so LOAD refuses.
  EXPECT_EQ(store.LOAD(STRPP("u"), whole, 0, MT_STRING2), 0);
}

TEST(MemStore, UserDataLivesUntilTheNextSave) {
  TRAITMNGRMEMPROFILE store;
  // User data needs an existing entry; saving again, even the same value, sets it back to 0.
  EXPECT_EQ(store.SETUSERDATA(STRPP("p"), 9), 0);
  EXPECT_EQ(store.GETUSERDATA(STRPP("p")), 0u);
  int16_t v = 3;
  store.SAVE(STRPP("p"), reinterpret_cast<const char*>(&v), 2, MT_SHORT);
  EXPECT_EQ(store.SETUSERDATA(STRPP("p"), 9), 1);
  EXPECT_EQ(store.GETUSERDATA(STRPP("p")), 9u);
  store.SAVE(STRPP("p"), reinterpret_cast<const char*>(&v), 2, MT_SHORT);
  EXPECT_EQ(store.GETUSERDATA(STRPP("p")), 0u);
}

TEST(MemStore, CloneIsEmptyAndFlushDropsEverything) {
  TRAITMNGRMEMPROFILE store;
  store.SAVE(STRPP("a"), "x", 1, MT_STRING);
  store.SAVE(STRPP("b"), "y", 1, MT_STRING);
  TRAITMNGR* clone = store.CLONE();
  char out[4];
  EXPECT_EQ(clone->LOAD(STRPP("a"), out, sizeof out, MT_STRING), 0);
  delete clone;
  EXPECT_EQ(store.GETCOUNT(), 2);
  // Flushing here discards the values, since there is no file to write them to.
  store.FLUSHBUFFERS();
  EXPECT_EQ(store.GETCOUNT(), 0);
  EXPECT_EQ(store.LOAD(STRPP("a"), out, sizeof out, MT_STRING), 0);
  EXPECT_EQ(store.ENUMELEMENTS("a"), nullptr);
}

}  // namespace

// The Automation module: counted strings with NULs, variant copies and conversions, safe
// array bounds, locks, Redim and element access.
#include "ole2disp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Ole2Disp, StringsKeepNulsAndLengths) {
  const char raw[] = {'a', '\0', 'b', 'c'};
  BSTR s = SysAllocStringLen(raw, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(std::memcmp(s, raw, 4), 0);
  EXPECT_EQ(s[4], '\0');
  ASSERT_TRUE(SysReAllocString(&s, "hello"));
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_STREQ(s, "hello");
  // Reallocating from a part of itself must not read freed memory.
  ASSERT_TRUE(SysReAllocStringLen(&s, s + 1, 3));
  EXPECT_EQ(std::string(s, SysStringLen(s)), "ell");
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  BSTR zeros = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);
  SysFreeString(zeros);
  SysFreeString(nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, "x"));
}

// Replacing a string with a text that fits its block keeps the block; the length, the text
// and the closing NUL are those of the new text whichever way it went.
TEST(Ole2Disp, ReallocatedStringsKeepAFittingBlock) {
  struct Case {
    size_t old_length;
    size_t new_length;
    bool same_block;  // false: either may happen, only the text is checked
  } const cases[] = {
      {40, 40, true}, {40, 30, true}, {40, 0, true}, {40, 41, false}, {40, 4000, false}, {4096, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.old_length << " -> " << c.new_length);
    std::string before(c.old_length, 'o');
    std::string after(c.new_length, 'n');
    if (!after.empty()) after[0] = '\0';  // a NUL inside the text stays text
    BSTR s = SysAllocStringLen(before.data(), static_cast<UINT>(before.size()));
    ASSERT_NE(s, nullptr);
    BSTR old = s;
    ASSERT_TRUE(SysReAllocStringLen(&s, after.data(), static_cast<UINT>(after.size())));
    if (c.same_block) {
      EXPECT_EQ(s, old);
    }
    if (c.old_length >= 64 * (c.new_length + 8)) {
      EXPECT_NE(s, old) << "a small text kept a large block";
    }
    EXPECT_EQ(SysStringLen(s), c.new_length);
    EXPECT_EQ(std::string(s, SysStringLen(s)), after);
    EXPECT_EQ(s[c.new_length], '\0');
    SysFreeString(s);
  }
  // The text taken from the string itself, at its end: the copy goes forwards over itself.
  BSTR s = SysAllocString("abcdefgh");
  ASSERT_TRUE(SysReAllocStringLen(&s, s + 2, 6));
  EXPECT_EQ(std::string(s, SysStringLen(s)), "cdefgh");
  ASSERT_TRUE(SysReAllocStringLen(&s, nullptr, 2));
  EXPECT_EQ(s[0] | s[1] | s[2], 0);
  EXPECT_EQ(SysStringLen(s), 2u);
  SysFreeString(s);
  BSTR none = nullptr;
  ASSERT_TRUE(SysReAllocString(&none, "new"));
  EXPECT_STREQ(none, "new");
  SysFreeString(none);
}

TEST(Ole2Disp, VariantCopyIsDeepAndClearFrees) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString("text");
  ASSERT_EQ(VariantCopy(&b, &a), OLE2DISP_S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_STREQ(b.bstrVal, "text");
  EXPECT_EQ(VariantClear(&a), OLE2DISP_S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_STREQ(b.bstrVal, "text");
  // A reference is not owned: clearing it leaves the target alone.
  int16_t target = 7;
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_I2;
  r.piVal = &target;
  EXPECT_EQ(VariantClear(&r), OLE2DISP_S_OK);
  EXPECT_EQ(target, 7);
  VariantClear(&b);
  EXPECT_EQ(VariantClear(nullptr), OLE2DISP_E_INVALIDARG);
}

TEST(Ole2Disp, ChangeTypeTable) {
  struct Case {
    VARTYPE from;
    double number;
    const char* text;
    VARTYPE to;
    HRESULT hr;
    double expect;
    const char* expect_text;
  } cases[] = {
      {VT_R8, 2.5, nullptr, VT_I2, OLE2DISP_S_OK, 2, nullptr},
      {VT_R8, 3.5, nullptr, VT_I2, OLE2DISP_S_OK, 4, nullptr},
      {VT_R8, -2.5, nullptr, VT_I4, OLE2DISP_S_OK, -2, nullptr},
      {VT_R8, 32767.4, nullptr, VT_I2, OLE2DISP_S_OK, 32767, nullptr},
      {VT_R8, 32767.6, nullptr, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {VT_I4, 70000, nullptr, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {VT_R8, 3e9, nullptr, VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_BSTR, 0, " 42 ", VT_I4, OLE2DISP_S_OK, 42, nullptr},
      {VT_BSTR, 0, "1.5", VT_R8, OLE2DISP_S_OK, 1.5, nullptr},
      {VT_BSTR, 0, "abc", VT_I2, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_BSTR, 0, "", VT_I2, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_I4, 12, nullptr, VT_BSTR, OLE2DISP_S_OK, 0, "12"},
      {VT_R8, 0.25, nullptr, VT_BSTR, OLE2DISP_S_OK, 0, "0.25"},
      {VT_I2, 5, nullptr, VT_BOOL, OLE2DISP_S_OK, -1, nullptr},
  };
  for (const Case& c : cases) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = c.from;
    if (c.from == VT_R8) src.dblVal = c.number;
    if (c.from == VT_I4) src.lVal = static_cast<int32_t>(c.number);
    if (c.from == VT_I2) src.iVal = static_cast<int16_t>(c.number);
    if (c.from == VT_BSTR) src.bstrVal = SysAllocString(c.text);
    SCOPED_TRACE(::testing::Message() << c.from << " " << c.number << " -> " << c.to);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.hr);
    if (c.hr == OLE2DISP_S_OK) {
      EXPECT_EQ(dst.vt, c.to);
      switch (c.to) {
        case VT_I2: EXPECT_EQ(dst.iVal, c.expect); break;
        case VT_I4: EXPECT_EQ(dst.lVal, c.expect); break;
        case VT_R8: EXPECT_EQ(dst.dblVal, c.expect); break;
        case VT_BOOL: EXPECT_EQ(dst.boolVal, c.expect); break;
        default: EXPECT_STREQ(dst.bstrVal, c.expect_text); break;
      }
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY);
    }
    VariantClear(&src);
    VariantClear(&dst);
  }
  // In place, through a reference.
  int32_t value = 99;
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BYREF | VT_I4;
  r.plVal = &value;
  ASSERT_EQ(VariantChangeType(&r, &r, 0, VT_BSTR), OLE2DISP_S_OK);
  EXPECT_STREQ(r.bstrVal, "99");
  VariantClear(&r);
}

TEST(Ole2Disp, SafeArrayBoundsAndElements) {
  SAFEARRAYBOUND b[2] = {{3, 1}, {2, -1}};  // (1 To 3, -1 To 0)
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), OLE2DISP_S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), OLE2DISP_S_OK);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(SafeArrayGetUBound(a, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &hi), DISP_E_BADINDEX);
  for (LONG j = -1; j <= 0; ++j)
    for (LONG i = 1; i <= 3; ++i) {
      LONG idx[2] = {i, j};
      int32_t v = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(a, idx, &v), OLE2DISP_S_OK);
    }
  LONG bad[2] = {4, 0};
  int32_t v = 0;
  EXPECT_EQ(SafeArrayPutElement(a, bad, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetElement(a, bad, &v), DISP_E_BADINDEX);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), OLE2DISP_S_OK);
  // The first dimension varies fastest.
  auto* items = static_cast<int32_t*>(data);
  EXPECT_EQ(items[0], 9);
  EXPECT_EQ(items[1], 19);
  EXPECT_EQ(items[3], 10);
  EXPECT_EQ(a->cLocks, 1u);
  EXPECT_EQ(SafeArrayUnaccessData(a), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), OLE2DISP_E_UNEXPECTED);
  SAFEARRAY* c = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &c), OLE2DISP_S_OK);
  LONG idx[2] = {2, 0};
  ASSERT_EQ(SafeArrayGetElement(c, idx, &v), OLE2DISP_S_OK);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(SafeArrayDestroy(a), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayDestroy(c), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I2, 0, b), nullptr);
}

TEST(Ole2Disp, LockedArrayRefusesRedimAndDestroy) {
  SAFEARRAYBOUND b = {2, 0};
  SAFEARRAY* a = SafeArrayCreate(VT_BSTR, 1, &b);
  ASSERT_NE(a, nullptr);
  LONG i = 1;
  BSTR s = SysAllocString("one");
  ASSERT_EQ(SafeArrayPutElement(a, &i, s), OLE2DISP_S_OK);
  SysFreeString(s);
  ASSERT_EQ(SafeArrayLock(a), OLE2DISP_S_OK);
  ASSERT_EQ(SafeArrayLock(a), OLE2DISP_S_OK);
  SAFEARRAYBOUND grown = {5, 0};
  EXPECT_EQ(SafeArrayRedim(a, &grown), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(a), OLE2DISP_S_OK);
  EXPECT_EQ(SafeArrayRedim(a, &grown), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(a), OLE2DISP_S_OK);
  ASSERT_EQ(SafeArrayRedim(a, &grown), OLE2DISP_S_OK);
  LONG hi = 0;
  SafeArrayGetUBound(a, 1, &hi);
  EXPECT_EQ(hi, 4);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), OLE2DISP_S_OK);
  EXPECT_STREQ(got, "one");
  SysFreeString(got);
  LONG last = 4;
  ASSERT_EQ(SafeArrayGetElement(a, &last, &got), OLE2DISP_S_OK);
  EXPECT_EQ(got, nullptr);
  // Shrinking frees the strings cut off (ASan checks no leak).
  SAFEARRAYBOUND one = {1, 0};
  ASSERT_EQ(SafeArrayRedim(a, &one), OLE2DISP_S_OK);
  ASSERT_EQ(SafeArrayRedim(a, &grown), OLE2DISP_S_OK);
  ASSERT_EQ(SafeArrayGetElement(a, &i, &got), OLE2DISP_S_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(SafeArrayDestroy(a), OLE2DISP_S_OK);
}

TEST(Ole2Disp, VariantArraysCopyDeeply) {
  SAFEARRAYBOUND b = {2, 1};
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreate(VT_VARIANT, 1, &b);
  ASSERT_NE(v.parray, nullptr);
  VARIANT item;
  VariantInit(&item);
  item.vt = VT_BSTR;
  item.bstrVal = SysAllocString("in");
  LONG i = 2;
  ASSERT_EQ(SafeArrayPutElement(v.parray, &i, &item), OLE2DISP_S_OK);
  VariantClear(&item);
  VARIANT w;
  VariantInit(&w);
  ASSERT_EQ(VariantCopy(&w, &v), OLE2DISP_S_OK);
  EXPECT_NE(w.parray, v.parray);
  VariantClear(&v);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(w.parray, &i, &out), OLE2DISP_S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_STREQ(out.bstrVal, "in");
  VariantClear(&out);
  // A locked array in a variant cannot be cleared away.
  SafeArrayLock(w.parray);
  EXPECT_EQ(VariantClear(&w), DISP_E_ARRAYISLOCKED);
  SafeArrayUnlock(w.parray);
  EXPECT_EQ(VariantClear(&w), OLE2DISP_S_OK);
}

}  // namespace

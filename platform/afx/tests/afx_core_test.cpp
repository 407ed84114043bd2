// The framework's values, collections, files, run-time classes and exceptions.
#include <afxall.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Binary mode keeps CR, LF and 0x1A as they are on disk. The stream is not checked, so a file that
// cannot be opened reads as an empty string.
std::string host_bytes(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream's destructor flushes and closes it, so the bytes are
// on disk when the function returns.
void put_host_bytes(const std::string& host_path, const std::string& bytes) {
  std::ofstream out(host_path, std::ios::binary);
  out << bytes;
}

// ---- CString ----
TEST(CStringTest, FindMidLeftRightFollowTheFrameworkRules) {
  // Positions count from 0: 'o' is at 4 and 7, 'W' at 6, 'd' at 10. FindOneOf("dW") gives 6
  // because the earliest place in the string wins, not the order of the set.
  const CString s = "Hello World";
  struct Case {
    int got;
    int want;
  } cases[] = {
      {s.Find('o'), 4},         {s.Find("World"), 6},    {s.Find("world"), -1}, {s.Find('z'), -1},
      {s.Find(""), 0},          {s.ReverseFind('o'), 7}, {s.FindOneOf("dW"), 6}, {s.FindOneOf(""), -1},
      {s.Find((LPCSTR)nullptr), -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  EXPECT_STREQ(s.Mid(3, 2), "lo");
  EXPECT_STREQ(s.Mid(6), "World");
  EXPECT_STREQ(s.Mid(20), "");
  // A negative start is moved to 0 without shortening the count, so two characters still come
  // back.
  EXPECT_STREQ(s.Mid(-3, 2), "He");
  EXPECT_STREQ(s.Left(-1), "");
  EXPECT_STREQ(s.Left(5), "Hello");
  EXPECT_STREQ(s.Right(5), "World");
  EXPECT_STREQ(s.Right(100), "Hello World");
  // The span ends at the first character outside the set, here the 'r' at index 8, which leaves
  // eight characters.
  EXPECT_STREQ(s.SpanIncluding("HeloW "), "Hello Wo");
  EXPECT_STREQ(s.SpanExcluding(" "), "Hello");
  EXPECT_EQ(s.GetAt(100), '\0');
}

TEST(CStringTest, CopiesShareOneBufferUntilOneWrites) {
  CString a = "abc";
  CString b = a;
  // The casts make this a comparison of addresses. EXPECT_STREQ would pass for two separate
  // buffers with equal text.
  EXPECT_EQ((LPCSTR)a, (LPCSTR)b);  // one buffer, counted twice
  b.SetAt(0, 'X');
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "Xbc");
  EXPECT_NE((LPCSTR)a, (LPCSTR)b);
  CString c = a;
  c.MakeUpper();
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(c, "ABC");
  c += a;  // appending its own former sharer
  EXPECT_STREQ(c, "ABCabc");
  // The right side is built in full before c is replaced: "BCabc" from Mid(1) plus "A" from
  // Left(1).
  c = c.Mid(1) + c.Left(1);
  EXPECT_STREQ(c, "BCabcA");
}

TEST(CStringTest, GetBufferReleaseBufferAndLockBuffer) {
  CString s = "keep";
  CString shared = s;
  // Asking for a writable buffer must first part s from shared, or the strcpy would change both
  // strings. Ten characters leave room for the eight written.
  LPSTR p = s.GetBuffer(10);
  strcpy(p, "written!");
  // Without an argument the new length is found from the terminating zero, so the text must be
  // terminated before this call.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 8);
  EXPECT_STREQ(s, "written!");
  EXPECT_STREQ(shared, "keep");  // the copy was not written through
  p = s.GetBuffer(0);
  // An explicit length cuts the text there, so "written!" becomes "wri".
  s.ReleaseBuffer(3);
  EXPECT_STREQ(s, "wri");
  LPSTR locked = s.LockBuffer();
  CString copy = s;  // a locked buffer is never shared
  EXPECT_NE((LPCSTR)copy, locked);
  s.UnlockBuffer();
  EXPECT_STREQ(copy, "wri");
  CString empty;
  EXPECT_TRUE(empty.IsEmpty());
  // The length is set to 2 by the call itself, so no ReleaseBuffer follows. The text copied in
  // must be exactly that long.
  strcpy(empty.GetBufferSetLength(2), "ok");
  EXPECT_STREQ(empty, "ok");
}

TEST(CStringTest, FormatCaseAndComparisons) {
  CString s;
  // %05.1f rounds to "3.1" and pads with zeros to five characters in all, giving "003.1".
  s.Format("%d-%s-%05.1f", 42, "x", 3.14159);
  EXPECT_STREQ(s, "42-x-003.1");
  s = "MiXeD";
  s.MakeLower();
  EXPECT_STREQ(s, "mixed");
  s.MakeReverse();
  EXPECT_STREQ(s, "dexim");
  EXPECT_TRUE(CString("abc") < CString("abd"));
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_TRUE("abc" != CString("ABC"));
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  CString t = "  padded \t";
  t.TrimLeft();
  t.TrimRight();
  EXPECT_STREQ(t, "padded");
  EXPECT_STREQ(CString('x', 3), "xxx");
  EXPECT_STREQ(CString("abcdef", 3), "abc");
}

TEST(CStringTest, LoadStringFindsTheFrameworkStrings) {
  CString s;
  EXPECT_TRUE(s.LoadString(AFX_IDP_PARSE_INT));
  EXPECT_STREQ(s, "Please enter an integer.");
  EXPECT_FALSE(s.LoadString(0x7123));
  // The pointer carries a resource number instead of the address of a text, and the constructor
  // loads that string.
  CString from_id(MAKEINTRESOURCE(AFX_IDS_UNTITLED));
  EXPECT_STREQ(from_id, "Untitled");
}

// ---- collections ----
TEST(CollectionsTest, ListsIterateHeadToTailAndFindFromAPosition) {
  CStringList list(4);  // small blocks: the nodes come from several blocks
  for (const char* s : {"b", "c", "d", "c", "e"}) list.AddTail(s);
  list.AddHead("a");
  std::vector<std::string> forward;
  // GetNext returns the element at p and then moves p on. After the tail p is null, which ends the
  // loop.
  for (POSITION p = list.GetHeadPosition(); p;) forward.push_back((LPCSTR)list.GetNext(p));
  EXPECT_EQ(forward, (std::vector<std::string>{"a", "b", "c", "d", "c", "e"}));
  std::vector<std::string> back;
  for (POSITION p = list.GetTailPosition(); p;) back.push_back((LPCSTR)list.GetPrev(p));
  EXPECT_EQ(back, (std::vector<std::string>{"e", "c", "d", "c", "b", "a"}));

  POSITION first_c = list.Find("c");
  ASSERT_NE(first_c, nullptr);
  EXPECT_EQ(first_c, list.FindIndex(2));
  // The search begins after the given position, so passing the last hit finds the next one and not
  // the same node again.
  POSITION second_c = list.Find("c", first_c);
  EXPECT_EQ(second_c, list.FindIndex(4));
  EXPECT_EQ(list.Find("c", second_c), nullptr);
  EXPECT_EQ(list.Find("zz"), nullptr);
  EXPECT_EQ(list.FindIndex(6), nullptr);
  EXPECT_EQ(list.FindIndex(-1), nullptr);

  // Positions stay valid while other nodes are added, so first_c and second_c can still be used.
  // The list becomes a b bb c cc d c e before the second c is removed.
  list.InsertBefore(first_c, "bb");
  list.InsertAfter(first_c, "cc");
  list.RemoveAt(second_c);
  EXPECT_STREQ(list.RemoveHead(), "a");
  EXPECT_STREQ(list.RemoveTail(), "e");
  forward.clear();
  for (POSITION p = list.GetHeadPosition(); p;) forward.push_back((LPCSTR)list.GetNext(p));
  EXPECT_EQ(forward, (std::vector<std::string>{"b", "bb", "c", "cc", "d"}));

  CPtrList ptrs;
  // Only the addresses of x and y are used, so they need no values.
  int x, y;
  ptrs.AddTail(&x);
  ptrs.AddTail(&y);
  ptrs.AddTail(&x);
  EXPECT_EQ(ptrs.Find(&x), ptrs.GetHeadPosition());
  EXPECT_EQ(ptrs.Find(&x, ptrs.GetHeadPosition()), ptrs.GetTailPosition());
  CPtrList other;
  other.AddTail(&y);
  ptrs.AddHead(&other);  // a whole list, not one element
  EXPECT_EQ(ptrs.GetCount(), 4);
  EXPECT_EQ(ptrs.GetHead(), &y);
}

TEST(CollectionsTest, EmptyListAccessIsAnErrorNotACrash) {
  CObList list;
  EXPECT_TRUE(list.IsEmpty());
  // The flag is tested after END_CATCH, so a RemoveHead that returned quietly would fail the test
  // too.
  bool thrown = false;
  TRY { list.RemoveHead(); }
  CATCH(CNotSupportedException, e) { thrown = true; }
  END_CATCH
  EXPECT_TRUE(thrown);
}

TEST(CollectionsTest, ArraysGrowInsertAndRemove) {
  CWordArray a;
  a.SetSize(3);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a[0], 0);
  a.SetAtGrow(5, 7);
  EXPECT_EQ(a.GetSize(), 6);
  EXPECT_EQ(a.GetUpperBound(), 5);
  // Two nines go in at index 1, which moves the 7 from index 5 to 7. Removing the first three
  // elements then brings it to index 4.
  a.InsertAt(1, 9, 2);
  EXPECT_EQ(a.GetSize(), 8);
  EXPECT_EQ(a[1], 9);
  EXPECT_EQ(a[2], 9);
  EXPECT_EQ(a[7], 7);
  a.RemoveAt(0, 3);
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.GetAt(4), 7);
  EXPECT_EQ(a.GetAt(99), 0);  // out of range reads a zero
  EXPECT_EQ(a.Add(11), 5);
  CStringArray s;
  s.InsertAt(2, "x");  // past the end: the array grows first
  EXPECT_EQ(s.GetSize(), 3);
  EXPECT_STREQ(s[2], "x");
  EXPECT_STREQ(s[0], "");
  bool thrown = false;
  // Unlike SetAtGrow and InsertAt, SetAt does not enlarge the array. Index 7 in an array of three
  // throws.
  TRY { s.SetAt(7, "y"); }
  CATCH(CNotSupportedException, e) { thrown = true; }
  END_CATCH
  EXPECT_TRUE(thrown);
  CDWordArray d;
  d.Add(1);
  d.Add(2);
  CDWordArray e;
  e.Append(d);
  // The source is also the array being grown, so its two elements must survive the resize: 1, 2
  // becomes 1, 2, 1, 2.
  e.Append(e);
  EXPECT_EQ(e.GetSize(), 4);
  EXPECT_EQ(e[3], 2u);
}

// Collects the keys in the order the map visits them. KEY and VALUE cannot be deduced from the
// argument, so callers name them. GetNextAssoc advances p and leaves it null after the last pair.
template <class MAP, class KEY, class VALUE>
std::vector<KEY> map_order(MAP& map) {
  std::vector<KEY> keys;
  KEY key;
  VALUE value;
  for (POSITION p = map.GetStartPosition(); p;) {
    map.GetNextAssoc(p, key, value);
    keys.push_back(key);
  }
  return keys;
}

TEST(CollectionsTest, MapsIterateByBucketNewestFirstWithSixteenBitStringHashes) {
  CMapStringToString map;
  // Buckets of 17 under the 16-bit hash: To 10, AB 1, Subject 0, Date 10, E 1, Received 14,
  // From 2, Message-ID 5 (a 32-bit hash would put Subject in 16 and Date in 14).
  for (const char* k : {"To", "AB", "Subject", "Date", "E", "Received", "From", "Message-ID"}) map.SetAt(k, k);
  std::vector<CString> keys = map_order<CMapStringToString, CString, CString>(map);
  std::vector<std::string> got(keys.begin(), keys.end());
  // Buckets are walked upwards and each chain starts at its newest entry. E therefore comes before
  // AB in bucket 1, and Date before To in bucket 10.
  EXPECT_EQ(got, (std::vector<std::string>{"Subject", "E", "AB", "From", "Message-ID", "Date", "To", "Received"}));
  CString v;
  EXPECT_TRUE(map.Lookup("Date", v));
  EXPECT_STREQ(v, "Date");
  EXPECT_FALSE(map.Lookup("date", v));  // keys match case-sensitively
  EXPECT_TRUE(map.RemoveKey("E"));
  EXPECT_FALSE(map.RemoveKey("E"));
  // The key exists, so this overwrites its value and adds no entry. Eight keys less the removed E
  // leave seven.
  map["AB"] = "changed";
  EXPECT_TRUE(map.Lookup("AB", v));
  EXPECT_STREQ(v, "changed");
  EXPECT_EQ(map.GetCount(), 7);

  CMapWordToPtr words;
  int a, b, c, d;
  // Buckets: 0x10 -> 1, 0x20 -> 2, 0x110 -> 17 % 17 = 0, 0x120 -> 18 % 17 = 1.
  words.SetAt(0x10, &a);
  words.SetAt(0x20, &b);
  words.SetAt(0x110, &c);
  words.SetAt(0x120, &d);
  // The key is shifted right by four bits before the remainder is taken. 0x10 and 0x120 meet in
  // bucket 1, where the newer 0x120 comes first.
  EXPECT_EQ((map_order<CMapWordToPtr, WORD, void*>(words)), (std::vector<WORD>{0x110, 0x120, 0x10, 0x20}));
  CMapWordToPtr seven;
  // The table size is set while the map is still empty. With seven buckets none of the four keys
  // collide, so the order follows the bucket numbers alone.
  seven.InitHashTable(7);
  for (WORD k : {0x10, 0x20, 0x110, 0x120}) seven.SetAt(k, nullptr);
  // 1, 2, 17 % 7 = 3, 18 % 7 = 4
  EXPECT_EQ((map_order<CMapWordToPtr, WORD, void*>(seven)), (std::vector<WORD>{0x10, 0x20, 0x110, 0x120}));

  CMapStringToPtr empty;
  EXPECT_EQ(empty.GetStartPosition(), nullptr);
  // Preset to a known address to show that a failed Lookup leaves the caller's variable alone.
  void* out = &a;
  EXPECT_FALSE(empty.Lookup("x", out));
  EXPECT_EQ(out, &a);
}

// ---- files ----
class FileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no files carry over between tests. The host
  // path "c/TEXT.TXT" is the same file as C:\TEXT.TXT.
  platform::testing::TempDriveRoot root_;
};

TEST_F(FileTest, TextModeWritesCrLfAndReadsEitherLineEnd) {
  {
    // The inner block closes the file, so the buffered text has reached the disk before the bytes
    // are compared.
    CStdioFile out("C:\\TEXT.TXT", CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    out.WriteString("one\ntwo\r\nthree");
  }
  // Each LF gains a CR even when one is already there, so "two\r\n" is stored as "two\r\r\n".
  EXPECT_EQ(host_bytes(root_.host("c/TEXT.TXT")), "one\r\ntwo\r\r\nthree");

  // A lone CR is not a line end. 0x1A ends the file in text mode but is plain data in binary mode.
  // The escape \x1A stops at the 'i' because that is no hex digit; a letter from a to f there
  // would become part of it.
  put_host_bytes(root_.host("c/MIXED.TXT"), "one\r\ntwo\nthree\rfour\r\n\x1Aignored");
  struct Mode {
    UINT flags;
    std::vector<std::string> lines;
  } modes[] = {
      {CFile::modeRead | CFile::typeText, {"one\n", "two\n", "three\rfour\n"}},
      {CFile::modeRead | CFile::typeBinary, {"one\r\n", "two\n", "three\rfour\r\n", "\x1Aignored"}},
  };
  for (const Mode& m : modes) {
    CStdioFile in("C:\\MIXED.TXT", m.flags);
    std::vector<std::string> got;
    char buf[64];
    while (in.ReadString(buf, sizeof buf)) got.push_back(buf);
    EXPECT_EQ(got, m.lines) << "flags " << m.flags;
  }
  // With no type flag the file is read as text, since the part after 0x1A is missing from the
  // result. This ReadString also drops the line end that the char buffer form keeps.
  CStdioFile in("C:\\mixed.txt", CFile::modeRead);
  CString line;
  std::vector<std::string> got;
  while (in.ReadString(line)) got.push_back((LPCSTR)line);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three\rfour"}));
}

TEST_F(FileTest, OpenFlagsCausesAndShareModes) {
  CFileException e;
  CFile f;
  // Given an exception object, Open reports failure by its return value and fills in m_cause, so
  // these cases need no TRY block.
  EXPECT_FALSE(f.Open("C:\\MISSING.DAT", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_FALSE(f.Open("C:\\NO\\SUCH\\DIR.DAT", CFile::modeCreate | CFile::modeWrite, &e));
  EXPECT_EQ(e.m_cause, CFileException::badPath);

  ASSERT_TRUE(f.Open("C:\\DATA.BIN", CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &e));
  f.Write("0123456789", 10);
  EXPECT_EQ(f.GetLength(), 10u);
  // Seek returns the new position from the start: 10 - 4 = 6.
  EXPECT_EQ(f.Seek(-4, CFile::end), 6);
  char buf[8] = {};
  // Eight bytes are asked for and four remain. A short read at the end is a normal result, and the
  // zeros in buf terminate the text.
  EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
  EXPECT_STREQ(buf, "6789");
  f.SetLength(3);
  EXPECT_EQ(f.GetLength(), 3u);
  CFile second;
  // f still holds the file with shareExclusive, so this must come before f.Close().
  EXPECT_FALSE(second.Open("C:\\DATA.BIN", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
  CFileStatus st;
  EXPECT_TRUE(f.GetStatus(st));
  EXPECT_EQ(st.m_size, 3);
  EXPECT_STREQ(st.m_szFullName, "C:\\DATA.BIN");
  f.Close();

  ASSERT_TRUE(f.Open("c:\\data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
  EXPECT_EQ(f.GetLength(), 3u);  // kept
  f.Close();
  ASSERT_TRUE(f.Open("c:\\data.bin", CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(f.GetLength(), 0u);  // truncated
  f.Close();

  CFile::Rename("C:\\DATA.BIN", "C:\\MOVED.BIN");
  EXPECT_FALSE(CFile::GetStatus("C:\\DATA.BIN", st));
  EXPECT_TRUE(CFile::GetStatus("C:\\MOVED.BIN", st));
  CFile::Remove("C:\\MOVED.BIN");
  int cause = -1;
  TRY { CFile::Remove("C:\\MOVED.BIN"); }
  CATCH(CFileException, fe) { cause = fe->m_cause; }
  END_CATCH
  EXPECT_EQ(cause, CFileException::fileNotFound);
  TRY { CFile thrower("C:\\NOTHERE", CFile::modeRead); }
  // cause already holds fileNotFound from the block above. Adding 100 proves that this handler ran
  // too.
  CATCH(CFileException, fe) { cause = fe->m_cause + 100; }
  END_CATCH
  EXPECT_EQ(cause, 100 + CFileException::fileNotFound);
}

TEST_F(FileTest, MemFileGrowsAndArchiveRoundTripsObjects) {
  CMemFile mem(16);
  {
    // The archive's destructor flushes its buffer into mem, so the block must end before the
    // length is taken or the data is read back.
    CArchive ar(&mem, CArchive::store);
    CStringList names;
    names.AddTail("first");
    names.AddTail(CString('z', 300));  // a long string takes the WORD length form
    CObList objects;
    CWordArray* shared = new CWordArray;
    shared->Add(5);
    objects.AddTail(shared);
    objects.AddTail(shared);  // the same object twice
    objects.AddTail((CObject*)nullptr);
    ar << (WORD)0xBEEF << (LONG)-7 << CString("tail");
    names.Serialize(ar);
    objects.Serialize(ar);
    // The list stores pointers and does not own them. The object is listed twice but deleted once,
    // after it has been serialized.
    delete shared;
  }
  EXPECT_GT(mem.GetLength(), 300u);
  // Storing left the position at the end of the data.
  mem.SeekToBegin();
  CArchive ar(&mem, CArchive::load);
  WORD w;
  LONG l;
  CString tail;
  // Values must be read back in the order and with the types they were written: WORD, LONG,
  // string, then the two lists.
  ar >> w >> l >> tail;
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(l, -7);
  EXPECT_STREQ(tail, "tail");
  CStringList names;
  names.Serialize(ar);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_EQ(names.GetTail().GetLength(), 300);
  CObList objects;
  objects.Serialize(ar);
  ASSERT_EQ(objects.GetCount(), 3);
  CObject* a = objects.GetHead();
  CObject* b = objects.GetAt(objects.FindIndex(1));
  EXPECT_EQ(a, b);
  EXPECT_EQ(objects.GetTail(), nullptr);
  ASSERT_TRUE(a->IsKindOf(RUNTIME_CLASS(CWordArray)));
  EXPECT_EQ(static_cast<CWordArray*>(a)->GetAt(0), 5);
  // Loading created one object for both entries, and the test owns it, so a single delete is
  // right.
  delete a;
  // Everything stored has been consumed by now, so reading one more byte must throw.
  int cause = -1;
  TRY {
    BYTE more;
    ar >> more;
  }
  CATCH(CArchiveException, e) { cause = e->m_cause; }
  END_CATCH
  EXPECT_EQ(cause, CArchiveException::endOfFile);
}

// ---- run-time classes and exceptions ----
class CShape : public CObject {
  DECLARE_SERIAL(CShape)
 public:
  int sides = 0;
  // The same method stores and loads. sides travels as a WORD, so only values from 0 to 65535 come
  // back unchanged.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << (WORD)sides;
    else {
      WORD w;
      ar >> w;
      sides = w;
    }
  }
};
IMPLEMENT_SERIAL(CShape, CObject, 3)

class CSquare : public CShape {
  DECLARE_DYNCREATE(CSquare)
};
IMPLEMENT_DYNCREATE(CSquare, CShape)

class CPlain : public CObject {
  // Run-time type information only: CreateObject returns null for this class and IsSerializable is
  // false.
  DECLARE_DYNAMIC(CPlain)
};
IMPLEMENT_DYNAMIC(CPlain, CObject)

TEST(RuntimeClassTest, KindsCreationNamesAndSchemas) {
  CSquare square;
  EXPECT_TRUE(square.IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(square.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(square.IsKindOf(RUNTIME_CLASS(CPlain)));
  EXPECT_STREQ(square.GetRuntimeClass()->m_lpszClassName, "CSquare");
  EXPECT_EQ(RUNTIME_CLASS(CShape)->m_wSchema, 3u);
  EXPECT_TRUE(CShape().IsSerializable());
  EXPECT_FALSE(CPlain().IsSerializable());
  // The class is found by its name at run time. The caller owns the new object and deletes it.
  CObject* made = CRuntimeClass::FromName("CSquare")->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CSquare)));
  delete made;
  EXPECT_EQ(RUNTIME_CLASS(CPlain)->CreateObject(), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

TEST(ExceptionTest, HandlersTakeTheirClassAndFreeTheException) {
  int which = 0;
  // Handlers are tried from the top and the first matching class wins, so CMemoryException is
  // passed over and the catch-all is not reached.
  TRY { AfxThrowFileException(CFileException::diskFull, 112, "C:\\X"); }
  CATCH(CMemoryException, e) { which = 1; }
  AND_CATCH(CFileException, e) {
    which = 2;
    char text[128];
    EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "Disk full while accessing C:\\X.");
  }
  AND_CATCH_ALL(e) { which = 3; }
  END_CATCH
  EXPECT_EQ(which, 2);

  // THROW_LAST passes the same exception on; the outer handler frees it.
  CException* inner_seen = nullptr;
  // Both pointers are only compared after the handlers end. The exception has been freed by then
  // and must not be dereferenced.
  CException* outer_seen = nullptr;
  TRY {
    TRY { THROW(new CUserException); }
    CATCH_ALL(e) {
      inner_seen = e;
      THROW_LAST();
    }
    END_CATCH_ALL
  }
  CATCH(CUserException, e) { outer_seen = e; }
  END_CATCH
  EXPECT_NE(inner_seen, nullptr);
  EXPECT_EQ(inner_seen, outer_seen);
}

TEST(ExceptionTest, ExportedFunctionsTurnExceptionsIntoTheirFailureResult) {
  EXPECT_EQ(AfxCallNoThrow(-1, [] { return 5; }), 5);
  // The return type is written out because the body returns nothing, and void would be deduced
  // otherwise.
  EXPECT_EQ(AfxCallNoThrow(-1, []() -> int { AfxThrowMemoryException(); }), -1);
  // Even a thrown int, which is no framework exception, is turned into the failure result.
  EXPECT_EQ(AfxCallNoThrow(0x80000008L, []() -> long { throw 42; }), 0x80000008L);
}

TEST(TimeTest, DatesSpansAndFormats) {
  CTime t(1996, 3, 14, 15, 9, 26);
  EXPECT_EQ(t.GetYear(), 1996);
  EXPECT_EQ(t.GetMonth(), 3);
  EXPECT_EQ(t.GetDay(), 14);
  EXPECT_EQ(t.GetHour(), 15);
  // Days count from Sunday as 1, so Thursday is 5.
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // a Thursday
  EXPECT_STREQ(t.Format("%Y-%m-%d %H:%M:%S"), "1996-03-14 15:09:26");
  CTime later = t + CTimeSpan(1, 2, 3, 4);
  CTimeSpan span = later - t;
  EXPECT_EQ(span.GetDays(), 1);
  EXPECT_EQ(span.GetHours(), 2);
  EXPECT_EQ(span.GetMinutes(), 3);
  EXPECT_EQ(span.GetSeconds(), 4);
  // 86400 + 7200 + 180 + 4 = 93784.
  EXPECT_EQ(span.GetTotalSeconds(), 93784);
  EXPECT_STREQ(span.Format("%D days %H:%M:%S %%"), "1 days 02:03:04 %");
  // Packed DOS date and time: years count from 1980, so 16 is 1996, and seconds are kept in units
  // of two, so 13 is 26.
  CTime dos((WORD)((16 << 9) | (3 << 5) | 14), (WORD)((15 << 11) | (9 << 5) | 13));
  EXPECT_EQ(dos, CTime(1996, 3, 14, 15, 9, 26));
  EXPECT_EQ(CTime(1996, 13, 1, 0, 0, 0).GetTime(), 0);  // no such month
}

// ---- component-object basics ----
DEFINE_GUID(IID_ISample, 0x85A235E0, 0x5A69, 0x11CF, 0x9A, 0x5E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

class CSampleObject : public IUnknown {
 public:
  // The counter belongs to the caller and must outlive the object, because the destructor writes
  // to it.
  explicit CSampleObject(int* deleted) : deleted_(deleted) {}
  ~CSampleObject() override { ++*deleted_; }
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISample)) {
      *out = this;
      // The pointer handed out is a reference of its own, which the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.add(); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ is gone after delete this.
    ULONG n = refs_.release();
    if (n == 0) delete this;
    return n;
  }

 private:
  CQvRefCount refs_;
  int* deleted_;
};

TEST(ComBasicsTest, ResultCodesIdsAndReferenceCounts) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  // Success depends on the top bit alone, so S_FALSE counts as success although it is not zero.
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  EXPECT_EQ((uint32_t)E_OUTOFMEMORY, 0x80000002u);
  EXPECT_EQ((uint32_t)E_FAIL, 0x80000008u);
  GUID same = IID_ISample;
  EXPECT_TRUE(IsEqualGUID(same, IID_ISample));
  EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IClassFactory));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&IID_ISample);
  EXPECT_EQ(bytes[0], 0xE0);  // Data1 little-endian first
  EXPECT_EQ(bytes[4], 0x69);
  EXPECT_EQ(bytes[8], 0x9A);
  int deleted = 0;
  IUnknown* o = new CSampleObject(&deleted);
  // A new object starts with a count of zero, so this takes the first reference. The successful
  // QueryInterface makes it two, and the two releases return 1 and 0.
  o->AddRef();
  // Starts out non-null to show that a failed QueryInterface clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(o->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(o->QueryInterface(IID_ISample, &out), S_OK);
  EXPECT_EQ(o->Release(), 1u);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
  EXPECT_EQ(deleted, 1);
}

}  // namespace

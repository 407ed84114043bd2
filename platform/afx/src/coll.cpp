// Run-time classes and serialisation of the collections.
#include <afxcoll.h>

// Registers run-time class data for the collections and saves or loads the serialisable ones
// through a CArchive. Each Serialize body handles both directions: storing writes a count and then
// the elements, loading reads that count and then exactly as many elements. The two branches must
// therefore mirror each other in order and type, since the stream carries no other marker of where
// a collection ends.
IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_SERIAL(CObArray, CObject, 0)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CStringList, CObject, 0)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToWord, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)
IMPLEMENT_SERIAL(CMapWordToOb, CObject, 0)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToOb, CObject, 0)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)

// Arrays: a WORD count (0xFFFF then a DWORD when larger), then the elements.
static void store_count(CArchive& ar, DWORD n) {
  // 0xFFFF is kept as the escape value, so 65534 goes out as one WORD, while 65535 already needs
  // the escape followed by the full DWORD.
  if (n < 0xFFFF) {
    ar << static_cast<WORD>(n);
  } else {
    ar << static_cast<WORD>(0xFFFF) << n;
  }
}

static DWORD load_count(CArchive& ar) {
  WORD w;
  ar >> w;
  if (w != 0xFFFF) return w;
  DWORD n;
  ar >> n;
  // Rejects a long count before a caller sizes anything from it. 0x1000000 itself still passes;
  // one more throws, leaving the collection as it was.
  if (n > 0x1000000) AfxThrowArchiveException(CArchiveException::badIndex);
  return n;
}

// ELEM fixes the width of each element in the stream, so changing it for an array type makes
// existing archives unreadable.
template <class ARRAY, class ELEM>
static void serialize_array(ARRAY& a, CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(a.GetSize()));
    for (int i = 0; i < a.GetSize(); ++i) ar << static_cast<ELEM>(a.GetAt(i));
  } else {
    DWORD n = load_count(ar);
    // Sizing first makes every index valid for SetAt and drops elements beyond the loaded count.
    a.SetSize(static_cast<int>(n));
    for (DWORD i = 0; i < n; ++i) {
      ELEM v;
      ar >> v;
      a.SetAt(static_cast<int>(i), v);
    }
  }
}

void CByteArray::Serialize(CArchive& ar) { serialize_array<CByteArray, BYTE>(*this, ar); }
void CWordArray::Serialize(CArchive& ar) { serialize_array<CWordArray, WORD>(*this, ar); }
void CDWordArray::Serialize(CArchive& ar) { serialize_array<CDWordArray, DWORD>(*this, ar); }

void CObArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetSize()));
    for (int i = 0; i < GetSize(); ++i) ar << GetAt(i);
  } else {
    DWORD n = load_count(ar);
    SetSize(static_cast<int>(n));
    // A null class argument accepts whatever class the archive names. Pointers previously held in
    // these slots are overwritten, not deleted.
    for (DWORD i = 0; i < n; ++i) SetAt(static_cast<int>(i), ar.ReadObject(nullptr));
  }
}

void CStringArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetSize()));
    for (int i = 0; i < GetSize(); ++i) ar << ElementAt(i);
  } else {
    DWORD n = load_count(ar);
    SetSize(static_cast<int>(n));
    // ElementAt yields a reference, so each string is read straight into its slot.
    for (DWORD i = 0; i < n; ++i) ar >> ElementAt(static_cast<int>(i));
  }
}

void CObList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetCount()));
    for (POSITION p = GetHeadPosition(); p;) ar << GetNext(p);
  } else {
    // Loading appends in stream order and does not empty the list first, so existing entries stay
    // ahead of the loaded ones.
    DWORD n = load_count(ar);
    while (n--) AddTail(ar.ReadObject(nullptr));
  }
}

void CStringList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetCount()));
    for (POSITION p = GetHeadPosition(); p;) ar << GetNext(p);
  } else {
    DWORD n = load_count(ar);
    while (n--) {
      CString s;
      ar >> s;
      AddTail(s);
    }
  }
}

void CMapWordToOb::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetCount()));
    WORD key;
    CObject* value;
    // GetNextAssoc advances p, which becomes null after the last pair and ends the loop. The order
    // is the map's own, not sorted.
    for (POSITION p = GetStartPosition(); p;) {
      GetNextAssoc(p, key, value);
      ar << key << value;
    }
  } else {
    DWORD n = load_count(ar);
    while (n--) {
      WORD key;
      ar >> key;
      // Entries already in the map survive unless a loaded key matches, in which case the value is
      // replaced.
      SetAt(key, ar.ReadObject(nullptr));
    }
  }
}

void CMapStringToOb::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetCount()));
    CString key;
    CObject* value;
    for (POSITION p = GetStartPosition(); p;) {
      GetNextAssoc(p, key, value);
      ar << key << value;
    }
  } else {
    DWORD n = load_count(ar);
    while (n--) {
      CString key;
      ar >> key;
      SetAt(key, ar.ReadObject(nullptr));
    }
  }
}

void CMapStringToString::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    store_count(ar, static_cast<DWORD>(GetCount()));
    CString key, value;
    for (POSITION p = GetStartPosition(); p;) {
      GetNextAssoc(p, key, value);
      ar << key << value;
    }
  } else {
    DWORD n = load_count(ar);
    while (n--) {
      CString key, value;
      // Key before value, matching the order in which the storing branch wrote them.
      ar >> key >> value;
      SetAt(key, value);
    }
  }
}

// The Automation module: counted strings, variants and safe arrays, with the module's export
// table by Windows name. Every block handed out here is freed here.
#include "ole2disp.h"

#include <platform/module.h>

#include <malloc.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A string block: the byte count, then the characters and a NUL.
BSTR alloc_bstr(const char* text, size_t length) {
  // The cap keeps the count within 32 bits and stops the size sum below from wrapping on a 32-bit
  // size_t.
  if (length > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + length + 1));
  if (!block) return nullptr;
  uint32_t count = static_cast<uint32_t>(length);
  std::memcpy(block, &count, sizeof count);
  char* chars = block + sizeof(uint32_t);
  if (text) {
    std::memcpy(chars, text, length);
  } else {
    std::memset(chars, 0, length);
  }
  chars[length] = '\0';
  // Callers get the address of the first character, four bytes into the block. Anything that frees
  // or measures the string must step back by the same four bytes.
  return chars;
}

// The element type lives in a header before the array the caller sees.
struct ArrayBlock {
  // Callers never see this field. It tells apart types that share a size and features, such as
  // VT_I2 and VT_BOOL.
  VARTYPE vt;
  SAFEARRAY array;
};

// Steps back from the public descriptor to its header. This is valid only for arrays made by
// SafeArrayCreate; a descriptor built by hand has no header before it.
ArrayBlock* block_of(SAFEARRAY* array) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(array) - offsetof(ArrayBlock, array));
}

// Also the list of supported element types: 0 for any other type makes SafeArrayCreate refuse it.
size_t element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_R4:
      return 4;
    case VT_R8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// The bytes of all elements, or false when they would not fit in memory.
bool element_count(const SAFEARRAY* array, size_t* bytes_out) {
  // Each product is checked by division before it is made. A dimension with no elements makes the
  // total 0, which is a valid, empty array. A new caller that divides the result by cbElements
  // gets the number of elements.
  size_t n = 1;
  for (unsigned i = 0; i < array->cDims; ++i) {
    size_t c = array->rgsabound[i].cElements;
    if (c != 0 && n > SIZE_MAX / c) return false;
    n *= c;
  }
  if (array->cbElements && n > SIZE_MAX / array->cbElements) return false;
  *bytes_out = n * array->cbElements;
  return true;
}

// Frees what the elements in [from, to) own and leaves them null or VT_EMPTY, so the slots can be
// released again without a double free. Plain numeric arrays own nothing and fall through. from
// and to are element numbers, not bytes.
void release_elements(SAFEARRAY* array, size_t from, size_t to) {
  if (array->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(array->pvData);
    for (size_t i = from; i < to; ++i) {
      SysFreeString(items[i]);
      items[i] = nullptr;
    }
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (size_t i = from; i < to; ++i) VariantClear(&items[i]);
  }
}

// The offset of an element, or DISP_E_BADINDEX.
HRESULT element_offset(SAFEARRAY* array, const LONG* indices, size_t* offset) {
  if (!array || !indices) return OLE2DISP_E_INVALIDARG;
  // For bounds 1 to 3 and 0 to 1, indices (2, 1) give 1 * 1 + 1 * 3 = 4; with 2-byte elements the
  // offset is 8.
  size_t index = 0;
  size_t stride = 1;
  for (unsigned i = 0; i < array->cDims; ++i) {
    const SAFEARRAYBOUND& b = array->rgsabound[i];
    // Subtracted in 64 bits, since an index and a lower bound of opposite sign could overflow a
    // 32-bit LONG.
    int64_t rel = static_cast<int64_t>(indices[i]) - b.lLbound;
    // A dimension with no elements rejects every index, so the null data pointer of an empty array
    // is never used.
    if (rel < 0 || rel >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
    index += static_cast<size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *offset = index * array->cbElements;
  return OLE2DISP_S_OK;
}

// Accepts one number with blanks or tabs around it and leaves out untouched on failure. "12 "
// gives 12, while "12abc" and "" are refused.
bool parse_number(const char* text, size_t length, double* out) {
  std::string s(text ? text : "", text ? length : 0);
  // strtod stops at a NUL, so "1\0002" would otherwise pass as 1.
  if (s.find('\0') != std::string::npos) return false;
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  // strtod sets errno only on a range error, so an old value has to be cleared first.
  errno = 0;
  double v = std::strtod(p, &end);
  // end == p means that no digits were read; ERANGE catches text such as "1e999".
  if (end == p || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  // strtod also reads words such as "inf" and "nan", which do not count as numbers here.
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Rounds half to even, as the Automation conversions do.
double round_even(double v) { return std::nearbyint(v); }

std::string format_double(double v) {
  // Whole numbers below 1e15 are written without an exponent, so 100000 gives "100000". Others get
  // up to 15 significant digits, which hides binary noise: 0.1 + 0.2 gives "0.3".
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

QV_CAPI BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return alloc_bstr(text, std::strlen(text));
}

QV_CAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return alloc_bstr(text, length); }

QV_CAPI BOOL SysReAllocString(BSTR* string, const OLECHAR* text) {
  if (!string) return FALSE;
  // Null text gives an empty string here, unlike SysAllocString, which returns null for it.
  return SysReAllocStringLen(string, text, text ? static_cast<UINT>(std::strlen(text)) : 0);
}

QV_CAPI BOOL SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length) {
  if (!string) return FALSE;
  if (*string && length <= 0x7FFFFFF0u) {
    // A block that holds the new text and is not much larger than it is used again (a string
    // replaced line by line keeps its block); the text may be part of the old string.
    char* block = *string - sizeof(uint32_t);
    const size_t needed = sizeof(uint32_t) + size_t{length} + 1;
    const size_t room = malloc_usable_size(block);
    // For 10 characters needed is 15, so a block with 15 to 94 usable bytes is kept. The upper
    // limit stops a short text from holding on to a very large block.
    if (needed <= room && room <= 2 * needed + 64) {
      if (text) {
        // memmove, because the new text may overlap the old characters in the same block.
        std::memmove(*string, text, length);
      } else {
        std::memset(*string, 0, length);
      }
      const uint32_t count = length;
      std::memcpy(block, &count, sizeof count);
      (*string)[length] = '\0';
      return TRUE;
    }
  }
  // The new text may be part of the old string, so copy before freeing.
  BSTR fresh = alloc_bstr(text, length);
  // The old string is still in place and still owned by the caller when memory runs out.
  if (!fresh) return FALSE;
  SysFreeString(*string);
  *string = fresh;
  return TRUE;
}

QV_CAPI void SysFreeString(BSTR string) {
  if (string) std::free(string - sizeof(uint32_t));
}

QV_CAPI UINT SysStringLen(BSTR string) {
  // A null string counts as empty, so callers can measure it without a test of their own.
  if (!string) return 0;
  uint32_t count;
  // Reads the stored count, not the distance to the first NUL, so embedded NULs are included.
  std::memcpy(&count, string - sizeof(uint32_t), sizeof count);
  return count;
}

QV_CAPI void VariantInit(VARIANTARG* variant) {
  if (!variant) return;
  // Clears the whole variant without freeing anything. Use it on raw memory; a variant that may
  // own a string or an array needs VariantClear.
  std::memset(variant, 0, sizeof *variant);
  variant->vt = VT_EMPTY;
}

// A reference is merely reset, since the data it points to belongs to someone else.
QV_CAPI HRESULT VariantClear(VARIANTARG* variant) {
  if (!variant) return OLE2DISP_E_INVALIDARG;
  if (!(variant->vt & VT_BYREF)) {
    if (variant->vt & VT_ARRAY) {
      if (variant->parray) {
        HRESULT hr = SafeArrayDestroy(variant->parray);
        // A locked array cannot be destroyed, so the variant is left as it was and still owns it.
        if (hr != OLE2DISP_S_OK) return hr;
      }
    } else if (variant->vt == VT_BSTR) {
      SysFreeString(variant->bstrVal);
    }
  }
  VariantInit(variant);
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (!dest || !source) return OLE2DISP_E_INVALIDARG;
  // Without this test, a self-copy would go through a needless duplicate and free the original.
  if (dest == source) return OLE2DISP_S_OK;
  VARIANT copy;
  VariantInit(&copy);
  // The plain copy is enough for scalars and references. Owned strings and arrays are replaced
  // below, so that two variants never free the same block.
  copy = *source;
  if (!(source->vt & VT_BYREF)) {
    if (source->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (source->parray) {
        HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (hr != OLE2DISP_S_OK) return hr;
      }
    } else if (source->vt == VT_BSTR && source->bstrVal) {
      copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (!copy.bstrVal) return OLE2DISP_E_OUTOFMEMORY;
    }
  }
  // dest is cleared only after the copy exists. A failure up to here leaves dest unchanged, and
  // source may be an element of the array that dest owns.
  HRESULT hr = VariantClear(dest);
  if (hr != OLE2DISP_S_OK) {
    // dest refused to clear, for example because it holds a locked array, so the new copy must be
    // freed here.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, uint16_t /*flags*/, VARTYPE vt) {
  if (!dest || !source) return OLE2DISP_E_INVALIDARG;
  // A borrowed view of the source: its string still belongs to the source, so from must never be
  // cleared.
  VARIANT from;
  VariantInit(&from);
  // Read through one level of reference.
  VARTYPE sv = source->vt;
  if (sv & VT_ARRAY) {
    // An array is only ever copied to its own exact type, with no conversion of elements.
    if (vt == sv) return VariantCopy(dest, source);
    return DISP_E_TYPEMISMATCH;
  }
  if (sv & VT_BYREF) {
    if (!source->byref) return OLE2DISP_E_INVALIDARG;
    switch (sv & VT_TYPEMASK) {
      case VT_I2: from.vt = VT_I2; from.iVal = *source->piVal; break;
      case VT_I4: from.vt = VT_I4; from.lVal = *source->plVal; break;
      case VT_R8: from.vt = VT_R8; from.dblVal = *source->pdblVal; break;
      case VT_BOOL: from.vt = VT_BOOL; from.boolVal = *source->pboolVal; break;
      case VT_BSTR: from.vt = VT_BSTR; from.bstrVal = *source->pbstrVal; break;
      // A reference to a variant starts again on the variant it points to, which may itself hold a
      // reference.
      case VT_VARIANT: return VariantChangeType(dest, source->pvarVal, 0, vt);
      default: return DISP_E_BADVARTYPE;
    }
  } else {
    from = *source;
  }
  // Every numeric source passes through a double, which holds each 16-bit and 32-bit integer
  // exactly.
  double number = 0;
  bool is_text = false;
  switch (from.vt) {
    case VT_EMPTY: number = 0; break;
    case VT_I2: number = from.iVal; break;
    case VT_I4: number = from.lVal; break;
    case VT_R4: number = from.fltVal; break;
    case VT_R8: number = from.dblVal; break;
    // Any nonzero Boolean counts as -1, so True converted to VT_I2 gives -1, not 1.
    case VT_BOOL: number = from.boolVal ? -1 : 0; break;
    case VT_BSTR: is_text = true; break;
    default: return DISP_E_BADVARTYPE;
  }
  // The result is built apart from dest, so every error return before the final clear leaves dest
  // as it was.
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  if (vt == VT_BSTR) {
    std::string text;
    if (is_text) {
      result.bstrVal = SysAllocStringLen(from.bstrVal, SysStringLen(from.bstrVal));
    } else {
      // Booleans become words and an empty variant an empty string; other values use
      // format_double, so 2.5 gives "2.5".
      if (from.vt == VT_BOOL) text = from.boolVal ? "True" : "False";
      else if (from.vt == VT_EMPTY) text = "";
      else text = format_double(number);
      result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    if (!result.bstrVal) return OLE2DISP_E_OUTOFMEMORY;
  } else {
    if (is_text) {
      std::string t(from.bstrVal ? from.bstrVal : "", SysStringLen(from.bstrVal));
      // Only these spellings are taken as words. Other text must be a number: "5" converted to
      // VT_BOOL gives True, and "yes" gives DISP_E_TYPEMISMATCH.
      if (vt == VT_BOOL && (t == "True" || t == "true" || t == "TRUE")) number = -1;
      else if (vt == VT_BOOL && (t == "False" || t == "false" || t == "FALSE")) number = 0;
      else if (!parse_number(t.data(), t.size(), &number)) return DISP_E_TYPEMISMATCH;
    }
    switch (vt) {
      case VT_EMPTY: break;
      case VT_I2: {
        // Rounding comes before the range test. Under the default rounding mode 2.5 gives 2 and
        // 3.5 gives 4; 32767.4 fits as 32767, while 32767.5 rounds to 32768 and overflows.
        double r = round_even(number);
        // Written as a negated range so that a NaN, which fails every comparison, is also refused
        // before the cast.
        if (!(r >= -32768.0 && r <= 32767.0)) return DISP_E_OVERFLOW;
        result.iVal = static_cast<int16_t>(r);
        break;
      }
      case VT_I4: {
        double r = round_even(number);
        // Both limits are exact in a double, so 2147483647 passes and 2147483648 does not.
        if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
        result.lVal = static_cast<int32_t>(r);
        break;
      }
      case VT_R4:
        // Tested before narrowing, because a double outside the range of float cannot be cast to
        // it with a defined result.
        if (std::fabs(number) > 3.402823466e38) return DISP_E_OVERFLOW;
        result.fltVal = static_cast<float>(number);
        break;
      case VT_R8: result.dblVal = number; break;
      case VT_BOOL: result.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  // source may be dest, so its string may be freed only now that the result no longer needs it.
  HRESULT hr = VariantClear(dest);
  if (hr != OLE2DISP_S_OK) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return OLE2DISP_S_OK;
}

QV_CAPI SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  size_t size = element_size(vt);
  // A zero size means an unsupported element type. Null is the only sign of failure, so a caller
  // cannot tell a bad argument from lack of memory.
  if (!size || dims == 0 || dims > 60 || !bounds) return nullptr;
  // ArrayBlock already contains one bound, so only the other dims - 1 are added: three dimensions
  // need two more.
  size_t bytes = sizeof(ArrayBlock) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  // Zeroed memory also sets the lock count to 0 and the data pointer to null.
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY* array = &block->array;
  array->cDims = static_cast<uint16_t>(dims);
  array->cbElements = static_cast<ULONG>(size);
  array->fFeatures = vt == VT_BSTR ? FADF_BSTR : vt == VT_VARIANT ? FADF_VARIANT : 0;
  for (UINT i = 0; i < dims; ++i) array->rgsabound[i] = bounds[i];
  size_t count = 0;
  // Despite its name, count receives bytes; dividing by size below gives the number of elements.
  if (!element_count(array, &count)) {
    std::free(block);
    return nullptr;
  }
  if (count) {
    // Zero bytes are valid starting values for every type: 0, a null string or a VT_EMPTY variant.
    // An empty array skips this and keeps a null data pointer.
    array->pvData = std::calloc(count / size, size);
    if (!array->pvData) {
      std::free(block);
      return nullptr;
    }
  }
  return array;
}

QV_CAPI HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return OLE2DISP_E_INVALIDARG;
  // A lock means that someone may still hold the data pointer from SafeArrayAccessData.
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t bytes = 0;
  // The result needs no test, as SafeArrayCreate and SafeArrayRedim accept only bounds for which
  // this succeeds.
  element_count(array, &bytes);
  // Strings and variants must be released before the memory that holds their pointers.
  if (array->pvData) release_elements(array, 0, bytes / array->cbElements);
  std::free(array->pvData);
  std::free(block_of(array));
  return OLE2DISP_S_OK;
}

QV_CAPI UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

QV_CAPI UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

QV_CAPI HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  // Dimensions are numbered from 1 here, while rgsabound starts at 0.
  if (!array || !bound) return OLE2DISP_E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  *bound = array->rgsabound[dim - 1].lLbound;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return OLE2DISP_E_INVALIDARG;
  if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = array->rgsabound[dim - 1];
  *bound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayLock(SAFEARRAY* array) {
  if (!array) return OLE2DISP_E_INVALIDARG;
  // One more lock would wrap the count to 0 and make the array look unlocked.
  if (array->cLocks == 0xFFFFFFFFu) return OLE2DISP_E_UNEXPECTED;
  // Locks nest; SafeArrayDestroy and SafeArrayRedim are refused until each one has been undone.
  ++array->cLocks;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayUnlock(SAFEARRAY* array) {
  if (!array) return OLE2DISP_E_INVALIDARG;
  if (array->cLocks == 0) return OLE2DISP_E_UNEXPECTED;
  --array->cLocks;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return OLE2DISP_E_INVALIDARG;
  HRESULT hr = SafeArrayLock(array);
  // An empty array still succeeds and is locked, but the data pointer it gives is null.
  if (hr != OLE2DISP_S_OK) return hr;
  *data = array->pvData;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

QV_CAPI HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* last_bound) {
  if (!array || !last_bound) return OLE2DISP_E_INVALIDARG;
  if (array->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t old_bytes = 0;
  element_count(array, &old_bytes);
  // Kept so that the descriptor can be put back if the new size is refused.
  SAFEARRAYBOUND saved = array->rgsabound[array->cDims - 1];
  array->rgsabound[array->cDims - 1] = *last_bound;
  size_t new_bytes = 0;
  if (!element_count(array, &new_bytes)) {
    array->rgsabound[array->cDims - 1] = saved;
    return OLE2DISP_E_OUTOFMEMORY;
  }
  size_t size = array->cbElements;
  // The last dimension varies slowest, so the elements lost are at the end. Going from 3 by 4 to 3
  // by 2 strings releases elements 6 to 11 and keeps 0 to 5 where they are.
  if (new_bytes < old_bytes) release_elements(array, new_bytes / size, old_bytes / size);
  // Handled apart because realloc with size 0 may return null, which would look like a lack of
  // memory.
  if (new_bytes == 0) {
    std::free(array->pvData);
    array->pvData = nullptr;
    return OLE2DISP_S_OK;
  }
  // The result goes to a separate pointer, as the old block stays valid and owned when realloc
  // fails.
  void* grown = std::realloc(array->pvData, new_bytes);
  if (!grown) {
    array->rgsabound[array->cDims - 1] = saved;
    return OLE2DISP_E_OUTOFMEMORY;
  }
  // realloc leaves the added bytes undefined; zeroed, they are 0, null strings or VT_EMPTY
  // variants, as after SafeArrayCreate.
  if (new_bytes > old_bytes) std::memset(static_cast<char*>(grown) + old_bytes, 0, new_bytes - old_bytes);
  array->pvData = grown;
  return OLE2DISP_S_OK;
}

// Gives the caller its own copy: a string must be freed with SysFreeString, a variant with
// VariantClear.
QV_CAPI HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value) {
  if (!value) return OLE2DISP_E_INVALIDARG;
  size_t offset = 0;
  HRESULT hr = element_offset(array, indices, &offset);
  if (hr != OLE2DISP_S_OK) return hr;
  char* item = static_cast<char*>(array->pvData) + offset;
  if (array->fFeatures & FADF_BSTR) {
    BSTR s = *reinterpret_cast<BSTR*>(item);
    BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !copy) return OLE2DISP_E_OUTOFMEMORY;
    *static_cast<BSTR*>(value) = copy;
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* out = static_cast<VARIANT*>(value);
    // The caller's variant is treated as raw memory. Without this, VariantCopy would try to free
    // whatever it held, so an owned value must be cleared before the call.
    VariantInit(out);
    return VariantCopy(out, reinterpret_cast<VARIANT*>(item));
  } else {
    std::memcpy(value, item, array->cbElements);
  }
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value) {
  // Null is a valid value only for a string array, where it stores a null string.
  if (!value && !(array && (array->fFeatures & FADF_BSTR))) return OLE2DISP_E_INVALIDARG;
  size_t offset = 0;
  HRESULT hr = element_offset(array, indices, &offset);
  if (hr != OLE2DISP_S_OK) return hr;
  char* item = static_cast<char*>(array->pvData) + offset;
  if (array->fFeatures & FADF_BSTR) {
    // The value is the string itself, as SafeArrayPutElement takes it.
    auto s = static_cast<BSTR>(const_cast<void*>(value));
    BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !copy) return OLE2DISP_E_OUTOFMEMORY;
    // The copy is made before the old string is freed, so storing an element's own string back
    // into it works, and a failure leaves the element unchanged.
    auto* slot = reinterpret_cast<BSTR*>(item);
    SysFreeString(*slot);
    *slot = copy;
  } else if (array->fFeatures & FADF_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(item), static_cast<const VARIANT*>(value));
  } else {
    std::memcpy(item, value, array->cbElements);
  }
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy) {
  if (!array || !copy) return OLE2DISP_E_INVALIDARG;
  *copy = nullptr;
  // The new array starts with a lock count of 0, so a locked array can be copied and its copy is
  // free to be resized.
  SAFEARRAY* fresh = SafeArrayCreate(block_of(array)->vt, array->cDims, array->rgsabound);
  if (!fresh) return OLE2DISP_E_OUTOFMEMORY;
  size_t bytes = 0;
  element_count(array, &bytes);
  // For an empty array count is 0 and the loops below never touch its null data pointer.
  size_t count = bytes / array->cbElements;
  if (array->fFeatures & FADF_BSTR) {
    auto* from = static_cast<BSTR*>(array->pvData);
    auto* to = static_cast<BSTR*>(fresh->pvData);
    for (size_t i = 0; i < count; ++i) {
      // Null strings stay null because the new slots are already zero.
      if (!from[i]) continue;
      to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
      if (!to[i]) {
        // Slots not reached yet are null, so destroying the partly filled array frees just the
        // copies made so far.
        SafeArrayDestroy(fresh);
        return OLE2DISP_E_OUTOFMEMORY;
      }
    }
  } else if (array->fFeatures & FADF_VARIANT) {
    auto* from = static_cast<VARIANT*>(array->pvData);
    auto* to = static_cast<VARIANT*>(fresh->pvData);
    for (size_t i = 0; i < count; ++i) {
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (hr != OLE2DISP_S_OK) {
        SafeArrayDestroy(fresh);
        return hr;
      }
    }
  } else if (bytes) {
    // Plain values own nothing, so their bytes can be copied in one step.
    std::memcpy(fresh->pvData, array->pvData, bytes);
  }
  *copy = fresh;
  return OLE2DISP_S_OK;
}

QV_CAPI HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
  if (!array || !vt) return OLE2DISP_E_INVALIDARG;
  *vt = block_of(array)->vt;
  return OLE2DISP_S_OK;
}

namespace {

// Builds the exported name from the function's own name, so the two cannot drift apart.
#define OLE2DISP_EXPORT(name) {0, #name, reinterpret_cast<void*>(&name)}
const platform::ExportEntry kExports[] = {
    OLE2DISP_EXPORT(SysAllocString),       OLE2DISP_EXPORT(SysAllocStringLen),
    OLE2DISP_EXPORT(SysReAllocString),     OLE2DISP_EXPORT(SysReAllocStringLen),
    OLE2DISP_EXPORT(SysFreeString),        OLE2DISP_EXPORT(SysStringLen),
    OLE2DISP_EXPORT(VariantInit),          OLE2DISP_EXPORT(VariantClear),
    OLE2DISP_EXPORT(VariantCopy),          OLE2DISP_EXPORT(VariantChangeType),
    OLE2DISP_EXPORT(SafeArrayCreate),      OLE2DISP_EXPORT(SafeArrayDestroy),
    OLE2DISP_EXPORT(SafeArrayGetDim),      OLE2DISP_EXPORT(SafeArrayGetElemsize),
    OLE2DISP_EXPORT(SafeArrayGetLBound),   OLE2DISP_EXPORT(SafeArrayGetUBound),
    OLE2DISP_EXPORT(SafeArrayAccessData),  OLE2DISP_EXPORT(SafeArrayUnaccessData),
    OLE2DISP_EXPORT(SafeArrayLock),        OLE2DISP_EXPORT(SafeArrayUnlock),
    OLE2DISP_EXPORT(SafeArrayRedim),       OLE2DISP_EXPORT(SafeArrayGetElement),
    OLE2DISP_EXPORT(SafeArrayPutElement),  OLE2DISP_EXPORT(SafeArrayCopy),
    OLE2DISP_EXPORT(SafeArrayGetVartype),
};
#undef OLE2DISP_EXPORT

const platform::ModuleInfo kModule = {
    "OLE2DISP", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

// Its constructor receives the module record during static initialisation, so the record and the
// table must live as long as the program.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

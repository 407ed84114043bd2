// The statements' VARIANT answers and one-dimensional safe arrays, read and written in place.
#pragma once

#include <afxwin.h>
#include <ole2disp.h>

#include <algorithm>
#include <cstdint>

namespace qvscripthost {

// An answer variable: its kind in the low 12 bits, its value behind the pointer when it is a
// reference. Arrays are no answers.
struct Answer {
  VARIANT* v;
  VARTYPE kind() const { return v && !(v->vt & VT_ARRAY) ? static_cast<VARTYPE>(v->vt & 0x0FFF) : VARTYPE(VT_EMPTY); }
  bool by_ref() const { return (v->vt & VT_BYREF) != 0; }
  BSTR* text() const { return by_ref() ? v->pbstrVal : &v->bstrVal; }
  SHORT* integer() const { return by_ref() ? v->piVal : &v->iVal; }
  LONG* long_() const { return by_ref() ? v->plVal : &v->lVal; }
  bool usable() const {
    VARTYPE k = kind();
    if (k != VT_BSTR && k != VT_I2 && k != VT_I4) return false;
    return !by_ref() || v->byref != nullptr;
  }
};

// A one-dimensional array of the given element type, its data accessed while this lives.
class LentArray {
 public:
  LentArray(SAFEARRAY** array, VARTYPE element) {
    SAFEARRAY* sa = array ? *array : nullptr;
    if (!sa) {
      ok_ = true;  // an array never dimensioned holds nothing
      return;
    }
    VARTYPE vt = VT_EMPTY;
    if (SafeArrayGetDim(sa) != 1 || SafeArrayGetVartype(sa, &vt) != OLE2DISP_S_OK || vt != element) return;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(sa, 1, &low);
    SafeArrayGetUBound(sa, 1, &high);
    count_ = std::max<LONG>(0, high - low + 1);
    if (SafeArrayAccessData(sa, &data_) != OLE2DISP_S_OK) return;
    sa_ = sa;
    ok_ = true;
  }
  ~LentArray() {
    if (sa_) SafeArrayUnaccessData(sa_);
  }
  LentArray(const LentArray&) = delete;
  LentArray& operator=(const LentArray&) = delete;
  bool ok() const { return ok_; }
  LONG count() const { return data_ ? count_ : 0; }
  LPCSTR text(LONG k) const {
    BSTR b = static_cast<BSTR*>(data_)[k];
    return b ? b : "";
  }
  BSTR* slot(LONG k) const { return &static_cast<BSTR*>(data_)[k]; }
  int16_t& integer(LONG k) const { return static_cast<int16_t*>(data_)[k]; }

 private:
  SAFEARRAY* sa_ = nullptr;
  void* data_ = nullptr;
  LONG count_ = 0;
  bool ok_ = false;
};

}  // namespace qvscripthost

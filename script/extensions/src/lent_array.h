// A script's one-dimensional safe array of one element type, its data accessed in place for as
// long as the object lives. An array never dimensioned counts as empty.
#pragma once

#include <ole2disp.h>

#include <algorithm>
#include <cstdint>

namespace qvscripthost {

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

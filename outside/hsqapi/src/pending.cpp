// Entries whose parts are not built yet: they answer 131 (not available here).
#include "hsqapi_internal.h"

using hsqapi::answer;
using hsqapi::kNotAvailable;

QV_CAPI BOOL FTASCIIRECEIVE(LPCSTR, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL FTASCIISEND(LPCSTR, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }

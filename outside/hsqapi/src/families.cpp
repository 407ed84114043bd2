// The families that have no emulator on this system (3270, 5250, APPC, SAA, SNA, DFT, serial
// lines and dialling) and the entries only they have: each answers 131.
#include "hsqapi_internal.h"

using hsqapi::answer;
using hsqapi::kNotAvailable;

QV_CAPI BOOL DIAL(LPCSTR, int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL HANGUP(HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETSERIAL(LPCSTR, int32_t, int16_t, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETTN3270(LPCSTR, int16_t, int16_t, int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETTN5250(LPCSTR, int16_t, int16_t, int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETAPPC(LPCSTR, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETNWSAA(LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR, int16_t, HSQSTATUS* status) {
  return answer(status, kNotAvailable);
}
QV_CAPI BOOL SETNTSNA(LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETDFT(int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETPROFILE(int16_t, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETCONFIGFILE(int16_t, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL WRITESCREEN(LPCSTR, int16_t, int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL READATTRIBUTE(int16_t, int16_t, int16_t*, int16_t*, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL SETCURSOREM(int16_t, int16_t, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL FT3270RECEIVE(LPCSTR, LPCSTR, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL FT3270SEND(LPCSTR, LPCSTR, LPCSTR, HSQSTATUS* status) { return answer(status, kNotAvailable); }
QV_CAPI BOOL FTAS400(LPCSTR, LPCSTR, LPCSTR, LPCSTR, HWND, HSQSTATUS* status) { return answer(status, kNotAvailable); }

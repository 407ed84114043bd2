// The table layer's statement exports: each finds its session's executer and calls the
// layer's member; TABLELISTITEM is TABLELIST's member in item form.
#include "qvscripthost_internal.h"

using qvscripthost::run_statement;

QV_CAPI void QVVSI_TABLE(HHSQ id, LPCSTR name, SAFEARRAY** titles) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLE(name, titles); });
}
QV_CAPI void QVVSI_TABLEADD(HHSQ id, LPCSTR name, SAFEARRAY** cells) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLEADD(name, cells); });
}
QV_CAPI void QVVSI_TABLEDELETE(HHSQ id, LPCSTR name) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLEDELETE(name); });
}
QV_CAPI void QVVSI_TABLEERASE(HHSQ id, LPCSTR name) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLEERASE(name); });
}
QV_CAPI void QVVSI_TABLEGET(HHSQ id, LPCSTR name, int16_t row, SAFEARRAY** cells) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLEGET(name, row, cells); });
}
QV_CAPI void QVVSI_TABLELIST(HHSQ id, LPCSTR name, int16_t* choice) {
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLELIST(name, choice, 0, 0); });
}
QV_CAPI void QVVSI_TABLELISTITEM(HHSQ id, LPCSTR name, int16_t* value, int16_t control) {
  // The item form never reads or writes the variable.
  run_statement<CQVEXECTABLE>(id, [&](CQVEXECTABLE& x) { return x.EXECTABLELIST(name, value, control, 1); });
}

// QV2BASIC: the converter of the script engine's older dialect. The engine binds its three
// entries by name when a session has old-dialect support on.
//
// No older dialect is known to this converter: its grammar is written down nowhere, so no
// script is taken for an old one. IsOldScript answers 0 for every script, and the engine then
// runs the script as it stands. ConvertScript, should a caller reach it anyway, refuses with
// 1 (translation failed) and the position of the script's first line; FreeObArray releases a
// unit container of the engine's layout.
#pragma once

#include <afxcoll.h>
#include <win/types.h>

// Results of QV2BASIC_ConvertScript.
#define QV2BASIC_OK 0
#define QV2BASIC_FAILED 1

// Non-zero when the lines are a script of the older dialect; always 0 here.
QV_CAPI BOOL QV2BASIC_IsOldScript(CStringArray* lines);
// Builds a unit container from an old script; here always QV2BASIC_FAILED with unit 1, line 1
// in *error_position (unit in the low word, line in the high word) and *container untouched.
QV_CAPI int QV2BASIC_ConvertScript(CStringArray* lines, LPCSTR file_name, CObArray** container, WORD* current_unit,
                                   DWORD* error_position, DWORD reserved1, WORD reserved2);
// Releases a unit container: every unit, every distinct view array once, the container.
QV_CAPI void QV2BASIC_FreeObArray(CObArray* container);

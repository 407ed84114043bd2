// An old-dialect converter stand-in ("QV2BASIC.DLL") for the script engine's tests: a script
// whose first line starts with 'OLD is old; converting answers the result the test chose and,
// on success, builds a container of the executer's layout from the remaining lines.
#include "qvexecuter.h"

#include <cstring>

namespace {
int g_result = 0;
DWORD g_position = 0;
int g_freed = 0;

char* copy_text(const CString& text) {
  char* block = new char[static_cast<size_t>(text.GetLength()) + 1];
  std::memcpy(block, static_cast<LPCSTR>(text), static_cast<size_t>(text.GetLength()) + 1);
  return block;
}
}  // namespace

QV_CAPI void TESTCONV_SETRESULT(int result, int unit, int line) {
  g_result = result;
  g_position = static_cast<DWORD>(MAKELONG(unit, line));
}
QV_CAPI int TESTCONV_FREED() { return g_freed; }

QV_CAPI BOOL QV2BASIC_IsOldScript(CStringArray* lines) {
  return lines && lines->GetSize() > 0 && std::strncmp(lines->GetAt(0), "'OLD", 4) == 0;
}

QV_CAPI int QV2BASIC_ConvertScript(CStringArray* lines, LPCSTR, CObArray** container, WORD* current_unit,
                                   DWORD* error_position, DWORD, WORD) {
  if (g_result != 0) {
    *error_position = g_position;
    return g_result;
  }
  auto* units = new CObArray;
  auto* empty_view = new CStringArray;
  empty_view->Add("");
  auto* empty_map = new CWordArray;
  empty_map->Add(0);
  units->Add(new CQVSCRIPTUNIT(copy_text(""), empty_map, empty_view, ""));
  auto* view = new CStringArray;
  auto* map = new CWordArray;
  CString text;
  for (INT_PTR i = 1; i < lines->GetSize(); ++i) {
    view->Add(lines->GetAt(i));
    map->Add(static_cast<WORD>(i - 1));
    text += lines->GetAt(i);
  }
  units->Add(new CQVSCRIPTUNIT(copy_text(text), map, view, "converted"));
  *container = units;
  *current_unit = 1;
  return 0;
}

QV_CAPI void QV2BASIC_FreeObArray(CObArray* container) {
  if (!container) return;
  for (INT_PTR i = 0; i < container->GetSize(); ++i) {
    auto* unit = static_cast<CQVSCRIPTUNIT*>(container->GetAt(i));
    delete unit->m_pView;
    delete unit;
  }
  delete container;
  ++g_freed;
}

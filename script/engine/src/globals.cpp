// Host globals: declared at the top of the script, set after link, read back after the run.
#include "qvbasic_internal.h"

using qvbasic::check;
using qvbasic::en;
using qvbasic::engine;

namespace {
std::string key(LPCSTR name) { return name ? name : ""; }

template <class M>
typename M::mapped_type& value_of(M& map, LPCSTR name) {
  auto it = map.find(key(name));
  if (it == map.end()) QVThrowHsqException(QVHSQ_ERR_GLOBAL_NOT_DECLARED);
  return it->second;
}
}  // namespace

void CQVEXECUTER::ADDGLOBALVAR(LPCSTR name, QV_TYPEVARIABLE kind) { m_pGlobals->kinds[key(name)] = kind; }
void CQVEXECUTER::SETGLOBALINTEGERVAR(LPCSTR name, int value) {
  m_pGlobals->integers[key(name)] = static_cast<int16_t>(value);
}
void CQVEXECUTER::SETGLOBALLONGVAR(LPCSTR name, LONG value) { m_pGlobals->longs[key(name)] = value; }
void CQVEXECUTER::SETGLOBALDOUBLEVAR(LPCSTR name, double value) { m_pGlobals->doubles[key(name)] = value; }
void CQVEXECUTER::SETGLOBALSTRINGVAR(LPCSTR name, LPCSTR value) { m_pGlobals->strings[key(name)] = value ? value : ""; }

void CQVEXECUTER::GETGLOBALINTEGERVAR(LPCSTR name, int* value) {
  int16_t v = value_of(m_pGlobals->integers, name);
  if (value) *value = v;
}
void CQVEXECUTER::GETGLOBALLONGVAR(LPCSTR name, LONG* value) {
  LONG v = value_of(m_pGlobals->longs, name);
  if (value) *value = v;
}
void CQVEXECUTER::GETGLOBALDOUBLEVAR(LPCSTR name, double* value) {
  double v = value_of(m_pGlobals->doubles, name);
  if (value) *value = v;
}
void CQVEXECUTER::GETGLOBALSTRINGVAR(LPCSTR name, LPSTR buffer, int size) {
  const std::string& v = value_of(m_pGlobals->strings, name);
  qvbasic::copy_terminated(v.c_str(), buffer, size);
}

void CQVEXECUTER::write_globals_in() {
  const qvbasic::EngineEntries& e = engine();
  for (auto& [name, v] : m_pGlobals->integers) check(en(e.set_integer, m_lContext, name.c_str(), v));
  for (auto& [name, v] : m_pGlobals->longs) check(en(e.set_long, m_lContext, name.c_str(), v));
  for (auto& [name, v] : m_pGlobals->doubles) check(en(e.set_double, m_lContext, name.c_str(), v));
  for (auto& [name, v] : m_pGlobals->strings) check(en(e.set_string, m_lContext, name.c_str(), v.c_str()));
}

void CQVEXECUTER::read_globals_back() {
  const qvbasic::EngineEntries& e = engine();
  for (auto& [name, v] : m_pGlobals->integers) check(en(e.get_integer, m_lContext, name.c_str(), &v));
  for (auto& [name, v] : m_pGlobals->longs) check(en(e.get_long, m_lContext, name.c_str(), &v));
  for (auto& [name, v] : m_pGlobals->doubles) check(en(e.get_double, m_lContext, name.c_str(), &v));
  for (auto& [name, v] : m_pGlobals->strings) {
    char buffer[256];
    v = en(e.get_string, m_lContext, name.c_str(), buffer, static_cast<int32_t>(sizeof buffer)) >= 0 ? buffer : "";
  }
}

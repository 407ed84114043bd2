// QVCTENUMDATALIST and CENUMTEINFO: enumeration records with reference counts.
#include <qvtraits/traitmngr.h>

#include <cstring>

QVCTENUMDATALIST::QVCTENUMDATALIST() : m_list(10), m_refs(1) {}

QVCTENUMDATALIST::~QVCTENUMDATALIST() {
  QV_POSITION pos = m_list.GETHEADPOSITION();
  while (pos) delete static_cast<TRAITENTRYINFO*>(m_list.GETNEXT(pos));
  m_list.REMOVEALL();
}

void QVCTENUMDATALIST::ADD(const TRAITENTRYINFO* info) {
  if (!info) return;
  m_list.ADDTAIL(new TRAITENTRYINFO(*info));
}

void QVCTENUMDATALIST::ADDREF() { ++m_refs; }

void QVCTENUMDATALIST::RELEASE() {
  if (--m_refs <= 0) delete this;
}

BOOL QVCTENUMDATALIST::HASNAME(const char* name) const {
  QV_POSITION pos = m_list.GETHEADPOSITION();
  while (pos) {
    const TRAITENTRYINFO* e = static_cast<const TRAITENTRYINFO*>(m_list.GETNEXT(pos));
    if (std::strcmp(e->name, name) == 0) return TRUE;
  }
  return FALSE;
}

CENUMTEINFO::CENUMTEINFO() : m_refs(1), m_pos(nullptr), m_list(nullptr) {}

CENUMTEINFO::CENUMTEINFO(const CENUMTEINFO& other) : m_refs(1), m_pos(other.m_pos), m_list(other.m_list) {
  if (m_list) m_list->ADDREF();
}

CENUMTEINFO::~CENUMTEINFO() {
  if (m_list) m_list->RELEASE();
}

void CENUMTEINFO::SETDATALIST(QVCTENUMDATALIST* list) {
  if (list) list->ADDREF();
  if (m_list) m_list->RELEASE();
  m_list = list;
  RESET();
}

void CENUMTEINFO::RESET() { m_pos = m_list ? m_list->GETHEADPOSITION() : nullptr; }

void CENUMTEINFO::GETDATA(TRAITENTRYINFO* info) const {
  if (!info || !m_pos || !m_list) return;
  *info = *m_list->GETAT(m_pos);
}

CENUMTEINFO& CENUMTEINFO::operator++() {
  if (m_pos && m_list) m_pos = m_list->NEXT(m_pos);
  return *this;
}

void CENUMTEINFO::RELEASE() {
  if (--m_refs <= 0) delete this;
}

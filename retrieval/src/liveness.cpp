/*
 * Lets a method learn, through a chained stack guard, that a callback destroyed its object.
 */
#include <retrieval/liveness.h>

CQVLiveness::Guard::Guard(const CQVLiveness& object) : m_object(&object), m_prev(object.m_guards) {
  object.m_guards = this;
}

CQVLiveness::Guard::~Guard() {
  if (!m_dead) m_object->m_guards = m_prev;
}

CQVLiveness::~CQVLiveness() {
  for (Guard* g = m_guards; g; g = g->m_prev) g->m_dead = true;
}

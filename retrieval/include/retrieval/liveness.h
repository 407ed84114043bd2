// Liveness of an object that its callbacks may destroy. The object holds a CQVLiveness; a
// function that calls out (to a stream target, a request owner, an error sink) puts a Guard
// on its stack first and, when the call returns, touches the object only while the guard
// says it is alive. The document streams, the protocol objects and their requests share this
// one mechanism, so a consumer may delete the client from inside any callback.
#pragma once

#include <win/types.h>

class QV_EXPORT CQVLiveness {
 public:
  class Guard {
   public:
    // Out of line: the chain keeps the address of a guard on the stack only while it lives.
    explicit Guard(const CQVLiveness& object);
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();
    bool alive() const { return !m_dead; }

   private:
    friend class CQVLiveness;
    const CQVLiveness* m_object;
    Guard* m_prev;
    bool m_dead = false;
  };

  CQVLiveness() = default;
  // A copy is a new object: the guards watch the one they were put on.
  CQVLiveness(const CQVLiveness&) {}
  CQVLiveness& operator=(const CQVLiveness&) { return *this; }
  ~CQVLiveness();

 private:
  mutable Guard* m_guards = nullptr;
};

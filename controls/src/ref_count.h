// The one release rule of the library's reference-counted objects: the count goes down and
// the last release deletes the object (through its virtual destructor).
#pragma once

template <typename T>
unsigned long release_reference(T* object, unsigned long& count) {
  unsigned long left = --count;
  if (left == 0) delete object;
  return left;
}

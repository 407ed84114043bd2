// Heap objects of one kind that every module of the process can vouch for: a class that wants
// a pointer it is handed to be checked before use (a message's lParam, say) registers each heap
// object of its kind when it is made and removes it when it is freed, whichever module made
// it; a receiver then uses a pointer only while it is registered.
#pragma once

#include <win/types.h>

namespace platform {

QV_EXPORT void track_heap_object(const char* kind, const void* object);
QV_EXPORT void untrack_heap_object(const char* kind, const void* object);
// Whether object is a live heap object of kind, registered and not yet freed.
QV_EXPORT bool is_tracked_heap_object(const char* kind, const void* object);

}  // namespace platform

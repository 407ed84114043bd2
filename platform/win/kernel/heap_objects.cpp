// The process-wide register of tracked heap objects: one set per kind name, under one lock
// (objects may be made and freed on any thread).
#include <platform/heap_objects.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace platform {
namespace {

struct Register {
  std::mutex lock;
  // Looked up by the caller's text, so no string is made for a kind already known.
  std::map<std::string, std::set<const void*>, std::less<>> kinds;
};

Register& TheRegister() {
  static Register* r = new Register;  // outlives every module's static objects
  return *r;
}

}  // namespace

void track_heap_object(const char* kind, const void* object) {
  if (!kind || !object) return;
  Register& r = TheRegister();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.kinds.find(std::string_view(kind));
  if (it == r.kinds.end()) it = r.kinds.emplace(kind, std::set<const void*>()).first;
  it->second.insert(object);
}

void untrack_heap_object(const char* kind, const void* object) {
  if (!kind || !object) return;
  Register& r = TheRegister();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.kinds.find(std::string_view(kind));
  if (it != r.kinds.end()) it->second.erase(object);
}

bool is_tracked_heap_object(const char* kind, const void* object) {
  if (!kind || !object) return false;
  Register& r = TheRegister();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.kinds.find(std::string_view(kind));
  return it != r.kinds.end() && it->second.count(object) != 0;
}

}  // namespace platform

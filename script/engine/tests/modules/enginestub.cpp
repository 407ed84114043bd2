// An engine stand-in for the script engine's tests (module "ENABLE", placed beside the test
// program so that it is found before the real engine): it keeps the chunks it is given, answers
// link, run and the steps with what the test chose, keeps variables as texts, and enumerates
// the stop lines the test chose.
#include "enable.h"

#include <platform/module.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers the script engine's entries from memory. An opened context is an entry in a map that
// holds its source chunks, its variables as texts and its output callback, while the chosen
// statuses, the step list, the stop lines and the logs are globals shared by every context. The
// STUB_ entries set those globals and read back what was recorded, and the EN entries consult them
// when called. The table at the end pairs each EN entry with its ordinal and registers the module.
struct Context {
  std::string name;
  std::vector<std::string> chunks;
  std::map<std::string, std::string> values;
  ENOUTPUTCALLBACK output = nullptr;
};

std::map<int32_t, Context> g_contexts;
// Incremented before use, so the first context is 101. It is never set back, so a closed handle
// does not come round again.
int32_t g_next = 100;
int32_t g_open_status = 0, g_link_status = 0, g_run_status = 0, g_step_status = 0;
// A global copy, so it can still be read after the context that was linked is closed.
std::vector<std::string> g_linked;  // the chunks of the last link
std::vector<std::pair<int, int32_t>> g_steps;
// Index of the next pair in g_steps, moved on by step over and step into alike.
size_t g_step_at = 0;
// The step log holds one letter per step; the other two hold names in call order, each ended by a
// semicolon.
std::string g_step_log, g_called, g_libraries;
std::vector<std::pair<int, int>> g_stops;
void (*g_source_hook)(int chunk) = nullptr;  // told of every chunk handed over, by its index

// The pointer stays good while other contexts come and go, since map nodes do not move; closing
// this context ends it.
Context* find(int32_t context) {
  auto it = g_contexts.find(context);
  return it == g_contexts.end() ? nullptr : &it->second;
}

int32_t set_text(int32_t context, const char* name, std::string value) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  c->values[name] = std::move(value);
  return 0;
}

// Null stands for an unknown context as well as an unknown name, so the getters answer both with
// ENABLE_E_INVALIDARG, where the setters answer ENABLE_E_UNEXPECTED.
const std::string* text_of(int32_t context, const char* name) {
  Context* c = find(context);
  if (!c) return nullptr;
  auto it = c->values.find(name);
  return it == c->values.end() ? nullptr : &it->second;
}

// Both step entries end here. With the pairs (3, 1) and (3, 2), two calls answer those in turn and
// the third sets the position to -1, leaving the chunk as the caller had it.
int32_t step(int32_t context, int16_t* chunk, int32_t* position, char kind) {
  if (!find(context)) return ENABLE_E_UNEXPECTED;
  // Logged before the status is looked at, so a step that is made to fail still shows in the log.
  g_step_log += kind;
  if (g_step_status < 0) return g_step_status;
  if (g_step_at >= g_steps.size()) {
    *position = -1;
    return 0;
  }
  *chunk = static_cast<int16_t>(g_steps[g_step_at].first);
  *position = g_steps[g_step_at].second;
  ++g_step_at;
  return 0;
}

}  // namespace

// ---- control ----
QV_CAPI void STUB_RESET() {
  // Open contexts and the handle counter are left alone, so a reset does not invalidate a handle
  // in use.
  g_open_status = g_link_status = g_run_status = g_step_status = 0;
  g_linked.clear();
  g_steps.clear();
  g_step_at = 0;
  g_step_log.clear();
  g_called.clear();
  g_libraries.clear();
  g_stops.clear();
  g_source_hook = nullptr;
}
QV_CAPI void STUB_SETSTATUS(int which, int32_t status) {
  (which == 0 ? g_open_status : which == 1 ? g_link_status : which == 2 ? g_run_status : g_step_status) = status;
}
QV_CAPI int STUB_CHUNKCOUNT() { return static_cast<int>(g_linked.size()); }
// An index out of range gives an empty text. The pointer holds until the next link or reset
// replaces the list.
QV_CAPI const char* STUB_CHUNK(int index) {
  return index >= 0 && index < static_cast<int>(g_linked.size()) ? g_linked[static_cast<size_t>(index)].c_str() : "";
}
// Pairs of (chunk, position) that the steps answer in turn; past the end the script has ended.
QV_CAPI void STUB_SETSTEPS(const int* pairs, int count) {
  // The count is of pairs, so the array holds twice as many numbers. Rewinding the index makes the
  // new list start at its first pair.
  g_steps.clear();
  g_step_at = 0;
  for (int i = 0; i < count; ++i) g_steps.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
}
QV_CAPI const char* STUB_STEPLOG() { return g_step_log.c_str(); }
QV_CAPI void STUB_SETSTOPS(const int* pairs, int count) {
  g_stops.clear();
  for (int i = 0; i < count; ++i) g_stops.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
}
QV_CAPI const char* STUB_CALLED() { return g_called.c_str(); }
QV_CAPI const char* STUB_LIBRARIES() { return g_libraries.c_str(); }
QV_CAPI int STUB_CONTEXTS() { return static_cast<int>(g_contexts.size()); }
QV_CAPI void STUB_SETSOURCEHOOK(void (*hook)(int chunk)) { g_source_hook = hook; }

// ---- the engine's entries ----
QV_CAPI int32_t ENOPENCONTEXT(const char* name, HINSTANCE, HWND, int32_t* context) {
  // A failed open makes no context and leaves the caller's handle unwritten.
  if (g_open_status < 0) return g_open_status;
  *context = ++g_next;
  g_contexts[*context].name = name ? name : "";
  return 0;
}
// Erase answers how many entries went, so closing the same handle twice fails the second time.
QV_CAPI int32_t ENCLOSECONTEXT(int32_t context) { return g_contexts.erase(context) ? 0 : ENABLE_E_UNEXPECTED; }
// The callback is dropped; only the handle is checked. The idle and yield setters do the same.
QV_CAPI int32_t ENSETPRINTCALLBACK(int32_t context, ENPRINTCALLBACK) { return find(context) ? 0 : ENABLE_E_UNEXPECTED; }
QV_CAPI int32_t ENSETOUTPUTCALLBACK(int32_t context, ENOUTPUTCALLBACK callback) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  c->output = callback;
  return 0;
}
QV_CAPI int32_t ENSETIDLECALLBACK(int32_t context, ENIDLECALLBACK) { return find(context) ? 0 : ENABLE_E_UNEXPECTED; }
QV_CAPI int32_t ENSETYIELDCALLBACK(int32_t context, ENYIELDCALLBACK) { return find(context) ? 0 : ENABLE_E_UNEXPECTED; }
QV_CAPI int32_t ENADDSOURCE(int32_t context, const char* text) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  c->chunks.emplace_back(text);
  // Told after the chunk is stored; the first chunk of a context is index 0.
  if (g_source_hook) g_source_hook(static_cast<int>(c->chunks.size()) - 1);
  return 0;
}
QV_CAPI int32_t ENLINK(int32_t context) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  // Copied before the status counts, so the chunks can be inspected even when the link is made to
  // fail.
  g_linked = c->chunks;
  if (g_link_status < 0 && c->output) {
    // The record lives on the stack, so it is good only while the callback runs.
    ENOUTPUTINFO record = {context, 1, g_link_status, "Syntax error", 3, 1};
    c->output(&record);
  }
  return g_link_status;
}
QV_CAPI int32_t ENRUN(int32_t context) { return find(context) ? g_run_status : ENABLE_E_UNEXPECTED; }
QV_CAPI int32_t ENCALLBYNAME(int32_t context, const char* name, int32_t, int32_t) {
  if (!find(context)) return ENABLE_E_UNEXPECTED;
  g_called += std::string(name) + ";";
  return 0;
}
QV_CAPI int32_t ENSETINTEGER(int32_t context, const char* name, int16_t value) {
  return set_text(context, name, std::to_string(value));
}
QV_CAPI int32_t ENSETLONG(int32_t context, const char* name, int32_t value) {
  return set_text(context, name, std::to_string(value));
}
// The text has six decimals: 0.5 is kept as "0.500000", and 0.0000001 reads back as 0.
QV_CAPI int32_t ENSETDOUBLE(int32_t context, const char* name, double value) {
  return set_text(context, name, std::to_string(value));
}
QV_CAPI int32_t ENSETSTRING(int32_t context, const char* name, const char* value) {
  return set_text(context, name, value ? value : "");
}
// The number is parsed from the kept text, whatever setter wrote it: "2.750000" gives 2, and a
// text that starts with no number gives 0. A long that does not fit is cut to 16 bits, so 70000
// comes back as 4464.
QV_CAPI int32_t ENGETINTEGER(int32_t context, const char* name, int16_t* value) {
  const std::string* t = text_of(context, name);
  if (!t) return ENABLE_E_INVALIDARG;
  *value = static_cast<int16_t>(std::atoi(t->c_str()));
  return 0;
}
QV_CAPI int32_t ENGETLONG(int32_t context, const char* name, int32_t* value) {
  const std::string* t = text_of(context, name);
  if (!t) return ENABLE_E_INVALIDARG;
  *value = std::atoi(t->c_str());
  return 0;
}
QV_CAPI int32_t ENGETDOUBLE(int32_t context, const char* name, double* value) {
  const std::string* t = text_of(context, name);
  if (!t) return ENABLE_E_INVALIDARG;
  *value = std::atof(t->c_str());
  return 0;
}
QV_CAPI int32_t ENGETSTRING(int32_t context, const char* name, char* buffer, int32_t size) {
  const std::string* t = text_of(context, name);
  // A size of zero has no room even for the terminator, and size - 1 would turn into a huge
  // unsigned length.
  if (!t || size <= 0) return ENABLE_E_INVALIDARG;
  // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel". The cut is still
  // reported as success.
  size_t n = std::min(t->size(), static_cast<size_t>(size - 1));
  t->copy(buffer, n);
  buffer[n] = '\0';
  return 0;
}
QV_CAPI int32_t ENGETVALUETEXT(int32_t context, const char* name, char* buffer, int32_t size) {
  return ENGETSTRING(context, name, buffer, size);
}
QV_CAPI int32_t ENREGISTERLIBRARY(int32_t context, const char* lib_name, HINSTANCE) {
  if (!find(context)) return ENABLE_E_UNEXPECTED;
  g_libraries += std::string(lib_name) + ";";
  return 0;
}
QV_CAPI int32_t ENENUMBREAKPOINTS(int32_t context, ENENUMBREAKPOINTSPROC callback) {
  if (!find(context)) return ENABLE_E_UNEXPECTED;
  for (auto& [chunk, line] : g_stops) callback(context, chunk, line);
  return 0;
}
QV_CAPI int32_t ENSTEPOVER(int32_t context, int16_t* chunk, int32_t* position) { return step(context, chunk, position, 'o'); }
QV_CAPI int32_t ENSTEPINTO(int32_t context, int16_t* chunk, int32_t* position) { return step(context, chunk, position, 'i'); }

namespace {
// The name is made from the same token as the address, so the two cannot drift apart.
#define STUB_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    STUB_ENTRY(ENABLE_ORD_OPEN, ENOPENCONTEXT),
    STUB_ENTRY(ENABLE_ORD_SETPRINTCALLBACK, ENSETPRINTCALLBACK),
    STUB_ENTRY(ENABLE_ORD_ADDSOURCE, ENADDSOURCE),
    STUB_ENTRY(ENABLE_ORD_LINK, ENLINK),
    STUB_ENTRY(ENABLE_ORD_SETINTEGER, ENSETINTEGER),
    STUB_ENTRY(ENABLE_ORD_SETLONG, ENSETLONG),
    STUB_ENTRY(ENABLE_ORD_SETDOUBLE, ENSETDOUBLE),
    STUB_ENTRY(ENABLE_ORD_SETSTRING, ENSETSTRING),
    STUB_ENTRY(ENABLE_ORD_RUN, ENRUN),
    STUB_ENTRY(ENABLE_ORD_CALLBYNAME, ENCALLBYNAME),
    STUB_ENTRY(ENABLE_ORD_GETINTEGER, ENGETINTEGER),
    STUB_ENTRY(ENABLE_ORD_GETLONG, ENGETLONG),
    STUB_ENTRY(ENABLE_ORD_GETDOUBLE, ENGETDOUBLE),
    STUB_ENTRY(ENABLE_ORD_GETSTRING, ENGETSTRING),
    STUB_ENTRY(ENABLE_ORD_CLOSE, ENCLOSECONTEXT),
    STUB_ENTRY(30, ENSTEPOVER),
    STUB_ENTRY(32, ENSTEPINTO),
    STUB_ENTRY(ENABLE_ORD_SETOUTPUTCALLBACK, ENSETOUTPUTCALLBACK),
    STUB_ENTRY(ENABLE_ORD_GETVALUETEXT, ENGETVALUETEXT),
    STUB_ENTRY(ENABLE_ORD_SETIDLECALLBACK, ENSETIDLECALLBACK),
    STUB_ENTRY(ENABLE_ORD_ENUMBREAKPOINTS, ENENUMBREAKPOINTS),
    STUB_ENTRY(ENABLE_ORD_SETYIELDCALLBACK, ENSETYIELDCALLBACK),
    STUB_ENTRY(ENABLE_ORD_REGISTERLIBRARY, ENREGISTERLIBRARY),
};
#undef STUB_ENTRY
const platform::ModuleInfo kModule = {"ENABLE", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr,  0,       nullptr, 0};
// Its constructor receives the module's description during static initialisation, before any test
// asks for the module.
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

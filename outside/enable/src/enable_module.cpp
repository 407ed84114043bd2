// The engine's contexts and its exported entries by ordinal: open and close, sources, link,
// run, module-level variables and the print and output callbacks.
#include "enable.h"

#include "basic_fiber.h"
#include "basic_machine.h"

#include <platform/clock.h>
#include <platform/module.h>
#include <win/module.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace {

using namespace enable;

struct Context;
void give_up_run(Context& c);

struct Context {
  ~Context() { give_up_run(*this); }
  int32_t id = 0;
  std::string name;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  ENPRINTCALLBACK print = nullptr;
  ENOUTPUTCALLBACK output = nullptr;
  ENIDLECALLBACK idle = nullptr;
  ENYIELDCALLBACK yield = nullptr;
  uint64_t run_start = 0;
  uint64_t last_idle = 0;
  uint64_t last_yield = 0;
  uint64_t ticks = 0;
  std::vector<std::string> sources;
  std::string command_line;  // what Command$ gives
  std::map<std::string, HINSTANCE> libraries;  // lower-case Lib name
  std::unique_ptr<Program> program;
  std::unique_ptr<Machine> machine;
  bool running = false;  // a run or a step is under way on the fiber
  // The run of ENRUN and of the steps: on a stack of its own so that a step can stop mid-run.
  std::unique_ptr<Fiber> fiber;
  int32_t fiber_status = ENABLE_S_OK;
  bool fiber_failed = false;
  RuntimeFailure failure{0, {}, 0, 0};
  // 0 before the first step, -1 once the stepped run has ended, else the line it stopped at.
  int32_t position = 0;
  int16_t position_chunk = 0;
  bool suspended() const { return fiber && fiber->started() && !fiber->finished(); }
  // The module-level variables the host named last, spelled as it spelled them, with their
  // slots: a host sets the same few after every statement. Emptied when the program changes.
  struct NamedSlot {
    std::string name;
    int index = -1;
  };
  std::array<NamedSlot, 4> named;
  size_t next_named = 0;
  void forget_named() {
    for (NamedSlot& n : named) n = NamedSlot();
    next_named = 0;
  }
};

std::map<int32_t, std::unique_ptr<Context>>& contexts() {
  static std::map<int32_t, std::unique_ptr<Context>> all;
  return all;
}

int32_t g_next_id = 1;

Context* find(int32_t id) {
  auto it = contexts().find(id);
  return it == contexts().end() ? nullptr : it->second.get();
}

void report(Context& c, int32_t status, const std::string& text, int chunk, int line) {
  if (!c.output) return;
  ENOUTPUTINFO info{};
  info.context = c.id;
  info.error = 1;
  info.status = status;
  info.text = text.c_str();
  info.chunk = static_cast<int16_t>(chunk);
  info.line = static_cast<int16_t>(line);
  c.output(&info);
}

// A module-level variable the host may set and read: declared, not a constant or hidden slot.
Slot* host_variable(Context* c, const char* name, const Variable** decl) {
  if (!c || !c->machine || !name) return nullptr;
  int index = -1;
  const size_t length = std::strlen(name);
  for (const Context::NamedSlot& n : c->named)
    if (n.index >= 0 && n.name.size() == length && std::memcmp(n.name.data(), name, length) == 0) {
      index = n.index;
      break;
    }
  if (index < 0) {
    auto it = c->program->global_index.find(lower(name));
    if (it == c->program->global_index.end()) return nullptr;
    const Variable& v = c->program->globals[static_cast<size_t>(it->second)];
    if (v.is_array || v.name.empty() || v.name[0] == ' ') return nullptr;
    index = it->second;
    Context::NamedSlot& kept = c->named[c->next_named];
    c->next_named = (c->next_named + 1) % c->named.size();
    kept.name = name;
    kept.index = index;
  }
  if (decl) *decl = &c->program->globals[static_cast<size_t>(index)];
  return &c->machine->globals()[static_cast<size_t>(index)];
}

// From inside native calls the host sees and sets the values the entries hold for ByRef
// arguments, not stale copies (only those that are the variable set, when one is given).
void natives_out(Context* c, const Value* set = nullptr) {
  if (!c->machine || !c->machine->natives_open()) return;
  try {
    c->machine->natives_out(set);
  } catch (const BasicError&) {
  }
}

// Whether v is already exactly value: the same kind and the same text, integer or truth.
bool holds_same(const Value& v, const Value& value) {
  if (v.kind != value.kind) return false;
  switch (v.kind) {
    case Kind::String: return v.s == value.s;
    case Kind::Integer: return v.i == value.i;
    case Kind::Long: return v.l == value.l;
    case Kind::Boolean: return v.b == value.b;
    default: return false;
  }
}

int32_t set_value(int32_t context, const char* name, const Value& value) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  const Variable* decl = nullptr;
  Slot* s = host_variable(c, name, &decl);
  if (!s) return ENABLE_E_INVALIDARG;
  Value& target = s->get();
  natives_out(c, &target);
  // The value the variable holds already: nothing changes, for the script or for the entries
  // running (a host sets the same result after most statements).
  if (!s->fixed_length && holds_same(target, value)) return ENABLE_S_OK;
  try {
    // A value of the variable's own type goes in as it is, into the room the variable has.
    if (s->fixed_length) target = fixed_text(value, s->fixed_length);  // a String * n stays n long
    else if (s->type == Type::Variant || of_type(value, s->type)) target = value;
    else target = convert(value, s->type);
    if (c->machine->natives_open()) c->machine->natives_in(&target);
  } catch (const BasicError&) {
    return ENABLE_E_INVALIDARG;
  }
  return ENABLE_S_OK;
}

template <typename Read>
int32_t get_value(int32_t context, const char* name, Read read) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  Slot* s = host_variable(c, name, nullptr);
  if (!s) return ENABLE_E_INVALIDARG;
  natives_out(c);
  try {
    read(s->get());
  } catch (const BasicError&) {
    return ENABLE_E_INVALIDARG;
  }
  return ENABLE_S_OK;
}

// Sets one of the context's callbacks (null for none).
template <typename Callback>
int32_t set_callback(int32_t context, Callback Context::*field, Callback callback) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  c->*field = callback;
  return ENABLE_S_OK;
}

void copy_text(const std::string& text, char* buffer, int32_t size) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void install_hooks(Context& c) {
  Context* cp = &c;
  Machine& m = *c.machine;
  m.print = [cp](int chunk, int line, const std::string& text) {
    note_outside();
    if (cp->print) cp->print(cp->id, chunk, line, text.c_str());
  };
  m.tick = [cp]() {
    uint64_t now = platform::now_ms();
    // By time, and by count too, so that a clock standing still (a test's) still pumps.
    ++cp->ticks;
    if (cp->yield && (now - cp->last_yield >= 10 || cp->ticks % 64 == 0)) {
      note_outside();
      cp->last_yield = now;
      if (cp->yield(cp->id) == ENABLE_CALLBACK_FAILED) return false;
      now = platform::now_ms();
    }
    if (cp->idle && (now - cp->last_idle >= 50 || cp->ticks % 256 == 0)) {
      note_outside();
      cp->last_idle = now;
      uint64_t seconds = (now - cp->run_start) / 1000;
      if (cp->idle(cp->id, 0, static_cast<int16_t>(seconds >> 16), static_cast<int16_t>(seconds & 0xFFFF)) ==
          ENABLE_CALLBACK_FAILED)
        return false;
    }
    return true;
  };
}

// A new run of the program on a fresh fiber, not yet started; false when no stack could be had.
bool start_run(Context& c) {
  Context* cp = &c;
  c.fiber.reset();
  auto fiber = std::make_unique<Fiber>([cp] {
    Machine& m = *cp->machine;
    cp->fiber_status = ENABLE_S_OK;
    cp->fiber_failed = false;
    try {
      m.run();
    } catch (const RuntimeFailure& e) {
      cp->failure = e;
      cp->fiber_failed = true;
      cp->fiber_status = ENABLE_E_RUNTIME;
    } catch (const BudgetSpent&) {
    } catch (const AbortRun&) {
    } catch (const StopRun&) {
      cp->fiber_status = ENABLE_E_STOPPED;
    } catch (const std::bad_alloc&) {
      cp->fiber_status = ENABLE_E_OUTOFMEMORY;
    } catch (...) {
      cp->fiber_status = ENABLE_E_UNEXPECTED;
    }
  });
  if (!fiber->ready()) return false;
  Fiber* f = fiber.get();
  c.machine->suspend = [f] { f->suspend(); };
  c.fiber = std::move(fiber);
  // A stop asked for before this run began was meant for an earlier one.
  clear_stop(c.id);
  c.run_start = platform::now_ms();
  c.last_idle = c.last_yield = c.run_start;
  c.position = 0;
  c.position_chunk = 0;
  return true;
}

// Lets the run go on in the given mode until it stops at a line or ends; reports a run-time
// error that ended it and answers the run's status.
int32_t go_on(Context& c, StepMode mode, int16_t* chunk, int32_t* position) {
  Machine& m = *c.machine;
  m.step_mode = mode;
  c.running = true;
  c.fiber->resume();
  c.running = false;
  if (!c.fiber->finished()) {
    c.position_chunk = static_cast<int16_t>(m.stop_chunk);
    c.position = m.stop_line & 0xFFFF;
  } else {
    c.position_chunk = 0;
    c.position = -1;
    if (c.fiber_failed) {
      c.fiber_failed = false;
      report(c, ENABLE_E_FAIL, "Run-time error " + std::to_string(c.failure.number) + ": " + c.failure.text,
             c.failure.chunk, c.failure.line);
    }
  }
  if (chunk) *chunk = c.position_chunk;
  if (position) *position = c.position;
  int32_t status = c.fiber->finished() ? c.fiber_status : ENABLE_S_OK;
  c.fiber_status = ENABLE_S_OK;
  return status;
}

int32_t step(int32_t context, StepMode mode, int16_t* chunk, int32_t* position) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!chunk || !position) return ENABLE_E_INVALIDARG;
  if (!c->machine || c->running) return ENABLE_E_STATE;
  if (c->position == -1) {
    // The stepped run has ended: it stays ended until the program is linked again.
    *chunk = 0;
    *position = -1;
    return ENABLE_S_OK;
  }
  if (!c->suspended() && !start_run(*c)) return ENABLE_E_OUTOFMEMORY;
  return go_on(*c, mode, chunk, position);
}

// Unwinds a run stopped by a step, so that its frames are freed before the program goes.
void give_up_run(Context& c) {
  if (c.suspended() && !c.running) {
    c.machine->abort_requested = true;
    c.running = true;
    c.fiber->resume();
    c.running = false;
    c.machine->abort_requested = false;
  }
  c.fiber.reset();
  c.position = 0;
  c.position_chunk = 0;
}

}  // namespace

QV_CAPI int32_t ENOPENCONTEXT(const char* name, HINSTANCE instance, HWND parent, int32_t* context) {
  if (!context) return ENABLE_E_INVALIDARG;
  try {
    auto c = std::make_unique<Context>();
    c->id = g_next_id++;
    c->name = name ? name : "";
    c->instance = instance;
    c->parent = parent;
    *context = c->id;
    contexts()[c->id] = std::move(c);
  } catch (const std::bad_alloc&) {
    return ENABLE_E_OUTOFMEMORY;
  }
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENCLOSECONTEXT(int32_t context) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (c->running) return ENABLE_E_STATE;
  contexts().erase(context);
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENSETPRINTCALLBACK(int32_t context, ENPRINTCALLBACK callback) {
  return set_callback(context, &Context::print, callback);
}

QV_CAPI int32_t ENSETOUTPUTCALLBACK(int32_t context, ENOUTPUTCALLBACK callback) {
  return set_callback(context, &Context::output, callback);
}

QV_CAPI int32_t ENADDSOURCE(int32_t context, const char* text) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!text) return ENABLE_E_INVALIDARG;
  if (c->program || c->sources.size() >= 32000) return ENABLE_E_STATE;
  try {
    c->sources.emplace_back(text);
  } catch (const std::bad_alloc&) {
    return ENABLE_E_OUTOFMEMORY;
  }
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENLINK(int32_t context) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (c->running) return ENABLE_E_STATE;
  give_up_run(*c);
  try {
    auto program = std::make_unique<Program>();
    program->module.is_module = true;
    program->module.name = "(module)";
    program->resolve_entry = [c](const std::string& library, const std::string& entry, std::string* why) -> void* {
      auto it = c->libraries.find(lower(library));
      if (it == c->libraries.end()) {
        *why = "Library not registered: " + library;
        return nullptr;
      }
      void* address = reinterpret_cast<void*>(GetProcAddress(it->second, entry.c_str()));
      if (!address) *why = "Can't find DLL entry point " + entry + " in " + library;
      return address;
    };
    for (size_t k = 0; k < c->sources.size(); ++k) parse_chunk(*program, c->sources[k], static_cast<int>(k + 1));
    link_program(*program);
    auto machine = std::make_unique<Machine>(*program);
    c->machine.reset();
    c->forget_named();
    c->program = std::move(program);
    c->machine = std::move(machine);
    c->machine->stop_id = c->id;
    c->machine->command_line = c->command_line;
    install_hooks(*c);
  } catch (const SyntaxError& e) {
    report(*c, ENABLE_E_SYNTAX, e.text, e.chunk, e.line);
    return ENABLE_E_SYNTAX;
  } catch (const std::bad_alloc&) {
    return ENABLE_E_OUTOFMEMORY;
  }
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENRUN(int32_t context) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!c->machine || c->running) return ENABLE_E_STATE;
  // A run already stopped by steps goes on to its end; otherwise a new run starts.
  if (!c->suspended() && !start_run(*c)) return ENABLE_E_OUTOFMEMORY;
  return go_on(*c, StepMode::None, nullptr, nullptr);
}

QV_CAPI int32_t ENSTEPOVER(int32_t context, int16_t* chunk, int32_t* position) {
  return step(context, StepMode::Over, chunk, position);
}

QV_CAPI int32_t ENSTEPINTO(int32_t context, int16_t* chunk, int32_t* position) {
  return step(context, StepMode::Into, chunk, position);
}

QV_CAPI int32_t ENCALLBYNAME(int32_t context, const char* name, int32_t, int32_t) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!name) return ENABLE_E_INVALIDARG;
  if (!c->machine) return ENABLE_E_STATE;
  // Between two steps the stopped run counts as running: End in the Sub ends it.
  bool outer = !c->running && !c->suspended();
  bool was_running = c->running;
  c->running = true;
  struct Running {
    Context* c;
    bool was;
    ~Running() { c->running = was; }
  } running{c, was_running};
  Machine& m = *c->machine;
  try {
    if (!m.call_by_name(name)) return ENABLE_E_NOTFOUND;
  } catch (const EndProgram&) {
    if (!outer) m.end_requested = true;
  } catch (const RuntimeFailure& e) {
    report(*c, ENABLE_E_FAIL, "Run-time error " + std::to_string(e.number) + ": " + e.text, e.chunk, e.line);
    return ENABLE_E_RUNTIME;
  } catch (const BudgetSpent&) {
    if (!outer) m.end_requested = true;
  } catch (const StopRun&) {
    // The outer run stops too, at its next operation.
    if (!outer) request_stop(c->id);
    return ENABLE_E_STOPPED;
  } catch (const std::bad_alloc&) {
    return ENABLE_E_OUTOFMEMORY;
  }
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENSTOPRUN(int32_t context) {
  // No lookup of the context: the table of contexts is not for a signal handler to read.
  if (context <= 0) return ENABLE_E_INVALIDARG;
  request_stop(context);
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENGETOUTSIDECOUNTER(int32_t context, const volatile uint64_t** counter) {
  if (!find(context)) return ENABLE_E_UNEXPECTED;
  if (!counter) return ENABLE_E_INVALIDARG;
  *counter = &g_outside_count;
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENSETCOMMANDLINE(int32_t context, const char* text) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!text) return ENABLE_E_INVALIDARG;
  try {
    c->command_line = text;
    if (c->machine) c->machine->command_line = c->command_line;
  } catch (const std::bad_alloc&) {
    return ENABLE_E_OUTOFMEMORY;
  }
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENSETIDLECALLBACK(int32_t context, ENIDLECALLBACK callback) {
  return set_callback(context, &Context::idle, callback);
}

QV_CAPI int32_t ENSETYIELDCALLBACK(int32_t context, ENYIELDCALLBACK callback) {
  return set_callback(context, &Context::yield, callback);
}

QV_CAPI int32_t ENENUMBREAKPOINTS(int32_t context, ENENUMBREAKPOINTSPROC callback) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!callback) return ENABLE_E_INVALIDARG;
  if (!c->program) return ENABLE_E_STATE;
  for (const auto& [chunk, line] : breakable_lines(*c->program)) callback(c->id, chunk, line);
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENREGISTERLIBRARY(int32_t context, const char* lib_name, HINSTANCE module) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!lib_name || !*lib_name || !module) return ENABLE_E_INVALIDARG;
  c->libraries[lower(lib_name)] = module;
  return ENABLE_S_OK;
}

QV_CAPI int32_t ENSETINTEGER(int32_t context, const char* name, int16_t value) {
  return set_value(context, name, Value::integer(value));
}
QV_CAPI int32_t ENSETLONG(int32_t context, const char* name, int32_t value) {
  return set_value(context, name, Value::long_(value));
}
QV_CAPI int32_t ENSETDOUBLE(int32_t context, const char* name, double value) {
  return set_value(context, name, Value::double_(value));
}
QV_CAPI int32_t ENSETSTRING(int32_t context, const char* name, const char* value) {
  if (!value) return ENABLE_E_INVALIDARG;
  return set_value(context, name, Value::string(value));
}

QV_CAPI int32_t ENGETINTEGER(int32_t context, const char* name, int16_t* value) {
  if (!value) return ENABLE_E_INVALIDARG;
  return get_value(context, name, [&](const Value& v) { *value = to_integer(v); });
}
QV_CAPI int32_t ENGETLONG(int32_t context, const char* name, int32_t* value) {
  if (!value) return ENABLE_E_INVALIDARG;
  return get_value(context, name, [&](const Value& v) { *value = to_long(v); });
}
QV_CAPI int32_t ENGETDOUBLE(int32_t context, const char* name, double* value) {
  if (!value) return ENABLE_E_INVALIDARG;
  return get_value(context, name, [&](const Value& v) { *value = to_double(v); });
}
QV_CAPI int32_t ENGETSTRING(int32_t context, const char* name, char* buffer, int32_t size) {
  if (!buffer || size < 1) return ENABLE_E_INVALIDARG;
  return get_value(context, name, [&](const Value& v) { copy_text(to_string(v), buffer, size); });
}

QV_CAPI int32_t ENGETVALUETEXT(int32_t context, const char* name, char* buffer, int32_t size) {
  Context* c = find(context);
  if (!c) return ENABLE_E_UNEXPECTED;
  if (!buffer || size < 1 || !name || !c->machine) return ENABLE_E_INVALIDARG;
  std::string key = lower(name);
  natives_out(c);
  try {
    auto show = [&](const Value& v) { copy_text(v.kind == Kind::Array ? std::string("(array)") : to_string(v), buffer, size); };
    if (Frame* f = c->machine->current_frame(); f && !f->proc->is_module) {
      if (auto st = f->proc->static_index.find(key); st != f->proc->static_index.end()) {
        show(c->machine->globals()[static_cast<size_t>(st->second)].get());
        return ENABLE_S_OK;
      }
      auto it = f->proc->local_index.find(key);
      if (it != f->proc->local_index.end()) {
        show(f->locals[static_cast<size_t>(it->second)].get());
        return ENABLE_S_OK;
      }
    }
  } catch (const BasicError&) {
    return ENABLE_E_INVALIDARG;
  }
  return get_value(context, name, [&](const Value& v) { copy_text(to_string(v), buffer, size); });
}

namespace {

#define ENABLE_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    ENABLE_ENTRY(ENABLE_ORD_OPEN, ENOPENCONTEXT),
    ENABLE_ENTRY(ENABLE_ORD_SETPRINTCALLBACK, ENSETPRINTCALLBACK),
    ENABLE_ENTRY(ENABLE_ORD_ADDSOURCE, ENADDSOURCE),
    ENABLE_ENTRY(ENABLE_ORD_LINK, ENLINK),
    ENABLE_ENTRY(ENABLE_ORD_SETINTEGER, ENSETINTEGER),
    ENABLE_ENTRY(ENABLE_ORD_SETLONG, ENSETLONG),
    ENABLE_ENTRY(ENABLE_ORD_SETDOUBLE, ENSETDOUBLE),
    ENABLE_ENTRY(ENABLE_ORD_SETSTRING, ENSETSTRING),
    ENABLE_ENTRY(ENABLE_ORD_RUN, ENRUN),
    ENABLE_ENTRY(ENABLE_ORD_GETINTEGER, ENGETINTEGER),
    ENABLE_ENTRY(ENABLE_ORD_GETLONG, ENGETLONG),
    ENABLE_ENTRY(ENABLE_ORD_GETDOUBLE, ENGETDOUBLE),
    ENABLE_ENTRY(ENABLE_ORD_GETSTRING, ENGETSTRING),
    ENABLE_ENTRY(ENABLE_ORD_CALLBYNAME, ENCALLBYNAME),
    ENABLE_ENTRY(ENABLE_ORD_CLOSE, ENCLOSECONTEXT),
    ENABLE_ENTRY(ENABLE_ORD_STEPOVER, ENSTEPOVER),
    ENABLE_ENTRY(ENABLE_ORD_STEPINTO, ENSTEPINTO),
    ENABLE_ENTRY(ENABLE_ORD_SETOUTPUTCALLBACK, ENSETOUTPUTCALLBACK),
    ENABLE_ENTRY(ENABLE_ORD_GETVALUETEXT, ENGETVALUETEXT),
    ENABLE_ENTRY(ENABLE_ORD_SETIDLECALLBACK, ENSETIDLECALLBACK),
    ENABLE_ENTRY(ENABLE_ORD_ENUMBREAKPOINTS, ENENUMBREAKPOINTS),
    ENABLE_ENTRY(ENABLE_ORD_SETYIELDCALLBACK, ENSETYIELDCALLBACK),
    ENABLE_ENTRY(ENABLE_ORD_REGISTERLIBRARY, ENREGISTERLIBRARY),
    ENABLE_ENTRY(ENABLE_ORD_STOPRUN, ENSTOPRUN),
    ENABLE_ENTRY(ENABLE_ORD_SETCOMMANDLINE, ENSETCOMMANDLINE),
    ENABLE_ENTRY(ENABLE_ORD_GETOUTSIDECOUNTER, ENGETOUTSIDECOUNTER),
};
#undef ENABLE_ENTRY

const platform::ModuleInfo kModule = {
    "ENABLE", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

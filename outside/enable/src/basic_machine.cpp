// The interpreter's statement loop, calls with ByRef and ByVal binding, arrays and the
// error handling of On Error and Resume.
#include "basic_machine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace enable {

namespace {
// Stop requests: the ids of the contexts asked to stop, in slots taken by compare and swap, and
// how many are waiting, so that a run with none pays one relaxed load per operation.
constexpr size_t kStopSlots = 64;
std::atomic<int32_t> g_stop_ids[kStopSlots];
std::atomic<int> g_stops_waiting{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "stop requests must be safe in a signal handler");
}  // namespace

void request_stop(int32_t id) {
  if (id == 0) return;
  for (auto& slot : g_stop_ids)
    if (slot.load() == id) return;
  for (auto& slot : g_stop_ids) {
    int32_t free = 0;
    if (slot.compare_exchange_strong(free, id)) {
      g_stops_waiting.fetch_add(1);
      return;
    }
  }
}

bool take_stop(int32_t id) {
  for (auto& slot : g_stop_ids) {
    int32_t mine = id;
    if (id != 0 && slot.compare_exchange_strong(mine, 0)) {
      g_stops_waiting.fetch_sub(1);
      return true;
    }
  }
  return false;
}

void clear_stop(int32_t id) {
  while (take_stop(id)) {
  }
}

bool stop_pending() { return g_stops_waiting.load(std::memory_order_relaxed) != 0; }

Value deep_copy(const Value& v) {
  if ((v.kind != Kind::Array && v.kind != Kind::Record) || !v.a) return v;
  if (v.a->lent) return lent_copy(*v.a);
  Value r = v;
  r.a = std::make_shared<ArrayData>(*v.a);
  r.a->fixed = false;
  for (Value& item : r.a->items)
    if (item.kind == Kind::Array || item.kind == Kind::Record) item = deep_copy(item);
  return r;
}

namespace {

Value make_array(Type element) {
  Value v;
  v.kind = Kind::Array;
  v.a = std::make_shared<ArrayData>();
  v.a->element = element;
  return v;
}

struct DepthGuard {
  int& depth;
  ~DepthGuard() { --depth; }
};

// Opens a frame for its scope. A step over that leaves the procedure it stopped in goes on to
// stop in the caller, not in the next procedure the caller's line calls.
struct FramePush {
  std::vector<Frame*>& frames;
  size_t& step_depth;
  FramePush(std::vector<Frame*>& f, size_t& depth, Frame* frame) : frames(f), step_depth(depth) { frames.push_back(frame); }
  ~FramePush() {
    frames.pop_back();
    if (step_depth > frames.size()) step_depth = frames.size();
  }
};

}  // namespace

namespace {
// A comparison of two strings without regard to case (Option Compare Text).
bool text_truth(Op op, const Value& a, const Value& b) {
  int c = compare_text(a.s, b.s);
  switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    default: return c >= 0;
  }
}
}  // namespace

Machine::Machine(Program& program) : prog_(program) { initialise_globals(); }

Value Machine::make_record(int type) const {
  const UserType& t = prog_.types[static_cast<size_t>(type)];
  Value r;
  r.kind = Kind::Record;
  r.a = std::make_shared<ArrayData>();
  r.a->record_type = type;
  r.a->items.reserve(t.fields.size());
  for (const FieldDef& fd : t.fields) {
    if (fd.is_array) {
      Value arr = make_array(fd.type);
      arr.a->record_type = fd.record;
      arr.a->fixed_length = fd.fixed_length;
      arr.a->fixed = true;
      arr.a->bounds = fd.bounds;
      size_t count = 1;
      for (const Bound& b : fd.bounds) count *= static_cast<size_t>(static_cast<int64_t>(b.upper) - b.lower + 1);
      if (count > (size_t{1} << 24)) raise(7);
      Value item = fd.record >= 0 ? make_record(fd.record) : default_value(fd.type, fd.fixed_length);
      arr.a->items.assign(count, item);
      if (fd.record >= 0)
        for (Value& x : arr.a->items) x = deep_copy(x);
      r.a->items.push_back(std::move(arr));
    } else if (fd.record >= 0) {
      r.a->items.push_back(make_record(fd.record));
    } else {
      r.a->items.push_back(default_value(fd.type, fd.fixed_length));
    }
  }
  return r;
}

Value Machine::initial_value(const Variable& v) const {
  if (v.is_array) {
    Value arr = make_array(v.type);
    arr.a->record_type = v.record;
    arr.a->fixed_length = v.fixed_length;
    return arr;
  }
  return v.record >= 0 ? make_record(v.record) : default_value(v.type, v.fixed_length);
}

const FieldDef& Machine::field_def(const Expr& e, const Value& record) {
  if (record.kind != Kind::Record) raise(13);
  int type = record.a->record_type;
  if (e.field_type != type) {
    const std::vector<FieldDef>& fields = prog_.types[static_cast<size_t>(type)].fields;
    e.field = -1;
    for (size_t k = 0; k < fields.size(); ++k)
      if (fields[k].name == e.name) e.field = static_cast<int>(k);
    if (e.field < 0) raise(438);
    e.field_type = type;
  }
  return prog_.types[static_cast<size_t>(type)].fields[static_cast<size_t>(e.field)];
}

Value* Machine::place_of(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Local: return &f.locals[static_cast<size_t>(e.slot)].get();
    case ExprKind::Global: return &globals_[static_cast<size_t>(e.slot)].get();
    case ExprKind::Index: {
      Slot& base = e.value.b ? globals_[static_cast<size_t>(e.slot)] : f.locals[static_cast<size_t>(e.slot)];
      Value& arr = base.get();
      if (arr.kind != Kind::Array || arr.a->lent) return nullptr;
      return &element(*arr.a, e.args, f);
    }
    case ExprKind::Field: return &field_ref(e, f);
    default: return nullptr;
  }
}

Value& Machine::field_ref(const Expr& e, Frame& f) {
  Value* base = place_of(*e.args[0], f);
  if (!base) raise(13);
  const FieldDef& fd = field_def(e, *base);
  Value& field = base->a->items[static_cast<size_t>(e.field)];
  if (e.args.size() < 2) return field;
  if (!fd.is_array) raise(13);
  return element(*field.a, e.args[1]->args, f);
}

Value Machine::field_value(const Expr& e, Frame& f) {
  if (Value* place = place_of(*e.args[0], f)) {
    (void)field_def(e, *place);
    Value& field = place->a->items[static_cast<size_t>(e.field)];
    if (e.args.size() < 2) return field;
    if (field.kind != Kind::Array) raise(13);
    return element(*field.a, e.args[1]->args, f);
  }
  Value base = eval(*e.args[0], f);
  const FieldDef& fd = field_def(e, base);
  Value field = base.a->items[static_cast<size_t>(e.field)];
  if (e.args.size() < 2) return field;
  if (!fd.is_array) raise(13);
  return element(*field.a, e.args[1]->args, f);
}

// A value stored into a field: the field's type, String * n padded or cut to n, a record of the
// field's own Type only.
void Machine::store_field(const Expr& target, Value v, Frame& f) {
  Value& place = field_ref(target, f);
  Value* base = place_of(*target.args[0], f);
  const FieldDef& fd = field_def(target, *base);
  if (fd.is_array && target.args.size() < 2) raise(13);
  if (fd.record >= 0) {
    if (v.kind != Kind::Record || v.a->record_type != fd.record) raise(13);
    place = deep_copy(v);
    return;
  }
  if (fd.type == Type::Variant) {
    place = deep_copy(v);
    return;
  }
  place = fd.fixed_length ? fixed_text(std::move(v), fd.fixed_length) : convert(std::move(v), fd.type);
}

void Machine::initialise_globals() {
  globals_.assign(prog_.globals.size(), Slot());
  for (size_t k = 0; k < prog_.globals.size(); ++k) {
    const Variable& v = prog_.globals[k];
    globals_[k].type = v.is_array ? Type::Variant : v.type;
    globals_[k].fixed_length = v.is_array ? 0 : v.fixed_length;
    globals_[k].v = initial_value(v);
  }
}

Machine::StackBase::StackBase(Machine& machine, size_t limit) : m(machine), outer(machine.stack_base_ == 0) {
  if (!outer) return;
  m.stack_base_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  m.active_limit_ = limit;
}

Machine::StackBase::~StackBase() {
  if (outer) m.stack_base_ = 0;
}

void Machine::check_stack() {
  // The real frame address: locals may live on a sanitizer's fake stack.
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (stack_base_ > here && stack_base_ - here > active_limit_) raise(28);
}

void Machine::run() {
  StackBase stack(*this, stack_limit);
  end_requested = false;
  abort_requested = false;
  pending_print_.clear();
  depth_ = 0;
  step_depth_ = SIZE_MAX;  // the first step stops at the program's first line, wherever it is
  auto flush = [this] {
    if (!pending_print_.empty() && print) print(0, 0, pending_print_);
    pending_print_.clear();
  };
  try {
    Frame module;
    module.proc = &prog_.module;
    module.serial = ++frames_made_;
    auto main = prog_.by_name.find("main");
    FramePush push(frames_, step_depth_, &module);
    if (main != prog_.by_name.end() && !main->second->declared && main->second->params.empty()) {
      // With a Main, the module-level statements run first, in chunk order, then Main.
      exec(module);
      std::vector<ExprPtr> none;
      call(main->second, none, module);
    } else {
      exec(module);
    }
  } catch (const EndProgram&) {
  } catch (...) {
    flush();
    close_files();
    throw;
  }
  flush();
  // End and the program's end close every file, as VBA does.
  close_files();
}

bool Machine::call_by_name(const std::string& name) {
  StackBase stack(*this, std::min(stack_limit, host_stack_limit));
  auto it = prog_.by_name.find(lower(name));
  if (it == prog_.by_name.end() || it->second->is_function || it->second->declared || !it->second->params.empty())
    return false;
  Frame outer;
  outer.proc = &prog_.module;
  std::vector<ExprPtr> none;
  ++nested_;
  // Run from inside native calls: the script sees what the entries wrote so far, and the
  // entries see what the Sub wrote once it returns.
  natives_out();
  struct Nested {
    Machine& m;
    ~Nested() {
      --m.nested_;
      try {
        m.natives_in();
      } catch (...) {
        // A value the entry's storage cannot take: the entry keeps its own.
      }
    }
  } nested{*this};
  call(it->second, none, outer);
  return true;
}

void Machine::maybe_stop(const Operation& op) {
  if (!is_breakable(op) || nested_ != 0 || !suspend) return;
  if (step_mode == StepMode::Over && frames_.size() > step_depth_) return;
  // A step runs its whole line, loops on that line included.
  uint64_t serial = frames_.back()->serial;
  if (serial == stop_serial_ && op.chunk == stop_chunk && op.line == stop_line) return;
  step_depth_ = frames_.size();
  stop_serial_ = serial;
  stop_at(op);
}

void Machine::stop_at(const Operation& op) {
  stop_chunk = op.chunk;
  stop_line = op.line;
  // While stopped, the host may run a Sub by name on its own stack: that is an outermost call.
  uintptr_t base = stack_base_;
  stack_base_ = 0;
  suspend();
  stack_base_ = base;
  if (abort_requested) throw AbortRun{};
  if (end_requested) throw EndProgram{};
}

void Machine::exec(Frame& f) {
  const std::vector<Operation>& code = f.proc->code;
  f.pc = 0;
  f.running = true;
  while (f.pc < code.size()) {
    const Operation& op = code[f.pc];
    if (budget && --budget == 0) throw BudgetSpent{};
    if (end_requested) throw EndProgram{};
    if (stop_pending() && take_stop(stop_id)) throw StopRun{op.chunk, op.line};
    if ((++ops_ & 255) == 0 && tick && !tick()) throw RuntimeFailure{18, "User interrupt occurred", op.chunk, op.line};
    if (step_mode != StepMode::None && op.line_start) maybe_stop(op);
    try {
      try {
        exec_op(f, op);
      } catch (const std::bad_alloc&) {
        // No room for a value: error 7 at this line, which On Error may take like any other.
        raise(7);
      } catch (const std::length_error&) {
        raise(7);
      }
    } catch (BasicError& e) {
      if (f.on_error == 1 && !f.in_handler) {
        err_number_ = e.number;
        err_text_ = e.text;
        f.in_handler = true;
        f.resume_pc = f.pc;
        f.pc = static_cast<size_t>(f.handler);
        continue;
      }
      if (f.on_error == 2) {
        err_number_ = e.number;
        err_text_ = e.text;
        ++f.pc;
        continue;
      }
      throw RuntimeFailure{e.number, e.text, op.chunk, op.line};
    } catch (RuntimeFailure& e) {
      // An error out of a called procedure: this frame's handler may take it.
      if (e.number == 18 || (f.on_error == 0) || (f.on_error == 1 && f.in_handler)) throw;
      err_number_ = e.number;
      err_text_ = e.text;
      if (f.on_error == 1) {
        f.in_handler = true;
        f.resume_pc = f.pc;
        f.pc = static_cast<size_t>(f.handler);
      } else {
        ++f.pc;
      }
    }
  }
}

void Machine::exec_op(Frame& f, const Operation& op) {
  switch (op.kind) {
    case OpKind::Nop: break;
    case OpKind::Assign:
      if (!assign_number(op, f) && !assign_long(op, f) && !append_in_place(op, f)) assign(*op.a, eval(*op.b, f), f);
      break;
    case OpKind::Call:
      // A wrapper Sub's call made at once, without a Value to give back.
      if (op.a->kind == ExprKind::Call) {
        if (op.a->proc->declared || !forwarded(op.a->proc, op.a->args, f)) call(op.a->proc, op.a->args, f);
      }
      else eval(*op.a, f);
      break;
    case OpKind::Print: do_print(op, f); break;
    case OpKind::Jump: f.pc = static_cast<size_t>(op.target); return;
    case OpKind::JumpIfNot:
      if (!condition(*op.a, f)) {
        f.pc = static_cast<size_t>(op.target);
        return;
      }
      break;
    case OpKind::ForInit: {
      Value start = eval(*op.b, f);
      Value stop = eval(*op.c, f);
      Value step = op.d ? eval(*op.d, f) : Value::integer(1);
      if (!start.numeric() && start.kind != Kind::String) raise(13);
      assign(*op.a, start, f);
      hidden(f, op.slot).v = stop;
      hidden(f, op.slot + 1).v = step;
      Value cur = slot_of(*op.a, f).get();
      bool up = to_double(step) >= 0;
      int c = compare(cur, stop);
      if (up ? c > 0 : c < 0) {
        f.pc = static_cast<size_t>(op.target);
        return;
      }
      break;
    }
    case OpKind::ForNext: {
      Slot& var = slot_of(*op.a, f);
      const Value& step = hidden(f, op.slot + 1).v;
      const Value& stop = hidden(f, op.slot).v;
      Value& cur = var.get();
      if (cur.kind == Kind::Long && var.type == Type::Long && (step.kind == Kind::Integer || step.kind == Kind::Long) &&
          (stop.kind == Kind::Integer || stop.kind == Kind::Long)) {
        // A Long counter with whole step and end: the usual loop, without making Values.
        int64_t next = static_cast<int64_t>(cur.l) + (step.kind == Kind::Long ? step.l : step.i);
        if (next < INT32_MIN || next > INT32_MAX) raise(6);
        cur.l = static_cast<int32_t>(next);
        int64_t end = stop.kind == Kind::Long ? stop.l : stop.i;
        bool up = (step.kind == Kind::Long ? step.l : step.i) >= 0;
        if (up ? next <= end : next >= end) {
          f.pc = static_cast<size_t>(op.target);
          return;
        }
        break;
      }
      store(var, var.type == Type::Variant ? binary_variant(Op::Add, var.get(), step) : binary(Op::Add, var.get(), step));
      bool up = to_double(step) >= 0;
      int c = compare(var.get(), stop);
      if (!(up ? c > 0 : c < 0)) {
        f.pc = static_cast<size_t>(op.target);
        return;
      }
      break;
    }
    case OpKind::CaseTest: {
      Value subject = eval(*op.a, f);
      bool match = false;
      // Option Compare Text: strings of Case clauses compare without regard to case.
      auto order = [&](const Value& x, const Value& y) {
        return op.a->text_compare && x.kind == Kind::String && y.kind == Kind::String ? compare_text(x.s, y.s) : compare(x, y);
      };
      for (const CaseItem& item : op.cases) {
        if (item.high) {
          match = order(subject, eval(*item.low, f)) >= 0 && order(subject, eval(*item.high, f)) <= 0;
        } else {
          Value low = eval(*item.low, f);
          if (op.a->text_compare && subject.kind == Kind::String && low.kind == Kind::String) match = text_truth(item.cmp, subject, low);
          else match = to_bool(binary(item.cmp, subject, low));
        }
        if (match) break;
      }
      if (!match) {
        f.pc = static_cast<size_t>(op.target);
        return;
      }
      break;
    }
    case OpKind::Dim: {
      Slot& s = op.flag ? globals_[op.slot] : f.locals[op.slot];
      // A Static array keeps its elements from call to call: dimensioned once.
      if (op.flag == 2 && (op.list.empty() || (s.get().a && s.get().a->fixed))) break;
      if (!op.list.empty()) dim(s, op, f, false);
      if (s.get().a) s.get().a->fixed = !op.list.empty();
      break;
    }
    case OpKind::ReDim: {
      Slot& s = slot_of(*op.a, f);
      dim(s, op, f, op.flag != 0);
      break;
    }
    case OpKind::Erase: {
      Value& v = slot_of(*op.a, f).get();
      if (v.kind != Kind::Array) raise(13);
      if (v.a->locks) raise(10);
      if (v.a->fixed) {
        for (Value& item : v.a->items) item = default_value(v.a->element, v.a->fixed_length);
      } else {
        v.a->bounds.clear();
        v.a->items.clear();
      }
      break;
    }
    case OpKind::Exit: f.pc = f.proc->code.size(); return;
    case OpKind::End: throw EndProgram{};
    case OpKind::OnError:
      f.on_error = op.flag;
      f.handler = op.target;
      err_number_ = 0;
      err_text_.clear();
      if (op.flag == 0) f.in_handler = false;
      break;
    case OpKind::Resume:
      if (!f.in_handler) raise(20);
      f.in_handler = false;
      err_number_ = 0;
      err_text_.clear();
      if (op.flag == 0) f.pc = f.resume_pc;
      else if (op.flag == 1) f.pc = f.resume_pc + 1;
      else f.pc = static_cast<size_t>(op.target);
      return;
    case OpKind::MidAssign: {
      Slot& s = slot_of(*op.list[0], f);
      std::string text = to_string(s.get());
      int32_t start = to_long(eval(*op.list[1], f));
      if (start < 1) raise(5);
      std::string value = to_string(eval(*op.b, f));
      size_t n = value.size();
      if (op.list.size() > 2) {
        int32_t len = to_long(eval(*op.list[2], f));
        if (len < 0) raise(5);
        n = std::min(n, static_cast<size_t>(len));
      }
      if (static_cast<size_t>(start) > text.size()) raise(5);
      n = std::min(n, text.size() - static_cast<size_t>(start - 1));
      text.replace(static_cast<size_t>(start - 1), n, value, 0, n);
      store(s, Value::string(text));
      break;
    }
    case OpKind::OnJump: {
      int32_t n = to_long(eval(*op.a, f));
      if (n < 0 || n > 255) raise(5);
      if (n == 0 || static_cast<size_t>(n) > op.targets.size()) break;
      if (op.flag == 1) {
        if (f.gosubs.size() >= 100000) raise(28);
        f.gosubs.push_back(f.pc + 1);
      }
      f.pc = static_cast<size_t>(op.targets[static_cast<size_t>(n - 1)]);
      return;
    }
    case OpKind::GoSub:
      if (f.gosubs.size() >= 100000) raise(28);
      f.gosubs.push_back(f.pc + 1);
      f.pc = static_cast<size_t>(op.target);
      return;
    case OpKind::Return:
      if (f.gosubs.empty()) raise(3);
      f.pc = f.gosubs.back();
      f.gosubs.pop_back();
      return;
    case OpKind::Open:
    case OpKind::Close:
    case OpKind::FilePrint:
    case OpKind::FileInput:
    case OpKind::GetPut:
    case OpKind::Seek:
    case OpKind::FileCmd: exec_file(op, f); break;
    case OpKind::ErrClear:
      err_number_ = 0;
      err_text_.clear();
      break;
    case OpKind::ErrRaise: {
      int32_t n = to_long(eval(*op.a, f));
      if (n <= 0 || n > 65535) raise(5);
      raise(n);
    }
  }
  ++f.pc;
}

void Machine::dim(Slot& s, const Operation& op, Frame& f, bool preserve) {
  Value& v = s.get();
  if (v.kind != Kind::Array) {
    if (s.type != Type::Variant) raise(13);
    v = make_array(Type::Variant);
  }
  ArrayData& a = *v.a;
  if (a.fixed || a.locks) raise(10);
  std::vector<Bound> bounds;
  size_t count = 1;
  for (size_t k = 0; k + 1 < op.list.size(); k += 2) {
    Bound b;
    b.lower = op.list[k] ? to_long(eval(*op.list[k], f)) : 0;
    b.upper = to_long(eval(*op.list[k + 1], f));
    if (b.upper < b.lower) raise(9);
    size_t n = static_cast<size_t>(static_cast<int64_t>(b.upper) - b.lower + 1);
    if (n > (size_t{1} << 26) / count) raise(7);
    count *= n;
    bounds.push_back(b);
  }
  if (preserve && !a.bounds.empty()) {
    if (bounds.size() != a.bounds.size()) raise(9);
    for (size_t k = 0; k + 1 < bounds.size(); ++k)
      if (bounds[k].lower != a.bounds[k].lower || bounds[k].upper != a.bounds[k].upper) raise(9);
    // Only the last dimension changes: the elements kept stay where they were.
    size_t kept = a.items.size();
    a.items.resize(count, default_value(a.element, a.fixed_length));
    if (a.record_type >= 0)
      for (size_t k = kept; k < count; ++k) a.items[k] = make_record(a.record_type);
    a.bounds = bounds;
    return;
  }
  a.bounds = bounds;
  a.items.assign(count, default_value(a.element, a.fixed_length));
  if (a.record_type >= 0)
    for (Value& item : a.items) item = make_record(a.record_type);
}

Value& Machine::element(ArrayData& a, const std::vector<ExprPtr>& index, Frame& f) {
  // All subscripts first: evaluating one may call a procedure that changes the array.
  int32_t small[4];
  std::vector<int32_t> large;
  int32_t* subs = small;
  if (index.size() > 4) {
    large.resize(index.size());
    subs = large.data();
  }
  for (size_t k = 0; k < index.size(); ++k) {
    int64_t x;
    int rank;
    subs[k] = fast_int(*index[k], f, &x, &rank) ? static_cast<int32_t>(x) : to_long(eval(*index[k], f));
  }
  if (index.size() != a.bounds.size()) raise(9);
  size_t offset = 0, stride = 1;
  for (size_t k = 0; k < index.size(); ++k) {
    const Bound& b = a.bounds[k];
    if (subs[k] < b.lower || subs[k] > b.upper) raise(9);
    offset += static_cast<size_t>(subs[k] - b.lower) * stride;
    stride *= static_cast<size_t>(static_cast<int64_t>(b.upper) - b.lower + 1);
  }
  return a.items[offset];
}

bool Machine::append_in_place(const Operation& op, Frame& f) {
  // s = s & x on a String variable appends to it instead of copying the text twice; only when
  // x cannot run script code that would see or change s meanwhile.
  const Expr& target = *op.a;
  const Expr& value = *op.b;
  if (value.kind != ExprKind::Binary || value.bop != Op::Cat || (target.kind != ExprKind::Local && target.kind != ExprKind::Global))
    return false;
  const Expr& left = *value.args[0];
  if (left.kind != target.kind || left.slot != target.slot || has_calls(*value.args[1])) return false;
  Slot& s = slot_of(target, f);
  Value& text = s.get();
  if (text.kind != Kind::String || (s.type != Type::String && s.type != Type::Variant) || s.fixed_length) return false;
  Value tmp;
  const Value& right = operand(*value.args[1], f, tmp);
  size_t added = &right == &text || right.kind == Kind::String ? right.s.size() : 0;
  if (text.s.size() + added > kMaxText) raise(7);
  if (&right == &text) text.s += std::string(text.s);
  else if (right.kind == Kind::String) text.s += right.s;
  else {
    std::string more = to_string(right);
    if (text.s.size() + more.size() > kMaxText) raise(7);
    text.s += more;
  }
  return true;
}

bool Machine::assign_number(const Operation& op, Frame& f) {
  // A Long, Integer, Double or Variant variable given arithmetic of such operands: the number
  // goes into the variable without a Value made, moved and converted on the way. A result that
  // needs converting (rounding, a range check) goes through store's rules.
  const Expr& target = *op.a;
  if (target.kind != ExprKind::Local && target.kind != ExprKind::Global) return false;
  Slot& s = target.kind == ExprKind::Local ? f.locals[static_cast<size_t>(target.slot)] : globals_[static_cast<size_t>(target.slot)];
  bool variant = s.type == Type::Variant;
  if (!variant && s.type != Type::Long && s.type != Type::Double && s.type != Type::Integer) return false;
  // A Variant takes the number as it comes, where it holds no text, array or record now.
  if (variant && (s.fixed_length || s.get().kind == Kind::String || s.get().kind == Kind::Array || s.get().kind == Kind::Record))
    return false;
  Num n;
  if (!fast_num(*op.b, f, &n)) return false;
  Value& v = s.get();
  if (variant) {
    v.kind = n.rank == 4 ? Kind::Double : n.rank == 2 ? Kind::Long : Kind::Integer;
    if (n.rank == 4) v.d = n.d;
    else if (n.rank == 2) v.l = static_cast<int32_t>(n.i);
    else v.i = static_cast<int16_t>(n.i);
  } else if (s.type == Type::Double) {
    v.kind = Kind::Double;
    v.d = n.rank == 4 ? n.d : static_cast<double>(n.i);
  } else if (s.type == Type::Long && n.rank != 4) {
    v.kind = Kind::Long;
    v.l = static_cast<int32_t>(n.i);  // an Integer or a Long: always in range
  } else if (s.type == Type::Integer && n.rank == 1) {
    v.kind = Kind::Integer;
    v.i = static_cast<int16_t>(n.i);
  } else {
    store(s, n.rank == 4 ? Value::double_(n.d) : Value::long_(static_cast<int32_t>(n.i)));
  }
  return true;
}

bool Machine::condition(const Expr& e, Frame& f) {
  int c;
  if (e.kind == ExprKind::Binary && e.bop >= Op::Eq && e.bop <= Op::Ge && fast_compare(e, f, &c)) return c != 0;
  Value v = eval(e, f);
  // A Null condition is not true: If takes its Else, a loop ends.
  return v.kind != Kind::Null && to_bool(v);
}

bool Machine::fast_compare(const Expr& e, Frame& f, int* truth) {
  Num x, y;
  if (!fast_num(*e.args[0], f, &x) || !fast_num(*e.args[1], f, &y)) return false;
  int c;
  if (x.rank != 4 && y.rank != 4) {
    c = x.i < y.i ? -1 : x.i > y.i ? 1 : 0;
  } else {
    double a = x.rank == 4 ? x.d : static_cast<double>(x.i), b = y.rank == 4 ? y.d : static_cast<double>(y.i);
    c = a < b ? -1 : a > b ? 1 : 0;
  }
  switch (e.bop) {
    case Op::Eq: *truth = c == 0; break;
    case Op::Ne: *truth = c != 0; break;
    case Op::Lt: *truth = c < 0; break;
    case Op::Gt: *truth = c > 0; break;
    case Op::Le: *truth = c <= 0; break;
    default: *truth = c >= 0; break;
  }
  return true;
}

bool Machine::assign_long(const Operation& op, Frame& f) {
  const Expr& target = *op.a;
  if ((target.kind != ExprKind::Local && target.kind != ExprKind::Global) || op.b->kind != ExprKind::Binary) return false;
  Slot& s = slot_of(target, f);
  Num n;
  // fast_num reads only variables and constants: trying it first changes nothing.
  if (s.type != Type::Long || !fast_num(*op.b, f, &n) || n.rank == 4) return false;
  Value& v = s.get();
  v.kind = Kind::Long;
  v.l = static_cast<int32_t>(n.i);
  return true;
}

bool Machine::fast_num(const Expr& e, Frame& f, Num* out) {
  const Value* v;
  switch (e.kind) {
    case ExprKind::Const: v = &e.value; break;
    case ExprKind::Local: v = &f.locals[static_cast<size_t>(e.slot)].get(); break;
    case ExprKind::Global: v = &globals_[static_cast<size_t>(e.slot)].get(); break;
    case ExprKind::Index: {
      // One subscript of a plain array, itself read the same way; anything else (and a
      // subscript out of range, whose error the general path raises) is not for here.
      if (e.args.size() != 1) return false;
      const Value& arr = (e.value.b ? globals_[static_cast<size_t>(e.slot)] : f.locals[static_cast<size_t>(e.slot)]).get();
      if (arr.kind != Kind::Array || arr.a->lent || arr.a->bounds.size() != 1) return false;
      Num sub;
      if (!fast_num(*e.args[0], f, &sub) || sub.rank == 4) return false;
      const Bound& b = arr.a->bounds[0];
      if (sub.i < b.lower || sub.i > b.upper) return false;
      v = &arr.a->items[static_cast<size_t>(sub.i - b.lower)];
      break;
    }
    case ExprKind::Binary: return fast_arith(e, f, out);
    case ExprKind::Builtin: {
      int32_t length;
      if (!string_length(e, f, &length)) return false;
      out->rank = 2;
      out->i = length;
      return true;
    }
    default: return false;
  }
  switch (v->kind) {
    case Kind::Long: out->rank = 2; out->i = v->l; return true;
    case Kind::Integer: out->rank = 1; out->i = v->i; return true;
    case Kind::Double: out->rank = 4; out->d = v->d; return true;
    default: return false;
  }
}

// An operand that is a constant or a variable holding an Integer, Long or Double, read where
// it is (tested by comparisons, cheaper than fast_num's switch on every leaf of a tree).
inline bool Machine::leaf_num(const Expr& e, Frame& f, Num* out) {
  const Value* v;
  if (e.kind == ExprKind::Local) v = &f.locals[static_cast<size_t>(e.slot)].get();
  else if (e.kind == ExprKind::Global) v = &globals_[static_cast<size_t>(e.slot)].get();
  else if (e.kind == ExprKind::Const) v = &e.value;
  else return false;
  if (v->kind == Kind::Long) {
    out->rank = 2;
    out->i = v->l;
  } else if (v->kind == Kind::Double) {
    out->rank = 4;
    out->d = v->d;
  } else if (v->kind == Kind::Integer) {
    out->rank = 1;
    out->i = v->i;
  } else {
    return false;  // fast_num gives the same answer: none
  }
  return true;
}

bool Machine::fast_arith(const Expr& e, Frame& f, Num* out) {
  // Integer, Long and Double arithmetic, nested, with binary()'s rules: Integer and Long
  // results checked for their range, Double results for being finite, / always Double.
  Op op = e.bop;
  if (op != Op::Add && op != Op::Sub && op != Op::Mul && op != Op::Div && op != Op::IntDiv && op != Op::Mod) return false;
  // No stack check: the parser keeps expressions to 200 levels.
  Num x, y;
  if (!leaf_num(*e.args[0], f, &x) && !fast_num(*e.args[0], f, &x)) return false;
  if (!leaf_num(*e.args[1], f, &y) && !fast_num(*e.args[1], f, &y)) return false;
  int rk = x.rank > y.rank ? x.rank : y.rank;
  if (op == Op::IntDiv || op == Op::Mod) {
    if (rk == 4) return false;  // rounding of Doubles: the general path
    if (y.i == 0) raise(11);
    int64_t r = op == Op::IntDiv ? x.i / y.i : x.i % y.i;
    if (rk == 1 ? (r < -32768 || r > 32767) : (r < INT32_MIN || r > INT32_MAX)) {
      if (!is_variant(e, f)) raise(6);
      rk = 2;  // -32768 \ -1 of Variants: a Long
    }
    out->rank = rk;
    out->i = r;
    return true;
  }
  if (op == Op::Div || rk == 4) {
    double a = x.rank == 4 ? x.d : static_cast<double>(x.i), b = y.rank == 4 ? y.d : static_cast<double>(y.i), r;
    switch (op) {
      case Op::Add: r = a + b; break;
      case Op::Sub: r = a - b; break;
      case Op::Mul: r = a * b; break;
      default:
        if (b == 0) raise(a == 0 ? 6 : 11);
        r = a / b;
        break;
    }
    if (!std::isfinite(r)) raise(6);
    out->rank = 4;
    out->d = r;
    return true;
  }
  int64_t r = op == Op::Add ? x.i + y.i : op == Op::Sub ? x.i - y.i : x.i * y.i;
  if (rk == 1 ? (r < -32768 || r > 32767) : (r < INT32_MIN || r > INT32_MAX)) {
    if (!is_variant(e, f)) raise(6);
    // A Variant's Integer result widens to Long, a Long one to Double.
    if (r >= INT32_MIN && r <= INT32_MAX) {
      rk = 2;
    } else {
      out->rank = 4;
      out->d = static_cast<double>(r);
      return true;
    }
  }
  out->rank = rk;
  out->i = r;
  return true;
}


bool Machine::is_variant(const Expr& e, const Frame& f) {
  if (e.variant >= 0) return e.variant != 0;
  bool v = false;
  switch (e.kind) {
    case ExprKind::Local: {
      const Variable& var = f.proc->locals[static_cast<size_t>(e.slot)];
      v = var.type == Type::Variant;
      break;
    }
    case ExprKind::Global: v = prog_.globals[static_cast<size_t>(e.slot)].type == Type::Variant; break;
    case ExprKind::Index: {
      const Variable& var = e.value.b ? prog_.globals[static_cast<size_t>(e.slot)] : f.proc->locals[static_cast<size_t>(e.slot)];
      v = var.type == Type::Variant;
      break;
    }
    case ExprKind::Call: v = e.proc && e.proc->result == Type::Variant && e.proc->is_function; break;
    case ExprKind::Unary:
    case ExprKind::Binary:
      for (const ExprPtr& a : e.args) v = v || is_variant(*a, f);
      break;
    default: break;
  }
  e.variant = v ? 1 : 0;
  return v;
}

bool Machine::fast_int(const Expr& e, Frame& f, int64_t* out, int* rank) {
  Num n;
  if (!fast_num(e, f, &n) || n.rank == 4) return false;
  *out = n.i;
  *rank = n.rank;
  return true;
}

Value Machine::lent_element(ArrayData& a, const std::vector<ExprPtr>& index, Frame& f, const Value* put) {
  std::vector<int32_t> subs(index.size());
  for (size_t k = 0; k < index.size(); ++k) subs[k] = to_long(eval(*index[k], f));
  if (put) {
    lent_put(a, subs.data(), subs.size(), *put);
    return Value();
  }
  return lent_get(a, subs.data(), subs.size());
}

void Machine::store(Slot& s, Value v) {
  Value& target = s.get();
  // The common case first: a value of the variable's own scalar type.
  if ((s.type == Type::Long && v.kind == Kind::Long) || (s.type == Type::Double && v.kind == Kind::Double) ||
      (s.type == Type::Integer && v.kind == Kind::Integer)) {
    target.kind = v.kind;
    if (v.kind == Kind::Long) target.l = v.l;
    else if (v.kind == Kind::Double) target.d = v.d;
    else target.i = v.i;
    return;
  }
  if (target.kind == Kind::Array && target.a && target.a->locks) raise(10);
  if (target.kind == Kind::Array && s.type == Type::Variant && v.kind == Kind::Array) {
    if (target.a && target.a->fixed) raise(10);
    target = deep_copy(v);
    return;
  }
  if (target.kind == Kind::Array && v.kind != Kind::Array && s.type != Type::Variant) raise(13);
  if (target.kind == Kind::Record && (v.kind != Kind::Record || v.a->record_type != target.a->record_type)) raise(13);
  if (s.type == Type::Variant) {
    target = v.kind == Kind::Array || v.kind == Kind::Record ? deep_copy(v) : std::move(v);
    return;
  }
  target = s.fixed_length ? fixed_text(std::move(v), s.fixed_length) : convert(std::move(v), s.type);
}

void Machine::assign(const Expr& target, Value v, Frame& f) {
  if (target.kind == ExprKind::Field) {
    store_field(target, std::move(v), f);
    return;
  }
  if (target.kind == ExprKind::Index) {
    Slot& base = target.value.b ? globals_[static_cast<size_t>(target.slot)] : f.locals[static_cast<size_t>(target.slot)];
    Value& arr = base.get();
    if (arr.kind != Kind::Array) raise(13);
    std::shared_ptr<ArrayData> keep = arr.a;  // the index expressions may ReDim it
    if (keep->lent) {
      lent_element(*keep, target.args, f, &v);
      return;
    }
    Value& item = element(*keep, target.args, f);
    if (keep != arr.a) raise(10);
    if (v.kind == Kind::Long && keep->element == Type::Long) {
      item.l = v.l;  // the element already is a Long
      return;
    }
    if (keep->record_type >= 0 && (v.kind != Kind::Record || v.a->record_type != keep->record_type)) raise(13);
    item = keep->element == Type::Variant ? deep_copy(v) : keep->fixed_length ? fixed_text(std::move(v), keep->fixed_length) : convert(std::move(v), keep->element);
    return;
  }
  store(slot_of(target, f), std::move(v));
}

Value Machine::call(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller) {
  if (proc->declared) return call_native(proc, args, caller);
  // A statement library's wrapper Sub runs as the call it makes, without a frame of its own,
  // unless a step could stop inside it.
  if (forwarded(proc, args, caller)) return Value();
  check_stack();
  if (++depth_ > max_depth) {
    --depth_;
    raise(28);
  }
  DepthGuard guard{depth_};
  Frame f;
  // The locals' storage of an earlier call, emptied when it returned, saves an allocation.
  if (!spare_locals_.empty()) {
    f.locals = std::move(spare_locals_.back());
    spare_locals_.pop_back();
  }
  struct Recycle {
    std::vector<std::vector<Slot>>& spare;
    std::vector<Slot>& locals;
    ~Recycle() {
      if (spare.size() >= kSpareLocals) return;
      for (Slot& s : locals) {
        s.v = Value();
        s.ref = nullptr;
      }
      spare.push_back(std::move(locals));
    }
  } recycle{spare_locals_, f.locals};
  f.proc = proc;
  f.serial = ++frames_made_;
  f.locals.resize(proc->locals.size());
  for (size_t k = 0; k < proc->locals.size(); ++k) {
    const Variable& v = proc->locals[k];
    f.locals[k].type = v.is_array ? Type::Variant : v.type;
    f.locals[k].fixed_length = v.is_array ? 0 : v.fixed_length;
    f.locals[k].v = v.record >= 0 || v.is_array || v.fixed_length ? initial_value(v) : default_value(v.type);
  }
  for (size_t k = 0; k < args.size(); ++k) {
    const Parameter& p = proc->params[k];
    const Expr& a = *args[k];
    Slot& s = f.locals[k];
    // (x) is an expression of its own: the callee gets a copy.
    bool variable = (a.kind == ExprKind::Local || a.kind == ExprKind::Global) && !a.wrapped;
    if (variable && (p.by_ref || p.is_array)) {
      Slot& source = slot_of(a, caller);
      bool array = source.get().kind == Kind::Array;
      if (p.is_array && !array) raise(13);
      if (p.is_array || p.type == Type::Variant || p.type == source.type) {
        s.ref = &source.get();
        s.type = p.is_array ? Type::Variant : source.type;
        s.fixed_length = p.is_array ? 0 : source.fixed_length;  // the caller's String * n stays n long
        continue;
      }
    }
    if (a.kind == ExprKind::Index && p.by_ref && !a.wrapped) {
      // An array element ByRef: the callee works on the element itself.
      std::shared_ptr<ArrayData> hold;
      Value& item = held_element(a, caller, &hold);
      if (p.type == Type::Variant || p.type == hold->element) {
        s.ref = &item;
        s.type = hold->element;
        s.fixed_length = hold->fixed_length;
        f.held.push_back(std::move(hold));
        continue;
      }
      --hold->locks;
    }
    Value v = eval(a, caller);
    if (p.is_array) raise(13);
    if (p.type == Type::Variant) s.v = deep_copy(v);
    else if (of_type(v, p.type)) s.v = std::move(v);  // already what convert would make of it
    else s.v = convert(v, p.type);
  }
  for (size_t k = args.size(); k < proc->params.size(); ++k) f.locals[k].v = omitted_argument(proc->params[k]);
  FramePush push(frames_, step_depth_, &f);
  exec(f);
  if (step_mode != StepMode::None) stop_on_return(caller);
  return proc->result_slot >= 0 ? f.locals[static_cast<size_t>(proc->result_slot)].get() : Value();
}

void Machine::stop_on_return(Frame& caller) {
  // A step that leaves a procedure it ran in (or, into, any procedure) stops back on the
  // calling line before the rest of that line runs, as the line the call came from.
  if (!caller.running || nested_ != 0 || !suspend || caller.pc >= caller.proc->code.size()) return;
  size_t depth = frames_.size();  // the returning frame still counts
  if (step_mode == StepMode::Over && depth > step_depth_) return;
  step_depth_ = depth - 1;
  stop_serial_ = caller.serial;
  stop_at(caller.proc->code[caller.pc]);
}

Value& Machine::held_element(const Expr& e, Frame& f, std::shared_ptr<ArrayData>* hold) {
  Slot& base = e.value.b ? globals_[static_cast<size_t>(e.slot)] : f.locals[static_cast<size_t>(e.slot)];
  Value& arr = base.get();
  if (arr.kind != Kind::Array) raise(13);
  std::shared_ptr<ArrayData> keep = arr.a;
  if (keep->lent) raise(10);  // its elements are in a native call's hands
  Value& item = element(*keep, e.args, f);
  if (keep != arr.a) raise(10);  // a subscript's call replaced the array
  ++keep->locks;
  *hold = std::move(keep);
  return item;
}

// An Optional parameter left out: its default, else its type's empty value.
Value Machine::omitted_argument(const Parameter& p) {
  if (p.is_array) return make_array(p.type);
  if (!p.has_default) return default_value(p.type);
  return p.type == Type::Variant ? p.default_value : convert(p.default_value, p.type);
}

Value Machine::eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Const: return e.value;
    case ExprKind::Local: return f.locals[static_cast<size_t>(e.slot)].get();
    case ExprKind::Global: return globals_[static_cast<size_t>(e.slot)].get();
    case ExprKind::Index: {
      int64_t x;
      int rank;
      if (fast_int(e, f, &x, &rank))
        return rank == 2 ? Value::long_(static_cast<int32_t>(x)) : Value::integer(static_cast<int16_t>(x));
      Slot& base = e.value.b ? globals_[static_cast<size_t>(e.slot)] : f.locals[static_cast<size_t>(e.slot)];
      Value& arr = base.get();
      if (arr.kind != Kind::Array) raise(13);
      std::shared_ptr<ArrayData> keep = arr.a;
      if (keep->lent) return lent_element(*keep, e.args, f, nullptr);
      return element(*keep, e.args, f);
    }
    case ExprKind::Call: return call(e.proc, e.args, f);
    case ExprKind::Builtin: return builtin(e, f);
    case ExprKind::Unary: {
      check_stack();
      Value tmp;
      const Value& v = operand(*e.args[0], f, tmp);
      if (e.uop == 0) return negate(v);
      if (e.uop == 1) return logical_not(v);
      return Value::boolean(!to_bool(v));
    }
    case ExprKind::Binary: {
      check_stack();
      Num n;
      if (fast_num(e, f, &n)) return n.rank == 4 ? Value::double_(n.d) : n.rank == 2 ? Value::long_(static_cast<int32_t>(n.i)) : Value::integer(static_cast<int16_t>(n.i));
      if (e.bop >= Op::Eq && e.bop <= Op::Ge) {
        int c;
        if (fast_compare(e, f, &c)) return Value::boolean(c != 0);
      }
      Value left, right;
      const Value* a = &operand(*e.args[0], f, left);
      // A procedure on the right may change the variable on the left: keep its value first.
      if (e.args[1]->kind == ExprKind::Call && a != &left) {
        left = *a;
        a = &left;
      }
      const Value& b = operand(*e.args[1], f, right);
      if (e.text_compare && a->kind == Kind::String && b.kind == Kind::String) return Value::boolean(text_truth(e.bop, *a, b));
      return is_variant(e, f) ? binary_variant(e.bop, *a, b) : binary(e.bop, *a, b);
    }
    case ExprKind::Field: return field_value(e, f);
    case ExprKind::Subscripts: raise(5);
    case ExprKind::ErrNumber: return Value::long_(err_number_);
    case ExprKind::ErrDescription: return Value::string(err_text_);
    case ExprKind::Name: raise(35);
  }
  raise(5);
}

void Machine::do_print(const Operation& op, Frame& f) {
  std::string& line = pending_print_;
  if (!print_items(op, f, line)) return;  // a trailing ; or , keeps the line open
  std::string text;
  text.swap(line);
  if (print) print(op.chunk, op.line, text);
}

bool Machine::print_items(const Operation& op, Frame& f, std::string& line) {
  char last = 0;
  for (size_t k = 0; k < op.list.size(); ++k) {
    if (!op.list[k]) {
      last = op.seps[k];
      if (last == ',') line.append(14 - line.size() % 14, ' ');
      continue;
    }
    last = 0;
    Value v = eval(*op.list[k], f);
    if (v.kind == Kind::String || v.kind == Kind::Empty || v.kind == Kind::Date || v.kind == Kind::Null) {
      if (v.kind == Kind::Date) v.s = format_date(v.d);
      if (v.kind == Kind::Null) v.s = "Null";
      line += v.s;
    } else {
      std::string text = to_string(v);
      if (v.kind != Kind::Boolean && text[0] != '-') line += ' ';
      line += text;
      if (v.kind != Kind::Boolean) line += ' ';
    }
  }
  if (line.size() > kMaxText) {
    line.clear();
    raise(7);
  }
  return last == 0;
}

std::vector<std::pair<int, int>> breakable_lines(const Program& program) {
  std::vector<std::pair<int, int>> lines;
  auto add = [&lines](const Procedure& p) {
    for (const Operation& op : p.code) {
      if (!is_breakable(op)) continue;
      lines.emplace_back(op.chunk, op.line);
    }
  };
  add(program.module);
  for (const auto& p : program.procs) add(*p);
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

}  // namespace enable

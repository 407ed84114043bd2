// The interpreter: runs a linked program's flat code, one frame per procedure call, with
// VBA's error handling (On Error, Resume, Err) and a bounded call depth.
#pragma once

#include "basic_fiber.h"
#include "basic_program.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace enable {

// How often code outside the scripts ran or the engine used files (see ENGETOUTSIDECOUNTER),
// in the whole process; read by statement libraries. Counted without a locked add: when two
// threads count at once one count may be lost, which can only hide what the other thread did,
// and what other threads do a reader's time bound covers.
extern volatile uint64_t g_outside_count;
inline void note_outside() {
  __atomic_store_n(&g_outside_count, __atomic_load_n(&g_outside_count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
}

struct NativeArg;
struct NativeCall;

// A variable's storage: its own value, or a reference to the caller's (ByRef).
struct Slot {
  Value v;
  Value* ref = nullptr;
  Type type = Type::Variant;
  int32_t fixed_length = 0;  // String * n
  Value& get() { return ref ? *ref : v; }
};

struct Frame {
  Procedure* proc = nullptr;
  uint64_t serial = 0;  // tells calls apart that reuse the same place on the stack
  bool running = false;  // its code is being run (not a frame that only holds variables)
  std::vector<Slot> locals;
  size_t pc = 0;
  int on_error = 0;  // 0 none, 1 GoTo handler, 2 Resume Next
  int handler = -1;
  bool in_handler = false;
  size_t resume_pc = 0;
  std::vector<size_t> gosubs;  // where each open GoSub returns to
  // Arrays whose elements this call's parameters refer to, locked while it runs.
  std::vector<std::shared_ptr<ArrayData>> held;
  Frame() = default;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    for (auto& a : held) --a->locks;
  }
};

// Thrown by End: the whole program stops.
struct EndProgram {};
// Thrown when the instruction budget is spent (fuzzing and tests).
struct BudgetSpent {};
// Thrown at a stop of a step when the host gives the suspended run up (close, a new link).
struct AbortRun {};
// Thrown when the host asked the run to stop (request_stop): where it stopped.
struct StopRun {
  int chunk;
  int line;
};

// Stop requests by context id, lock-free so that a signal handler or another thread may make
// them: request_stop marks one, take_stop answers and clears it, clear_stop drops a stale one.
void request_stop(int32_t id);
bool take_stop(int32_t id);
void clear_stop(int32_t id);
// Whether any request is waiting: one relaxed load, read before every operation.
bool stop_pending();

// How a run goes on: to the end, to the next line of the same or an outer procedure, or to the
// next line anywhere (into calls).
enum class StepMode : uint8_t { None, Over, Into };

// A run-time error on its way out, with where it happened.
struct RuntimeFailure {
  int number;
  std::string text;
  int chunk;
  int line;
};

class Machine {
 public:
  explicit Machine(Program& program);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Output of Print and MsgBox: chunk, line, text.
  std::function<void(int, int, const std::string&)> print;
  // Called every few hundred operations, tight loops included (the host's idle and yield
  // callbacks hang here); false stops the run as a run-time error.
  std::function<bool()> tick;
  uint64_t budget = 0;  // 0: unlimited
  // The context id whose stop requests end this machine's runs (0: none).
  int32_t stop_id = 0;
  // What Command$ gives.
  std::string command_line;
  // Calls deep: a bound of its own beside the stack's, for the nesting of GoSub-like
  // bookkeeping; the stack decides first.
  int max_depth = 1000000;
  // The native stack a run may use (calls and expression nesting together): past it, error 28.
  // A run has a stack of its own (the fiber's); a Sub run by name from the host's own thread
  // outside a run has the host's, of which it takes at most host_stack_limit.
  size_t stack_limit = kRunStackSize - kRunStackReserve;
  size_t host_stack_limit = size_t{1} << 20;

  // Runs Sub Main, or the module-level statements. Throws RuntimeFailure; returns normally
  // at the end of the program or at End.
  void run();
  // Runs a parameterless Sub by name; false when there is none.
  bool call_by_name(const std::string& name);

  std::vector<Slot>& globals() { return globals_; }
  Frame* current_frame() { return frames_.empty() ? nullptr : frames_.back(); }
  void initialise_globals();
  // While native entries run, their ByRef scalars and variants live in the entries' storage;
  // out copies them into the script's variables (before script code runs or the host reads
  // one), in copies the variables back (after script code ran or the host set one).
  // With set, around the host's setting of that variable: arguments of other variables whose
  // copy out and back changes nothing are passed over, as no one sees the difference.
  void natives_out(const Value* set = nullptr);
  void natives_in(const Value* set = nullptr);
  bool natives_open() const { return !open_natives_.empty(); }
  // Set by End inside a nested call by name: the outer run ends once control is back.
  bool end_requested = false;

  // Stepping. With a mode set and a suspend hook, the run stops before the first operation of
  // the next line where a step can stop (never inside a Sub run by name from a native call or a
  // callback) and calls suspend, which returns when the host lets the run go on. The line it
  // stopped at is stop_chunk and stop_line.
  StepMode step_mode = StepMode::None;
  std::function<void()> suspend;
  int stop_chunk = 0;
  int stop_line = 0;
  // Set by the host before it resumes a stopped run it gives up: the run unwinds with AbortRun.
  bool abort_requested = false;

 private:
  void exec(Frame& f);
  void exec_op(Frame& f, const Operation& op);
  Value call(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller);
  Value call_native(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller);
  Value call_native(Procedure* proc, const Expr* const* args, size_t count, Frame& caller);
  // A Sub that only passes its parameters on to a Declare'd Sub (see forwarding_of): that call,
  // made from the caller's frame, when it gives the same as running the Sub; false otherwise.
  bool call_forwarded(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller);
  // A statement library's wrapper Sub runs as the call it makes, without a frame of its own,
  // unless a step could stop inside it: whether it was run so.
  bool forwarded(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller) {
    return proc->forwards != 0 && step_mode == StepMode::None && call_forwarded(proc, args, caller);
  }
  Value eval(const Expr& e, Frame& f);
  // The value of a constant or a variable where it lives (no copy of its string); null for
  // any other expression.
  const Value* operand_in_place(const Expr& e, Frame& f) {
    switch (e.kind) {
      case ExprKind::Const: return &e.value;
      case ExprKind::Local: return &f.locals[static_cast<size_t>(e.slot)].get();
      case ExprKind::Global: return &globals_[static_cast<size_t>(e.slot)].get();
      default: return nullptr;
    }
  }
  const Value& operand(const Expr& e, Frame& f, Value& tmp) {
    if (const Value* place = operand_in_place(e, f)) return *place;
    tmp = eval(e, f);
    return tmp;
  }
  Slot& slot_of(const Expr& e, Frame& f) {
    if (e.kind == ExprKind::Local) return f.locals[static_cast<size_t>(e.slot)];
    if (e.kind == ExprKind::Global) return globals_[static_cast<size_t>(e.slot)];
    raise(13);
  }
  Value& element(ArrayData& a, const std::vector<ExprPtr>& index, Frame& f);
  // An element of a lent array: read, or with put replaced by *put.
  Value lent_element(ArrayData& a, const std::vector<ExprPtr>& index, Frame& f, const Value* put);
  // An element named by an Index expression, for passing ByRef: the array is locked and kept
  // in *hold until the call returns.
  Value& held_element(const Expr& e, Frame& f, std::shared_ptr<ArrayData>* hold);
  Value omitted_argument(const Parameter& p);
  // An Integer or Long operand read in place (a constant, a variable, an element of a plain
  // array with one subscript read the same way, arithmetic of such): false for anything else.
  bool fast_int(const Expr& e, Frame& f, int64_t* out, int* rank);
  // The truth of a condition; comparisons of such operands without making Values.
  bool condition(const Expr& e, Frame& f);
  // A number in the making: rank 1 Integer, 2 Long (in i), 4 Double (in d).
  struct Num {
    int rank;
    int64_t i;
    double d;
  };
  // Integer, Long and Double operands and the arithmetic between them, nested, without making
  // Values; false (having changed nothing) for anything else.
  bool fast_num(const Expr& e, Frame& f, Num* out);
  // Len of a String variable (a builtin call expression): its length; false for any other.
  bool string_length(const Expr& call, Frame& f, int32_t* length);
  bool fast_compare(const Expr& e, Frame& f, int* truth);
  bool fast_arith(const Expr& e, Frame& f, Num* out);
  bool leaf_num(const Expr& e, Frame& f, Num* out);
  // An assignment of such arithmetic to a Long, Integer or Double variable; false when not one.
  bool assign_number(const Operation& op, Frame& f);
  bool is_variant(const Expr& e, const Frame& f);
  // Records of user Types: a new one with its fields' initial values, a variable's initial
  // value, a field's definition (its index kept in the Expr), its place and its value.
  Value make_record(int type) const;
  Value initial_value(const Variable& v) const;
  const FieldDef& field_def(const Expr& e, const Value& record);
  Value* place_of(const Expr& e, Frame& f);
  Value& field_ref(const Expr& e, Frame& f);
  Value field_value(const Expr& e, Frame& f);
  void store_field(const Expr& target, Value v, Frame& f);
  // variable = Integer or Long arithmetic, into a Long variable, without making a Value; false
  // (having changed nothing) when the statement is not of that kind.
  bool assign_long(const Operation& op, Frame& f);
  bool append_in_place(const Operation& op, Frame& f);
  void assign(const Expr& target, Value v, Frame& f);
  void store(Slot& s, Value v);
  void dim(Slot& s, const Operation& op, Frame& f, bool preserve);
  Value builtin(const Expr& call, Frame& f);
  void do_print(const Operation& op, Frame& f);
  // The text of Print's items appended to line; false when a trailing ; or , keeps it open.
  bool print_items(const Operation& op, Frame& f, std::string& line);
  // The file statements and functions (basic_files.cpp).
  struct OpenFile;
  void exec_file(const Operation& op, Frame& f);
  OpenFile& file_of(const Value& number);
  Value file_function(int id, const Value* args, size_t count);
  void close_files();
  struct FileCloser {
    void operator()(OpenFile* file) const;
  };
  std::map<int32_t, std::unique_ptr<OpenFile, FileCloser>> files_;
  std::vector<std::string> dir_matches_;  // what Dir$ lists next
  size_t dir_next_ = 0;
  void maybe_stop(const Operation& op);
  void stop_on_return(Frame& caller);
  void stop_at(const Operation& op);
  void native_copy_back(NativeArg& a);
  void native_refresh(NativeArg& a);
  // Runs step on every argument of the native calls running that natives_out or natives_in
  // with set take part in.
  template <class Step>
  void each_native(const Value* set, Step step);
  std::vector<NativeCall*> open_natives_;  // the argument storage of native calls running
  // The argument storage of native calls, one per nesting level (an argument's own native call
  // is one level deeper), kept from call to call so that a call allocates nothing of its own.
  std::vector<std::shared_ptr<NativeCall>> native_calls_;
  size_t native_depth_ = 0;
  Slot& hidden(Frame& f, int slot) { return f.proc->is_module ? globals_[slot] : f.locals[slot]; }

  Program& prog_;
  std::vector<Slot> globals_;
  // Emptied locals of returned calls, whose room the next calls take.
  static constexpr size_t kSpareLocals = 64;
  std::vector<std::vector<Slot>> spare_locals_;
  std::vector<Frame*> frames_;
  int err_number_ = 0;
  std::string err_text_;
  // Rnd's generator: VBA's 24-bit linear congruence and its starting seed.
  int32_t rnd_seed_ = 0x50000;
  std::string pending_print_;
  int depth_ = 0;
  uint32_t ops_ = 0;
  size_t step_depth_ = 0;
  uint64_t frames_made_ = 0;
  uint64_t stop_serial_ = 0;  // the frame of the last stop  // frames open at the last stop; a step over stops at no deeper line
  int nested_ = 0;         // calls by name in progress
  uintptr_t stack_base_ = 0;  // the frame address where the outermost run started
  size_t active_limit_ = 0;   // the stack limit of the outermost run or call under way
  void check_stack();
  struct StackBase {
    Machine& m;
    bool outer;
    StackBase(Machine& machine, size_t limit);
    ~StackBase();
  };
};

// The lines where a step can stop: executable statements and End Sub or End Function, never
// comments, blank lines, Dim or Declare; each (chunk, line) once, in order.
std::vector<std::pair<int, int>> breakable_lines(const Program& program);
// Whether a step can stop before this operation.
inline bool is_breakable(const Operation& op) {
  return op.line_start && op.kind != OpKind::Dim && !(op.kind == OpKind::Nop && op.flag == 1);
}

Value deep_copy(const Value& v);

// Len of a record: the bytes Put writes of it (its variable-length strings with their 2-byte
// lengths, its Variants with their VarTypes), as VBA's Len gives a record's file length.
size_t record_length(const std::vector<UserType>& types, const Value& record);

// Arrays lent to native calls (ArrayData::lent): one element, the bounds, a copy of the whole.
Value lent_get(const ArrayData& a, const int32_t* subs, size_t n);
void lent_put(const ArrayData& a, const int32_t* subs, size_t n, const Value& v);
std::vector<Bound> lent_bounds(const ArrayData& a);
Value lent_copy(const ArrayData& a);

}  // namespace enable

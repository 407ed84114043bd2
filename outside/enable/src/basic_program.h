// A parsed and linked program: procedures compiled to flat lists of operations (one or more
// per source statement, each with its chunk and line, jumps by index), whose expressions are
// small trees. Flat code keeps GoTo, Resume Next and line stepping simple.
#pragma once

#include "basic_value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace enable {

enum class ExprKind : uint8_t {
  Const,    // value
  Name,     // unresolved: name, args, parens
  Local,    // slot
  Global,   // slot
  Index,    // base (Local or Global) and args
  Call,     // proc and args
  Builtin,  // builtin id and args
  Unary,    // op: 0 negate, 1 Not; args[0]
  Binary,   // bop, args[0], args[1]
  ErrNumber,
  ErrDescription,
  Field,    // args[0] the record, name the field (field: its index once known); args[1] the
            // Subscripts of an array field
  Subscripts,
};

struct Procedure;

struct Expr {
  ExprKind kind = ExprKind::Const;
  Value value;
  std::string name;  // as written, suffix removed
  char suffix = 0;
  bool parens = false;
  int slot = -1;
  int builtin = -1;
  Op bop = Op::Add;
  int uop = 0;
  Procedure* proc = nullptr;
  std::vector<std::unique_ptr<Expr>> args;
  int chunk = 0, line = 0;
  // Whether evaluating it may run script code (a call of a procedure): -1 not yet known.
  mutable int8_t calls = -1;
  // Whether its value is a Variant's (a Variant variable or element, a Variant function, an
  // operation on one), which widens on overflow: -1 not yet known.
  mutable int8_t variant = -1;
  // Written in parentheses of its own: passed as a copy, never by reference.
  bool wrapped = false;
  // Array()'s lower bound: the Option Base of its chunk (VBA.Array: always 0).
  int8_t array_base = 0;
  // A comparison of a chunk with Option Compare Text: strings compare without regard to case.
  bool text_compare = false;
  // A Field's place in its record, found at its first use, and the Type it was found in.
  mutable int field = -1;
  mutable int field_type = -1;
};
bool has_calls(const struct Expr& e);
using ExprPtr = std::unique_ptr<Expr>;

enum class OpKind : uint8_t {
  Nop,        // a line with nothing to do: End Sub (a step stops there), End If (flag 1: not)
  Assign,     // target a, value b
  Call,       // expression a (a Call, Builtin or Name with args)
  Print,      // list: items; seps: ';' ',' or 0
  Jump,       // target
  JumpIfNot,  // a, target
  ForInit,    // a = variable, b start, c end, d step; slot: hidden end, slot+1 step; target: after loop
  ForNext,    // a variable, slot, target: loop body start
  CaseTest,   // a subject (hidden Local), list of case items; target when none matches
  Dim,        // (never a stop for a step) a variable (Local/Global), list of bounds (pairs lower/upper; lower may be null)
  ReDim,      // like Dim; flag preserve
  Erase,      // a variable
  Exit,       // return from procedure
  End,        // end the program
  OnError,    // flag 0: GoTo 0, 1: GoTo label (target), 2: Resume Next
  Resume,     // flag 0: Resume, 1: Resume Next, 2: Resume label (target)
  MidAssign,  // list: variable, start, [length]; b value
  ErrClear,
  ErrRaise,   // a number
  OnJump,     // a the index, labels/targets the list; flag 0 GoTo, 1 GoSub
  // Files. a the file number unless said otherwise.
  Open,       // b the path, flag the mode (FileMode), c the record length or null
  Close,      // list: file numbers (none: every file)
  FilePrint,  // Print #a, list as Print; flag 1: Write #a (quoted, comma-separated)
  FileInput,  // Input #a, list: variables; flag 1: Line Input #a, list[0]
  GetPut,     // flag 0 Get, 1 Put; b the record or position (may be null), c the variable
  Seek,       // b the position
  FileCmd,    // flag: FileCommand; a, b the names
  GoSub,      // target
  Return,     // back after the last GoSub
};

enum class FileMode : uint8_t { Input, Output, Append, Binary, Random };
enum class FileCommand : uint8_t { Kill, Name, MkDir, RmDir, ChDir };

// One Case clause item: Is/plain comparison or a range.
struct CaseItem {
  Op cmp = Op::Eq;  // Eq for plain values, the Is comparison otherwise
  ExprPtr low;
  ExprPtr high;     // set for "a To b"
};

struct Operation {
  OpKind kind = OpKind::Nop;
  int16_t chunk = 0;
  int16_t line = 0;
  bool line_start = false;  // first operation of a statement line: a step can stop here
  int flag = 0;
  int target = -1;
  int slot = -1;
  std::string label;  // jump label before link
  std::vector<std::string> labels;  // On ... GoTo lists, before link
  std::vector<int> targets;
  ExprPtr a, b, c, d;
  std::vector<ExprPtr> list;
  std::vector<char> seps;
  std::vector<CaseItem> cases;
};

struct Variable {
  std::string name;  // lower case
  Type type = Type::Variant;
  bool is_array = false;
  bool is_const = false;
  bool declared = true;
  bool hidden = false;  // a slot of the engine's own (a Static local), not for the host
  int dims = 0;  // fixed bounds count for arrays with bounds, 0 dynamic
  int chunk = 0, line = 0;  // where it was declared (0: by the engine or implicitly)
  std::string spelled;      // as the declaration spelled it
  int record = -1;          // a user Type's index: the variable (or each element) is a record
  int fixed_length = 0;     // String * n
};

// A field of a user Type.
struct FieldDef {
  std::string name;  // lower case
  Type type = Type::Variant;
  int record = -1;        // a field that is itself a record
  int fixed_length = 0;   // String * n
  bool is_array = false;  // with fixed bounds
  std::vector<Bound> bounds;
};

struct UserType {
  std::string name;  // as written
  std::vector<FieldDef> fields;
};

struct Parameter {
  std::string name;
  Type type = Type::Variant;
  bool by_ref = true;
  bool is_array = false;
  bool optional = false;
  bool has_default = false;  // an Optional parameter's "= constant"
  Value default_value;
};

struct Declared;

struct Procedure {
  std::string name;     // as written
  std::string key;      // lower case
  bool is_function = false;
  bool is_module = false;  // the module-level statements of the program
  Type result = Type::Variant;
  std::vector<Parameter> params;
  std::vector<Variable> locals;  // params first, then the function result, then the rest
  std::map<std::string, int> local_index;
  // Static locals: kept from call to call in hidden module-level slots, by lower-case name.
  std::map<std::string, int> static_index;
  bool all_static = false;  // Static Sub / Static Function: every local is static
  std::map<std::string, Value> consts;  // local constants
  std::vector<Operation> code;
  std::map<std::string, int> labels;
  Declared* declared = nullptr;  // a Declare: a native entry
  int chunk = 0, line = 0;
  int result_slot = -1;
  // A Sub whose whole body is one call of a Declare'd Sub, each parameter passed on once, in
  // order, under its own type (what a statement library's generated wrapper is): -1 not yet
  // known, 0 no, 1 yes. forward_call is that call; forward_params gives for each of its
  // arguments the parameter passed, or -1 for a constant or module-level variable.
  int8_t forwards = -1;
  const Expr* forward_call = nullptr;
  std::vector<int> forward_params;
};

// A Declare line: resolved at link against the libraries registered for the context.
struct NativeInterface;
struct Declared {
  std::string library;
  std::string entry;
  void* address = nullptr;
  // The call interface of the entry, prepared at its first call: it follows from the
  // parameter and result types alone, which the Declare line fixes.
  std::shared_ptr<NativeInterface> call_interface;
};

struct SyntaxError {
  std::string text;
  int chunk;
  int line;
};

struct Program {
  std::vector<std::unique_ptr<Procedure>> procs;
  std::map<std::string, Procedure*> by_name;
  std::vector<std::unique_ptr<Declared>> declares;
  Procedure module;  // module-level code of all chunks, in chunk order
  std::vector<Variable> globals;
  std::map<std::string, int> global_index;
  std::map<std::string, Value> consts;
  bool option_explicit = false;
  std::vector<UserType> types;
  std::map<std::string, int> type_index;  // lower-case Type name
  // Finds a Declare's entry in the libraries registered for the context: its address, or
  // null with the reason in *why.
  std::function<void*(const std::string& library, const std::string& entry, std::string* why)> resolve_entry;
};

// Parses one chunk into the program; throws SyntaxError.
void parse_chunk(Program& program, const std::string& text, int chunk);
// Resolves names, labels and constants across the program; throws SyntaxError.
void link_program(Program& program);
// Declares a Static local of proc (v named by its lower-case name) as a hidden module-level
// slot; its index.
int add_static_local(Program& program, Procedure& proc, Variable v);
// The index of a built-in function by lower-case name (no suffix), or -1.
int find_builtin(const std::string& key);
void builtin_arity(int id, int* min_args, int* max_args);

std::string lower(const std::string& s);

}  // namespace enable

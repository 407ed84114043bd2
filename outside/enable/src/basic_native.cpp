// Calls of Declare'd entries: the arguments marshalled as the statement libraries expect them
// (String ByVal as const char*, Integer and Long ByVal as 16 and 32 bits, Integer and Long
// ByRef as pointers, String ByRef as BSTR*, Variant ByRef as VARIANT*, arrays as SAFEARRAY**
// of one dimension), called through libffi. Arrays are lent: the safe array is their storage until
// the call returns; scalars and variants live in the call's storage, kept in step with the
// script's variables whenever script code runs or the host reads or sets one meanwhile.

#include "basic_machine.h"

#include "ole2disp.h"

#include <ffi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__x86_64__) && defined(__linux__)
#define QV_DIRECT_NATIVE_CALLS 1
#else
#define QV_DIRECT_NATIVE_CALLS 0
#endif

namespace enable {
namespace {

constexpr size_t kDirectArguments = 6;

VARTYPE vartype_of(Type t) {
  switch (t) {
    case Type::Integer: return VT_I2;
    case Type::Long: return VT_I4;
    case Type::Single: return VT_R4;
    case Type::Double:
    case Type::Date: return VT_R8;  // a date crosses as its day count, a double
    case Type::String: return VT_BSTR;
    case Type::Boolean: return VT_BOOL;
    case Type::Variant: return VT_VARIANT;
  }
  return VT_VARIANT;
}

Type type_of_vartype(VARTYPE vt) {
  switch (vt) {
    case VT_I2: return Type::Integer;
    case VT_I4: return Type::Long;
    case VT_R4: return Type::Single;
    case VT_R8: return Type::Double;
    case VT_BSTR: return Type::String;
    case VT_BOOL: return Type::Boolean;
    default: return Type::Variant;
  }
}

BSTR make_bstr(const std::string& s) {
  BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (!b) raise(7);
  return b;
}

std::string from_bstr(BSTR b) { return b ? std::string(b, SysStringLen(b)) : std::string(); }

// Whether b holds exactly text (a null string holds the empty text).
bool holds_text(BSTR b, const std::string& text) {
  return SysStringLen(b) == text.size() && (text.empty() || std::memcmp(b, text.data(), text.size()) == 0);
}

void to_variant(const Value& v, VARIANT* out);
Value from_variant(const VARIANT& v);

// One element of a safe array of the given type, read or replaced (the old string or variant
// freed first).
Value read_slot(VARTYPE vt, const char* slot) {
  switch (vt) {
    case VT_I2: { int16_t x; std::memcpy(&x, slot, 2); return Value::integer(x); }
    case VT_BOOL: { int16_t x; std::memcpy(&x, slot, 2); return Value::boolean(x != 0); }
    case VT_I4: { int32_t x; std::memcpy(&x, slot, 4); return Value::long_(x); }
    case VT_R4: { float x; std::memcpy(&x, slot, 4); return Value::single(x); }
    case VT_R8: { double x; std::memcpy(&x, slot, 8); return Value::double_(x); }
    case VT_BSTR: return Value::string(from_bstr(*reinterpret_cast<const BSTR*>(slot)));
    default: return from_variant(*reinterpret_cast<const VARIANT*>(slot));
  }
}

void write_slot(VARTYPE vt, char* slot, const Value& item) {
  switch (vt) {
    case VT_I2: { int16_t x = to_integer(item); std::memcpy(slot, &x, 2); break; }
    case VT_BOOL: { int16_t x = to_bool(item) ? -1 : 0; std::memcpy(slot, &x, 2); break; }
    case VT_I4: { int32_t x = to_long(item); std::memcpy(slot, &x, 4); break; }
    case VT_R4: { float x = static_cast<float>(to_double(item)); std::memcpy(slot, &x, 4); break; }
    case VT_R8: { double x = to_double(item); std::memcpy(slot, &x, 8); break; }
    case VT_BSTR: {
      BSTR fresh = make_bstr(to_string(item));
      BSTR* place = reinterpret_cast<BSTR*>(slot);
      SysFreeString(*place);
      *place = fresh;
      break;
    }
    default: {
      VARIANT fresh;
      to_variant(item, &fresh);
      auto* place = reinterpret_cast<VARIANT*>(slot);
      VariantClear(place);
      *place = fresh;
      break;
    }
  }
}

// A one-dimensional (or wider) safe array holding a copy of the array's items.
SAFEARRAY* to_safearray(const ArrayData& a) {
  std::vector<SAFEARRAYBOUND> bounds;
  for (const Bound& b : a.bounds)
    bounds.push_back({static_cast<ULONG>(static_cast<int64_t>(b.upper) - b.lower + 1), b.lower});
  if (bounds.empty()) bounds.push_back({0, 0});
  VARTYPE vt = vartype_of(a.element);
  SAFEARRAY* sa = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
  if (!sa) raise(7);
  char* data = static_cast<char*>(sa->pvData);
  for (size_t k = 0; k < a.items.size(); ++k) write_slot(vt, data + k * sa->cbElements, a.items[k]);
  return sa;
}

Value from_safearray(SAFEARRAY* sa, Type element_hint) {
  Value v;
  v.kind = Kind::Array;
  v.a = std::make_shared<ArrayData>();
  VARTYPE vt = VT_VARIANT;
  SafeArrayGetVartype(sa, &vt);
  Type element = type_of_vartype(vt);
  v.a->element = element == Type::Variant && vt != VT_VARIANT ? element_hint : element;
  size_t count = 1;
  for (unsigned d = 0; d < sa->cDims; ++d) {
    const SAFEARRAYBOUND& b = sa->rgsabound[d];
    if (b.cElements == 0) {
      count = 0;
      break;
    }
    v.a->bounds.push_back({b.lLbound, static_cast<int32_t>(static_cast<int64_t>(b.lLbound) + b.cElements - 1)});
    count *= b.cElements;
  }
  if (count == 0) v.a->bounds.clear();
  const char* data = static_cast<const char*>(sa->pvData);
  v.a->items.reserve(count);
  for (size_t k = 0; k < count; ++k) v.a->items.push_back(read_slot(vt, data + k * sa->cbElements));
  if (v.a->element != Type::Variant)
    for (Value& item : v.a->items) item = convert(item, v.a->element);
  return v;
}

// The element of a lent array at the subscripts, in the layout to_safearray gives.
char* lent_slot(SAFEARRAY* sa, const int32_t* subs, size_t n) {
  if (!sa || !sa->pvData || n != sa->cDims) raise(9);
  size_t offset = 0, stride = 1;
  for (size_t d = 0; d < n; ++d) {
    const SAFEARRAYBOUND& b = sa->rgsabound[d];
    int64_t i = static_cast<int64_t>(subs[d]) - b.lLbound;
    if (i < 0 || i >= static_cast<int64_t>(b.cElements)) raise(9);
    offset += static_cast<size_t>(i) * stride;
    stride *= b.cElements;
  }
  return static_cast<char*>(sa->pvData) + offset * sa->cbElements;
}

VARTYPE vartype_of_array(SAFEARRAY* sa) {
  VARTYPE vt = VT_VARIANT;
  SafeArrayGetVartype(sa, &vt);
  return vt;
}

void to_variant(const Value& v, VARIANT* out) {
  VariantInit(out);
  switch (v.kind) {
    case Kind::Empty: break;
    case Kind::Null: out->vt = VT_NULL; break;
    case Kind::Record: raise(13);
    case Kind::Boolean: out->vt = VT_BOOL; out->boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE; break;
    case Kind::Integer: out->vt = VT_I2; out->iVal = v.i; break;
    case Kind::Long: out->vt = VT_I4; out->lVal = v.l; break;
    case Kind::Single: out->vt = VT_R4; out->fltVal = v.f; break;
    case Kind::Double:
    case Kind::Date: out->vt = VT_R8; out->dblVal = v.d; break;
    case Kind::String: out->vt = VT_BSTR; out->bstrVal = make_bstr(v.s); break;
    case Kind::Array:
      out->parray = to_safearray(*v.a);
      out->vt = static_cast<VARTYPE>(VT_ARRAY | vartype_of(v.a->element));
      break;
  }
}

Value from_variant(const VARIANT& v) {
  if (v.vt & VT_ARRAY) {
    if (!v.parray) raise(13);
    return from_safearray(v.parray, Type::Variant);
  }
  switch (v.vt) {
    case VT_EMPTY: return Value();
    case VT_BOOL: return Value::boolean(v.boolVal != 0);
    case VT_I2: return Value::integer(v.iVal);
    case VT_I4: return Value::long_(v.lVal);
    case VT_R4: return Value::single(v.fltVal);
    case VT_R8: return Value::double_(v.dblVal);
    case VT_BSTR: return Value::string(from_bstr(v.bstrVal));
    default: raise(458);  // a type the dialect does not know
  }
}

}  // namespace

// Storage for one argument during a native call; written back afterwards, and kept in step
// with the script's variable whenever script code runs or the host reads variables meanwhile.
// Kept from call to call: clear() lets go of what one call held, and keeps the room of text.
struct NativeArg {
  int16_t i16 = 0;
  int32_t i32 = 0;
  double d = 0;
  float f = 0;
  BSTR bstr = nullptr;
  // The String a ByRef String argument had after the last call: passed again when the
  // variable still holds that text, which is what a variable read into line by line does.
  BSTR spare = nullptr;
  VARIANT var{};
  SAFEARRAY* sa = nullptr;
  std::string text;
  void* pointer = nullptr;
  Slot* slot = nullptr;  // the script variable to copy back into
  Slot element;          // for an array element: a reference to it
  std::shared_ptr<ArrayData> hold;  // the element's array, locked during the call
  std::shared_ptr<ArrayData> lent;  // the script's array whose storage sa is during the call
  void give_back() {
    if (!lent) return;
    lent->lent = nullptr;
    --lent->locks;
    lent.reset();
  }
  int kind = 0;          // what to copy back: 0 nothing, 1 i16, 2 i32, 3 d, 4 bstr, 5 var, 6 sa, 7 f
  NativeArg() = default;
  NativeArg(const NativeArg&) = delete;
  NativeArg& operator=(const NativeArg&) = delete;
  ~NativeArg() {
    clear();
    SysFreeString(spare);
  }
  // Set when the call gave the argument more than a scalar, a text or a String: an array
  // element's reference, an array (lent, or room for one), a variant. Only then does clear()
  // look at those, which most calls never use.
  bool extra = false;
  void clear() {
    if (bstr) {
      if (kind == 4 && !spare) spare = bstr;
      else SysFreeString(bstr);
      bstr = nullptr;
    }
    if (extra) clear_extra();
    i16 = 0;
    i32 = 0;
    d = 0;
    f = 0;
    text.clear();
    pointer = nullptr;
    slot = nullptr;
    kind = 0;
  }
  void clear_extra() {
    extra = false;
    give_back();
    if (hold) {
      --hold->locks;
      hold.reset();
    }
    if (var.vt != VT_EMPTY) {
      // A statement that left an array locked must not make it leak.
      if ((var.vt & VT_ARRAY) && !(var.vt & VT_BYREF) && var.parray) var.parray->cLocks = 0;
      VariantClear(&var);
    }
    if (sa) {
      sa->cLocks = 0;
      SafeArrayDestroy(sa);
      sa = nullptr;
    }
    if (element.ref || element.v.kind != Kind::Empty) element = Slot();
  }
};

// How a parameter of a plain entry takes its argument: by value, or (3 more) by reference.
enum class PlainMode : uint8_t { None, Integer, Long, String, RefInteger, RefLong, RefString };

// The prepared call interface of a Declare: libffi's description of its arguments and result.
struct NativeInterface {
  ffi_cif cif{};
  std::vector<ffi_type*> types;
  // All arguments and the result travel in general registers: see call_direct, which widens
  // each as width says (0 a pointer, 1 a 16-bit and 2 a 32-bit integer).
  bool direct = false;
  uint8_t width[kDirectArguments] = {};
  // Every parameter an Integer, Long or String, by value or by reference, none Optional and no
  // array: the arguments are marshalled by mode (see PlainMode) without the general checks.
  bool plain = false;
  uint8_t mode[kDirectArguments] = {};
};

// The storage of one level of native calls: its arguments (each in a place of its own, so that
// what points into them stays good) and the argument pointers libffi is handed.
struct NativeCall {
  std::vector<std::unique_ptr<NativeArg>> args;
  std::vector<void*> values;
  // While the entry runs: the arguments kept in step with script variables (a variable behind
  // them, a scalar, string or variant).
  std::vector<NativeArg*> synced;
};


namespace {

BSTR bstr_of(const Value& v) { return make_bstr(v.kind == Kind::String ? v.s : to_string(v)); }

// A ByRef String argument's text: the String of the last call again when it still holds the
// variable's text (a variable read into line by line), else a new one.
void take_string(NativeArg& a, const Value& v) {
  if (a.spare && v.kind == Kind::String && holds_text(a.spare, v.s)) {
    a.bstr = a.spare;
    a.spare = nullptr;
  } else {
    a.bstr = bstr_of(v);
  }
}

// How a value of the type crosses by value (strings and variants as pointers).
ffi_type* ffi_type_of(Type t) {
  switch (t) {
    case Type::Integer:
    case Type::Boolean: return &ffi_type_sint16;
    case Type::Long: return &ffi_type_sint32;
    case Type::Single: return &ffi_type_float;
    case Type::Double:
    case Type::Date: return &ffi_type_double;
    case Type::String:
    case Type::Variant: return &ffi_type_pointer;
  }
  return &ffi_type_pointer;
}

// What libffi is told of a Declare's arguments and result.
std::shared_ptr<NativeInterface> prepare_interface(const Procedure& proc) {
  auto made = std::make_shared<NativeInterface>();
  // Arrays and everything ByRef go as pointers.
  for (const Parameter& p : proc.params) made->types.push_back(p.is_array || p.by_ref ? &ffi_type_pointer : ffi_type_of(p.type));
  ffi_type* rtype = proc.is_function ? ffi_type_of(proc.result) : &ffi_type_void;
  if (ffi_prep_cif(&made->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(made->types.size()), rtype, made->types.data()) != FFI_OK)
    raise(49);
#if QV_DIRECT_NATIVE_CALLS
  auto in_register = [](const ffi_type* t) { return t == &ffi_type_pointer || t == &ffi_type_sint16 || t == &ffi_type_sint32; };
  made->direct = made->types.size() <= kDirectArguments && (rtype == &ffi_type_void || in_register(rtype));
  for (const ffi_type* t : made->types) made->direct = made->direct && in_register(t);
  if (made->direct)
    for (size_t k = 0; k < made->types.size(); ++k)
      made->width[k] = made->types[k] == &ffi_type_sint16 ? 1 : made->types[k] == &ffi_type_sint32 ? 2 : 0;
#endif
  made->plain = proc.params.size() <= kDirectArguments;
  for (size_t k = 0; made->plain && k < proc.params.size(); ++k) {
    const Parameter& p = proc.params[k];
    PlainMode m = p.type == Type::Integer ? PlainMode::Integer
                  : p.type == Type::Long  ? PlainMode::Long
                  : p.type == Type::String ? PlainMode::String
                                           : PlainMode::None;
    if (p.is_array || p.optional || m == PlainMode::None) made->plain = false;
    made->mode[k] = static_cast<uint8_t>(static_cast<uint8_t>(m) + (p.by_ref ? 3 : 0));
  }
  return made;
}

#if QV_DIRECT_NATIVE_CALLS
// On the System V x86-64 ABI the first six integer and pointer arguments go in general
// registers, each widened to 64 bits here as the callee may read it, and such a result comes
// back in one: a call of that shape with unused registers after the real arguments is the call
// libffi would make, without its classification of every argument at every call.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t call_direct(void* address, const NativeInterface& entry, void* const* values) {
  uint64_t r[kDirectArguments] = {};
  const size_t count = entry.types.size();
  for (size_t k = 0; k < count; ++k) {
    const uint8_t w = entry.width[k];
    if (w == 1) r[k] = static_cast<uint64_t>(static_cast<int64_t>(*static_cast<const int16_t*>(values[k])));
    else if (w == 2) r[k] = static_cast<uint64_t>(static_cast<int64_t>(*static_cast<const int32_t*>(values[k])));
    else r[k] = reinterpret_cast<uint64_t>(*static_cast<void* const*>(values[k]));
  }
  using Entry = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  return reinterpret_cast<Entry>(address)(r[0], r[1], r[2], r[3], r[4], r[5]);
}
#endif

}  // namespace


void Machine::native_copy_back(NativeArg& a) {
  switch (a.kind) {
    case 1: store(*a.slot, Value::integer(a.i16)); break;
    case 2: store(*a.slot, Value::long_(a.i32)); break;
    case 3: store(*a.slot, Value::double_(a.d)); break;
    case 7: store(*a.slot, Value::single(a.f)); break;
    case 4: {
      // A String variable takes the text into its own string, whose room is kept.
      Value& target = a.slot->get();
      if (a.slot->type == Type::String && target.kind == Kind::String) target.s.assign(a.bstr ? a.bstr : "", SysStringLen(a.bstr));
      else store(*a.slot, Value::string(from_bstr(a.bstr)));
      break;
    }
    case 11:
    case 12:
    case 13:
    case 14:
      if (!(a.var.vt & VT_BYREF)) {
        // The statement put a value of its own in place of the reference.
        store(*a.slot, from_variant(a.var));
      } else if (a.kind == 11) {
        store(*a.slot, Value::integer(a.i16));
      } else if (a.kind == 12) {
        store(*a.slot, Value::long_(a.i32));
      } else if (a.kind == 13) {
        store(*a.slot, Value::double_(a.d));
      } else {
        store(*a.slot, Value::string(from_bstr(a.bstr)));
      }
      break;
    case 5: a.slot->get() = from_variant(a.var); break;
    default: break;
  }
}

void Machine::native_refresh(NativeArg& a) {
  // The script's value into the entry's storage. Strings and variants are replaced only when
  // they changed, so that what the entry holds of them stays good otherwise.
  const Value& v = a.slot->get();
  auto refresh_string = [&a](const std::string& text) {
    if (holds_text(a.bstr, text)) return;
    BSTR fresh = make_bstr(text);
    SysFreeString(a.bstr);
    a.bstr = fresh;
  };
  switch (a.kind) {
    case 1:
    case 11: a.i16 = to_integer(v); break;
    case 2:
    case 12: a.i32 = to_long(v); break;
    case 3:
    case 13: a.d = to_double(v); break;
    case 7: a.f = static_cast<float>(to_double(v)); break;
    case 4:
    case 14:
      if (v.kind == Kind::String) refresh_string(v.s);
      else refresh_string(to_string(v));
      break;
    case 5: {
      if (v.kind == Kind::Array || (a.var.vt & VT_ARRAY)) break;  // arrays: the entry's stays
      Value held = from_variant(a.var);
      if (held.kind == v.kind && (v.kind == Kind::String ? held.s == v.s : compare(held, v) == 0)) break;
      VARIANT fresh;
      to_variant(v, &fresh);
      VariantClear(&a.var);
      a.var = fresh;
      break;
    }
    default: break;
  }
  if (a.kind >= 11 && a.kind <= 14 && !(a.var.vt & VT_BYREF)) {
    // The entry had put a value of its own there: the script's newer value replaces it.
    VariantClear(&a.var);
    switch (a.kind) {
      case 11: a.var.vt = VT_BYREF | VT_I2; a.var.piVal = &a.i16; break;
      case 12: a.var.vt = VT_BYREF | VT_I4; a.var.plVal = &a.i32; break;
      case 13: a.var.vt = VT_BYREF | VT_R8; a.var.pdblVal = &a.d; break;
      default: a.var.vt = VT_BYREF | VT_BSTR; a.var.pbstrVal = &a.bstr; break;
    }
  }
}

namespace {

// Whether copying the argument into its variable and back leaves the argument as it was: a
// scalar or string of the variable's own type, or any of them in a Variant.
bool plain_round_trip(const NativeArg& a) {
  const Type t = a.slot->type;
  switch (a.kind) {
    case 1: return t == Type::Integer || t == Type::Variant;
    case 2: return t == Type::Long || t == Type::Variant;
    case 3: return t == Type::Double || t == Type::Variant;
    case 4: return t == Type::String || t == Type::Variant;
    case 7: return t == Type::Single || t == Type::Variant;
    default: return false;
  }
}

}  // namespace

template <class Step>
void Machine::each_native(const Value* set, Step step) {
  for (NativeCall* call : open_natives_)
    for (NativeArg* a : call->synced) {
      if (set && &a->slot->get() != set && plain_round_trip(*a)) continue;
      step(*a);
    }
}

void Machine::natives_out(const Value* set) {
  each_native(set, [this](NativeArg& a) { native_copy_back(a); });
}

void Machine::natives_in(const Value* set) {
  each_native(set, [this](NativeArg& a) { native_refresh(a); });
}

Value lent_get(const ArrayData& a, const int32_t* subs, size_t n) {
  SAFEARRAY* sa = *a.lent;
  Value v = read_slot(vartype_of_array(sa), lent_slot(sa, subs, n));
  return a.element == Type::Variant ? v : convert(v, a.element);
}

void lent_put(const ArrayData& a, const int32_t* subs, size_t n, const Value& v) {
  SAFEARRAY* sa = *a.lent;
  char* slot = lent_slot(sa, subs, n);
  write_slot(vartype_of_array(sa), slot, a.element == Type::Variant ? deep_copy(v) : convert(v, a.element));
}

std::vector<Bound> lent_bounds(const ArrayData& a) {
  SAFEARRAY* sa = *a.lent;
  std::vector<Bound> bounds;
  if (!sa) return bounds;
  for (unsigned d = 0; d < sa->cDims; ++d) {
    const SAFEARRAYBOUND& b = sa->rgsabound[d];
    if (b.cElements == 0) return {};
    bounds.push_back({b.lLbound, static_cast<int32_t>(static_cast<int64_t>(b.lLbound) + b.cElements - 1)});
  }
  return bounds;
}

Value lent_copy(const ArrayData& a) {
  if (!*a.lent) raise(13);
  return from_safearray(*a.lent, a.element);
}

volatile uint64_t g_outside_count = 0;

Value Machine::call_native(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller) {
  constexpr size_t kHeld = 16;
  const size_t count = args.size();
  if (count > kHeld) {
    std::vector<const Expr*> given(count);
    for (size_t k = 0; k < count; ++k) given[k] = args[k].get();
    return call_native(proc, given.data(), count, caller);
  }
  const Expr* given[kHeld];
  for (size_t k = 0; k < count; ++k) given[k] = args[k].get();
  return call_native(proc, given, count, caller);
}

namespace {

constexpr size_t kForwardedArguments = 16;

// Whether proc is a Sub that only passes its parameters on to a Declare'd Sub: its code one
// call and Nops, no locals of its own, each parameter passed on once and in order, of the
// type the entry takes, never an array, and a ByVal one never to a ByRef parameter (where the
// entry would write into the Sub's copy). The other arguments are constants or module-level
// variables, which read the same from any frame.
bool find_forwarding(Procedure& proc) {
  if (proc.declared || proc.is_function || proc.is_module || proc.all_static || !proc.static_index.empty() ||
      proc.locals.size() != proc.params.size() || !proc.labels.empty())
    return false;
  const Expr* call = nullptr;
  for (const Operation& op : proc.code) {
    if (op.kind == OpKind::Nop) continue;
    if (call || op.kind != OpKind::Call || !op.a || op.a->kind != ExprKind::Call) return false;
    call = op.a.get();
  }
  if (!call || !call->proc || !call->proc->declared || call->proc->is_function) return false;
  const Procedure& entry = *call->proc;
  if (call->args.size() != entry.params.size() || call->args.size() > kForwardedArguments) return false;
  std::vector<int> passed;
  int next = 0;
  for (size_t j = 0; j < call->args.size(); ++j) {
    const Expr& e = *call->args[j];
    const Parameter& q = entry.params[j];
    if (e.wrapped || q.is_array) return false;
    if (e.kind == ExprKind::Const || e.kind == ExprKind::Global) {
      passed.push_back(-1);
      continue;
    }
    if (e.kind != ExprKind::Local || e.slot != next || static_cast<size_t>(e.slot) >= proc.params.size()) return false;
    const Parameter& p = proc.params[static_cast<size_t>(e.slot)];
    if (p.is_array || p.optional || p.type != q.type || (!p.by_ref && q.by_ref)) return false;
    passed.push_back(next++);
  }
  if (static_cast<size_t>(next) != proc.params.size()) return false;
  proc.forward_call = call;
  proc.forward_params = std::move(passed);
  return true;
}

}  // namespace

bool Machine::call_forwarded(Procedure* proc, const std::vector<ExprPtr>& args, Frame& caller) {
  if (proc->forwards < 0) proc->forwards = find_forwarding(*proc) ? 1 : 0;
  if (!proc->forwards || args.size() != proc->params.size()) return false;
  const std::vector<int>& passed = proc->forward_params;
  const Expr* given[kForwardedArguments];
  for (size_t j = 0; j < passed.size(); ++j) {
    const int i = passed[j];
    if (i < 0) {
      given[j] = proc->forward_call->args[j].get();
      continue;
    }
    const Expr& a = *args[static_cast<size_t>(i)];
    given[j] = &a;
    const Parameter& p = proc->params[static_cast<size_t>(i)];
    if (!p.by_ref || a.wrapped) continue;
    // A variable ByRef reaches the entry itself only when the Sub would have taken it by
    // reference too (of the parameter's type, or any into a Variant); an element of an array
    // goes the long way.
    if (a.kind == ExprKind::Index) return false;
    if ((a.kind == ExprKind::Local || a.kind == ExprKind::Global) && p.type != Type::Variant && slot_of(a, caller).type != p.type)
      return false;
  }
  call_native(proc->forward_call->proc, given, passed.size(), caller);
  return true;
}

Value Machine::call_native(Procedure* proc, const Expr* const* args, size_t count, Frame& caller) {
  note_outside();
  Declared& d = *proc->declared;
  if (!d.call_interface) d.call_interface = prepare_interface(*proc);
  NativeInterface& interface_of_entry = *d.call_interface;
  // Every parameter gets an argument: Optional ones left out get their default.
  size_t n = proc->params.size();
  // This level's storage; an argument that is itself a native call takes the next level.
  if (native_calls_.size() <= native_depth_) native_calls_.push_back(std::make_shared<NativeCall>());
  NativeCall& level = *native_calls_[native_depth_];
  while (level.args.size() < n) level.args.push_back(std::make_unique<NativeArg>());
  if (level.values.size() < n) level.values.resize(n);
  void** values = level.values.data();
  struct Level {
    Machine& m;
    NativeCall& call;
    size_t n;
    ~Level() {
      for (size_t k = 0; k < n; ++k) call.args[k]->clear();
      call.synced.clear();
      --m.native_depth_;
    }
  } in_use{*this, level, n};
  ++native_depth_;
  // Read once: the stores into the arguments below would make the compiler read them again.
  const Parameter* const params = proc->params.data();
  const std::unique_ptr<NativeArg>* const storage = level.args.data();
  // A plain entry given every argument: constants and variables by value, variables by
  // reference, marshalled by mode. Anything else (an expression, an array element) takes the
  // general way from the first argument on; nothing read so far had any effect.
  size_t k = 0;
  if (interface_of_entry.plain && count == n) {
    for (; k < n; ++k) {
      const Expr& given = *args[k];
      NativeArg& a = *storage[k];
      const auto mode = static_cast<PlainMode>(interface_of_entry.mode[k]);
      if (mode <= PlainMode::String) {
        const Value* place = operand_in_place(given, caller);
        if (!place) break;
        const Value& v = *place;
        if (mode == PlainMode::Integer) {
          a.i16 = v.kind == Kind::Integer ? v.i : to_integer(v);
          values[k] = &a.i16;
        } else if (mode == PlainMode::Long) {
          a.i32 = v.kind == Kind::Long ? v.l : to_long(v);
          values[k] = &a.i32;
        } else {
          if (v.kind == Kind::String) a.text.assign(v.s);
          else a.text = to_string(v);
          a.pointer = a.text.data();
          values[k] = &a.pointer;
        }
        continue;
      }
      if (given.wrapped || (given.kind != ExprKind::Local && given.kind != ExprKind::Global)) break;
      Slot& slot = slot_of(given, caller);
      const Value& v = slot.get();
      values[k] = &a.pointer;
      if (mode == PlainMode::RefInteger) {
        a.i16 = to_integer(v);
        a.pointer = &a.i16;
        a.kind = 1;
      } else if (mode == PlainMode::RefLong) {
        a.i32 = to_long(v);
        a.pointer = &a.i32;
        a.kind = 2;
      } else {
        take_string(a, v);
        a.pointer = &a.bstr;
        a.kind = 4;
      }
      a.slot = &slot;
      level.synced.push_back(&a);
    }
    if (k < n) {
      for (size_t j = 0; j <= k; ++j) storage[j]->clear();
      level.synced.clear();
      k = 0;
    }
  }
  for (; k < n; ++k) {
    const Parameter& p = params[k];
    const Expr* given = k < count ? args[k] : nullptr;
    NativeArg& a = *storage[k];
    auto value_of = [&]() { return given ? eval(*given, caller) : omitted_argument(p); };
    if (!p.by_ref && !p.is_array) {
      // By value, first as the most common: no variable to keep in step.
      // Constants and variables are read in place; anything else is worked out into a
      // temporary, made only then.
      const Value* place = given ? operand_in_place(*given, caller) : nullptr;
      std::optional<Value> tmp;
      if (!place) place = &tmp.emplace(value_of());
      const Value& v = *place;
      switch (p.type) {
        case Type::String:
          if (v.kind == Kind::String) a.text.assign(v.s);
          else a.text = to_string(v);
          a.pointer = a.text.data();
          values[k] = &a.pointer;
          break;
        case Type::Integer:
        case Type::Boolean:
          a.i16 = p.type == Type::Boolean ? (to_bool(v) ? -1 : 0) : v.kind == Kind::Integer ? v.i : to_integer(v);
          values[k] = &a.i16;
          break;
        case Type::Long:
          a.i32 = v.kind == Kind::Long ? v.l : to_long(v);
          values[k] = &a.i32;
          break;
        case Type::Single:
          a.f = static_cast<float>(to_double(v));
          values[k] = &a.f;
          break;
        case Type::Double:
        case Type::Date:
          a.d = p.type == Type::Date ? to_date(v) : to_double(v);
          values[k] = &a.d;
          break;
        case Type::Variant:
          a.extra = true;
          to_variant(v, &a.var);
          a.pointer = &a.var;
          values[k] = &a.pointer;
          break;
      }
      continue;
    }
    bool variable = given && !given->wrapped && (given->kind == ExprKind::Local || given->kind == ExprKind::Global);
    Slot* slot = variable && (p.by_ref || p.is_array) ? &slot_of(*given, caller) : nullptr;
    if (given && !given->wrapped && given->kind == ExprKind::Index && p.by_ref && !p.is_array) {
      // An array element ByRef: written back into the element, its array locked meanwhile.
      a.extra = true;
      a.element.ref = &held_element(*given, caller, &a.hold);
      a.element.type = a.hold->element;
      slot = &a.element;
    }
    a.slot = slot;
    if (p.is_array) {
      a.extra = true;
      if (!given) {
        a.pointer = &a.sa;  // an omitted array: a null SAFEARRAY*
        values[k] = &a.pointer;
        continue;
      }
      if (!slot || slot->get().kind != Kind::Array) raise(13);
      std::shared_ptr<ArrayData>& arr = slot->get().a;
      values[k] = &a.pointer;
      if (arr->lent) {
        // Lent already to a call further out: this one gets the very same array.
        a.pointer = arr->lent;
        a.slot = nullptr;
        continue;
      }
      // The script's array lives in the safe array until the call returns: what the entry
      // writes, and what script code run meanwhile (a Sub by name) writes, both sides see at once.
      a.sa = to_safearray(*arr);
      a.pointer = &a.sa;
      a.kind = 6;
      arr->lent = &a.sa;
      ++arr->locks;
      a.lent = arr;
      continue;
    }
    // ByRef: the current value, written back after the call when the argument is a variable
    // (read in place: a String variable's text is not copied on the way).
    std::optional<Value> given_value;
    const Value& v = slot ? slot->get() : given_value.emplace(value_of());
    values[k] = &a.pointer;
    switch (p.type) {
      case Type::Integer:
      case Type::Boolean:
        a.i16 = p.type == Type::Boolean ? (to_bool(v) ? -1 : 0) : to_integer(v);
        a.pointer = &a.i16;
        a.kind = 1;
        break;
      case Type::Long:
        a.i32 = to_long(v);
        a.pointer = &a.i32;
        a.kind = 2;
        break;
      case Type::Single:
        a.f = static_cast<float>(to_double(v));
        a.pointer = &a.f;
        a.kind = 7;
        break;
      case Type::Double:
      case Type::Date:
        a.d = p.type == Type::Date ? to_date(v) : to_double(v);
        a.pointer = &a.d;
        a.kind = 3;
        break;
      case Type::String:
        take_string(a, v);
        a.pointer = &a.bstr;
        a.kind = 4;
        break;
      case Type::Variant: {
        a.extra = true;
        a.pointer = &a.var;
        a.kind = 5;
        Type held = slot ? slot->type : Type::Variant;
        if (held == Type::Variant) {
          to_variant(v, &a.var);  // the variant itself: the statement may give it any kind
        } else {
          // A typed variable: a reference to a copy of its value, as VT_BYREF.
          switch (held) {
            case Type::Integer:
            case Type::Boolean:
              a.i16 = to_integer(v);
              a.var.vt = VT_BYREF | VT_I2;
              a.var.piVal = &a.i16;
              a.kind = 11;
              break;
            case Type::Long:
              a.i32 = to_long(v);
              a.var.vt = VT_BYREF | VT_I4;
              a.var.plVal = &a.i32;
              a.kind = 12;
              break;
            case Type::String:
              a.bstr = bstr_of(v);
              a.var.vt = VT_BYREF | VT_BSTR;
              a.var.pbstrVal = &a.bstr;
              a.kind = 14;
              break;
            default:
              a.d = to_double(v);
              a.var.vt = VT_BYREF | VT_R8;
              a.var.pdblVal = &a.d;
              a.kind = 13;
              break;
          }
        }
        break;
      }
    }
    // A variable behind a scalar, a String or a Variant: kept in step while the entry runs.
    if (a.slot) level.synced.push_back(&a);
  }
  union {
    ffi_arg word;
    double d;
    float f;
    void* p;
  } result{};
  {
    // Popped however the entry returns: an exception it lets out goes on to end the run.
    open_natives_.push_back(&level);
    struct Open {
      std::vector<NativeCall*>& list;
      ~Open() { list.pop_back(); }
    } open{open_natives_};
#if QV_DIRECT_NATIVE_CALLS
    if (interface_of_entry.direct) result.word = call_direct(d.address, interface_of_entry, values);
    else
#endif
      ffi_call(&interface_of_entry.cif, reinterpret_cast<void (*)()>(d.address), &result, values);
  }
  for (size_t i = 0; i < n; ++i) {
    NativeArg& a = *storage[i];
    if (!a.slot || a.kind == 0) continue;
    switch (a.kind) {
      case 6: {
        a.give_back();
        if (!a.sa) raise(13);
        Value fresh = from_safearray(a.sa, a.slot->get().a->element);
        ArrayData& target = *a.slot->get().a;
        if (target.fixed && fresh.a->bounds.size() != target.bounds.size()) raise(10);
        if (target.locks) {
          // Elements of it are passed ByRef further out: they stay where they are.
          bool same = fresh.a->bounds.size() == target.bounds.size() && fresh.a->items.size() == target.items.size();
          for (size_t d = 0; same && d < target.bounds.size(); ++d)
            same = fresh.a->bounds[d].lower == target.bounds[d].lower && fresh.a->bounds[d].upper == target.bounds[d].upper;
          if (!same) raise(10);
          for (size_t k = 0; k < target.items.size(); ++k) target.items[k] = std::move(fresh.a->items[k]);
          break;
        }
        target.bounds = fresh.a->bounds;
        target.items = std::move(fresh.a->items);
        break;
      }
      default: native_copy_back(a); break;
    }
  }
  if (end_requested) throw EndProgram{};
  if (!proc->is_function) return Value();
  switch (proc->result) {
    case Type::Integer: return Value::integer(static_cast<int16_t>(result.word));
    case Type::Boolean: return Value::boolean(static_cast<int16_t>(result.word) != 0);
    case Type::Long: return Value::long_(static_cast<int32_t>(result.word));
    case Type::Single: return Value::single(result.f);
    case Type::Double: return Value::double_(result.d);
    case Type::Date: return Value::date(to_date(Value::double_(result.d)));
    case Type::String: {
      BSTR b = static_cast<BSTR>(result.p);
      Value v = Value::string(from_bstr(b));
      SysFreeString(b);
      return v;
    }
    case Type::Variant: {
      auto* var = static_cast<VARIANT*>(result.p);
      return var ? from_variant(*var) : Value();
    }
  }
  return Value();
}

}  // namespace enable

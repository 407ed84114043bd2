// The file statements of the dialect, as VBA 3 and QBasic have them: Open in its five modes,
// Close, Print #, Write #, Input #, Line Input #, Get, Put and Seek, the functions EOF, LOF,
// Seek, FreeFile and Dir, and Kill, Name, MkDir, RmDir and ChDir. File names are DOS names,
// mapped to the host through the platform's drive mapping as every other file of the suite.
#include "basic_machine.h"

#include <platform/paths.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace enable {

namespace fs = std::filesystem;

struct Machine::OpenFile {
  std::FILE* file = nullptr;
  FileMode mode = FileMode::Input;
  int32_t record = 128;  // Random: the record length
  std::string pending;   // Print #'s line kept open by a trailing ; or ,
  ~OpenFile() {
    if (file) std::fclose(file);
  }
};

Machine::~Machine() = default;

void Machine::FileCloser::operator()(OpenFile* file) const { delete file; }

namespace {

// The host path of a script's file name; error 52 for a name the mapping refuses.
std::string host_path(const std::string& name) {
  if (name.empty()) raise(52);
  std::string host = platform::dos_to_host(name.c_str());
  if (host.empty()) raise(52);
  return host;
}

// The run-time error of a failed host call.
[[noreturn]] void raise_errno(int err, int fallback) {
  switch (err) {
    case ENOENT: raise(fallback == 76 ? 76 : 53);
    case ENOTDIR: raise(76);
    case EACCES:
    case EPERM:
    case EROFS: raise(70);
    case EEXIST: raise(58);
    case ENOSPC: raise(61);
    case EMFILE:
    case ENFILE: raise(67);
    case ENOTEMPTY: raise(75);
    case ENOMEM: raise(7);
    default: raise(fallback);
  }
}

int32_t file_number_of(const Value& v) {
  int32_t n = to_long(v);
  if (n < 1 || n > 511) raise(52);
  return n;
}

// Write #'s form of a value: text in quotes, numbers bare, #TRUE#, #NULL#, dates #yyyy-mm-dd#.
std::string written(const Value& v) {
  switch (v.kind) {
    case Kind::Empty: return "";
    case Kind::Null: return "#NULL#";
    case Kind::Boolean: return v.b ? "#TRUE#" : "#FALSE#";
    case Kind::String: return "\"" + v.s + "\"";
    case Kind::Date: {
      int y, mo, d, h, mi, s;
      date_parts(v.d, &y, &mo, &d, &h, &mi, &s);
      char b[48];
      if (v.d == std::trunc(v.d)) std::snprintf(b, sizeof b, "#%04d-%02d-%02d#", y, mo, d);
      else std::snprintf(b, sizeof b, "#%04d-%02d-%02d %02d:%02d:%02d#", y, mo, d, h, mi, s);
      return b;
    }
    default: return to_string(v);
  }
}

void put_bytes(std::FILE* f, const void* data, size_t n) {
  if (n && std::fwrite(data, 1, n, f) != n) raise(61);
}

bool get_bytes(std::FILE* f, void* data, size_t n) {
  return std::fread(data, 1, n, f) == n;
}

// Get and Put lay a value out as VBA does: Integer and Boolean 2 bytes, Long and Single 4,
// Double and Date 8, little-endian; a String * n as its n bytes; a record field by field in
// order (a fixed array field element by element); a variable-length string as its bytes,
// after a 2-byte length in Random files, inside records and in a Variant; a Variant (variable,
// element or field) after its 2-byte VarType.
void put_item(std::string& out, const std::vector<UserType>& types, const Value& v, bool described, int32_t fixed, bool in_record, bool random);

void put_field(std::string& out, const std::vector<UserType>& types, const FieldDef& fd, const Value& item, bool random) {
  if (!fd.is_array) return put_item(out, types, item, fd.type == Type::Variant && fd.record < 0, fd.fixed_length, true, random);
  for (const Value& x : item.a->items) put_item(out, types, x, fd.type == Type::Variant && fd.record < 0, fd.fixed_length, true, random);
}

void put_item(std::string& out, const std::vector<UserType>& types, const Value& v, bool described, int32_t fixed, bool in_record, bool random) {
  auto add = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  if (fixed > 0) {
    out += fixed_text(v, fixed).s;
    return;
  }
  if (v.kind == Kind::Record) {
    const UserType& t = types[static_cast<size_t>(v.a->record_type)];
    for (size_t k = 0; k < t.fields.size(); ++k) put_field(out, types, t.fields[k], v.a->items[k], random);
    return;
  }
  if (described) {
    int16_t code = static_cast<int16_t>(var_type(v));  // an array or a record is refused below
    add(&code, 2);
  }
  switch (v.kind) {
    case Kind::Empty:
    case Kind::Null:
      if (described) return;
      raise(13);
    case Kind::Integer: add(&v.i, 2); break;
    case Kind::Boolean: {
      int16_t b = v.b ? -1 : 0;
      add(&b, 2);
      break;
    }
    case Kind::Long: add(&v.l, 4); break;
    case Kind::Single: add(&v.f, 4); break;
    case Kind::Double:
    case Kind::Date: add(&v.d, 8); break;
    case Kind::String:
      if (random || in_record || described) {
        if (v.s.size() > 65535) raise(59);
        uint16_t n = static_cast<uint16_t>(v.s.size());
        add(&n, 2);
      }
      out += v.s;
      break;
    default: raise(13);
  }
}

// Reads into v what Put wrote of a value of its kind (a record field by field); a file that
// ends first leaves zeros and empty texts.
void get_item(std::FILE* io, const std::vector<UserType>& types, Value& v, bool described, int32_t fixed, bool in_record, bool random) {
  auto read = [io](void* p, size_t n) { (void)get_bytes(io, p, n); };
  if (fixed > 0) {
    std::string text(static_cast<size_t>(fixed), '\0');
    (void)std::fread(text.data(), 1, text.size(), io);
    v = Value::string(std::move(text));
    return;
  }
  if (v.kind == Kind::Record) {
    const UserType& t = types[static_cast<size_t>(v.a->record_type)];
    for (size_t k = 0; k < t.fields.size(); ++k) {
      const FieldDef& fd = t.fields[k];
      Value& item = v.a->items[k];
      if (!fd.is_array) get_item(io, types, item, fd.type == Type::Variant && fd.record < 0, fd.fixed_length, true, random);
      else
        for (Value& x : item.a->items) get_item(io, types, x, fd.type == Type::Variant && fd.record < 0, fd.fixed_length, true, random);
    }
    return;
  }
  Kind kind = v.kind;
  if (described) {
    int16_t code = 0;
    read(&code, 2);
    switch (code) {
      case 0: v = Value(); return;
      case 1: v = Value::null(); return;
      case 2: kind = Kind::Integer; break;
      case 3: kind = Kind::Long; break;
      case 4: kind = Kind::Single; break;
      case 5: kind = Kind::Double; break;
      case 7: kind = Kind::Date; break;
      case 8: kind = Kind::String; break;
      case 11: kind = Kind::Boolean; break;
      default: raise(13);
    }
  }
  switch (kind) {
    case Kind::Integer:
    case Kind::Boolean: {
      int16_t x = 0;
      read(&x, 2);
      v = kind == Kind::Boolean ? Value::boolean(x != 0) : Value::integer(x);
      break;
    }
    case Kind::Long: {
      int32_t x = 0;
      read(&x, 4);
      v = Value::long_(x);
      break;
    }
    case Kind::Single: {
      float x = 0;
      read(&x, 4);
      v = Value::single(x);
      break;
    }
    case Kind::Double:
    case Kind::Date: {
      double x = 0;
      read(&x, 8);
      v = kind == Kind::Date ? Value::date(x) : Value::double_(x);
      break;
    }
    case Kind::String:
    case Kind::Empty: {
      size_t n = v.kind == Kind::String ? v.s.size() : 0;
      if (random || in_record || described) {
        uint16_t len = 0;
        read(&len, 2);
        n = len;
      } else if (kind == Kind::Empty) {
        raise(13);
      }
      std::string text(n, '\0');
      text.resize(std::fread(text.data(), 1, n, io));
      v = Value::string(std::move(text));
      break;
    }
    default: raise(13);
  }
}

}  // namespace

size_t record_length(const std::vector<UserType>& types, const Value& record) {
  std::string bytes;
  put_item(bytes, types, record, false, 0, false, false);
  return bytes.size();
}

Machine::OpenFile& Machine::file_of(const Value& number) {
  auto it = files_.find(file_number_of(number));
  if (it == files_.end()) raise(52);
  return *it->second;
}

void Machine::close_files() {
  for (auto& [number, file] : files_)
    if (!file->pending.empty()) std::fputs(file->pending.c_str(), file->file);
  files_.clear();
}

void Machine::exec_file(const Operation& op, Frame& f) {
  note_outside();
  switch (op.kind) {
    case OpKind::Open: {
      std::string host = host_path(to_string(eval(*op.b, f)));
      int32_t number = file_number_of(eval(*op.a, f));
      if (files_.count(number)) raise(55);
      std::unique_ptr<OpenFile, FileCloser> file(new OpenFile);
      file->mode = static_cast<FileMode>(op.flag);
      if (op.c) {
        file->record = to_long(eval(*op.c, f));
        if (file->record < 1 || file->record > 32767) raise(59);
      }
      const char* how = "rb";
      switch (file->mode) {
        case FileMode::Input: how = "rb"; break;
        case FileMode::Output: how = "wb"; break;
        case FileMode::Append: how = "ab"; break;
        case FileMode::Binary:
        case FileMode::Random: how = access(host.c_str(), F_OK) == 0 ? "r+b" : "w+b"; break;
      }
      struct stat st{};
      if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) raise(75);
      file->file = std::fopen(host.c_str(), how);
      if (!file->file) raise_errno(errno, 75);
      files_[number] = std::move(file);
      return;
    }
    case OpKind::Close: {
      if (op.list.empty()) {
        close_files();
        return;
      }
      for (const ExprPtr& e : op.list) {
        int32_t number = file_number_of(eval(*e, f));
        auto it = files_.find(number);
        if (it == files_.end()) continue;
        if (!it->second->pending.empty()) std::fputs(it->second->pending.c_str(), it->second->file);
        files_.erase(it);
      }
      return;
    }
    case OpKind::FilePrint: {
      OpenFile& file = file_of(eval(*op.a, f));
      if (file.mode == FileMode::Input || file.mode == FileMode::Random) raise(54);
      std::string& line = file.pending;
      bool closed = true;
      if (op.flag == 0) {
        closed = print_items(op, f, line);
      } else {
        // Write #: the values in their written forms, separated by commas.
        bool first = line.empty();
        char last = 0;
        for (size_t k = 0; k < op.list.size(); ++k) {
          if (!op.list[k]) {
            last = op.seps[k];
            continue;
          }
          last = 0;
          if (!first) line += ',';
          first = false;
          line += written(eval(*op.list[k], f));
        }
        if (last) {
          line += ',';
          closed = false;
        }
      }
      if (!closed) return;
      line += "\r\n";
      if (std::fputs(line.c_str(), file.file) < 0) raise(61);
      line.clear();
      return;
    }
    case OpKind::FileInput: {
      OpenFile& file = file_of(eval(*op.a, f));
      if (file.mode != FileMode::Input && file.mode != FileMode::Binary) raise(54);
      std::FILE* in = file.file;
      if (op.flag == 1) {
        // Line Input #: the line without its CR LF or LF.
        std::string text;
        int c = std::fgetc(in);
        if (c == EOF) raise(62);
        while (c != EOF && c != '\n') {
          text += static_cast<char>(c);
          if (text.size() > kMaxText) raise(7);
          c = std::fgetc(in);
        }
        if (!text.empty() && text.back() == '\r') text.pop_back();
        assign(*op.list[0], Value::string(std::move(text)), f);
        return;
      }
      for (const ExprPtr& target : op.list) {
        // Input #: one field, quoted or up to a comma or the line's end; spaces around skipped.
        int c = std::fgetc(in);
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(in);
        if (c == EOF) raise(62);
        std::string field;
        bool quoted = c == '"';
        if (quoted) {
          for (c = std::fgetc(in); c != EOF && c != '"'; c = std::fgetc(in)) field += static_cast<char>(c);
          c = std::fgetc(in);
          while (c == ' ' || c == '\t') c = std::fgetc(in);
        } else {
          for (; c != EOF && c != ',' && c != '\n'; c = std::fgetc(in)) field += static_cast<char>(c);
          while (!field.empty() && (field.back() == ' ' || field.back() == '\r' || field.back() == '\t')) field.pop_back();
        }
        if (c == '\r') {
          c = std::fgetc(in);
          if (c != '\n' && c != EOF) std::ungetc(c, in);
        }
        Value v = Value::string(field);
        double d;
        if (!quoted && parse_numeric(field, &d)) v = d == std::trunc(d) && std::fabs(d) <= 2147483647.0 ? widened(static_cast<int64_t>(d), 1) : Value::double_(d);
        else if (!quoted && (field == "#TRUE#" || field == "#FALSE#")) v = Value::boolean(field == "#TRUE#");
        else if (!quoted && field == "#NULL#") v = Value::null();
        else if (!quoted && field.size() > 2 && field.front() == '#' && field.back() == '#' && parse_date(field.substr(1, field.size() - 2), &d))
          v = Value::date(d);
        assign(*target, std::move(v), f);
      }
      return;
    }
    case OpKind::GetPut: {
      OpenFile& file = file_of(eval(*op.a, f));
      if (file.mode != FileMode::Binary && file.mode != FileMode::Random) raise(54);
      std::FILE* io = file.file;
      bool random = file.mode == FileMode::Random;
      if (op.b) {
        int32_t where = to_long(eval(*op.b, f));
        if (where < 1) raise(63);
        long offset = random ? static_cast<long>(where - 1) * file.record : static_cast<long>(where - 1);
        if (std::fseek(io, offset, SEEK_SET) != 0) raise(63);
      } else {
        std::fseek(io, 0, SEEK_CUR);  // a switch between reading and writing
      }
      long start = std::ftell(io);
      // The String * n length of the variable named, if it is one: written as its n bytes.
      // A Variant variable's value goes after its 2-byte VarType, as VBA writes one.
      int32_t fixed = 0;
      bool described = false;
      const Expr& target = *op.c;
      if (target.kind == ExprKind::Local || target.kind == ExprKind::Global) {
        Slot& slot = slot_of(target, f);
        fixed = slot.fixed_length;
        described = slot.type == Type::Variant;
      } else if (target.kind == ExprKind::Index) {
        Value& arr = (target.value.b ? globals_[static_cast<size_t>(target.slot)] : f.locals[static_cast<size_t>(target.slot)]).get();
        if (arr.kind == Kind::Array) {
          fixed = arr.a->fixed_length;
          described = arr.a->element == Type::Variant && arr.a->record_type < 0;
        }
      } else if (target.kind == ExprKind::Field) {
        if (Value* base = place_of(*target.args[0], f)) {
          const FieldDef& fd = field_def(target, *base);
          fixed = fd.fixed_length;
          described = fd.type == Type::Variant && fd.record < 0;
        }
      }
      if (op.flag == 1) {
        std::string bytes;
        put_item(bytes, prog_.types, eval(target, f), described, fixed, false, random);
        if (random && static_cast<int64_t>(bytes.size()) > file.record) raise(59);
        put_bytes(io, bytes.data(), bytes.size());
        if (random) {
          // The rest of the record stays as it was; the next record starts after it.
          std::fseek(io, start + file.record, SEEK_SET);
        }
        return;
      }
      // Past the end a Get leaves zeros and empty texts, as VBA does; EOF tells.
      Value got = eval(target, f);
      if (got.kind == Kind::Record) got = deep_copy(got);
      get_item(io, prog_.types, got, described, fixed, false, random);
      if (random) std::fseek(io, start + file.record, SEEK_SET);
      assign(target, std::move(got), f);
      return;
    }
    case OpKind::Seek: {
      OpenFile& file = file_of(eval(*op.a, f));
      int32_t where = to_long(eval(*op.b, f));
      if (where < 1) raise(63);
      long offset = file.mode == FileMode::Random ? static_cast<long>(where - 1) * file.record : static_cast<long>(where - 1);
      if (std::fseek(file.file, offset, SEEK_SET) != 0) raise(63);
      return;
    }
    case OpKind::FileCmd: {
      std::string name = to_string(eval(*op.a, f));
      std::error_code ec;
      switch (static_cast<FileCommand>(op.flag)) {
        case FileCommand::Kill: {
          // The last part may hold wildcards; folders are never removed.
          size_t cut = name.find_last_of("\\:/");
          std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
          std::string pattern = cut == std::string::npos ? name : name.substr(cut + 1);
          if (pattern.find_first_of("*?") == std::string::npos) {
            std::string host = host_path(name);
            struct stat st{};
            if (stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) raise(53);
            if (std::remove(host.c_str()) != 0) raise_errno(errno, 75);
            return;
          }
          std::string host_folder = host_path(folder.empty() ? "." : folder);
          int removed = 0;
          for (fs::directory_iterator it(host_folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            if (!platform::dos_wildcard_match(pattern.c_str(), it->path().filename().string().c_str())) continue;
            if (std::remove(it->path().c_str()) != 0) raise_errno(errno, 75);
            ++removed;
          }
          if (!removed) raise(53);
          return;
        }
        case FileCommand::Name: {
          std::string from = host_path(name), to = host_path(to_string(eval(*op.b, f)));
          if (access(from.c_str(), F_OK) != 0) raise(53);
          if (access(to.c_str(), F_OK) == 0) raise(58);
          if (std::rename(from.c_str(), to.c_str()) != 0) raise_errno(errno, 75);
          return;
        }
        case FileCommand::MkDir: {
          std::string host = host_path(name);
          if (mkdir(host.c_str(), 0777) != 0) {
            if (errno == EEXIST) raise(75);
            raise_errno(errno, 76);
          }
          return;
        }
        case FileCommand::RmDir: {
          std::string host = host_path(name);
          if (rmdir(host.c_str()) != 0) raise_errno(errno == ENOENT ? ENOTDIR : errno, 75);
          return;
        }
        case FileCommand::ChDir: {
          std::string host = host_path(name);
          struct stat st{};
          if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) raise(76);
          std::string full = platform::dos_full_name(name.c_str());
          if (full.size() < 2 || full[1] != ':' || !platform::set_current_directory(full.substr(2).empty() ? "\\" : full.substr(2).c_str()))
            raise(76);
          return;
        }
      }
      return;
    }
    default: raise(5);
  }
}

// EOF, LOF, Seek, FreeFile, Loc and Dir (id: 0 EOF, 1 LOF, 2 Seek, 3 FreeFile, 4 Dir, 5 Loc).
Value Machine::file_function(int id, const Value* args, size_t count) {
  switch (id) {
    case 0: {
      OpenFile& file = file_of(args[0]);
      std::FILE* io = file.file;
      if (file.mode == FileMode::Output || file.mode == FileMode::Append) return Value::boolean(true);
      int c = std::fgetc(io);
      if (c == EOF) {
        std::clearerr(io);
        return Value::boolean(true);
      }
      std::ungetc(c, io);
      return Value::boolean(false);
    }
    case 1: {
      OpenFile& file = file_of(args[0]);
      std::fflush(file.file);
      struct stat st{};
      if (fstat(fileno(file.file), &st) != 0) raise(57);
      return widened(static_cast<int64_t>(st.st_size) + static_cast<int64_t>(file.pending.size()), 2);
    }
    case 2:
    case 5: {
      OpenFile& file = file_of(args[0]);
      long at = std::ftell(file.file);
      if (file.mode == FileMode::Random) return Value::long_(static_cast<int32_t>(at / file.record + (id == 2 ? 1 : 0)));
      return Value::long_(static_cast<int32_t>(at + (id == 2 ? 1 : 0)));
    }
    case 3:
      for (int32_t n = 1; n <= 255; ++n)
        if (!files_.count(n)) return Value::integer(static_cast<int16_t>(n));
      raise(67);
    case 4: {
      if (count == 0) {
        if (dir_next_ >= dir_matches_.size()) return Value::string("");
        return Value::string(dir_matches_[dir_next_++]);
      }
      // A new listing: the names in the pattern's folder that match it, in name order.
      std::string name = to_string(args[0]);
      int32_t attributes = count > 1 ? to_long(args[1]) : 0;
      size_t cut = name.find_last_of("\\:/");
      std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
      std::string pattern = cut == std::string::npos ? name : name.substr(cut + 1);
      if (pattern.empty()) pattern = "*.*";
      dir_matches_.clear();
      dir_next_ = 0;
      std::string host_folder = platform::dos_to_host(folder.empty() ? "." : folder.c_str());
      std::error_code ec;
      if (!host_folder.empty())
        for (fs::directory_iterator it(host_folder, ec), end; !ec && it != end; it.increment(ec)) {
          bool folder_entry = it->is_directory(ec);
          if (folder_entry && !(attributes & 16)) continue;
          std::string file = it->path().filename().string();
          if (platform::dos_wildcard_match(pattern.c_str(), file.c_str())) dir_matches_.push_back(file);
        }
      std::sort(dir_matches_.begin(), dir_matches_.end());
      if (dir_matches_.empty()) return Value::string("");
      return Value::string(dir_matches_[dir_next_++]);
    }
  }
  raise(5);
}

}  // namespace enable

// The launcher's string class, its INI key, section and file objects, the history lists kept
// in SKVANE.CFG, the section-name reader for other programs' files and the directory finder.
#include "skv_internal.h"

#include <platform/textfile.h>
#include <qvcore.h>
#include <qvhelpers.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the launcher's text, settings and list handling on the shared heap and the Windows
// private-profile calls. A CStr owns one heap block and swaps it for a new one when its text
// changes; the INI classes read and write through such strings. The history functions load
// numbered entries into a list that owns its nodes, drop duplicates and the oldest texts, and
// write the rest back under new numbers. A cursor must be loaded before it is tested, moved or
// read. When this allocator returns null, the constructor is skipped, so callers must test the
// pointer.
void* SkvHeapObject::operator new(std::size_t size) noexcept { return QV_MALLOC(static_cast<LONG>(size)); }
void SkvHeapObject::operator delete(void* p) noexcept { QV_FREE(p); }

namespace {
// A block of exactly n bytes. The callers expect every string operation to succeed (a string
// is never a null pointer), so a shared heap that cannot give a small block ends the program
// rather than let a null text be used.
char* block(size_t n) {
  char* p = static_cast<char*>(QV_MALLOC(static_cast<LONG>(n)));
  if (!p) std::abort();
  return p;
}
char* dup(LPCSTR t) {
  size_t n = t ? std::strlen(t) : 0;
  char* p = block(n + 1 < 2 ? 2 : n + 1);
  if (n) std::memcpy(p, t, n);
  p[n] = 0;
  return p;
}
void release(char* p) { QV_FREE(p); }
}  // namespace

CStr::CStr() : text_(dup("")) {}
CStr::CStr(LPCSTR text) : text_(dup(text)) {}
CStr::CStr(const CStr& other) : text_(dup(other.text_)) {}
CStr::CStr(UINT id, HINSTANCE instance) : text_(dup("")) { LoadResString(id, instance); }
CStr::~CStr() { release(text_); }
CStr& CStr::operator=(const CStr& other) {
  if (this != &other) Assign(other.text_);
  return *this;
}
CStr& CStr::operator=(LPCSTR text) {
  Assign(text);
  return *this;
}
// Takes ownership of b and frees the old text. Callers build the new block first, which lets
// Assign and Append accept text that points into this same string.
void CStr::set_block(char* b) {
  release(text_);
  text_ = b;
}
LONG CStr::Length() const { return static_cast<LONG>(std::strlen(text_)); }
void CStr::Assign(LPCSTR text) { set_block(dup(text)); }
void CStr::Append(LPCSTR text) {
  size_t a = std::strlen(text_), b = text ? std::strlen(text) : 0;
  char* p = block(a + b + 1);
  std::memcpy(p, text_, a);
  if (b) std::memcpy(p + a, text, b);
  p[a + b] = 0;
  set_block(p);
}
CStr CStr::Concat(LPCSTR a, LPCSTR b) {
  CStr s(a);
  s.Append(b);
  return s;
}
// The old text is lost and the new block is not filled here: write a terminated text into it
// before calling a method that reads it.
LPSTR CStr::Reserve(LONG size) {
  char* p = block(size < 2 ? 2 : static_cast<size_t>(size));
  set_block(p);
  return text_;
}
void CStr::Shrink() { set_block(dup(text_)); }
void CStr::TruncateAt(char c) {
  char* at = std::strchr(text_, c);
  if (!at) return;
  *at = 0;
  Shrink();
}
BOOL CStr::Equals(LPCSTR text) const { return std::strcmp(text_, text ? text : "") == 0; }
int CStr::Compare(LPCSTR text) const { return std::strcmp(text_, text ? text : ""); }
CStr CStr::FromInt(int value) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%d", value);
  return CStr(buf);
}
// Only an empty string gives def; text with no leading number, such as "abc", gives 0.
int CStr::ToInt(int def) const {
  if (IsEmpty()) return def;
  return std::atoi(text_);
}
void CStr::LoadResString(UINT id, HINSTANCE instance) {
  int size = 256;
  for (;;) {
    LPSTR buf = Reserve(size);
    int n = LoadString(instance, id, buf, size);
    // LoadString counts characters without the terminator, so 255 in a 256-byte buffer may mean a
    // cut text and the buffer is doubled.
    if (n + 1 != size || size > (1 << 20)) break;
    size *= 2;
  }
}

// ---- INI keys ----
CStr CIniKey::ReadString() const {
  CStr out;
  LPSTR buf = out.Reserve(1024);
  GetPrivateProfileString(section_.Text(), key_.Text(), default_.Text(), buf, 1024, file_.Text());
  out.Shrink();
  return out;
}
// The key's own default text takes precedence; def counts only when the value read is empty.
int CIniKey::ReadInt(int def) const {
  CStr out;
  LPSTR buf = out.Reserve(256);
  GetPrivateProfileString(section_.Text(), key_.Text(), default_.Text(), buf, 256, file_.Text());
  return out.ToInt(def);
}
// Returns the given text whether or not the write succeeded. A null text removes the key.
CStr CIniKey::WriteString(LPCSTR text) const {
  WritePrivateProfileString(section_.Text(), key_.Text(), text, file_.Text());
  return CStr(text);
}
int CIniKey::WriteInt(int value) const {
  WriteString(CStr::FromInt(value).Text());
  return value;
}
void CIniKey::Delete() const { WritePrivateProfileString(section_.Text(), key_.Text(), nullptr, file_.Text()); }

CIniKey CIniSection::KeyFromString(UINT id) const {
  return CIniKey(file_, section_, CStr(id, instance_), instance_);
}

CStr CIniSection::ReadKeyNames(int start_size) const {
  CStr out;
  int size = start_size * 2;
  for (;;) {
    LPSTR buf = out.Reserve(size);
    int n = GetPrivateProfileString(section_.Text(), nullptr, "", buf, size, file_.Text());
    // With a null key name Windows lists the key names, and returns size - 2 if the list was cut.
    // For start_size 1024 the first buffer is 2048 bytes, so 2046 means another try with 4096.
    if (n + 2 != size || size > (1 << 22)) {
      // keep the list's terminating empty name
      buf[n < size ? n : size - 1] = 0;
      if (n + 1 < size) buf[n + 1] = 0;
      break;
    }
    size *= 2;
  }
  return out;
}

// Stops at the first empty name. Pass the list as it was read: copying or shrinking a CStr keeps
// only the first name, because dup stops at the first null.
std::vector<std::string> SplitNameList(const CStr& list) {
  std::vector<std::string> names;
  LPCSTR p = list.Text();
  while (*p) {
    names.emplace_back(p);
    p += std::strlen(p) + 1;
  }
  return names;
}

void CIniSection::CopyKeysFrom(const CIniSection& destination, BOOL overwrite, const CIniSection& source) {
  for (const std::string& key : SplitNameList(source.ReadKeyNames(1024))) {
    // An existing key with an empty value counts as missing and is filled even without overwrite.
    if (!overwrite && !destination.Key(key.c_str()).ReadString().IsEmpty()) continue;
    destination.Key(key.c_str()).WriteString(source.Key(key.c_str()).ReadString().Text());
  }
}

std::string ConfigFilePath(LPCSTR program, LPCSTR short_name, LPCSTR file) {
  char buf[512] = "";
  QVCfgGetName(program, short_name, file, buf, sizeof buf);
  return buf;
}

std::string ProgramDirectory() {
  char buf[256] = "";
  QVCFGGETPROGRAMDIR(SkvInstance(), QVCORE_DIR_PROGRAM, buf, sizeof buf);
  return buf;
}

CIniFile::CIniFile(HINSTANCE instance) : instance_(instance) {
  file_ = ConfigFilePath("skyvanemenun.DLL", "SKVANE", "SKVANE.CFG").c_str();
}

CHistorySection::CHistorySection(LPCSTR section, HINSTANCE instance)
    : CIniSection(CIniFile(instance).Path(), CStr(section), instance), default_max_(30) {}

CStr ReadSectionNames(LPCSTR file_name) {
  // Lines are read with a 256-byte buffer: a longer line comes in pieces, as fgets gave them.
  std::string result;
  for (const std::string& name : SectionNamesOfLines(ReadTextLines(file_name, 255))) result += name + '[';
  CStr out;
  // Names "Main" and "Tools" arrive as "Main[Tools[", 11 characters. The two extra bytes hold the
  // empty name that ends the list, and each '[' then becomes a null.
  LPSTR buf = out.Reserve(static_cast<LONG>(result.size() + 2));
  std::memcpy(buf, result.data(), result.size());
  buf[result.size()] = 0;
  buf[result.size() + 1] = 0;
  for (size_t i = 0; i < result.size(); ++i)
    if (buf[i] == '[') buf[i] = 0;
  return out;
}

// ---- directory finder ----
BOOL CFileFinder::FindFirst(LPCSTR directory, LPCSTR pattern, WORD attributes) {
  std::snprintf(dir_, sizeof dir_, "%s", directory ? directory : "");
  char spec[600];
  std::snprintf(spec, sizeof spec, "%s\\%s", dir_, pattern ? pattern : "*.*");
  // _dos_findfirst returns 0 on success. valid_ guards the accessors, which give empty or zero
  // results once a search has failed or run out.
  valid_ = _dos_findfirst(spec, attributes, &find_) == 0;
  return valid_;
}
BOOL CFileFinder::FindNext() {
  if (valid_) valid_ = _dos_findnext(&find_) == 0;
  return valid_;
}
// The buffer must hold 256 bytes; a longer path is cut.
void CFileFinder::FullPath(LPSTR buffer) const {
  if (!valid_) {
    buffer[0] = 0;
    return;
  }
  std::string full = std::string(dir_) + "\\" + find_.name;
  std::snprintf(buffer, 256, "%s", full.c_str());
}
DWORD CFileFinder::Size() const { return valid_ ? static_cast<DWORD>(find_.size) : 0; }
BYTE CFileFinder::Attributes() const { return valid_ ? static_cast<BYTE>(find_.attrib) : 0; }
LPCSTR CFileFinder::Name() const { return valid_ ? find_.name : ""; }
// Unpacks the DOS date: 0x5A8F gives day 15, month 4, year 45. The year is counted from 1980, so
// callers add that themselves.
void CFileFinder::Date(WORD* day, WORD* month, WORD* year) const {
  unsigned d = valid_ ? find_.wr_date : 0;
  if (day) *day = static_cast<WORD>(d & 0x1F);
  if (month) *month = static_cast<WORD>((d >> 5) & 0x0F);
  if (year) *year = static_cast<WORD>((d >> 9) & 0x7F);
}

// ---- lists ----
CListNode::~CListNode() {
  // A node deleted while linked takes itself out, so its neighbours keep no pointer to freed
  // memory.
  if (list_) list_->RemoveItem(this);
}

CItemList::CItemList() {
  // The list is a ring closed by the sentinel, so linking and unlinking need no special case at
  // either end.
  sentinel_.prev_ = sentinel_.next_ = &sentinel_;
  sentinel_.list_ = this;
}
CItemList::~CItemList() {
  while (CListNode* n = RemoveFirst()) delete n;
  // The sentinel is destroyed after this body; without a list pointer its destructor does not call
  // back into the dying list.
  sentinel_.list_ = nullptr;
}
// Appends at the end. A node that is already in a list, even this one, is unlinked first.
void CItemList::AddItem(CListNode* node) {
  if (!node) return;
  if (node->list_) node->list_->RemoveItem(node);
  node->prev_ = sentinel_.prev_;
  node->next_ = &sentinel_;
  sentinel_.prev_->next_ = node;
  sentinel_.prev_ = node;
  node->list_ = this;
}
void CItemList::RemoveItem(CListNode* node) {
  if (!node || node->list_ != this || node == &sentinel_) return;
  node->prev_->next_ = node->next_;
  node->next_->prev_ = node->prev_;
  node->prev_ = node->next_ = nullptr;
  node->list_ = nullptr;
}
// The unlinked node now belongs to the caller, who must delete it.
CListNode* CItemList::RemoveFirst() {
  if (IsEmpty()) return nullptr;
  CListNode* n = sentinel_.next_;
  RemoveItem(n);
  return n;
}
CListNode* CItemList::RemoveLast() {
  if (IsEmpty()) return nullptr;
  CListNode* n = sentinel_.prev_;
  RemoveItem(n);
  return n;
}
int CItemList::Count() const {
  int n = 0;
  for (CListNode* p = sentinel_.next_; p != &sentinel_; p = p->next_) ++n;
  return n;
}

// The comparison is case-sensitive, and the earlier entry keeps its place.
void CStringList::AddUnique(LPCSTR text) {
  for (CListNode* p = First(); !IsEnd(p); p = Next(p))
    if (static_cast<CStringNode*>(p)->text.Equals(text)) return;
  if (CStringNode* n = new CStringNode(text)) AddItem(n);
}
BOOL CStringList::RemoveLastInto(CStr* out) {
  CListNode* n = RemoveLast();
  if (!n) return FALSE;
  *out = static_cast<CStringNode*>(n)->text;
  delete n;
  return TRUE;
}

// ---- histories ----
void HistoryLoadState(HistoryCursor* c, const CHistorySection& s) {
  int max = s.Key("MaxItems").ReadInt(0);
  // A stored limit of 0 or 10 is replaced by the section's default and written back, so merely
  // loading a history can change the file.
  if (max == 0 || max == 10) {
    max = s.DefaultMax();
    s.Key("MaxItems").WriteInt(max);
  }
  c->max = static_cast<int16_t>(max);
  c->first = static_cast<int16_t>(s.Key("FirstItem").ReadInt(0));
  c->next = static_cast<int16_t>(s.Key("NextItem").ReadInt(0));
  if (c->next < c->first) c->first = c->next = 0;
  c->current = 0;
}
void HistorySaveState(const HistoryCursor* c, const CHistorySection& s) {
  s.Key("FirstItem").WriteInt(c->first);
  s.Key("NextItem").WriteInt(c->next);
}
// Entries are numbered from first to next - 1, the newest highest. The cursor starts at the newest
// and counts down; with first equal to next there is nothing to visit.
void HistoryBegin(HistoryCursor* c, const CHistorySection& s) {
  HistoryLoadState(c, s);
  c->current = static_cast<int16_t>(c->next - 1);
}
BOOL HistoryMore(const HistoryCursor* c) { return c->current >= c->first; }
void HistoryNext(HistoryCursor* c) { --c->current; }
CStr HistoryRead(const HistoryCursor* c, const CHistorySection& s) {
  return s.Key(CStr::FromInt(c->current).Text()).ReadString();
}
BOOL HistoryHasEntries(const CHistorySection& s) {
  HistoryCursor c;
  HistoryBegin(&c, s);
  return HistoryMore(&c);
}
void HistoryDeleteKeys(int first, int last, const CHistorySection& s) {
  for (int n = first; n <= last; ++n) s.Key(CStr::FromInt(n).Text()).Delete();
}
void HistoryAdd(LPCSTR text, const CHistorySection& s) {
  HistoryCursor c;
  HistoryLoadState(&c, s);
  CStringList list;
  // The new text goes in first, so an older copy is skipped and trimming from the end drops the
  // oldest. With a, b, c under 0 to 2, adding b gives the list b, c, a, stored as 1=a, 2=c, 3=b,
  // with first 1 and next 4.
  list.AddUnique(text);
  for (int n = c.next - 1; n >= c.first; --n) list.AddUnique(s.Key(CStr::FromInt(n).Text()).ReadString().Text());
  while (list.Count() > (c.max < 0 ? 0 : c.max)) delete list.RemoveLast();
  // The old and new number ranges overlap, so the old keys must go after everything is read and
  // before anything is written.
  HistoryDeleteKeys(c.first, c.next - 1, s);
  c.first = static_cast<int16_t>(c.first + 1);
  int n = c.first;
  CStr t;
  while (list.RemoveLastInto(&t)) {
    s.Key(CStr::FromInt(n).Text()).WriteString(t.Text());
    ++n;
  }
  c.next = static_cast<int16_t>(n);
  HistorySaveState(&c, s);
}
std::vector<std::string> HistoryTexts(LPCSTR section) {
  std::vector<std::string> out;
  CHistorySection s(section, SkvInstance());
  HistoryCursor c;
  for (HistoryBegin(&c, s); HistoryMore(&c); HistoryNext(&c)) out.push_back(HistoryRead(&c, s).str());
  return out;
}

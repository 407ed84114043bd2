// DLGCATEGORY creates a template's controls in an owner dialog at a placeholder and hides and
// shows them; DLGSECTION keeps the categories of one area, switches between them without
// flicker, tells the owner of loads and unloads, and trims discardable categories.
#include <qvcontrols/dlgsection.h>

#include <platform/ascii.h>

#include <cstring>
#include <new>

#include "dialog_template_reader.h"

// Fills one area of a dialog with interchangeable sets of controls. A category parses its template
// in LOAD, creates hidden controls at the placeholder in CREATEINDIRECT, and then only toggles
// them in SHOW. The section owns an array of category records and tracks the shown id, the
// exclusive id and how many categories have controls. Selecting a category hides the old one,
// creates the new one on first use and repaints the area once. Loading and trimming send
// WM_COMMAND to the owner, whose handler may change the records or delete the section, so state is
// checked again after each such call.
DLGCATEGORY::DLGCATEGORY(HINSTANCE inst, const STRPP& template_name, void* user)
    : instance(inst),
      name(template_name),
      data(user),
      resource(nullptr),
      count(0),
      first_entry(nullptr),
      controls(nullptr) {}

DLGCATEGORY::~DLGCATEGORY() { DESTROY(); }

// Parses the whole template before any member changes, so a failure leaves the category unloaded
// with its lock and handle given back. A second call returns 1 without reading again.
int DLGCATEGORY::LOAD() {
  if (resource) return 1;
  const char* text = name();
  if (!text) return 0;
  HRSRC found = FindResource(instance, text, RT_DIALOG);
  if (!found) return 0;
  DWORD size = SizeofResource(instance, found);
  HGLOBAL handle = LoadResource(instance, found);
  if (!handle) return 0;
  const auto* bytes = static_cast<const uint8_t*>(LockResource(handle));
  auto parsed = std::unique_ptr<DlgTemplate>(new (std::nothrow) DlgTemplate);
  if (!bytes || !parsed || !read_dialog_template(bytes, size, *parsed)) {
    if (bytes) UnlockResource(handle);
    FreeResource(handle);
    return 0;
  }
  // The resource stays locked from here until DESTROY, because first_entry and the data pointers
  // of the parsed controls point into its bytes.
  resource = handle;
  count = static_cast<short>(parsed->count);
  first_entry = bytes + parsed->first_control;
  parsed_ = std::move(parsed);
  return 1;
}

int DLGCATEGORY::GETITEMVARINFO(int index, DLGITEMTEMPLATEVARINFO* info) const {
  if (!parsed_ || !info || index < 0 || index >= count) return 0;
  const DlgTemplateControl& e = parsed_->controls[static_cast<size_t>(index)];
  if (info->class_name && info->class_size > 0) {
    // strncpy adds no terminator when the source fills the space, so the last byte is set by hand.
    // With a size of 80, at most 79 characters are copied and byte 79 becomes the terminator.
    std::strncpy(info->class_name, e.class_name.c_str(), static_cast<size_t>(info->class_size) - 1);
    info->class_name[info->class_size - 1] = '\0';
  }
  if (info->text && info->text_size > 0) {
    std::strncpy(info->text, e.text.c_str(), static_cast<size_t>(info->text_size) - 1);
    info->text[info->text_size - 1] = '\0';
  }
  // This is a pointer into the locked resource, not a copy, so it is good only until DESTROY.
  info->data = e.data;
  return 1;
}

HWND DLGCATEGORY::CONTROL(int index) const {
  return controls && index >= 0 && index < created ? controls[index] : nullptr;
}

// Needs a loaded template and an existing placeholder. Controls left from an earlier call are
// destroyed first, so calling again rebuilds the set.
int DLGCATEGORY::CREATEINDIRECT(HWND owner, int placeholder_id) {
  HWND placeholder = owner ? GetDlgItem(owner, placeholder_id) : nullptr;
  if (!placeholder || !parsed_) return 0;
  RECT pr{};
  GetWindowRect(placeholder, &pr);
  POINT offset{pr.left, pr.top};
  ScreenToClient(owner, &offset);
  DESTROYCONTROLS();
  controls = new (std::nothrow) HWND[static_cast<size_t>(count) + 1]();
  if (!controls) return 0;
  created = 0;
  HINSTANCE owner_instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtr(owner, GWL_HINSTANCE));
  HFONT font = reinterpret_cast<HFONT>(SendMessage(owner, WM_GETFONT, 0, 0));
  HWND previous = placeholder;
  char class_name[80], text[256];
  for (int i = 0; i < count; ++i) {
    const DlgTemplateControl& e = parsed_->controls[static_cast<size_t>(i)];
    DLGITEMTEMPLATEVARINFO info{class_name, sizeof class_name, text, sizeof text, nullptr};
    GETITEMVARINFO(i, &info);
    // Template coordinates are dialog units and are scaled to pixels here. The placeholder offset
    // is already in pixels, so it is added only after the mapping.
    RECT r{e.x, e.y, e.x + e.cx, e.y + e.cy};
    MapDialogRect(owner, &r);
    // WS_VISIBLE is masked out whatever the template says, so nothing appears until SHOW(TRUE).
    HWND made = CreateWindowEx(0, class_name, text, e.style & ~static_cast<DWORD>(WS_VISIBLE),
                               r.left + offset.x, r.top + offset.y, r.right - r.left,
                               r.bottom - r.top, owner,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(e.id)),
                               owner_instance, const_cast<void*>(info.data));
    if (!made) return 0;
    // The count grows only once a window exists, so the loops in SHOW and DESTROYCONTROLS stay
    // within real handles, and index i still matches template entry i.
    controls[created++] = made;
    // Each control goes directly behind the one before it, starting at the placeholder. This makes
    // the tab order follow the template order at the placeholder's position in the dialog.
    SetWindowPos(made, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (font) SendMessage(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    previous = made;
  }
  return 1;
}

void DLGCATEGORY::SHOW(BOOL show) {
  if (!controls) return;
  for (int i = 0; i < created; ++i) {
    HWND c = controls[i];
    if (!IsWindow(c)) continue;
    char cls[16] = "";
    GetClassName(c, cls, sizeof cls);
    // Controls that take typed characters, and statics with SS_NOPREFIX, keep their text across a
    // hide. The text of other controls is blanked and later restored from the template, so a
    // caption changed at run time is lost on the next show.
    bool keeps_text = (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS) ||
                      (platform::ascii::iequals(cls, "static") &&
                       (GetWindowLong(c, GWL_STYLE) & SS_NOPREFIX));
    if (show) {
      // Text is restored before the control appears and blanked after it disappears, so the user
      // does not see an empty control.
      if (!keeps_text && parsed_) SetWindowText(c, parsed_->controls[static_cast<size_t>(i)].text.c_str());
      ShowWindow(c, SW_SHOWNA);
    } else {
      ShowWindow(c, SW_HIDE);
      if (!keeps_text) SetWindowText(c, "");
    }
  }
}

// The windows are children of the owner and may already have gone with it, hence the IsWindow
// test.
int DLGCATEGORY::DESTROYCONTROLS() {
  if (controls) {
    for (int i = 0; i < created; ++i)
      if (IsWindow(controls[i])) DestroyWindow(controls[i]);
    delete[] controls;
  }
  controls = nullptr;
  created = 0;
  return 1;
}

void DLGCATEGORY::DESTROY() {
  DESTROYCONTROLS();
  if (resource) {
    UnlockResource(resource);
    FreeResource(resource);
  }
  resource = nullptr;
  count = 0;
  first_entry = nullptr;
  parsed_.reset();
}

DLGSECTION::DLGSECTION(int section_id, HWND owner_dialog, int placeholder_id, void* user)
    : id(static_cast<short>(section_id)),
      owner(owner_dialog),
      placeholder(static_cast<short>(placeholder_id)),
      count(0),
      loaded(0),
      upper(0),
      lower(0),
      shown(-1),
      exclusive(-1),
      data(user),
      categories(nullptr) {}

// Clearing the shared flag tells a USECATEGORY, TRIM or SELECTCATEGORY call still waiting in
// SendMessage that its object is gone. Those calls hold their own reference to the flag.
DLGSECTION::~DLGSECTION() {
  *alive_ = false;
  for (int i = 0; i < count; ++i) delete categories[i].category;
  delete[] categories;
}

// Returns the new number of categories, or 0 on failure. The array is reallocated, so record
// pointers obtained earlier become invalid.
int DLGSECTION::ADDCATEGORY(HINSTANCE instance, const STRPP& template_name, int category_id,
                            UINT flags, void* user) {
  if (count >= 0x7FFF) return 0;
  auto* category = new (std::nothrow) DLGCATEGORY(instance, template_name, user);
  if (!category) return 0;
  if (!category->LOAD()) {
    delete category;
    return 0;
  }
  SECTIONCATEGORY record{static_cast<short>(category_id), static_cast<WORD>(flags), category};
  // The record is not in the array yet, so the trimming that follows a load cannot pick it, and
  // deleting it here cannot free it twice.
  if ((flags & DSC_LOADNOW) && !USECATEGORY(&record)) {
    delete category;
    return 0;
  }
  auto* grown = new (std::nothrow) SECTIONCATEGORY[static_cast<size_t>(count) + 1];
  if (!grown) {
    // Undoes what USECATEGORY did to the section's counters, since the record will never be
    // stored.
    if (category->ISLOADED()) --loaded;
    if (exclusive == record.id) exclusive = -1;
    delete category;
    return 0;
  }
  for (int i = 0; i < count; ++i) grown[i] = categories[i];
  grown[count] = record;
  delete[] categories;
  categories = grown;
  return ++count;
}

// Ids are compared as 16-bit values, and the first match wins when an id was added twice.
SECTIONCATEGORY* DLGSECTION::GETCATEGORY(int category_id) {
  for (int i = 0; i < count; ++i)
    if (categories[i].id == static_cast<short>(category_id)) return &categories[i];
  return nullptr;
}

void DLGSECTION::unload(SECTIONCATEGORY& record) {
  record.category->DESTROYCONTROLS();
  --loaded;
}

// Creates the controls on first use and tells the owner with code 1 in the high word of lParam and
// the category id in the low word. Loading an exclusive category first unloads the previous
// exclusive one, without a message.
int DLGSECTION::USECATEGORY(SECTIONCATEGORY* record) {
  if (!record || !record->category) return 0;
  if (record->category->ISLOADED()) return 1;
  if (record->flags & DSC_EXCLUSIVE) {
    if (exclusive != -1 && exclusive != record->id) {
      if (SECTIONCATEGORY* other = GETCATEGORY(exclusive)) {
        if (other->category->ISLOADED()) unload(*other);
      }
    }
    exclusive = record->id;
  }
  if (!record->category->CREATEINDIRECT(owner, placeholder)) return 0;
  ++loaded;
  std::shared_ptr<bool> alive = alive_;
  SendMessage(owner, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
              MAKELPARAM(static_cast<WORD>(record->id), 1));
  if (!*alive) return 0;
  TRIM();
  return *alive ? 1 : 0;
}

// Unloads discardable categories in array order once loaded passes upper, and stops at lower. With
// upper 5 and lower 3, a sixth load trims down to 3, and nothing more happens until the count
// passes 5 again. A lower of 0 or less turns trimming off.
void DLGSECTION::TRIM() {
  if (lower <= 0 || upper < lower || loaded <= upper) return;
  for (int i = 0; i < count && loaded > lower; ++i) {
    // A copy, because the owner may reallocate the array while it handles the message. Code 2 is
    // sent before the unload, so the owner can still read the controls.
    SECTIONCATEGORY r = categories[i];
    if (!(r.flags & DSC_DISCARDABLE) || r.id == shown || !r.category->ISLOADED()) continue;
    std::shared_ptr<bool> alive = alive_;
    SendMessage(owner, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
                MAKELPARAM(static_cast<WORD>(r.id), 2));
    if (!*alive) return;
    // The owner's answer may have changed the records: the category is found again by id.
    SECTIONCATEGORY* now = GETCATEGORY(r.id);
    if (!now || !now->category->ISLOADED()) continue;
    if (exclusive == r.id) exclusive = -1;
    unload(*now);
  }
}

int DLGSECTION::SELECTCATEGORY(int category_id) {
  short requested = static_cast<short>(category_id);
  if (requested == shown) return 1;
  // Taken before drawing is switched off. WM_SETREDRAW with TRUE makes a hidden window visible, so
  // an invisible owner must not get that message.
  bool visible = IsWindowVisible(owner) != 0;
  bool changed = false;
  if (shown != -1) {
    SECTIONCATEGORY* current = GETCATEGORY(shown);
    if (!current) return 0;
    if (visible) {
      UpdateWindow(owner);
      SendMessage(owner, WM_SETREDRAW, FALSE, 0);
    }
    current->category->SHOW(FALSE);
    if (visible) SendMessage(owner, WM_SETREDRAW, TRUE, 0);
    changed = true;
  }
  // Set before the load, because TRIM runs inside USECATEGORY and spares only the category whose
  // id equals shown.
  shown = requested;
  RECT pending{0, 0, 0, 0};
  SECTIONCATEGORY* next = GETCATEGORY(requested);
  std::shared_ptr<bool> alive = alive_;
  bool ok = next && USECATEGORY(next);
  if (!*alive) return 0;
  // Loading may have changed the records; find it again.
  next = ok ? GETCATEGORY(requested) : nullptr;
  if (next) {
    // Keeps the area already waiting for a repaint, so it can be joined with the placeholder's
    // rectangle in the single invalidation below.
    GetUpdateRect(owner, &pending, FALSE);
    if (visible) SendMessage(owner, WM_SETREDRAW, FALSE, 0);
    next->category->SHOW(TRUE);
    if (visible) SendMessage(owner, WM_SETREDRAW, TRUE, 0);
    changed = true;
  }
  if (visible && changed) {
    RECT area{};
    if (HWND ph = GetDlgItem(owner, placeholder)) {
      GetWindowRect(ph, &area);
      MapWindowPoints(nullptr, owner, reinterpret_cast<POINT*>(&area), 2);
    }
    UnionRect(&area, &area, &pending);
    InvalidateRect(owner, &area, TRUE);
  }
  return next ? 1 : 0;
}

// Returns the number of categories left, so 0 means the last one was removed, and -1 means the id
// is unknown. Later records move down one place.
int DLGSECTION::DELETECATEGORY(int category_id) {
  SECTIONCATEGORY* record = GETCATEGORY(category_id);
  if (!record) return -1;
  if (shown == record->id) shown = -1;
  if (exclusive == record->id) exclusive = -1;
  // Deleting a category destroys its controls without touching the section, so the loaded count is
  // corrected here.
  if (record->category->ISLOADED()) --loaded;
  delete record->category;
  int index = static_cast<int>(record - categories);
  for (int i = index; i < count - 1; ++i) categories[i] = categories[i + 1];
  if (--count == 0) {
    delete[] categories;
    categories = nullptr;
  }
  return count;
}

// Trimming comes last, since the owner may delete the section while answering it.
void DLGSECTION::SETTHRESHOLD(int up, int low) {
  upper = static_cast<short>(up);
  lower = static_cast<short>(low);
  TRIM();
}

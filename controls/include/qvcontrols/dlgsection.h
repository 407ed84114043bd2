// DLGSECTION, an area of an owner dialog in which one of several categories is shown at a
// time, and DLGCATEGORY, one category: a dialog template whose controls are created in the
// owner on first use, hidden and shown as the section switches, and unloaded again when the
// section holds too many.
#pragma once

#include <windows.h>

#include <qvtraits/strpp.h>

#include <memory>

struct DlgTemplate;

#define DSC_DISCARDABLE 0x0001
#define DSC_LOADNOW 0x0002
#define DSC_EXCLUSIVE 0x0004

// What one control entry of a template holds besides its fixed fields.
struct QV_EXPORT DLGITEMTEMPLATEVARINFO {
  char* class_name;
  int class_size;
  char* text;
  int text_size;
  const void* data;
};

class QV_EXPORT DLGCATEGORY {
 public:
  DLGCATEGORY(HINSTANCE instance, const STRPP& template_name, void* data);
  virtual ~DLGCATEGORY();

  int LOAD();
  int CREATEINDIRECT(HWND owner, int placeholder_id);
  void SHOW(BOOL show);
  int DESTROYCONTROLS();
  void DESTROY();
  BOOL ISLOADED() const { return controls != nullptr; }
  // The class, text and creation data of control entry index (0 when there is none).
  int GETITEMVARINFO(int index, DLGITEMTEMPLATEVARINFO* info) const;
  int CONTROLCOUNT() const { return created; }
  HWND CONTROL(int index) const;

  HINSTANCE instance;
  STRPP name;
  void* data;
  HGLOBAL resource;
  short count;
  const uint8_t* first_entry;
  HWND* controls;  // the created controls' handles, null while not loaded

 private:
  DLGCATEGORY(const DLGCATEGORY&) = delete;
  DLGCATEGORY& operator=(const DLGCATEGORY&) = delete;
  std::unique_ptr<DlgTemplate> parsed_;
  int created = 0;
};

struct QV_EXPORT SECTIONCATEGORY {
  short id;
  WORD flags;
  DLGCATEGORY* category;
};

class QV_EXPORT DLGSECTION {
 public:
  DLGSECTION(int id, HWND owner, int placeholder_id, void* data);
  virtual ~DLGSECTION();

  int ADDCATEGORY(HINSTANCE instance, const STRPP& template_name, int category_id, UINT flags,
                  void* data);
  int USECATEGORY(SECTIONCATEGORY* record);
  int SELECTCATEGORY(int category_id);
  int DELETECATEGORY(int category_id);
  SECTIONCATEGORY* GETCATEGORY(int category_id);
  // The upper threshold first, then the lower one.
  void SETTHRESHOLD(int upper, int lower);

  short id;
  HWND owner;
  short placeholder;
  short count;
  short loaded;
  short upper;
  short lower;
  short shown;
  short exclusive;
  void* data;
  SECTIONCATEGORY* categories;

 private:
  DLGSECTION(const DLGSECTION&) = delete;
  DLGSECTION& operator=(const DLGSECTION&) = delete;
  void TRIM();
  void unload(SECTIONCATEGORY& record);
  // Cleared by the destructor: the owner may delete the section while it is being told.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The document-like settings model: a profile cache, trait managers that own one INI-format
// configuration file, and the library-wide table of managers with reference-counted ids.
#pragma once

#include <qvtraits/ptrlist.h>
#include <qvtraits/strpp.h>

class TRAIT;

// Values by section and key, kept as text (integers as their decimal text).
class QV_EXPORT CQVPROFILE {
 public:
  CQVPROFILE();
  ~CQVPROFILE();
  CQVPROFILE(const CQVPROFILE&) = delete;
  CQVPROFILE& operator=(const CQVPROFILE&) = delete;

  int ISIN(const char* section, const char* key);
  int GETPROFILEINT(const char* section, const char* key, int defaultValue);
  int WRITEPROFILEINT(const char* section, const char* key, int value);
  STRPP GETPROFILESTRING(const char* section, const char* key, const char* defaultValue);
  int WRITEPROFILESTRING(const char* section, const char* key, const char* value);
  void EMPTY();

 protected:
  int LOOKUP(const char* section, const char* key, STRPP*& value);
  friend class TRAITMANAGER;

 private:
  QV_MAPSTRINGTOPTR m_sections;
};

class QV_EXPORT TRAITMANAGER {
 public:
  explicit TRAITMANAGER(unsigned active);
  TRAITMANAGER(const TRAITMANAGER&) = delete;
  TRAITMANAGER& operator=(const TRAITMANAGER&) = delete;

 protected:
  // Dialog hooks; the answers are message-box answers (6 yes, 7 no, 2 cancel).
  virtual int DOOPENDIALOG(STRPP& name);
  virtual int DOASKSAVEMESSAGEBOX();
  virtual int DOSAVEASDIALOG(STRPP& name);

 public:
  virtual ~TRAITMANAGER();
  // Starts over with "default.cfg" unless the ask-to-save step is cancelled (0 or 2).
  virtual int NEW();
  virtual int OPEN();
  virtual int ASKSAVE();
  virtual int SAVEAS();
  virtual int SAVE();
  virtual STRPP GETFILENAME();
  virtual void SETFILENAME(STRPP name);
  virtual int ISCHANGED();
  virtual void SETCHANGED();

  int ISACTIVE() const { return m_active != 0; }
  // The file the manager works on now.
  const STRPP& FILENAME() const { return m_fileName; }
  void INSERT(TRAIT* trait);
  void REMOVE(TRAIT* trait);
  int GETTRAITCOUNT() const { return m_traits.GETCOUNT(); }

  int GETPROFILEINT(const STRPP& section, const STRPP& key, int defaultValue);
  int WRITEPROFILEINT(const STRPP& section, const STRPP& key, int value);
  STRPP GETPROFILESTRING(const STRPP& section, const STRPP& key, const char* defaultValue);
  int WRITEPROFILESTRING(const STRPP& section, const STRPP& key, const char* value);
  int PEAKFROMFILE(const STRPP& section, const STRPP& key, const int& defaultValue);
  STRPP PEAKFROMFILE(const STRPP& section, const STRPP& key, const char* defaultValue);
  int DROPTOFILE(const STRPP& section, const STRPP& key, int value);
  int DROPTOFILE(const STRPP& section, const STRPP& key, const STRPP& value);

 protected:
  void READ();
  void RESET();
  void WRITEBACK();
  void WRITE();

 private:
  QV_PTRLIST m_traits;
  char m_readBuffer[255];
  int16_t m_changed;
  STRPP m_fileName;
  CQVPROFILE m_cache;
  int16_t m_active;
};

// The manager without dialogs: every hook answers 1 and leaves the name alone.
class QV_EXPORT CQVTRAITMANAGER : public TRAITMANAGER {
 public:
  explicit CQVTRAITMANAGER(unsigned active);
  ~CQVTRAITMANAGER() override;
  STRPP GETFILENAME() override;

 protected:
  int DOOPENDIALOG(STRPP& name) override;
  int DOASKSAVEMESSAGEBOX() override;
  int DOSAVEASDIALOG(STRPP& name) override;
};

class QV_EXPORT TRAITMANAGERLIST {
 public:
  // capacity 0 means 100. The new table becomes TRAIT::MMANAGER.
  explicit TRAITMANAGERLIST(unsigned capacity);
  ~TRAITMANAGERLIST();
  TRAITMANAGERLIST(const TRAITMANAGERLIST&) = delete;
  TRAITMANAGERLIST& operator=(const TRAITMANAGERLIST&) = delete;

  // The id of the manager of that file (its count goes up), or a new manager's; -1 when full.
  int GETMANAGERID(const STRPP& name);
  // Counts the id down and deletes its manager at 0; returns id, or 0 for an unknown id.
  int RELEASEMANAGERID(int id);
  int ISACTIVE(int id) const;
  int GETREFCOUNT(int id) const;
  TRAITMANAGER* GETMANAGER(int id) const;
  int GETCAPACITY() const { return m_capacity; }
  int INSERT(int id, TRAIT* trait);
  int REMOVE(int id, TRAIT* trait);
  int GETPROFILEINT(int id, const STRPP& section, const STRPP& key, int defaultValue);
  STRPP GETPROFILESTRING(int id, const STRPP& section, const STRPP& key, const char* defaultValue);
  int WRITEPROFILEINT(int id, const STRPP& section, const STRPP& key, int value);
  int WRITEPROFILESTRING(int id, const STRPP& section, const STRPP& key, const char* value);
  int DROPTOFILE(int id, const STRPP& section, const STRPP& key, int value);
  int DROPTOFILE(int id, const STRPP& section, const STRPP& key, const STRPP& value);

 protected:
  int GETFREEENTRY() const;
  int ISENTRYVALID(int id) const { return id >= 0 && id < m_capacity; }
  int ISENTRYACTIVE(int id) const { return ISENTRYVALID(id) && m_entries[id].refs != 0; }
  void DESTROYENTRY(int id);
  int LOOKUPENTRY(const STRPP& name) const;
  int CREATEENTRY(const STRPP& name);

 private:
  struct ENTRY {
    int16_t refs;
    TRAITMANAGER* manager;
  };
  ENTRY* m_entries;
  int m_capacity;
};

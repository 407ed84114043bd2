// Settings stores: the abstract store TRAITMNGR, the stream store TRAITMNGRSTREAM, the value
// kinds MTENUM, the enumeration records, the in-memory store TRAITMNGRMEMPROFILE and the
// INI-file store TRAITMNGRINI. Every store answers 1 for success and 0 for failure.
#pragma once

#include <qvtraits/ptrlist.h>
#include <qvtraits/strpp.h>

// Value kinds passed with every load and save.
typedef int16_t MTENUM;
constexpr MTENUM MT_SHORT = 1;     // 16-bit signed integer
constexpr MTENUM MT_LONG = 2;      // 32-bit signed integer
constexpr MTENUM MT_FLOAT = 3;     // 32-bit floating point
constexpr MTENUM MT_DOUBLE = 4;    // 64-bit floating point
constexpr MTENUM MT_STRING = 10;   // NUL-terminated text
constexpr MTENUM MT_STRING2 = 11;  // NUL-terminated text, handled like MT_STRING
constexpr MTENUM MT_LOGFONT = 13;  // a LOGFONT (stream stores only)

class CENUMTEINFO;

class QV_EXPORT TRAITMNGR {
 public:
  TRAITMNGR() {}
  virtual ~TRAITMNGR();
  virtual TRAITMNGR* CLONE() = 0;
  virtual int LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) = 0;
  virtual int SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) = 0;
  // The base store enumerates nothing.
  virtual CENUMTEINFO* ENUMELEMENTS(const char* prefix);

 protected:
  virtual int _LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) = 0;
  virtual int _SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) = 0;
};

// A store that streams values; mementos read with READ and write with WRITE.
class QV_EXPORT TRAITMNGRSTREAM {
 public:
  virtual ~TRAITMNGRSTREAM();
  virtual int OPEN(char* buffer, unsigned size, MTENUM kind) = 0;
  virtual int READ(char* buffer, unsigned size, MTENUM kind) = 0;
  virtual int WRITE(const char* data, unsigned size, MTENUM kind) = 0;
};

constexpr int16_t TE_NODE = 1;   // a child node (a deeper section)
constexpr int16_t TE_VALUE = 2;  // a value (a key)

struct TRAITENTRYINFO {
  char name[125];
  int16_t entryKind;
  MTENUM valueKind;
  uint32_t userData;
};

// A reference-counted list of entry records.
class QV_EXPORT QVCTENUMDATALIST {
 public:
  // Appends a copy of the record.
  void ADD(const TRAITENTRYINFO* info);
  void ADDREF();
  void RELEASE();
  int GETCOUNT() const { return m_list.GETCOUNT(); }
  QV_POSITION GETHEADPOSITION() const { return m_list.GETHEADPOSITION(); }
  const TRAITENTRYINFO* GETAT(QV_POSITION pos) const { return static_cast<const TRAITENTRYINFO*>(m_list.GETAT(pos)); }
  QV_POSITION NEXT(QV_POSITION pos) const {
    m_list.GETNEXT(pos);
    return pos;
  }
  // True when a record with exactly this name is in the list.
  BOOL HASNAME(const char* name) const;

 protected:
  QVCTENUMDATALIST();
  virtual ~QVCTENUMDATALIST();
  friend class TRAITMNGRINI;

 private:
  QV_PTRLIST m_list;
  int16_t m_refs;
};

// A reference-counted cursor over a QVCTENUMDATALIST.
class QV_EXPORT CENUMTEINFO {
 public:
  void SETDATALIST(QVCTENUMDATALIST* list);
  void RESET();
  // Copies the current entry; leaves info unchanged when there is none.
  void GETDATA(TRAITENTRYINFO* info) const;
  CENUMTEINFO& operator++();
  // True when the cursor stands past the last entry (or there is no list).
  BOOL ISEND() const { return m_pos == nullptr; }
  void ADDREF() { ++m_refs; }
  void RELEASE();

 protected:
  CENUMTEINFO();
  CENUMTEINFO(const CENUMTEINFO& other);
  virtual ~CENUMTEINFO();
  friend class TRAITMNGRINI;

 private:
  int16_t m_refs;
  QV_POSITION m_pos;
  QVCTENUMDATALIST* m_list;
};

// Typed values in memory, keyed by their path text.
class QV_EXPORT TRAITMNGRMEMPROFILE : public TRAITMNGR {
 public:
  // One value: kind, byte count, a caller's tag and the bytes (text values keep a terminator
  // behind their bytes).
  struct RECORD {
    MTENUM kind;
    uint32_t length;
    uint32_t userData;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };

  TRAITMNGRMEMPROFILE();
  // A copy starts empty: values are never copied.
  TRAITMNGRMEMPROFILE(const TRAITMNGRMEMPROFILE& other);
  TRAITMNGRMEMPROFILE& operator=(const TRAITMNGRMEMPROFILE&) = delete;
  ~TRAITMNGRMEMPROFILE() override;

  TRAITMNGR* CLONE() override;
  int LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) override;
  int SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) override;
  virtual unsigned long GETUSERDATA(const STRPP& path);
  virtual int SETUSERDATA(const STRPP& path, unsigned long value);
  virtual MTENUM GETDATATYPE(const STRPP& path);
  virtual int GETDATALEN(const STRPP& path);
  virtual void FLUSHBUFFERS();

  QV_MAPSTR2PTRITERATOR GETITERATOR();
  int GETCOUNT() const { return m_map.GETCOUNT(); }

 protected:
  int _LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) override;
  int _SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) override;

 private:
  RECORD* find(const STRPP& path) const;

  QV_MAPSTRINGTOPTR m_map;
};

// Trait paths onto the sections and keys of an INI file: Mail/Accounts/Server is the key
// Server of the section [Mail^Accounts]; a path without '/' lives in [Default].
class QV_EXPORT TRAITMNGRINI : public TRAITMNGR {
 public:
  static constexpr unsigned long FLAG_WRITETHROUGH = 1;  // every save reaches the file at once
  static constexpr unsigned long FLAG_CACHE = 4;         // keep values in memory

  TRAITMNGRINI(unsigned long flags, const char* iniFile);
  // Same file, separator, default section and flags; the cache starts empty.
  TRAITMNGRINI(const TRAITMNGRINI& other);
  TRAITMNGRINI& operator=(const TRAITMNGRINI&) = delete;
  // Writes the values saved into the cache and not yet written (unless flag 1 is set).
  ~TRAITMNGRINI() override;

  TRAITMNGR* CLONE() override;
  int LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) override;
  int SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) override;
  CENUMTEINFO* ENUMELEMENTS(const char* prefix) override;
  // Writes the unwritten saved values to the file, then empties the cache.
  virtual void FLUSHBUFFERS();

  void SETFILE(const STRPP& file);
  const STRPP& GETFILE() const { return m_file; }
  unsigned long GETFLAGS() const { return m_flags; }

 protected:
  int PARSEPATH(const STRPP& path, STRPP& section, STRPP& key);
  int _LOAD(const STRPP& path, char* buffer, unsigned size, MTENUM kind) override;
  int _SAVE(const STRPP& path, const char* data, unsigned size, MTENUM kind) override;

 private:
  void write_dirty();

  STRPP m_file;
  TRAITMNGRMEMPROFILE m_cache;
  char m_separator;
  STRPP m_defaultSection;
  unsigned long m_flags;
};

// Traits and descriptors: settings of the document-like model, each named by a section and a
// key descriptor and kept by a trait manager (through its id in TRAIT::MMANAGER).
#pragma once

#include <qvtraits/traitmanager.h>

#include <win/gdi.h>

// A name that is literal text or a string resource loaded on first use.
class QV_EXPORT DESCRIPTOR {
 public:
  DESCRIPTOR();
  // Literal text; the module is the traits library itself.
  DESCRIPTOR(const STRPP& text);
  DESCRIPTOR(const char* text);
  // The string resource id of module (loaded when first asked for).
  DESCRIPTOR(HINSTANCE module, UINT id);
  DESCRIPTOR(const DESCRIPTOR& other);
  DESCRIPTOR& operator=(const DESCRIPTOR& other);
  ~DESCRIPTOR();

  operator const char*() const;
  operator const STRPP&() const;
  // This text, "_" and the other's text.
  DESCRIPTOR operator+(const DESCRIPTOR& other) const;
  DESCRIPTOR& operator+=(const DESCRIPTOR& other);

 private:
  void resolve() const;

  HINSTANCE m_module;
  UINT m_id;
  mutable STRPP m_text;
};

class QV_EXPORT TRAIT {
 public:
  TRAIT();
  virtual ~TRAIT();
  virtual void RESET() = 0;
  virtual void READ() = 0;
  virtual void WRITE() = 0;

  void SETMANAGERID(int id) { m_managerId = static_cast<int16_t>(id); }
  int GETMANAGERID() const { return m_managerId; }
  void SETSECTION(const DESCRIPTOR& section) { m_section = section; }
  void SETKEY(const DESCRIPTOR& key) { m_key = key; }
  int ISLINKED() const { return m_linked != 0; }
  // Registers with the manager (when link is nonzero and the id is active) and reads.
  void LINK(unsigned link);
  // Writes into the manager and leaves it.
  void UNLINK();

  static TRAITMANAGERLIST* MMANAGER;

 protected:
  int GETPROFILEINT(const DESCRIPTOR& section, const DESCRIPTOR& key, int defaultValue);
  STRPP GETPROFILESTRING(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* defaultValue);
  int WRITEPROFILEINT(const DESCRIPTOR& section, const DESCRIPTOR& key, int value);
  int WRITEPROFILESTRING(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* value);

  int16_t m_linked;
  int16_t m_managerId;
  DESCRIPTOR m_section;
  DESCRIPTOR m_key;
};

class QV_EXPORT TRAITINT : public TRAIT {
 public:
  TRAITINT();
  ~TRAITINT() override;
  void RESET() override;
  void READ() override;
  void WRITE() override;
  void CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, int16_t defaultValue, unsigned link);
  // Stores the value (through the manager's cache, and the file too while linked).
  int SETVALUE(int16_t value);

  int16_t m_value;
  int16_t m_default;
};

class QV_EXPORT TRAITSTRING : public TRAIT, public STRPP {
 public:
  TRAITSTRING();
  ~TRAITSTRING() override;
  void RESET() override;
  void READ() override;
  void WRITE() override;
  void CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, const char* defaultValue, unsigned link);
  TRAITSTRING& operator=(const STRPP& value);

  STRPP m_default;
};

class QV_EXPORT TRAITLOGFONT : public TRAIT {
 public:
  TRAITLOGFONT();
  ~TRAITLOGFONT() override;
  void RESET() override;
  // Text "face, pitchandfamily, quality, clipprecision, outprecision, charset, strikeout,
  // underline, italic, weight, orientation, escapement, width, height"; empty fields keep their
  // place (and read as 0), missing ones keep their value.
  void READ() override;
  void WRITE() override;
  TRAITLOGFONT& operator=(const LOGFONT& font);
  // Without a default font (NULL) the built-in Arial of height -11 is the default.
  void CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, const LOGFONT* defaultFont, unsigned link);
  void CREATE(const DESCRIPTOR& section, const DESCRIPTOR& key, const LOGFONT& defaultFont, unsigned link) {
    CREATE(section, key, &defaultFont, link);
  }
  static STRPP TOSTRING(const LOGFONT& font);
  static LOGFONT BUILTINFONT();

  LOGFONT m_value;
  LOGFONT m_default;
};

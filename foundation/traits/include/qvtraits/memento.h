// Mementos: typed setting values that load and save themselves at a trait context's current
// path. The font, placement and printer mementos keep one line of readable text.
#pragma once

#include <qvtraits/traitcontext.h>

#include <win/commdlg.h>
#include <win/gdi.h>
#include <win/user.h>

class QV_EXPORT MEMENTO {
 public:
  virtual ~MEMENTO();
  virtual MEMENTO* CLONE() = 0;
  virtual int ISCHANGED() = 0;
  virtual void RESET() = 0;
  virtual int LOAD(TRAITCONTEXT* context) = 0;
  virtual int SAVE(TRAITCONTEXT* context) = 0;
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream) = 0;
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream) = 0;
};

// A 32-bit integer; holders set the value and the default directly.
class QV_EXPORT INTMEMENTO : public MEMENTO {
 public:
  INTMEMENTO();
  INTMEMENTO(const INTMEMENTO& other);
  ~INTMEMENTO() override;
  MEMENTO* CLONE() override;
  int ISCHANGED() override;
  void RESET() override;
  // A missing entry gives the default; returns 1 in any case.
  int LOAD(TRAITCONTEXT* context) override;
  int SAVE(TRAITCONTEXT* context) override;
  int LOADSTREAM(TRAITMNGRSTREAM* stream) override;
  int SAVESTREAM(TRAITMNGRSTREAM* stream) override;

  int32_t m_value;
  int32_t m_default;
};

class QV_EXPORT STRINGMEMENTO : public MEMENTO {
 public:
  STRINGMEMENTO();
  // Copies the value only; the copy's default is empty.
  STRINGMEMENTO(const STRINGMEMENTO& other);
  ~STRINGMEMENTO() override;
  MEMENTO* CLONE() override;
  int ISCHANGED() override;
  void RESET() override;
  // Reads the stored text whole (however long); a missing entry gives the default. Returns 1.
  int LOAD(TRAITCONTEXT* context) override;
  int SAVE(TRAITCONTEXT* context) override;
  int LOADSTREAM(TRAITMNGRSTREAM* stream) override;
  int SAVESTREAM(TRAITMNGRSTREAM* stream) override;
  virtual STRINGMEMENTO& SETDEFAULT(const char* text);

  STRINGMEMENTO& operator=(const char* text);
  operator const char*() const;
  const STRPP& GETVALUE() const { return m_value; }
  const STRPP& GETDEFAULT() const { return m_default; }

 protected:
  STRPP m_value;
  STRPP m_default;
};

// A font as "height,width,escapement,orientation,weight,italic,underline,strikeout,charset,
// outprecision,clipprecision,quality,pitchandfamily,face".
class QV_EXPORT FONTMEMENTO : public MEMENTO {
 public:
  FONTMEMENTO();
  FONTMEMENTO(const FONTMEMENTO& other);
  ~FONTMEMENTO() override;
  MEMENTO* CLONE() override;
  int ISCHANGED() override;
  void RESET() override;
  // Returns the set flag: 0 while no font was ever set or parsed.
  int LOAD(TRAITCONTEXT* context) override;
  int SAVE(TRAITCONTEXT* context) override;
  int LOADSTREAM(TRAITMNGRSTREAM* stream) override;
  int SAVESTREAM(TRAITMNGRSTREAM* stream) override;

  // Parses a text form; fewer than 14 fields leave the memento unchanged.
  FONTMEMENTO& operator=(const STRPP& text);
  FONTMEMENTO& operator=(HFONT& font);
  FONTMEMENTO& operator=(const LOGFONT& font);
  // A new font the caller owns, or NULL when no font is set.
  operator HFONT() const;
  operator STRPP() const;
  BOOL ISSET() const { return m_set != 0; }
  const LOGFONT& GETLOGFONT() const { return m_font; }

 protected:
  int16_t m_set;
  LOGFONT m_font;
};

// A window placement as "flags showCmd minX minY maxX maxY left top right bottom".
class QV_EXPORT WINDOWPLACEMENTMEM : public STRINGMEMENTO {
 public:
  // The record's length field as the placement functions expect it.
  static constexpr UINT PLACEMENT_LENGTH = 22;

  WINDOWPLACEMENTMEM();
  WINDOWPLACEMENTMEM(const WINDOWPLACEMENTMEM& other);
  ~WINDOWPLACEMENTMEM() override;
  MEMENTO* CLONE() override;
  // 1 when a complete placement was read, 0 otherwise (the placement then stays as it was).
  int LOAD(TRAITCONTEXT* context) override;
  int SAVE(TRAITCONTEXT* context) override;
  int LOADSTREAM(TRAITMNGRSTREAM* stream) override;
  int SAVESTREAM(TRAITMNGRSTREAM* stream) override;

  WINDOWPLACEMENTMEM& operator=(const WINDOWPLACEMENT& placement);
  WINDOWPLACEMENTMEM& operator=(HWND window);
  operator WINDOWPLACEMENT() const;

 protected:
  STRPP text_form() const;
  WINDOWPLACEMENT m_placement;
};

// A printer setup: driver, device and port names and the device mode, as 21 comma-separated
// fields.
class QV_EXPORT DEVICEMEMENTO : public MEMENTO {
 public:
  DEVICEMEMENTO();
  DEVICEMEMENTO(const DEVICEMEMENTO& other);
  ~DEVICEMEMENTO() override;
  MEMENTO* CLONE() override;
  int ISCHANGED() override;
  void RESET() override;
  int LOAD(TRAITCONTEXT* context) override;
  int SAVE(TRAITCONTEXT* context) override;
  int LOADSTREAM(TRAITMNGRSTREAM* stream) override;
  int SAVESTREAM(TRAITMNGRSTREAM* stream) override;

  void SETVALUES(const DEVMODE* mode, const char* driver, const char* device, const char* port);
  int GETDEVMODE(DEVMODE* mode) const;
  // A device context for the printer (the default printer when none is set); the caller
  // deletes it. NULL when there is no printer.
  HDC GETDC();
  // Asks the printer dialog (PrintDlg of COMMDLG) for a printer; 1 when one was chosen.
  int LOADFROMUSER(HWND owner, int useCurrent, unsigned long flags);
  BOOL ISSET() const { return m_set != 0; }
  const STRPP& GETDRIVER() const { return m_driver; }
  const STRPP& GETDEVICE() const { return m_device; }
  const STRPP& GETPORT() const { return m_port; }

  // The text form, for holders that show or compare it.
  STRPP TEXTFORM() const { return static_cast<STRPP>(*this); }

 private:
  DEVICEMEMENTO& operator=(const STRPP& text);
  operator STRPP() const;

  int16_t m_set;
  DEVMODE m_devmode;
  STRPP m_driver;
  STRPP m_device;
  STRPP m_port;
};

// The mementos: integer, text, font, window placement and printer setup.
#include <qvtraits/memento.h>

#include <win/kernel.h>
#include <win/module.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a null text pointer into an empty string, so callers can hand the result straight to C
// string functions.
const char* text_of(const STRPP& s) {
  const char* t = s;
  return t ? t : "";
}

// Splits text at every occurrence of sep, keeping empty fields.
std::vector<std::string> fields_of(const STRPP& text, char sep) {
  // The result holds at least one field: "a,,b" gives "a", "" and "b", while text without sep
  // comes back whole as one field. Callers compare the field count with what they need before
  // indexing.
  std::vector<std::string> out;
  const char* p = text_of(text);
  for (;;) {
    const char* q = std::strchr(p, sep);
    if (!q) {
      out.emplace_back(p);
      return out;
    }
    out.emplace_back(p, static_cast<size_t>(q - p));
    p = q + 1;
  }
}

int int_of(const std::string& s) {
  // Starting at 0 keeps the result defined should VALUE leave v unwritten.
  int v = 0;
  STRPP(s.c_str()).VALUE(v);
  return v;
}

void copy_name(char* out, size_t size, const std::string& s) {
  // Cuts to size - 1 bytes to leave room for the terminator, so size must be at least 1; a size of
  // 32 takes at most 31 bytes.
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

}  // namespace

MEMENTO::~MEMENTO() {}

// ---- INTMEMENTO ----
INTMEMENTO::INTMEMENTO() : m_value(0), m_default(0) {}

INTMEMENTO::INTMEMENTO(const INTMEMENTO& other) : MEMENTO(), m_value(other.m_value), m_default(other.m_default) {}

INTMEMENTO::~INTMEMENTO() {}

MEMENTO* INTMEMENTO::CLONE() { return new INTMEMENTO(*this); }

int INTMEMENTO::ISCHANGED() { return 0; }

void INTMEMENTO::RESET() { m_value = m_default; }

int INTMEMENTO::LOAD(TRAITCONTEXT* context) {
  // Reads into a zeroed local, not m_value, so a failed read can fall back to the default, and a
  // stored value shorter than four bytes leaves zeros in the rest.
  int32_t v = 0;
  if (context && context->LOAD(reinterpret_cast<char*>(&v), sizeof v, MT_LONG)) m_value = v;
  else m_value = m_default;
  // Reports success even when the default was used, so callers can't learn from the result whether
  // a value was stored.
  return 1;
}

int INTMEMENTO::SAVE(TRAITCONTEXT* context) {
  if (!context) return 0;
  // The kind has to be the one LOAD asks for, since the memory store refuses a record saved under
  // another kind.
  return context->SAVE(reinterpret_cast<const char*>(&m_value), sizeof m_value, MT_LONG);
}

int INTMEMENTO::LOADSTREAM(TRAITMNGRSTREAM* stream) {
  if (!stream) return 0;
  // Reads straight into m_value and, unlike LOAD, does not fall back to m_default.
  return stream->READ(reinterpret_cast<char*>(&m_value), sizeof m_value, MT_LONG);
}

int INTMEMENTO::SAVESTREAM(TRAITMNGRSTREAM* stream) {
  if (!stream) return 0;
  return stream->WRITE(reinterpret_cast<const char*>(&m_value), sizeof m_value, MT_LONG);
}

// ---- STRINGMEMENTO ----
STRINGMEMENTO::STRINGMEMENTO() : m_value(""), m_default("") {}

STRINGMEMENTO::STRINGMEMENTO(const STRINGMEMENTO& other) : MEMENTO(), m_value(other.m_value), m_default("") {}

STRINGMEMENTO::~STRINGMEMENTO() {}

MEMENTO* STRINGMEMENTO::CLONE() { return new STRINGMEMENTO(*this); }

int STRINGMEMENTO::ISCHANGED() { return 0; }

void STRINGMEMENTO::RESET() { m_value = m_default; }

int STRINGMEMENTO::LOAD(TRAITCONTEXT* context) {
  // Stores cut a text to the buffer: read again with a larger buffer until it fits.
  std::vector<char> buffer(125);
  for (;;) {
    std::memset(buffer.data(), 0, buffer.size());
    if (!context || !context->LOAD(buffer.data(), static_cast<unsigned>(buffer.size()), MT_STRING)) {
      m_value = m_default;
      return 1;
    }
    size_t n = strnlen(buffer.data(), buffer.size());
    // A text that fills the buffer may have been cut, so the loop stops only when a byte is left
    // over. With 300 characters the first pass sees 124, and 125 is not below 125; the second pass
    // has 500 bytes and 301 fits. A text of exactly 124 characters is therefore read twice. The
    // size limit ends the growth at 32768000 bytes, the first step past 16 MB, and takes what was
    // read.
    if (n + 1 < buffer.size() || buffer.size() >= (16u << 20)) {
      std::string text(buffer.data(), n);
      m_value = text.c_str();
      return 1;
    }
    buffer.assign(buffer.size() * 4, '\0');
  }
}

int STRINGMEMENTO::SAVE(TRAITCONTEXT* context) {
  if (!context) return 0;
  // The length leaves out the terminator; the memory store adds its own after the bytes.
  return context->SAVE(text_of(m_value), static_cast<unsigned>(m_value.LENGTH()), MT_STRING);
}

int STRINGMEMENTO::LOADSTREAM(TRAITMNGRSTREAM*) { return 1; }

int STRINGMEMENTO::SAVESTREAM(TRAITMNGRSTREAM*) { return 1; }

STRINGMEMENTO& STRINGMEMENTO::SETDEFAULT(const char* text) {
  // The current value stays as it is; the default takes effect at the next RESET or failed LOAD.
  // Returning the object lets calls be chained.
  m_default = text ? text : "";
  return *this;
}

STRINGMEMENTO& STRINGMEMENTO::operator=(const char* text) {
  m_value = text ? text : "";
  return *this;
}

STRINGMEMENTO::operator const char*() const { return text_of(m_value); }

// ---- FONTMEMENTO ----
FONTMEMENTO::FONTMEMENTO() : m_set(0) { std::memset(&m_font, 0, sizeof m_font); }

FONTMEMENTO::FONTMEMENTO(const FONTMEMENTO& other) : MEMENTO(), m_set(other.m_set), m_font(other.m_font) {}

FONTMEMENTO::~FONTMEMENTO() {}

MEMENTO* FONTMEMENTO::CLONE() { return new FONTMEMENTO(*this); }

int FONTMEMENTO::ISCHANGED() { return 0; }

void FONTMEMENTO::RESET() {}

// Goes through a temporary STRINGMEMENTO, so a font is stored as plain text and long values get
// its growing buffer. The result says whether the memento holds a font now, not whether this call
// replaced it: missing or short text leaves an earlier font and its m_set in place.
int FONTMEMENTO::LOAD(TRAITCONTEXT* context) {
  STRINGMEMENTO text;
  text.LOAD(context);
  *this = text.GETVALUE();
  return m_set;
}

int FONTMEMENTO::SAVE(TRAITCONTEXT* context) {
  STRINGMEMENTO text;
  // The named local keeps the text alive while text_of's pointer into it is used. An unset font
  // gives an empty text, which LOAD later ignores.
  STRPP form = static_cast<STRPP>(*this);
  text = text_of(form);
  return text.SAVE(context);
}

int FONTMEMENTO::LOADSTREAM(TRAITMNGRSTREAM* stream) {
  if (!stream) return 0;
  return stream->READ(reinterpret_cast<char*>(&m_font), sizeof m_font, MT_LOGFONT);
}

int FONTMEMENTO::SAVESTREAM(TRAITMNGRSTREAM* stream) {
  if (!stream) return 0;
  return stream->WRITE(reinterpret_cast<const char*>(&m_font), sizeof m_font, MT_LOGFONT);
}

// Parses the comma-separated form that operator STRPP writes; the two must keep the same field
// order. Thirteen numbers come first and the face name is field 13.
FONTMEMENTO& FONTMEMENTO::operator=(const STRPP& text) {
  std::vector<std::string> f = fields_of(text, ',');
  // Checked before the first write, so text with too few fields leaves the whole font untouched
  // instead of half replaced.
  if (text.LENGTH() == 0 || f.size() < 14) return *this;
  m_font.lfHeight = int_of(f[0]);
  m_font.lfWidth = int_of(f[1]);
  m_font.lfEscapement = int_of(f[2]);
  m_font.lfOrientation = int_of(f[3]);
  m_font.lfWeight = int_of(f[4]);
  // The byte-sized members keep the low eight bits of the number, so 256 would become 0.
  m_font.lfItalic = static_cast<BYTE>(std::atoi(f[5].c_str()));
  m_font.lfUnderline = static_cast<BYTE>(std::atoi(f[6].c_str()));
  m_font.lfStrikeOut = static_cast<BYTE>(std::atoi(f[7].c_str()));
  m_font.lfCharSet = static_cast<BYTE>(std::atoi(f[8].c_str()));
  m_font.lfOutPrecision = static_cast<BYTE>(std::atoi(f[9].c_str()));
  m_font.lfClipPrecision = static_cast<BYTE>(std::atoi(f[10].c_str()));
  m_font.lfQuality = static_cast<BYTE>(std::atoi(f[11].c_str()));
  m_font.lfPitchAndFamily = static_cast<BYTE>(std::atoi(f[12].c_str()));
  copy_name(m_font.lfFaceName, sizeof m_font.lfFaceName, f[13]);
  m_set = 1;
  return *this;
}

FONTMEMENTO& FONTMEMENTO::operator=(HFONT& font) {
  LOGFONT lf;
  std::memset(&lf, 0, sizeof lf);
  // GetObject fills a local and returns 0 on failure, so a bad handle leaves the current font
  // alone. The handle is only read here and remains the caller's to delete.
  if (font && GetObject(font, sizeof lf, &lf) > 0) {
    m_font = lf;
    m_set = 1;
  }
  return *this;
}

FONTMEMENTO& FONTMEMENTO::operator=(const LOGFONT& font) {
  m_font = font;
  // The caller's face name may fill the array without a terminator; forcing one keeps later string
  // use inside it.
  m_font.lfFaceName[sizeof m_font.lfFaceName - 1] = '\0';
  m_set = 1;
  return *this;
}

// Each conversion of a set memento creates a new GDI font, which the caller must release with
// DeleteObject. Keep the handle in a variable rather than converting repeatedly.
FONTMEMENTO::operator HFONT() const { return m_set ? CreateFontIndirect(&m_font) : nullptr; }

FONTMEMENTO::operator STRPP() const {
  if (!m_set) return STRPP("");
  // One byte larger than the stored name, so a name filling its whole array still fits with a
  // terminator.
  char face[sizeof m_font.lfFaceName + 1];
  copy_name(face, sizeof face, std::string(m_font.lfFaceName, strnlen(m_font.lfFaceName, sizeof m_font.lfFaceName)));
  char text[256];
  // The order must match the field indexes in operator=(const STRPP&). Height -12 and weight 700
  // with the other leading numbers zero begin as "-12,0,0,0,700". Five 32-bit numbers and eight
  // bytes take at most 92 characters with their commas, so the face name fits easily in 256.
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,%u,%s", m_font.lfHeight, m_font.lfWidth,
                m_font.lfEscapement, m_font.lfOrientation, m_font.lfWeight, m_font.lfItalic, m_font.lfUnderline,
                m_font.lfStrikeOut, m_font.lfCharSet, m_font.lfOutPrecision, m_font.lfClipPrecision,
                m_font.lfQuality, m_font.lfPitchAndFamily, face);
  return STRPP(text);
}

// ---- WINDOWPLACEMENTMEM ----
WINDOWPLACEMENTMEM::WINDOWPLACEMENTMEM() : STRINGMEMENTO() {
  std::memset(&m_placement, 0, sizeof m_placement);
  // The structure's length member is fixed up front, because the Windows placement calls expect it
  // to be filled in.
  m_placement.length = PLACEMENT_LENGTH;
}

WINDOWPLACEMENTMEM::WINDOWPLACEMENTMEM(const WINDOWPLACEMENTMEM& other)
    : STRINGMEMENTO(other), m_placement(other.m_placement) {}

WINDOWPLACEMENTMEM::~WINDOWPLACEMENTMEM() {}

MEMENTO* WINDOWPLACEMENTMEM::CLONE() { return new WINDOWPLACEMENTMEM(*this); }

// Writes ten numbers separated by single spaces, in the order LOAD reads them. With 32-bit fields
// that is at most 117 characters, so 160 is enough. The length member is left out, and LOAD sets
// it again itself.
STRPP WINDOWPLACEMENTMEM::text_form() const {
  char text[160];
  const WINDOWPLACEMENT& p = m_placement;
  std::snprintf(text, sizeof text, "%u %u %d %d %d %d %d %d %d %d", p.flags, p.showCmd, p.ptMinPosition.x,
                p.ptMinPosition.y, p.ptMaxPosition.x, p.ptMaxPosition.y, p.rcNormalPosition.left,
                p.rcNormalPosition.top, p.rcNormalPosition.right, p.rcNormalPosition.bottom);
  return STRPP(text);
}

int WINDOWPLACEMENTMEM::LOAD(TRAITCONTEXT* context) {
  // The base class puts the stored text, or the default when there is none, into m_value; its
  // result is ignored because it is 1 either way. The length and field checks below decide
  // success, and a failure leaves m_placement as it was.
  STRINGMEMENTO::LOAD(context);
  if (m_value.LENGTH() == 0) return 0;
  std::vector<std::string> f = fields_of(m_value, ' ');
  if (f.size() < 10) return 0;
  WINDOWPLACEMENT& p = m_placement;
  p.length = PLACEMENT_LENGTH;
  // The two leading fields are written as unsigned, so they are read with strtoul rather than
  // int_of, which works through a signed int.
  p.flags = static_cast<UINT>(std::strtoul(f[0].c_str(), nullptr, 10));
  p.showCmd = static_cast<UINT>(std::strtoul(f[1].c_str(), nullptr, 10));
  p.ptMinPosition.x = int_of(f[2]);
  p.ptMinPosition.y = int_of(f[3]);
  p.ptMaxPosition.x = int_of(f[4]);
  p.ptMaxPosition.y = int_of(f[5]);
  p.rcNormalPosition.left = int_of(f[6]);
  p.rcNormalPosition.top = int_of(f[7]);
  p.rcNormalPosition.right = int_of(f[8]);
  p.rcNormalPosition.bottom = int_of(f[9]);
  return 1;
}

int WINDOWPLACEMENTMEM::SAVE(TRAITCONTEXT* context) {
  // The base SAVE writes m_value, so the text must be rebuilt from m_placement first or an
  // outdated placement would be stored.
  m_value = text_form();
  return STRINGMEMENTO::SAVE(context);
}

int WINDOWPLACEMENTMEM::LOADSTREAM(TRAITMNGRSTREAM*) { return 1; }

int WINDOWPLACEMENTMEM::SAVESTREAM(TRAITMNGRSTREAM*) { return 1; }

WINDOWPLACEMENTMEM& WINDOWPLACEMENTMEM::operator=(const WINDOWPLACEMENT& placement) {
  m_placement = placement;
  return *this;
}

WINDOWPLACEMENTMEM& WINDOWPLACEMENTMEM::operator=(HWND window) {
  WINDOWPLACEMENT p;
  std::memset(&p, 0, sizeof p);
  // GetWindowPlacement needs the length set before the call. It fills a local, so a null window or
  // a failed call keeps the previous placement.
  p.length = PLACEMENT_LENGTH;
  if (window && GetWindowPlacement(window, &p)) m_placement = p;
  return *this;
}

WINDOWPLACEMENTMEM::operator WINDOWPLACEMENT() const { return m_placement; }

// ---- DEVICEMEMENTO ----
namespace {

// The common dialog's printer request and the names block it returns.
using PrintDialogRecord = PRINTDLG;
using DevNamesHeader = DEVNAMES;

typedef BOOL (*PrintDlgProc)(PrintDialogRecord*);

// Finds the print dialog function at run time. When loaded comes back non-null this call loaded
// the library, and the caller must free it after its last use of the returned function. A module
// that was already present is not reference counted by GetModuleHandle, so loaded stays null for
// it.
PrintDlgProc find_print_dialog(HINSTANCE& loaded) {
  loaded = nullptr;
  HINSTANCE module = GetModuleHandle("COMMDLG");
  if (!module) {
    HINSTANCE lib = LoadLibrary("COMMDLG.DLL");
    // LoadLibrary can report failure as a small error code instead of null, so values up to
    // HINSTANCE_ERROR all count as failures.
    if (reinterpret_cast<uintptr_t>(lib) <= reinterpret_cast<uintptr_t>(HINSTANCE_ERROR)) return nullptr;
    loaded = module = lib;
  }
  FARPROC proc = GetProcAddress(module, "PrintDlg");
  PrintDlgProc typed = nullptr;
  static_assert(sizeof typed == sizeof proc);
  // Copies the pointer's bytes to change its function type; the assertion above makes sure both
  // have the same size.
  std::memcpy(&typed, &proc, sizeof typed);
  // Without the function the library is of no use, so it is released here and the caller has
  // nothing to clean up.
  if (!typed && loaded) {
    FreeLibrary(loaded);
    loaded = nullptr;
  }
  return typed;
}

}  // namespace

DEVICEMEMENTO::DEVICEMEMENTO() : m_set(0), m_driver(""), m_device(""), m_port("") {
  std::memset(&m_devmode, 0, sizeof m_devmode);
}

DEVICEMEMENTO::DEVICEMEMENTO(const DEVICEMEMENTO& other)
    : MEMENTO(), m_set(other.m_set), m_devmode(other.m_devmode), m_driver(other.m_driver), m_device(other.m_device),
      m_port(other.m_port) {}

DEVICEMEMENTO::~DEVICEMEMENTO() {}

MEMENTO* DEVICEMEMENTO::CLONE() { return new DEVICEMEMENTO(*this); }

int DEVICEMEMENTO::ISCHANGED() { return 0; }

// Clearing the flag is enough: the text form becomes empty, GETDEVMODE fails and GETDC asks for
// the default printer again. The old members stay in memory until they are overwritten.
void DEVICEMEMENTO::RESET() { m_set = 0; }

int DEVICEMEMENTO::LOAD(TRAITCONTEXT* context) {
  STRINGMEMENTO text;
  text.LOAD(context);
  *this = text.GETVALUE();
  // As with fonts, this tells whether a setup is held, which may be an earlier one when the stored
  // text was missing or too short.
  return m_set;
}

int DEVICEMEMENTO::SAVE(TRAITCONTEXT* context) {
  STRINGMEMENTO text;
  STRPP form = static_cast<STRPP>(*this);
  text = text_of(form);
  return text.SAVE(context);
}

int DEVICEMEMENTO::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }

int DEVICEMEMENTO::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }

void DEVICEMEMENTO::SETVALUES(const DEVMODE* mode, const char* driver, const char* device, const char* port) {
  // All four parts are required; with one missing nothing changes, so the names and the mode stay
  // a matching set.
  if (!mode || !driver || !device || !port) return;
  m_devmode = *mode;
  m_devmode.dmDeviceName[sizeof m_devmode.dmDeviceName - 1] = '\0';
  m_driver = driver;
  m_device = device;
  m_port = port;
  m_set = 1;
}

int DEVICEMEMENTO::GETDEVMODE(DEVMODE* mode) const {
  if (!m_set) return 0;
  // A null mode is allowed and turns the call into a test for whether a setup is held.
  if (mode) *mode = m_devmode;
  return 1;
}

DEVICEMEMENTO& DEVICEMEMENTO::operator=(const STRPP& text) {
  std::vector<std::string> f = fields_of(text, ',');
  // The text has 21 fields: driver, device, port, the mode's device name, then 17 numbers. Testing
  // before the first assignment keeps a short text from leaving a mixed setup.
  if (text.LENGTH() == 0 || f.size() < 21) return *this;
  m_driver = f[0].c_str();
  m_device = f[1].c_str();
  m_port = f[2].c_str();
  DEVMODE& d = m_devmode;
  copy_name(d.dmDeviceName, sizeof d.dmDeviceName, f[3]);
  d.dmSpecVersion = static_cast<UINT>(int_of(f[4]));
  d.dmDriverVersion = static_cast<UINT>(int_of(f[5]));
  d.dmSize = static_cast<UINT>(int_of(f[6]));
  d.dmDriverExtra = static_cast<UINT>(int_of(f[7]));
  // A full unsigned 32-bit value can exceed the int range, so this field is written with %lu and
  // read with strtoul.
  d.dmFields = static_cast<DWORD>(std::strtoul(f[8].c_str(), nullptr, 10));
  d.dmOrientation = int_of(f[9]);
  d.dmPaperSize = int_of(f[10]);
  d.dmPaperLength = int_of(f[11]);
  d.dmPaperWidth = int_of(f[12]);
  d.dmScale = int_of(f[13]);
  d.dmCopies = int_of(f[14]);
  d.dmDefaultSource = int_of(f[15]);
  d.dmPrintQuality = int_of(f[16]);
  d.dmColor = int_of(f[17]);
  d.dmDuplex = int_of(f[18]);
  d.dmYResolution = int_of(f[19]);
  d.dmTTOption = int_of(f[20]);
  m_set = 1;
  return *this;
}

DEVICEMEMENTO::operator STRPP() const {
  if (!m_set) return STRPP("");
  const DEVMODE& d = m_devmode;
  std::string name(d.dmDeviceName, strnlen(d.dmDeviceName, sizeof d.dmDeviceName));
  char numbers[512];
  // The order must follow fields 4 to 20 in operator=. With 32-bit values the 17 numbers and 16
  // commas take at most 202 characters.
  std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%lu,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d",
                static_cast<int>(d.dmSpecVersion), static_cast<int>(d.dmDriverVersion), static_cast<int>(d.dmSize),
                static_cast<int>(d.dmDriverExtra), static_cast<unsigned long>(d.dmFields), d.dmOrientation,
                d.dmPaperSize, d.dmPaperLength, d.dmPaperWidth, d.dmScale, d.dmCopies, d.dmDefaultSource,
                d.dmPrintQuality, d.dmColor, d.dmDuplex, d.dmYResolution, d.dmTTOption);
  STRPP out(m_driver);
  out << ',' << m_device << ',' << m_port << ',' << name.c_str() << ',' << numbers;
  return out;
}

// Asks the common print dialog for a printer and keeps the answer. With useCurrent and a held
// setup, the dialog is first given the current values in two global memory blocks. Only a
// confirmed choice changes the members; a cancel or failure returns 0 and still runs the cleanup
// at the end.
int DEVICEMEMENTO::LOADFROMUSER(HWND owner, int useCurrent, unsigned long flags) {
  HINSTANCE loaded = nullptr;
  PrintDlgProc print_dialog = find_print_dialog(loaded);
  if (!print_dialog) return 0;
  PrintDialogRecord pd;
  std::memset(&pd, 0, sizeof pd);
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = static_cast<DWORD>(flags);
  if (useCurrent && m_set) {
    // The dialog takes movable global handles, so each block is locked just to fill it and
    // unlocked before the call. If an allocation fails, the handle stays null and the dialog opens
    // without that part.
    pd.hDevMode = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODE));
    if (void* p = pd.hDevMode ? GlobalLock(pd.hDevMode) : nullptr) {
      std::memcpy(p, &m_devmode, sizeof m_devmode);
      GlobalUnlock(pd.hDevMode);
    }
    size_t dl = static_cast<size_t>(m_driver.LENGTH()), vl = static_cast<size_t>(m_device.LENGTH()),
           pl = static_cast<size_t>(m_port.LENGTH());
    // The names block is a header followed by three terminated strings. With the 8-byte header and
    // names of 8, 5 and 5 characters, the offsets are 8, 17 and 23 and the total is 29.
    size_t total = sizeof(DevNamesHeader) + dl + 1 + vl + 1 + pl + 1;
    pd.hDevNames = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(total));
    if (char* p = pd.hDevNames ? static_cast<char*>(GlobalLock(pd.hDevNames)) : nullptr) {
      DevNamesHeader h;
      h.wDriverOffset = sizeof(DevNamesHeader);
      h.wDeviceOffset = static_cast<WORD>(h.wDriverOffset + dl + 1);
      h.wOutputOffset = static_cast<WORD>(h.wDeviceOffset + vl + 1);
      h.wDefault = 0;
      std::memcpy(p, &h, sizeof h);
      // The extra byte copies the terminator, which the reader of the block needs to find the end
      // of each name.
      std::memcpy(p + h.wDriverOffset, text_of(m_driver), dl + 1);
      std::memcpy(p + h.wDeviceOffset, text_of(m_device), vl + 1);
      std::memcpy(p + h.wOutputOffset, text_of(m_port), pl + 1);
      GlobalUnlock(pd.hDevNames);
    }
  }
  // The dialog may replace or allocate the handles in pd, so the code below takes them from pd
  // again and keeps no pointers from before the call.
  BOOL chosen = print_dialog(&pd);
  if (chosen) {
    if (pd.hDevMode) {
      if (void* p = GlobalLock(pd.hDevMode)) {
        std::memcpy(&m_devmode, p, sizeof m_devmode);
        m_devmode.dmDeviceName[sizeof m_devmode.dmDeviceName - 1] = '\0';
        GlobalUnlock(pd.hDevMode);
      }
    }
    if (pd.hDevNames) {
      if (const char* p = static_cast<const char*>(GlobalLock(pd.hDevNames))) {
        DevNamesHeader h;
        std::memcpy(&h, p, sizeof h);
        // The offsets count from the start of the block, so the names must be read before it is
        // unlocked.
        m_driver = p + h.wDriverOffset;
        m_device = p + h.wDeviceOffset;
        m_port = p + h.wOutputOffset;
        GlobalUnlock(pd.hDevNames);
      }
    }
    m_set = 1;
  }
  // Ownership of both blocks lies with the caller of the dialog, whether it was confirmed or
  // cancelled, and whichever side allocated them.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  // A device context comes back only if the flags asked for one; this code doesn't use it, so it
  // is deleted.
  if (pd.hDC) DeleteDC(pd.hDC);
  // Comes after the dialog call, since print_dialog points into this library.
  if (loaded) FreeLibrary(loaded);
  return chosen ? 1 : 0;
}

HDC DEVICEMEMENTO::GETDC() {
  // PD_RETURNDEFAULT fetches the default printer without showing a dialog and requires both
  // handles to be null, hence useCurrent 0. The answer is kept, so later calls reuse it.
  if (!m_set && !LOADFROMUSER(nullptr, 0, PD_RETURNDEFAULT)) return nullptr;
  // Each call creates a new device context, which the caller must release with DeleteDC.
  return CreateDC(text_of(m_driver), text_of(m_device), text_of(m_port), &m_devmode);
}

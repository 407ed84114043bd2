// The host-facing interface of an HTML view: its colour and font slots, the font description
// record, and the abstract class a host holds (every call goes through its virtual table, so the
// slot order below is part of the interface and must not change).
#pragma once

#include <win/types.h>
#include <win/user.h>
#include <htmlview/w3form.h>
#include <htmlview/w3notify.h>

#include <cstdint>

class CQVURL;
class CQVSTRING;
class CQVDOCSTREAM;
class CQVDOCINPUT;
class CQVDOCOUTPUT;
class CQVW3FORMBASE;

// The view's colour slots.
enum ECOLOR : int16_t {
  EC_BACKGROUND = 0,
  EC_TEXT = 1,
  EC_LINK = 2,
  EC_VISITEDLINK = 3,
};

// The view's font slots.
enum EFONT : int16_t {
  EF_NORMAL = 0,
  EF_FIXED = 1,
  EF_HEADING1 = 2,
  EF_HEADING2 = 3,
  EF_HEADING3 = 4,
  EF_HEADING4 = 5,
  EF_HEADING5 = 6,
  EF_HEADING6 = 7,
};

// A font description; cbSize is always 18 (the record's size on the original 16-bit layout).
struct TAGFONTDESC {
  WORD cbSize;
  const char* lpszFaceName;
  WORD nPoints;
  WORD nWeight;
  WORD nCharSet;
  WORD bItalic;
  WORD bUnderline;
  WORD bStrikeOut;
};
inline constexpr WORD kFontDescSize = 18;

// The default colour of each ECOLOR slot.
inline constexpr COLORREF kDefaultViewColors[4] = {0x00C0C0C0, 0x00000000, 0x00FF0000, 0x00FF00FF};

// The view as a host holds it: 67 slots, no virtual destructor (a host destroys a view through
// W3VIEWDESTROY, which calls DELETE).
class QV_EXPORT CQVW3VIEWBASE {
 public:
  CQVW3VIEWBASE();
  virtual HWND CREATE(HWND parent, const RECT* rect) = 0;                                  // 0
  virtual HWND GETWINDOW() const = 0;                                                      // 1
  virtual CQVW3NOTIFYBASE* GETNOTIFY() const = 0;                                          // 2
  virtual void SETNOTIFY(CQVW3NOTIFYBASE* notify) = 0;                                     // 3
  virtual int REQUESTDOC(const CQVURL& url) = 0;                                           // 4
  virtual int REQUESTDOC(const CQVSTRING& text) = 0;                                       // 5
  virtual void REQUESTALLEMBEDDED() = 0;                                                   // 6
  virtual void CANCEL(CQVSTRING* reason) = 0;                                              // 7
  virtual CQVDOCSTREAM* GETDOCSTREAM() const = 0;                                          // 8
  virtual const CQVURL* GETURL() const = 0;                                                // 9
  virtual const CQVURL* GETREQUESTURL() const = 0;                                         // 10
  virtual const CQVURL* GETBASEURL() const = 0;                                            // 11
  virtual short GETFORMCOUNT() const = 0;                                                  // 12
  virtual const CQVW3FORMBASE* GETFORM(const CQVSTRING& name) const = 0;                   // 13
  virtual const CQVW3FORMBASE* GETFORM(short index) const = 0;                             // 14
  virtual long GETTOTALWIDTH() const = 0;                                                  // 15
  virtual long GETTOTALHEIGHT() const = 0;                                                 // 16
  virtual long GETRETRIEVEBYTESTOTAL() const = 0;                                          // 17
  virtual long GETRETRIEVEBYTESDONE() const = 0;                                           // 18
  virtual int GETPARSEDONE() const = 0;                                                    // 19
  virtual int GETLAYOUTDONE() const = 0;                                                   // 20
  virtual int GETDEFERRETRIEVAL() const = 0;                                               // 21
  virtual void SETDEFERRETRIEVAL(int on) = 0;                                              // 22
  virtual int GETVIEWSOURCE() const = 0;                                                   // 23
  virtual void SETVIEWSOURCE(int on) = 0;                                                  // 24
  virtual int GETRETAINSOURCE() const = 0;                                                 // 25
  virtual void SETRETAINSOURCE(int on) = 0;                                                // 26
  virtual const char* GETSOURCETEXT() const = 0;                                           // 27
  virtual int GETELEMNOTIFICATION() const = 0;                                             // 28
  virtual void SETELEMNOTIFICATION(int on) = 0;                                            // 29
  virtual int GETREDRAW() const = 0;                                                       // 30
  virtual void SETREDRAW(int on) = 0;                                                      // 31
  virtual long GETTIMEOUT() const = 0;                                                     // 32
  virtual void SETTIMEOUT(long seconds) = 0;                                               // 33
  virtual int GETUNDERLINELINKS() const = 0;                                               // 34
  virtual void SETUNDERLINELINKS(int on) = 0;                                              // 35
  virtual int GETUSEDOCCOLORS() const = 0;                                                 // 36
  virtual void SETUSEDOCCOLORS(int on) = 0;                                                // 37
  virtual const CQVURL* GETBACKIMAGE() const = 0;                                          // 38
  virtual void SETBACKIMAGE(const CQVSTRING& text) = 0;                                    // 39
  virtual void SETBACKIMAGE(const CQVURL& url) = 0;                                        // 40
  virtual COLORREF GETCOLOR(ECOLOR slot) = 0;                                              // 41
  virtual void SETCOLOR(ECOLOR slot, COLORREF color) = 0;                                  // 42
  virtual COLORREF GETDOCCOLOR(ECOLOR slot) = 0;                                           // 43
  virtual HFONT GETFONT(EFONT slot) = 0;                                                   // 44
  virtual void SETFONT(EFONT slot, HFONT font) = 0;                                        // 45
  virtual int REALIZEPALETTE() = 0;                                                        // 46
  virtual CQVDOCINPUT* GETDOCINPUT() = 0;                                                  // 47
  virtual CQVDOCOUTPUT* GETDOCOUTPUT() = 0;                                                // 48
  virtual int PALETTECHANGED(HWND changer) = 0;                                            // 49
  virtual int ONSPECIALKEY(MSG* msg) = 0;                                                  // 50
  virtual void DELETE() = 0;                                                               // 51
  virtual int BEGINPRINTING(HDC dc, const RECT* area, int unused, const char* text) = 0;  // 52
  virtual void ENDPRINTING() = 0;                                                          // 53
  virtual int PRINTPAGE(HDC dc, short page) = 0;                                           // 54
  virtual int ISPRINTINGDONE(short page) = 0;                                              // 55
  virtual void SETWRAPPREFORMATTED(int on) = 0;                                            // 56
  virtual const char* GETALLPLAINTEXT(int mode) = 0;                                       // 57
  virtual const char* GETSELECTEDPLAINTEXT(int mode) = 0;                                  // 58
  virtual int HASSELECTION() = 0;                                                          // 59
  virtual void SELECTALL() = 0;                                                            // 60
  virtual CQVSTRING& GETHTTPPROXYHOST() = 0;                                               // 61
  virtual void SETHTTPPROXYHOST(const CQVSTRING& host) = 0;                                // 62
  virtual short GETHTTPPROXYPORT() = 0;                                                    // 63
  virtual void SETHTTPPROXYPORT(short port) = 0;                                           // 64
  virtual short GETPROXYMODE() = 0;                                                        // 65
  virtual void SETPROXYMODE(short mode) = 0;                                               // 66

 protected:
  ~CQVW3VIEWBASE();
};

class CQVW3VIEW;
class CQVW3FORM;

// The view as the library's own code holds it: slot 0 is the virtual destructor, slots 1 to 61
// are slots 0 to 60 of CQVW3VIEWBASE in the same order (no proxy operations; the two GETFORM
// answer the form class the library uses). The notification object is reached through the
// host's own class, CQVW3NOTIFYBASE, as the host's view does.
class QV_EXPORT CQVW3VIEW {
 public:
  CQVW3VIEW();
  virtual ~CQVW3VIEW();                                                                    // 0
  virtual HWND CREATE(HWND parent, const RECT* rect) = 0;                                   // 1
  virtual HWND GETWINDOW() const = 0;                                                       // 2
  virtual CQVW3NOTIFYBASE* GETNOTIFY() const = 0;                                           // 3
  virtual void SETNOTIFY(CQVW3NOTIFYBASE* notify) = 0;                                      // 4
  virtual int REQUESTDOC(const CQVURL& url) = 0;                                            // 5
  virtual int REQUESTDOC(const CQVSTRING& text) = 0;                                        // 6
  virtual void REQUESTALLEMBEDDED() = 0;                                                    // 7
  virtual void CANCEL(CQVSTRING* reason) = 0;                                               // 8
  virtual CQVDOCSTREAM* GETDOCSTREAM() const = 0;                                           // 9
  virtual const CQVURL* GETURL() const = 0;                                                 // 10
  virtual const CQVURL* GETREQUESTURL() const = 0;                                          // 11
  virtual const CQVURL* GETBASEURL() const = 0;                                             // 12
  virtual short GETFORMCOUNT() const = 0;                                                   // 13
  virtual const CQVW3FORM* GETFORM(const CQVSTRING& name) const = 0;                        // 14
  virtual const CQVW3FORM* GETFORM(short index) const = 0;                                  // 15
  virtual long GETTOTALWIDTH() const = 0;                                                   // 16
  virtual long GETTOTALHEIGHT() const = 0;                                                  // 17
  virtual long GETRETRIEVEBYTESTOTAL() const = 0;                                           // 18
  virtual long GETRETRIEVEBYTESDONE() const = 0;                                            // 19
  virtual int GETPARSEDONE() const = 0;                                                     // 20
  virtual int GETLAYOUTDONE() const = 0;                                                    // 21
  virtual int GETDEFERRETRIEVAL() const = 0;                                                // 22
  virtual void SETDEFERRETRIEVAL(int on) = 0;                                               // 23
  virtual int GETVIEWSOURCE() const = 0;                                                    // 24
  virtual void SETVIEWSOURCE(int on) = 0;                                                   // 25
  virtual int GETRETAINSOURCE() const = 0;                                                  // 26
  virtual void SETRETAINSOURCE(int on) = 0;                                                 // 27
  virtual const char* GETSOURCETEXT() const = 0;                                            // 28
  virtual int GETELEMNOTIFICATION() const = 0;                                              // 29
  virtual void SETELEMNOTIFICATION(int on) = 0;                                             // 30
  virtual int GETREDRAW() const = 0;                                                        // 31
  virtual void SETREDRAW(int on) = 0;                                                       // 32
  virtual long GETTIMEOUT() const = 0;                                                      // 33
  virtual void SETTIMEOUT(long seconds) = 0;                                                // 34
  virtual int GETUNDERLINELINKS() const = 0;                                                // 35
  virtual void SETUNDERLINELINKS(int on) = 0;                                               // 36
  virtual int GETUSEDOCCOLORS() const = 0;                                                  // 37
  virtual void SETUSEDOCCOLORS(int on) = 0;                                                 // 38
  virtual const CQVURL* GETBACKIMAGE() const = 0;                                           // 39
  virtual void SETBACKIMAGE(const CQVSTRING& text) = 0;                                     // 40
  virtual void SETBACKIMAGE(const CQVURL& url) = 0;                                         // 41
  virtual COLORREF GETCOLOR(ECOLOR slot) = 0;                                               // 42
  virtual void SETCOLOR(ECOLOR slot, COLORREF color) = 0;                                   // 43
  virtual COLORREF GETDOCCOLOR(ECOLOR slot) = 0;                                            // 44
  virtual HFONT GETFONT(EFONT slot) = 0;                                                    // 45
  virtual void SETFONT(EFONT slot, HFONT font) = 0;                                         // 46
  virtual int REALIZEPALETTE() = 0;                                                         // 47
  virtual CQVDOCINPUT* GETDOCINPUT() = 0;                                                   // 48
  virtual CQVDOCOUTPUT* GETDOCOUTPUT() = 0;                                                 // 49
  virtual int PALETTECHANGED(HWND changer) = 0;                                             // 50
  virtual int ONSPECIALKEY(MSG* msg) = 0;                                                   // 51
  virtual void DELETE() = 0;                                                                // 52
  virtual int BEGINPRINTING(HDC dc, const RECT* area, int unused, const char* text) = 0;    // 53
  virtual void ENDPRINTING() = 0;                                                           // 54
  virtual int PRINTPAGE(HDC dc, short page) = 0;                                            // 55
  virtual int ISPRINTINGDONE(short page) = 0;                                               // 56
  virtual void SETWRAPPREFORMATTED(int on) = 0;                                             // 57
  virtual const char* GETALLPLAINTEXT(int mode) = 0;                                        // 58
  virtual const char* GETSELECTEDPLAINTEXT(int mode) = 0;                                   // 59
  virtual int HASSELECTION() = 0;                                                           // 60
  virtual void SELECTALL() = 0;                                                             // 61

  // A new view with the notification object (null when memory runs out).
  static CQVW3VIEW* NEW(CQVW3NOTIFYBASE* notify);
  // Assigns text to the string with this library's string code, so that a caller in another
  // library can fill a string this library will free.
  static void SETSTRING(CQVSTRING& string, const char* text);
  // The default description of a font slot; outside 0 to 7 the record is left as it was.
  static void GETDEFAULTFONTDESC(EFONT slot, TAGFONTDESC& desc);

  CQVW3VIEW(const CQVW3VIEW&) = delete;
  CQVW3VIEW& operator=(const CQVW3VIEW&) = delete;
};

// The four entry points a host looks up by name ("W3ViewCreate", "W3ViewDestroy",
// "TextToHTMLCreate", "TextToHTMLDestroy").
class CFRTEXTTOHTML;
using W3VIEWCREATEPROC = CQVW3VIEWBASE* (*)();
using W3VIEWDESTROYPROC = int16_t (*)(CQVW3VIEWBASE*);

// The default description of a font slot; a slot outside 0 to 7 leaves the record unchanged.
QV_EXPORT void GetDefaultFontDesc(EFONT slot, TAGFONTDESC& desc);

// The text edit control QVTEXTEDIT: the window class "QVEditor", a multi-line plain-text
// editor with word wrap that the message windows and any dialog host, its creation style bits,
// the WM_COMMAND numbers its keys send and hosts may send, and its exports (linked by ordinal).
#pragma once

#include <win/types.h>

// ---- window class and creation style bits (low word of the window style) ----
#define QVE_CLASS_NAME "QVEditor"
#define QVE_WORD_WRAP 0x0001L
#define QVE_HSCROLL 0x0004L
#define QVE_VSCROLL 0x0008L
#define QVE_BORDER_MARGIN 0x0040L
#define QVE_READ_ONLY 0x0200L

// ---- commands (WM_COMMAND wParam) ----
#define QVE_CMD_PAGEUP 600
#define QVE_CMD_PAGEDOWN 601
#define QVE_CMD_LINEUP 602
#define QVE_CMD_LINEDOWN 603
#define QVE_CMD_CHARLEFT 604
#define QVE_CMD_CHARRIGHT 605
#define QVE_CMD_NEXTWORD 610
#define QVE_CMD_PREVWORD 611
#define QVE_CMD_LINEHOME 612
#define QVE_CMD_LINEEND 613
#define QVE_CMD_TEXTHOME 614
#define QVE_CMD_TEXTEND 615
#define QVE_CMD_BACKTAB 616
#define QVE_CMD_DELWORD 619
#define QVE_CMD_DELETE 620
#define QVE_CMD_DELLINE 621
#define QVE_CMD_INSLINEBELOW 622
#define QVE_CMD_INSLINEABOVE 623
#define QVE_CMD_SPLITLINE 624
#define QVE_CMD_JOINLINE 625
#define QVE_CMD_UNDO 630
#define QVE_CMD_CUT 631
#define QVE_CMD_COPY 632
#define QVE_CMD_PASTE 633
#define QVE_CMD_BLOCKCOPY 634
#define QVE_CMD_BLOCKMOVE 635
#define QVE_CMD_CLEARALL 636
#define QVE_CMD_SELECTALL 641
#define QVE_CMD_JUMP 650
#define QVE_CMD_FIND 651
#define QVE_CMD_FINDNEXT 652
#define QVE_CMD_FINDPREV 653
#define QVE_CMD_REPLACE 654
#define QVE_CMD_INSERTKEY 660
#define QVE_CMD_TOGGLEWRAP 661
#define QVE_CMD_TOGGLEREADONLY 662
#define QVE_CMD_TOGGLECHARUNDO 663
#define QVE_CMD_JOINPARAGRAPHS 670
#define QVE_CMD_SPELLCHECK 671

// ---- the version block of QVE_GETVERSION (22 bytes as laid out by the library) ----
#pragma pack(push, 1)
typedef struct tagQVE_VERSION {
  WORD major;
  WORD minor;
  BYTE reserved[8];
  char label[9];
  BYTE pad;
} QVE_VERSION;
#pragma pack(pop)
static_assert(sizeof(QVE_VERSION) == 22, "the version block is 22 bytes");

// ---- the custom-control interface of dialog editors (published layouts, 512 and 128 bytes) ----
#define CTLTYPES 12
#define CTLDESCR 22
#define CTLCLASS 20
#define CTLTITLE 94
#pragma pack(push, 1)
typedef struct tagCtlTypeEntry {
  WORD wType;
  WORD wWidth;
  WORD wHeight;
  DWORD dwStyle;
  char szDescr[CTLDESCR];
} CtlTypeEntry;
typedef struct tagCtlInfoBlock {
  WORD wVersion;
  WORD wCtlTypes;
  char szClass[CTLCLASS];
  char szTitle[CTLTITLE];
  char szReserved[10];
  CtlTypeEntry Type[CTLTYPES];
} CtlInfoBlock;
typedef struct tagCtlStyleBlock {
  WORD wX;
  WORD wY;
  WORD wCx;
  WORD wCy;
  WORD wId;
  DWORD dwStyle;
  char szClass[CTLCLASS];
  char szTitle[CTLTITLE];
} CtlStyleBlock;
#pragma pack(pop)
static_assert(sizeof(CtlInfoBlock) == 512, "the class information block is 512 bytes");
static_assert(sizeof(CtlStyleBlock) == 128, "the style block is 128 bytes");
typedef WORD (*CTL_STRTOID)(LPSTR text);
typedef WORD (*CTL_IDTOSTR)(WORD id, LPSTR text, WORD size);

// ---- the spelling options (six 16-bit options, then the user dictionary's name) ----
typedef struct tagQVE_SPELLOPTIONS {
  int16_t language;            // 0 American, 1 British (set from win.ini's iCountry at each check)
  int16_t always_suggest;
  int16_t report_doubled;
  int16_t ignore_capitalized;
  int16_t ignore_mixed_case;
  int16_t ignore_numbers;
  char* dictionary;            // the user dictionary file, or null
} QVE_SPELLOPTIONS;

// ---- exports (ordinal in the comment) ----
QV_CAPI int WEP(int exit_code);                                                      // 1
QV_CAPI HGLOBAL CTLINFO(void);                                                       // 2
QV_CAPI BOOL CTLSTYLE(HWND owner, HGLOBAL style_block, CTL_STRTOID str_to_id, CTL_IDTOSTR id_to_str);  // 3
QV_CAPI int CTLFLAGS(DWORD style, LPSTR buffer, int size);                           // 4
QV_CAPI int32_t QVE_GETTEXT(HWND hwnd, LPSTR buffer, int32_t size, int mode);         // 5
QV_CAPI BOOL CTLDLGFN(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);          // 6
QV_CAPI BOOL ENUMWINDOWPROC(HWND hwnd, LPARAM window_variable);                      // 7
QV_CAPI BOOL SEARCHPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);       // 8
QV_CAPI BOOL QVE_LOADCONTROL(void);                                                  // 9
QV_CAPI LRESULT QVE_WNDPROC(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);      // 10
QV_CAPI const QVE_VERSION* QVE_GETVERSION(void);                                     // 11
QV_CAPI BOOL QVE_CANUNDO(HWND hwnd);                                                 // 12
QV_CAPI BOOL QVE_ISEMPTY(HWND hwnd);                                                 // 13
QV_CAPI BOOL QVE_ISMODIFIED(HWND hwnd);                                              // 14
QV_CAPI BOOL QVE_ISHILIGHTED(HWND hwnd);                                             // 15
QV_CAPI BOOL QVE_ISINSERTMODE(HWND hwnd);                                            // 16
QV_CAPI BOOL QVE_ISWORDWRAPMODE(HWND hwnd);                                          // 17
QV_CAPI BOOL QVE_ISREADONLY(HWND hwnd);                                              // 18
QV_CAPI BOOL QVE_GETCARETPOS(HWND hwnd, int32_t* line, int16_t* column);             // 19
QV_CAPI BOOL QVE_SETCARETPOS(HWND hwnd, int32_t line, int16_t column, BOOL redraw);  // 20
QV_CAPI int QVE_SETMODIFIED(HWND hwnd, int value);                                   // 21
QV_CAPI void QVE_SETWORDWRAP(HWND hwnd, int value);                                  // 22
QV_CAPI int QVE_SETREADONLY(HWND hwnd, int value);                                   // 23
QV_CAPI void QVE_CLEARUNDO(HWND hwnd);                                               // 24
QV_CAPI BOOL JUMPPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);         // 25
QV_CAPI int32_t QVE_GETBUFFERLENGTH(HWND hwnd, int mode);                            // 26
QV_CAPI BOOL DESELECTTERTEXT(HWND hwnd, BOOL redraw);                                // 27
QV_CAPI BOOL SELECTTERTEXT(HWND hwnd, int32_t start_line, int16_t start_column, int32_t end_line,
                           int16_t end_column, BOOL redraw);                         // 29
QV_CAPI BOOL QVE_INSERTTEXT(HWND hwnd, LPCSTR text, BOOL redraw);                    // 30
// The text in a new moveable global block the caller frees (length -1 on a memory failure).
QV_CAPI HGLOBAL QVE_GETTEXTBUFFER(HWND hwnd, int32_t* length, int mode);             // 31
QV_CAPI int32_t QVE_LOADTEXT(HWND hwnd, HFILE file, BOOL update);                     // 32
QV_CAPI int32_t QVE_SAVETEXT(HWND hwnd, HFILE file, int mode);                        // 33
QV_CAPI int32_t QVE_GETSELTEXTLENGTH(HWND hwnd, int mode);                           // 34
QV_CAPI int32_t QVE_GETSELTEXT(HWND hwnd, LPSTR buffer, int mode);                   // 35
QV_CAPI void QVE_SETMAXLINELEN(HWND hwnd, int length, BOOL redraw);                  // 36
QV_CAPI BOOL INSERTTERTEXT(HWND hwnd, LPCSTR text, BOOL redraw);                     // 37
QV_CAPI BOOL REPLACEPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);      // 38
QV_CAPI BOOL SETTERCURSORPOS(HWND hwnd, int32_t line, int16_t column, BOOL redraw);  // 39
QV_CAPI BOOL GETTERCURSORPOS(HWND hwnd, int32_t* line, int16_t* column);             // 40
QV_CAPI int QVE_ISNOCHARUNDO(HWND hwnd);                                             // 41
QV_CAPI int QVE_ISNOUNDO(HWND hwnd);                                                 // 42
QV_CAPI int QVE_SETNOCHARUNDO(HWND hwnd, int value);                                 // 43
QV_CAPI int QVE_SETNOUNDO(HWND hwnd, int value);                                     // 44
QV_CAPI COLORREF QVE_SETBKCOLOR(HWND hwnd, COLORREF color, BOOL redraw);             // 45
QV_CAPI COLORREF QVE_SETTEXTCOLOR(HWND hwnd, COLORREF color, BOOL redraw);           // 46
QV_CAPI QVE_SPELLOPTIONS* QVE_GETSPELLOPTION(HWND hwnd, QVE_SPELLOPTIONS* block);    // 47
// Stores the options with a private copy of the name, its extension made ".dic"; the copy.
QV_CAPI char* QVE_SETSPELLOPTION(HWND hwnd, const QVE_SPELLOPTIONS* block);          // 48
QV_CAPI BOOL SPELLCHECKPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);    // 50
QV_CAPI BOOL SPELLCHECKOPTIONPROC(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);  // 51

// The support wizard's dialog templates (the pages, the Advanced and description dialogs, the
// two diagnostic tool windows and the FTP note) and the picture of the pages, built once and
// registered with the module.
#include "supp_internal.h"

#include <platform/dialog_template.h>
#include <win/controls.h>
#include <win/dialogs.h>

#include <cstdint>
#include <vector>

namespace qvsupp {

namespace {

namespace dt = platform::dialog_template;

const DWORD kChild = WS_CHILD | WS_VISIBLE;
// Controls the user can reach with the Tab key; labels and frames use plain kChild.
const DWORD kTab = kChild | WS_TABSTOP;

dt::Item push(const char* text, WORD id, int x, int y, int cx, int cy, bool def = false) {
  return dt::control(dt::kButton, text, id, x, y, cx, cy, kTab | (def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
}
// The default id 0xFFFF is for text that no code needs to address; a label that is changed or read
// at run time gets its own id.
dt::Item label(const char* text, int x, int y, int cx, int cy, WORD id = 0xFFFF) {
  return dt::control(dt::kStatic, text, id, x, y, cx, cy, kChild);
}
dt::Item edit(WORD id, int x, int y, int cx, int cy) {
  return dt::control(dt::kEdit, "", id, x, y, cx, cy, kTab | WS_BORDER | ES_AUTOHSCROLL);
}
// extra replaces ES_WANTRETURN rather than adding to it: the default lets Enter start a new line,
// while a caller passing ES_READONLY gets a read-only box without that style.
dt::Item multiline(WORD id, int x, int y, int cx, int cy, DWORD extra = ES_WANTRETURN) {
  return dt::control(dt::kEdit, "", id, x, y, cx, cy,
                     kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | extra);
}
// group = true starts a new radio group. Windows clears the other automatic radio buttons of the
// same group when one is chosen, so the first button of each set needs it and the following ones
// must not have it.
dt::Item radio(const char* text, WORD id, int x, int y, int cx, bool group = false) {
  return dt::control(dt::kButton, text, id, x, y, cx, 10, kTab | BS_AUTORADIOBUTTON | (group ? WS_GROUP : 0));
}
dt::Item check(const char* text, WORD id, int x, int y, int cx) {
  return dt::control(dt::kButton, text, id, x, y, cx, 10, kTab | BS_AUTOCHECKBOX);
}
dt::Item group(const char* text, int x, int y, int cx, int cy) {
  return dt::control(dt::kButton, text, 0xFFFF, x, y, cx, cy, kChild | BS_GROUPBOX);
}

// A page: 320 by 180 units, the picture frame on the left, the buttons along the bottom.
// back is the page's Back id (0: none), next the Next button's text.
dt::Dialog page(WORD back, const char* next = "&Next >", bool cancel = true) {
  dt::Dialog d = dt::modal_dialog("", 320, 180);
  // The frame ends at x = 90, so the pages place their own controls from x = 98 on. These common
  // items go in first and therefore come before the page's own controls in the item order.
  d.items.push_back(dt::control(dt::kStatic, "", kIdPicture, 6, 6, 84, 144, kChild | SS_BLACKFRAME));
  // One unit high, so the frame shows as a line between the page and its buttons.
  d.items.push_back(dt::control(dt::kStatic, "", 0xFFFF, 6, 156, 308, 1, kChild | SS_BLACKFRAME));
  // Back and Next touch, 104 + 50 = 154. Help ends at 264 + 50 = 314, the right end of the line
  // above. Leaving out Back or Cancel does not move the other buttons.
  if (back) d.items.push_back(push("< &Back", back, 104, 162, 50, 14));
  d.items.push_back(push(next, IDOK, 154, 162, 50, 14, true));
  if (cancel) d.items.push_back(push("Cancel", IDCANCEL, 210, 162, 50, 14));
  d.items.push_back(push("&Help", kIdHelp, 264, 162, 50, 14));
  return d;
}

// Order matters within a page: a label stands directly before its field, because the label's Alt
// letter moves the focus to the next control that can take it. Insert a new field together with
// its label.
void add_information_pages(std::vector<std::pair<WORD, dt::Dialog>>& out) {
  dt::Dialog guide = page(kIdGuideBack);
  guide.items.push_back(multiline(kIdGuideText, 98, 8, 214, 118, ES_READONLY));
  guide.items.push_back(label("Serial No. :", 98, 136, 44, 8));
  // Empty in the template; its own id lets the serial number be put in at run time.
  guide.items.push_back(label("", 144, 136, 168, 8, kIdSerial));
  out.emplace_back(kDlgGuide, guide);

  dt::Dialog user = page(kIdUserBack);
  user.items.push_back(label("Please Enter Your Personal Data :", 98, 8, 214, 10));
  user.items.push_back(label("Na&me:", 98, 30, 50, 8, kIdNameLabel));
  user.items.push_back(edit(kIdName, 150, 28, 160, 12));
  user.items.push_back(label("&Company:", 98, 50, 50, 8));
  user.items.push_back(edit(kIdCompany, 150, 48, 160, 12));
  user.items.push_back(label("&Title:", 98, 70, 50, 8));
  user.items.push_back(edit(kIdTitle, 150, 68, 160, 12));
  user.items.push_back(label("&Email:", 98, 90, 50, 8, kIdEmailLabel));
  user.items.push_back(edit(kIdEmail, 150, 88, 160, 12));
  out.emplace_back(kDlgUser, user);

  dt::Dialog more = page(kIdUserBack);
  more.items.push_back(label("You may optionally enter additional data.", 98, 8, 214, 10));
  more.items.push_back(label("&Phone:", 98, 30, 50, 8));
  more.items.push_back(edit(kIdPhone, 150, 28, 160, 12));
  more.items.push_back(label("&Fax:", 98, 50, 50, 8));
  more.items.push_back(edit(kIdFax, 150, 48, 160, 12));
  more.items.push_back(label("&Address:", 98, 70, 50, 8));
  more.items.push_back(multiline(kIdAddress, 150, 68, 160, 70));
  out.emplace_back(kDlgAdditional, more);

  dt::Dialog problem = page(kIdProblemBack);
  problem.items.push_back(label("Problem &type:", 98, 10, 56, 8));
  // For a drop-down list the height of 80 includes the opened list, not just the closed box, so it
  // may overlap the controls below.
  problem.items.push_back(dt::control(dt::kComboBox, "", kIdProblemType, 156, 8, 154, 80,
                                      kTab | WS_VSCROLL | CBS_DROPDOWNLIST));
  problem.items.push_back(label("Example:", 98, 28, 56, 8));
  problem.items.push_back(label("None", 156, 28, 154, 18, kIdExample));
  problem.items.push_back(label("Problem/Request &description:", 98, 50, 160, 8));
  problem.items.push_back(multiline(kIdDescription, 98, 62, 212, 86));
  out.emplace_back(kDlgProblem, problem);
}

void add_diagnostic_pages(std::vector<std::pair<WORD, dt::Dialog>>& out) {
  // Builds two templates that differ in the sentence about the log and in their dialog id; the
  // radio buttons have the same ids in both.
  for (bool log : {false, true}) {
    dt::Dialog d = page(kIdDiagBack);
    d.items.push_back(label("You may now run a diagnostic session: take snap shots of the program's windows "
                            "and describe each of them.",
                            98, 8, 214, 28));
    if (log)
      d.items.push_back(label("During the session you may also record a diagnostic log of the program.", 98, 38,
                              214, 20));
    d.items.push_back(radio("&Skip diagnostic session.", kIdSkip, 104, 80, 200, true));
    d.items.push_back(radio("&Run diagnostic session.", kIdRun, 104, 96, 200));
    out.emplace_back(log ? kDlgSnapLog : kDlgSnap, d);
  }

  dt::Dialog files = page(0);
  files.items.push_back(label("Files to send (selected files are sent):", 98, 8, 214, 8));
  // LBS_EXTENDEDSEL allows several files to be selected at once, with Shift and Ctrl for ranges
  // and single items.
  files.items.push_back(dt::control(dt::kListBox, "", kIdFileList, 98, 20, 212, 108,
                                    kTab | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_EXTENDEDSEL));
  // Three buttons of 66 units with gaps of 7 fill the width of the list: 98 + 66 + 7 = 171, 171 +
  // 66 + 7 = 244, and 244 + 66 = 310 = 98 + 212.
  files.items.push_back(push("&Add Files...", kIdAddFiles, 98, 134, 66, 14));
  files.items.push_back(push("Select &All", kIdSelectAll, 171, 134, 66, 14));
  files.items.push_back(push("&Deselect All", kIdDeselectAll, 244, 134, 66, 14));
  out.emplace_back(kDlgFiles, files);

  dt::Dialog send = page(kIdSendBack, "&Send");
  send.items.push_back(radio("Send Via The &Internet", kIdInternet, 98, 8, 200, true));
  send.items.push_back(label("Data gathered in the previous screens will be sent automatically,", 110, 20, 200, 8));
  send.items.push_back(label("by Email and/or FTP to Veltrane.", 110, 29, 200, 8));
  send.items.push_back(group("", 104, 40, 206, 44));
  // Starts a second group, so that choosing between the two support regions leaves the Internet
  // button above checked.
  send.items.push_back(radio("USA / Canada Support.", kIdUsa, 112, 50, 120, true));
  send.items.push_back(radio("International Support.", kIdIntl, 112, 66, 120));
  send.items.push_back(push("A&dvanced...", kIdAdvanced, 246, 56, 56, 14));
  // This starts a third group, so Windows does not clear kIdInternet when it is chosen, or the
  // reverse. The two sending modes have to be kept exclusive by the dialog's code.
  send.items.push_back(radio("Save To &Directory :", kIdSaveMode, 98, 92, 200, true));
  send.items.push_back(label("Save the data to this directory or diskette and send it later", 110, 104, 200, 8));
  send.items.push_back(edit(kIdDirectory, 110, 118, 140, 12));
  send.items.push_back(push("&Browse...", kIdBrowse, 256, 117, 54, 14));
  out.emplace_back(kDlgSend, send);

  // Built without page(), so it has no picture, Back or Help.
  dt::Dialog advanced = dt::modal_dialog(" - Advanced Send", 283, 139);
  advanced.items.push_back(label("&Email Address:", 10, 12, 70, 8));
  advanced.items.push_back(edit(kIdAltEmail, 84, 10, 190, 12));
  advanced.items.push_back(label("&FTP Address:", 10, 34, 70, 8));
  advanced.items.push_back(edit(kIdAltFtp, 84, 32, 190, 12));
  advanced.items.push_back(label("Empty fields send to the default addresses of the chosen support.", 10, 60, 264, 8));
  advanced.items.push_back(push("Use &Alternate", IDOK, 60, 112, 70, 14, true));
  // Carries IDCANCEL, so the Esc key has the same effect as choosing the default addresses.
  advanced.items.push_back(push("Use &Default", IDCANCEL, 150, 112, 70, 14));
  out.emplace_back(kDlgAdvanced, advanced);
}

void add_finish_pages(std::vector<std::pair<WORD, dt::Dialog>>& out) {
  const char kThanks[] = "Thank you for using the Support Wizard, and for using \nParhelion from Veltrane.";
  const char kSentEmail[] =
      "You have completed the Support Wizard process, and your information is being sent to Veltrane Technical "
      "Support by Email.\nA response will be sent to you shortly.";
  const char kSentFtp[] =
      "You have completed the Support Wizard process, and your information is being sent to Veltrane Technical "
      "Support by FTP.\nA response will be sent to you shortly.";
  // One row per way a report can end. The loop below turns the differences into controls, so a new
  // ending needs a row here and an id.
  struct Finish {
    WORD id;
    const char* text;
    const char* file_label;  // nullptr: no file name shown
  } pages[] = {
      {kDlgFinishSaved, "You have completed the Support Wizard process, and your information was saved to disk.",
       "File Name:"},
      {kDlgFinishEmail, kSentEmail, nullptr},
      {kDlgFinishFtp, kSentFtp, "Submitted file name:"},
      {kDlgFinishBoth, kSentEmail, "Additional data was submitted by FTP,\n Submitted file name:"},
  };
  for (const Finish& f : pages) {
    // Neither Back nor Cancel: what remains is Finish, which carries IDOK, and Help.
    dt::Dialog d = page(0, "&Finish", false);
    d.items.push_back(label(f.text, 98, 8, 214, 36));
    // A page without a file label also lacks the kIdFinishFile control, so code that fills in the
    // name cannot count on finding it on the email page.
    if (f.file_label) {
      d.items.push_back(label(f.file_label, 98, 50, 214, 18));
      d.items.push_back(label("", 104, 70, 206, 10, kIdFinishFile));
    }
    // The saved report is the one the user has to send personally, so this page alone has a field
    // for the address.
    if (f.id == kDlgFinishSaved) {
      d.items.push_back(label("To submit this data, in E-mail attach the above file and send to:", 98, 88, 214, 18));
      d.items.push_back(label("", 104, 108, 206, 10, kIdFinishAddress));
    }
    d.items.push_back(label(kThanks, 98, 126, 214, 20));
    out.emplace_back(f.id, d);
  }
}

void add_diagnostic_windows(std::vector<std::pair<WORD, dt::Dialog>>& out) {
  dt::Dialog description = dt::modal_dialog("  - Snap Shot Description", 240, 160);
  description.items.push_back(label("Snap Shot  Taken, Please Enter &Description:", 8, 8, 224, 8));
  description.items.push_back(multiline(kIdSnapDescription, 8, 20, 224, 112));
  description.items.push_back(push("OK", IDOK, 64, 140, 50, 14, true));
  description.items.push_back(push("&Help", kIdHelp, 126, 140, 50, 14));
  out.emplace_back(kDlgSnapDescription, description);

  // The tool windows are modeless popups without owner.
  for (bool log : {false, true}) {
    dt::Dialog d = dt::modal_dialog(log ? " - Log" : " - Snap", log ? 67 : 73, log ? 117 : 96);
    // Replaces the style that modal_dialog set. dt::kSetFont has to be named again here, since the
    // assignment drops all earlier bits.
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | dt::kSetFont;
    // y is the top of the first button both windows share. In the log window Start Log takes 6 and
    // moves it to 24, so the last check box starts at 94 and ends at 104 of 117; in the snap
    // window it ends at 86 of 96.
    int y = 6;
    int cx = log ? 55 : 61;
    if (log) {
      d.items.push_back(push("Start &Log", kIdLogButton, 6, y, cx, 14));
      y += 18;
    }
    d.items.push_back(push("&Screen Shot", kIdScreenShot, 6, y, cx, 14));
    d.items.push_back(push("&Continue", IDOK, 6, y + 18, cx, 14));
    d.items.push_back(push("&Help", kIdHelp, 6, y + 36, cx, 14));
    // Box width from the window width: 61 or 67 units starting at x = 4, which leaves 2 units free
    // at the right.
    int box = (log ? 67 : 73) - 6;
    d.items.push_back(check("Always On &Top", kIdAlwaysOnTop, 4, y + 56, box));
    d.items.push_back(check("All Scr&een", kIdAllScreen, 4, y + 70, box));
    out.emplace_back(log ? kDlgLogWindow : kDlgSnapWindow, d);
  }

  dt::Dialog ftp = dt::modal_dialog("", 155, 56);
  // No caption and no buttons, so the box offers the user nothing to close it with; the code that
  // shows it has to take it down.
  ftp.style = WS_POPUP | WS_BORDER | DS_MODALFRAME | dt::kSetFont;
  ftp.items.push_back(dt::control(dt::kStatic, "Submitting data by FTP, please wait.", 0xFFFF, 8, 22, 139, 10,
                                  kChild | SS_CENTER));
  out.emplace_back(kDlgFtpBox, ftp);
}

// Bitmap 142: a 48 by 96 picture in 24 bits, a blue sky over grey hills with a sun.
std::vector<uint8_t> picture() {
  const int w = 48, h = 96;
  // Bitmap rows are padded to a multiple of 4 bytes: (48 * 24 + 31) / 32 = 36 words of 32 bits, or
  // 144 bytes. With the 40-byte header the whole picture takes 40 + 144 * 96 = 13864 bytes.
  const int row = ((w * 24 + 31) / 32) * 4;
  std::vector<uint8_t> b(40 + static_cast<size_t>(row) * h, 0);
  // Writes the low byte first, as the bitmap header needs: 40 becomes 40, 0, 0, 0.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Fills in a BITMAPINFOHEADER: its size, width, height, one plane, 24 bits and the image size.
  // Fields not set stay 0, which means no compression and no palette. A bitmap resource starts
  // here, without the file header of a .bmp.
  put32(0, 40);
  put32(4, w);
  put32(8, h);
  b[12] = 1;
  b[14] = 24;
  put32(20, static_cast<uint32_t>(row * h));
  for (int y = 0; y < h; ++y) {    // bottom-up rows
    // A positive height means the bottom row is stored first, so y = 0 gives top = 95.
    int top = h - 1 - y;             // distance from the top
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[40 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3];
      // The skyline is a zigzag that repeats every 24 columns: 62 at x = 0, 70 at x = 6, 78 at x =
      // 12 and back to 63 at x = 23. Larger values lie lower in the picture.
      int hill = 62 + static_cast<int>(8 * ((x % 24) < 12 ? (x % 12) : 12 - (x % 12)) / 6);
      int dx = x - 34, dy = top - 18;
      // Hills are tested first and sky is the remainder, so sky pixels have top <= 78. Green then
      // reaches at most 238 and red 142, and both fit in a byte.
      if (top > hill) {
        p[0] = 96; p[1] = 128; p[2] = 96;   // hills (blue, green, red)
      } else if (dx * dx + dy * dy < 49) {
        p[0] = 64; p[1] = 224; p[2] = 255;  // the sun
      } else {
        p[0] = 255; p[1] = static_cast<uint8_t>(160 + top); p[2] = static_cast<uint8_t>(64 + top);
      }
    }
  }
  return b;
}

// The entries hold raw pointers into bytes, so the two belong together: bytes must live as long as
// the entries are used and must not be changed after they are made.
struct Resources {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<platform::ResourceEntry> entries;
};

Resources build() {
  Resources r;
  std::vector<std::pair<WORD, dt::Dialog>> dialogs;
  add_information_pages(dialogs);
  add_diagnostic_pages(dialogs);
  add_finish_pages(dialogs);
  add_diagnostic_windows(dialogs);
  // Room for every dialog and the picture, so that adding blocks does not move the outer vector.
  r.bytes.reserve(dialogs.size() + 1);
  // Keeps the order of dialogs, because the loop below pairs an id and its bytes by the same
  // index.
  for (auto& d : dialogs) r.bytes.push_back(dt::build(d.second));
  r.bytes.push_back(picture());
  // Pointers are taken once all blocks are in place. They survive the return of r as well, since
  // moving a vector keeps its heap memory.
  for (size_t i = 0; i < dialogs.size(); ++i)
    r.entries.push_back({RT_DIALOG, MAKEINTRESOURCE(dialogs[i].first), r.bytes[i].data(), r.bytes[i].size()});
  r.entries.push_back({RT_BITMAP, MAKEINTRESOURCE(kBitmapPicture), r.bytes.back().data(), r.bytes.back().size()});
  return r;
}

}  // namespace

const std::vector<platform::ResourceEntry>& ModuleResources() {
  // Built on the first call and kept until the module ends, so the returned reference and the
  // pointers in it stay valid between calls.
  static Resources r = build();
  return r.entries;
}

}  // namespace qvsupp

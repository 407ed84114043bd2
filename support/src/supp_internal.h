// The support library's inner pieces: the library-wide values, the session record and the
// helpers the exports share.
#pragma once

#include "sup_parsing.h"

#include <qvsupp.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qvsupp {

// The caption of the library's message boxes.
inline constexpr char kWizardCaption[] = "Submit Wizard";

// Library-wide values.
HINSTANCE Instance();
UINT OwnerMessage();

// The installation directory (read-only: support.sup, setup.inf, the scripts) and the per-user
// suite directory (work directories, the save default), each ending in "\"; empty when the
// core library cannot give them.
std::string CommonDirectory();
std::string UserDirectory();
std::string SupFilePath();

// The existence test of the utility library (flag 0) on a name of any length.
bool FileExists(const std::string& name);
// The key names of a profile section in file order (the list of up to 1023 bytes).
std::vector<std::string> SectionKeys(const std::string& file, const std::string& section);

// Values of support.sup and QVSUPP.CFG, up to 255 characters.
std::string ReadProfile(const std::string& file, const char* section, const char* key);
// The text of a list box's entry; false when the list has no such entry.
bool ListItemText(HWND list, LRESULT index, std::string* text);
// A number read with ReadProfile; fallback when the key is missing or empty.
int ReadProfileInt(const std::string& file, const char* section, const char* key, int fallback);

// The section support.sup uses for an application: the application's own section when it has an
// IncludeProblemTypes key, else "DefApp"; empty when neither has a non-empty one or the file
// is missing.
std::string SectionInUse(const std::string& sup_path, const std::string& application);

// The QVSUPP.CFG path from the core library, created empty and registered when missing.
std::string LocateConfig();

// Work directories "supp_N.tmp" in the per-user directory: made with an exclusive create, the
// next number taken on a clash. The path ends in "\"; empty when all 999 names are taken or
// the directory cannot be made.
std::string MakeWorkDirectory(const std::string& base);
// True when dir (ending in "\" or not) is a work directory of ours: "supp_N.tmp" directly in
// the per-user directory.
bool IsOwnWorkDirectory(const std::string& dir, const std::string& base);
// Deletes the files of a work directory and the directory itself (never a drive root, never
// the installation directory).
void DeleteWorkDirectory(const std::string& dir);

struct UserData {
  std::string name, email, company, title, address, fax, phone;
  std::string problem_type, description;
};

// What the how-to-send page chose: mode 1 sends by the internet, 3 saves to the directory;
// empty alternates mean the default addresses.
struct SendChoice {
  int mode = 1;
  int intl = 0;
  std::string directory, alt_email, alt_ftp;
};

struct Session {
  HWND window = nullptr;
  HWND diagnostic = nullptr;
  std::string application;
  std::string email;
  std::string section;
  std::string caller_files;
  std::string work_dir;
  std::string sup_path;
  std::string cfg_path;
  HWND list = nullptr;
  HINSTANCE caller = nullptr;
  HWND owner = nullptr;
  std::string boot_drives;
  DWORD flags = 0;
  WORD send_state = 0;
  WORD disabled_item = 0;
  std::string start_dir;
  std::string module_dir;
  bool first_notice = true;
  // Packaging.
  std::string source_names;   // each copied file's source, then "\n"
  std::string archive_items;  // each file of the archive (quoted when it holds blanks), then " "
  std::string notes;          // lines of sup_file.lst about files not copied or with values emptied
  std::string summary;
  std::string report_file;
  std::string manual_send_email;
  std::string email_destination, ftp_destination;
  // The wizard.
  UserData user;
  SendChoice send;
  // Inside the session window's code 3; a session unregistered meanwhile is released once it returns.
  bool handling = false;
};

Session* FindSession(HWND window);
HMENU owner_last_submenu(Session* session);

}  // namespace qvsupp

namespace qvsupp {

// ---- support.sup interpretation ----
// Where the variables of file entries point: the boot drive letters, the installation
// directory and the Windows directory (both ending in "\"), and the DOS PATH of the layer.
struct EntryContext {
  std::string boot_drives;
  std::string common_dir;
  std::string windows_dir;
  std::string path;  // ';'-separated directories
};
// The report files one file entry of support.sup names, in the order found.
std::vector<std::string> ExpandFileEntry(const std::string& value, const EntryContext& context);

// The problem types of the sections IncludeProblemTypes of the section in use names; the single
// "General" type when none is found.
std::vector<ProblemType> LoadProblemTypes(const std::string& sup_path, const std::string& section);


// ---- the report's texts ----
struct ComputerData {
  int windows_major = 3, windows_minor = 10, dos_major = 6, dos_minor = 22;
  std::string serial;
};
// problem.dat's text with LF line ends (written in text mode).
std::string ProblemDatText(const UserData& user, const ComputerData& computer);
// The summary that becomes the archive comment.
std::string SummaryText(const std::string& application, const UserData& user);

}  // namespace qvsupp

namespace qvsupp {
// ver_info.dat's text (LF line ends) for the calling program's module file: its row, the
// libraries setup.inf lists under its OriginalFilename, and support.sup's CoreDLLs.
std::string VerInfoText(const std::string& module_file, const std::string& common_dir, const std::string& sup_path);
// Fills a session's report file list from problem.dat, ver_info.dat, the caller's files and
// support.sup's file keys and groups; tells the owner (flag 2) the first time.
void FillReportList(Session* session);
}  // namespace qvsupp

namespace qvsupp {
// Copies the selected entries of the report file list into the work directory (patterns
// expanded); QVSUPP_OK, or QVSUPP_NOMEMORY.
DWORD CopyChosenFiles(Session* session);
// Writes sup_file.lst and packs the copied files and it into the work directory's support.zip
// with the summary as comment; QVSUPP_OK or QVSUPP_ZIPFAIL.
DWORD BuildArchive(Session* session);
// The first free "QVTS_%X.ZIP" of a directory as a full name; empty when all 4095 are taken.
std::string SavedReportName(const std::string& directory);
// The name a sent report gets: up to six leading letters and digits of the address and the UTC
// day of the year, hour and minute.
std::string DatedReportName(const std::string& email, const struct tm& utc);
// An item of DZIP's list: quoted when it holds blanks or quotes, a quote written twice.
std::string ArchiveItem(const std::string& name);
// Empties the values of keys whose names hold "password" or "pwd" in an INI-format file; true
// when the file is INI-format and something was emptied.
bool EmptyPasswordValues(const std::string& file);
}  // namespace qvsupp

namespace qvsupp {
// Saves the report archive into a directory under the first free saved name: QVSUPP_OK,
// QVSUPP_OPENFAIL (no archive; the user is told) or QVSUPP_DIRFAIL.
DWORD SaveReport(Session* session, const std::string& directory);
// True when the work directory holds support.zip; else the user is told "Can't open the file:".
bool ArchivePresent(Session* session);
// Writes problem.dat into the work directory (owner code 7 with flag 2) and keeps the summary;
// QVSUPP_OK or QVSUPP_DIRFAIL.
DWORD WriteProblemDat(Session* session, const UserData& user);
// The computer details of problem.dat: the Windows and DOS versions and the serial text.
ComputerData CurrentComputer();
}  // namespace qvsupp

namespace qvsupp {
// A Windows bitmap file of the owner window with all its descendants (except the diagnostic
// window), or of the whole screen; empty when nothing could be captured (the user is told).
std::vector<uint8_t> CaptureBitmap(HWND owner, HWND diagnostic, bool whole_screen);
// Screen Shot: writes the next free snap_N.bmp of the work directory, appends its description
// to problem.dat and adds the picture to the report list. The picture's full name, or empty
// (the user was told "Can't make this snap shot.").
std::string TakeSnapShot(Session* session, bool whole_screen, const std::function<std::string()>& describe);
}  // namespace qvsupp

namespace qvsupp {
// Where a report is sent by default: the alias before the "@domain" of each region, and the
// two FTP destinations, from support.sup.
struct Destinations {
  std::string email_usa, email_intl, ftp_usa, ftp_intl;
};
Destinations DefaultDestinations(const std::string& sup_path, const std::string& section);
// The international choice: IntlSupport of QVSUPP.CFG, else DefIntlSupport of support.sup;
// anything but 0 and 1 counts as 0.
int InternationalChoice(const std::string& cfg_path, const std::string& sup_path);
// True when an archive of this size goes with the e-mail (EmailAttachTHD thousands of bytes,
// default 100); larger ones go by FTP first.
bool AttachToEmail(long archive_size, const std::string& sup_path);
}  // namespace qvsupp

namespace qvsupp {
// The user's entries kept in section History of QVSUPP.CFG between reports (the address in
// one line).
void SaveUserData(const std::string& cfg_path, const UserData& user);
UserData LoadUserData(const std::string& cfg_path);
// Appends the note of a report sent by FTP to problem.dat.
bool AppendFtpNote(Session* session, const std::string& ftp_destination);
}  // namespace qvsupp

namespace qvsupp {
// Greys the item of the owner's last sub-menu (of the system menu with flag 8, else of the menu
// bar) that the high-level start names; ending the session enables it again.
void DisableOwnerMenuItem(Session* session, WORD id);
}  // namespace qvsupp

#include <platform/module.h>

namespace qvsupp {
// ---- the wizard's resources ----
enum : WORD {
  kDlgUser = 129, kDlgGuide = 130, kDlgProblem = 131, kDlgFiles = 132, kDlgSend = 134, kDlgLogWindow = 135,
  kDlgSnapDescription = 136, kDlgAdditional = 138, kDlgSnapWindow = 139, kDlgSnap = 140, kDlgSnapLog = 141,
  kBitmapPicture = 142, kDlgFinishSaved = 145, kDlgFinishEmail = 146, kDlgFinishFtp = 147, kDlgFinishBoth = 148,
  kDlgAdvanced = 149, kDlgFtpBox = 150,
};
// Control ids (and the page results that are ids).
enum : WORD {
  kIdName = 1002, kIdEmail = 1004, kIdCompany = 1005, kIdPhone = 1006, kIdFax = 1007, kIdGuideText = 1022,
  kIdProblemType = 1023, kIdProblemBack = 1025, kIdSendBack = 1025, kIdUserBack = 1026, kIdFileList = 1028,
  kIdSelectAll = 1029, kIdDeselectAll = 1030, kIdDescription = 1040, kIdSaveMode = 1045, kIdDirectory = 1047,
  kIdLogButton = 1048, kIdBrowse = 1049, kIdScreenShot = 1050, kIdSnapDescription = 1051, kIdAddFiles = 1052,
  kIdAlwaysOnTop = 1053, kIdAllScreen = 1054, kIdTitle = 1056, kIdAddress = 1057, kIdDiagBack = 1063,
  kIdSerial = 1064, kIdExample = 1066, kIdInternet = 1067, kIdPicture = 1072, kIdGuideBack = 1073,
  kIdDiagBackResult = 1073, kIdSkip = 1074, kIdRun = 1075, kIdFinishFile = 1077, kIdAdvanced = 1079,
  kIdAltEmail = 1080, kIdAltFtp = 1081, kIdEmailLabel = 1082, kIdNameLabel = 1084, kIdFinishAddress = 1085,
  kIdUsa = 1087, kIdIntl = 1088, kIdHelp = 57669,
};
// Internal results of the steps.
constexpr DWORD kBack = 101;

const std::vector<platform::ResourceEntry>& ModuleResources();

// The help file ("support.hlp" found with its full path, else the bare name) and the context
// the open page set.
const std::string& HelpFile();
DWORD& HelpContext();
void ShowHelp(HWND window);
// WM_CTLCOLOR of the library's dialogs: light grey behind black text (edit fields and lists
// keep their own colours).
BOOL GreyBackground(HWND dialog, WPARAM dc, LPARAM lp);

// ---- the pages ----
// The information pages from the guide (first pass) or the problem page: 0 when the problem
// page was left with Next (problem.dat written), 5 cancelled, 3 problem.dat not written.
DWORD RunInformationPages(Session* session, bool from_guide);
// The diagnostic page: 0 (Skip posted code 3, or the diagnostic window is open), kBack, 5, 4, 6.
DWORD RunDiagnosticPage(Session* session);
// The files page: 0 (the report list's selection set from the page) or 5.
DWORD RunFilesPage(Session* session);
// The how-to-send page: IDOK, kIdSendBack or IDCANCEL; the choices land in session->send.
int RunSendPage(Session* session);
void ShowFinishPage(Session* session);
// The snap shot description dialog: the text, empty when closed without OK.
std::string AskSnapDescription(Session* session);
// The modeless snap or log window of a session; null when it cannot be created.
HWND OpenDiagnosticWindow(Session* session);
// Tells the log window that the owner closed the log.
void LogClosed(HWND diagnostic);
// The FTP note (dialog 150) shown while the FTP script runs.
HWND ShowFtpBox(Session* session);

// ---- the run ----
DWORD RunWizard(Session* session);
DWORD FinishSession(Session* session);
// The how-to-send page and its loop: 0, 5, or kBack.
DWORD SendLoop(Session* session);
// Sends the report by the scripts: 0, 2 or 10.
DWORD SendReport(Session* session);
// Runs one submission script: 0, 2 (no script file) or 10.
DWORD RunSubmissionScript(Session* session, const std::string& script, const std::string& destination,
                          bool attach);
// Puts the shipped files into a fresh installation directory and links the statement host there.
void InstallShippedFiles();
// Text shown once for an aborted high-level run.
void ReportAbort(DWORD code);
}  // namespace qvsupp

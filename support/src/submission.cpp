// Sending a report: the how-to-send page with its Retry and Cancel loop, saving, the e-mail and
// FTP attempts in their order with the send states, and the run of one submission script
// through the script engine with the statement host and its TS_ globals.
#include "supp_internal.h"

#include <qvbasic.h>
#include <qvhelpers.h>

#include <ctime>

namespace qvsupp {

namespace {
// Takes a finished report from the how-to-send page to its delivery, by saving it or by running
// submission scripts. SendLoop shows the page, works out the destinations and calls SaveReport or
// SendReport, going round again on Retry. SendReport decides whether the archive travels with the
// e-mail or by FTP, and RunSubmissionScript runs one script for either way. The steps share the
// session: send_state records how far delivery got, and the destinations and report_file must be
// set before a script runs.
void tell(HWND owner, const std::string& text) {
  MessageBox(owner, text.c_str(), kWizardCaption, MB_OK | MB_ICONSTOP);
}

// Runs the FTP script with the archive behind the "please wait" note.
DWORD run_ftp(Session* s, const std::string& script) {
  // The note is optional: when the box cannot be made the script still runs, and there is nothing
  // to destroy.
  HWND box = ShowFtpBox(s);
  DWORD r = RunSubmissionScript(s, script, s->ftp_destination, true);
  if (box) DestroyWindow(box);
  return r;
}
}  // namespace

DWORD SendLoop(Session* s) {
  Destinations d = DefaultDestinations(s->sup_path, s->section);
  // Set before the loop, so a Retry shows the page with the user's last choices and not the
  // defaults.
  s->send.intl = InternationalChoice(s->cfg_path, s->sup_path);
  if (s->send.directory.empty()) s->send.directory = UserDirectory();
  for (;;) {
    int page = RunSendPage(s);
    if (page != IDOK && page != kIdSendBack) return QVSUPP_CANCELLED;
    // Stored for Back as well as OK, so the region choice survives a return to earlier pages.
    WritePrivateProfileString("history", "IntlSupport", s->send.intl ? "1" : "0", s->cfg_path.c_str());
    if (page == kIdSendBack) return kBack;
    const char* failure;
    if (s->send.mode == 3) {
      s->send_state = 3;
      if (SaveReport(s, s->send.directory) == QVSUPP_OK) return QVSUPP_OK;
      failure = "Submit Wizard failed to save the data.";
    } else {
      // An alternate address wins over the region's default. This is worked out on each pass, as
      // the page may have changed it before a Retry.
      s->email_destination = !s->send.alt_email.empty() ? s->send.alt_email : s->send.intl ? d.email_intl : d.email_usa;
      s->ftp_destination = !s->send.alt_ftp.empty() ? s->send.alt_ftp : s->send.intl ? d.ftp_intl : d.ftp_usa;
      if (SendReport(s) == QVSUPP_OK) return QVSUPP_OK;
      failure = "Submit Wizard failed to send the data.";
    }
    if (MessageBox(s->owner, failure, s->application.c_str(), MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
      s->send_state = 0;
      return QVSUPP_CANCELLED;
    }
  }
}

DWORD SendReport(Session* s) {
  bool has_files = !Trim(s->archive_items).empty();
  if (has_files && !ArchivePresent(s)) return QVSUPP_OPENFAIL;
  std::string email_script = ReadProfile(s->sup_path, "Global", "EmailVBA");
  std::string ftp_script = ReadProfile(s->sup_path, "Global", "FtpVBA");
  bool attach = has_files && AttachToEmail(QV_SIZEOFFILE((s->work_dir + "support.zip").c_str()), s->sup_path);
  s->send_state = 1;
  std::time_t now = std::time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  // Must come before the first script, which receives this name as TS_ZipFileName.
  s->report_file = DatedReportName(s->email, utc);
  bool ftp_ran = false;
  DWORD ftp = QVSUPP_OK;
  if (has_files && !attach) {
    ftp = run_ftp(s, ftp_script);
    ftp_ran = true;
    if (ftp != QVSUPP_OK) {
      attach = true;  // the e-mail takes the archive after all
    } else {
      s->send_state = 4;
      // Done before the e-mail script runs, because problem.dat is the body file that script is
      // given.
      AppendFtpNote(s, s->ftp_destination);
    }
  }
  DWORD mail = RunSubmissionScript(s, email_script, s->email_destination, attach);
  if (mail == QVSUPP_OK) return QVSUPP_OK;
  if (!has_files) return mail;
  s->send_state = 2;
  // With FTP already tried it is not run again: if it delivered the archive, the report counts as
  // sent despite the failed e-mail, else the e-mail's code is returned. An archive that was only
  // attached gets its first FTP attempt below.
  if (ftp_ran) return ftp == QVSUPP_OK ? QVSUPP_OK : mail;
  return run_ftp(s, ftp_script);
}

DWORD RunSubmissionScript(Session* s, const std::string& script, const std::string& destination, bool attach) {
  std::string common = CommonDirectory();
  std::string name = script;
  // A relative script name is looked up in the installation directory.
  if (!name.empty() && !QV_ISABSOLUTEPATH(name.c_str())) name = common + name;
  if (name.empty() || !FileExists(name)) {
    tell(s->owner, "Can't open script file :\n" + name + "\nfile transfer aborted.");
    return QVSUPP_OPENFAIL;
  }
  HHSQ id = QVHSQ_INIT(s->owner, (common + "QVSCRIPTHOST.DLL").c_str());
  if (!id) return QVSUPP_SENDFAIL;
  std::string alias = ReadProfile(s->sup_path, "Global", "EmailAlias");
  if (alias.empty()) alias = ReadProfile(s->sup_path, "Global", "DefEmailAlias");
  const std::pair<const char*, std::string> globals[] = {
      {"TS_AppName", s->application},
      {"TS_Alias", alias},
      {"TS_UserAddress", s->email},
      {"TS_Address", destination},
      {"TS_ZipFileName", s->report_file},
      {"TS_BodyFileName", s->work_dir + "problem.dat"},
      {"TS_AttachedFileName", attach ? s->work_dir + "support.zip" : std::string()},
  };
  QVHSQ_ENABLESUPPORT45SCRIPT(id);
  // Each global is declared in the engine before any is given a value.
  for (const auto& g : globals) QVHSQ_ADDGLOBALSTRINGVAR(id, g.first);
  for (const auto& g : globals) QVHSQ_SETGLOBALSTRINGVAR(id, g.first, g.second.c_str());
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  DWORD run = QVHSQ_RUNFILE(id, name.c_str());
  SetCursor(old);
  LONG result = 0;
  // A script whose result code cannot be read counts as 0, so the run's own return value then
  // decides alone.
  if (QVHSQ_GETGLOBALLONGVAR(id, "QV_ResultCode", &result) != 0) result = 0;
  QVHSQ_CLOSE(id);
  return run == 0 && result == 0 ? QVSUPP_OK : QVSUPP_SENDFAIL;
}

}  // namespace qvsupp

// Writing problem.dat and the summary, and saving the report archive to a directory.
#include "supp_internal.h"

#include <platform/textfile.h>
#include <qvcore.h>
#include <qvhelpers.h>

namespace qvsupp {

ComputerData CurrentComputer() {
  ComputerData c;
  // GetVersion packs Windows with the major number in the low byte, but DOS the other way round.
  // 0x06160A03 has low word 0x0A03, Windows 3.10, and high word 0x0616, DOS 6.22.
  DWORD v = GetVersion();
  c.windows_major = LOBYTE(LOWORD(v));
  c.windows_minor = HIBYTE(LOWORD(v));
  c.dos_major = HIBYTE(HIWORD(v));
  c.dos_minor = LOBYTE(HIWORD(v));
  char serial[256] = "";
  // The length passed is one less than the buffer, which leaves room for a terminator.
  QVGETSERIAL(serial, 255);
  c.serial = serial;
  return c;
}

// The session's email and summary change after the file is written and closed, so a failed write
// leaves the earlier values in place.
DWORD WriteProblemDat(Session* s, const UserData& user) {
  platform::TextFile f;
  std::string name = s->work_dir + "problem.dat";
  if (!f.open(name.c_str(), platform::TextFile::kWrite)) return QVSUPP_DIRFAIL;
  bool ok = f.write(ProblemDatText(user, CurrentComputer()));
  // close() comes first in the test so that the file is closed even when the write failed.
  if (!f.close() || !ok) return QVSUPP_DIRFAIL;
  s->email = user.email;
  s->summary = SummaryText(s->application, user);
  if (s->flags & QVSUPP_FLAG_NOTIFY) SendMessage(s->owner, OwnerMessage(), QVSUPP_CODE_PROBLEMWRITTEN, 0);
  return QVSUPP_OK;
}

// Shows the error box itself, so a caller just has to pass the failure on.
bool ArchivePresent(Session* s) {
  std::string zip = s->work_dir + "support.zip";
  if (FileExists(zip)) return true;
  std::string text = "Can't open the file:\n" + zip;
  MessageBox(s->owner, text.c_str(), kWizardCaption, MB_OK | MB_ICONSTOP);
  return false;
}

DWORD SaveReport(Session* s, const std::string& directory) {
  s->manual_send_email = ReadProfile(s->sup_path, "Global", "ManualSendEmail");
  if (!ArchivePresent(s)) return QVSUPP_OPENFAIL;
  std::string zip = s->work_dir + "support.zip";
  std::string target = SavedReportName(directory);
  if (target.empty()) return QVSUPP_DIRFAIL;
  // Set before the copy, so report_file names the target even when QV_COPYFILE fails.
  s->report_file = target;
  return QV_COPYFILE(zip.c_str(), target.c_str()) ? QVSUPP_OK : QVSUPP_DIRFAIL;
}

}  // namespace qvsupp

namespace qvsupp {

namespace {
// Ties a key to a member of UserData, so that saving and loading run over the same table and
// cannot drift apart.
struct UserKey {
  const char* key;
  std::string UserData::*field;
};
const UserKey kUserKeys[] = {{"Name", &UserData::name},   {"Company", &UserData::company},
                             {"Title", &UserData::title}, {"Email", &UserData::email},
                             {"Phone", &UserData::phone}, {"Fax", &UserData::fax}};
}  // namespace

void SaveUserData(const std::string& cfg, const UserData& user) {
  for (const UserKey& k : kUserKeys) WritePrivateProfileString("History", k.key, (user.*k.field).c_str(), cfg.c_str());
  // The address stays out of the table because it comes from a multiline box and is converted to
  // and from its stored form.
  WritePrivateProfileString("History", "Address", AddressToStored(user.address).c_str(), cfg.c_str());
}

UserData LoadUserData(const std::string& cfg) {
  UserData user;
  for (const UserKey& k : kUserKeys) user.*k.field = ReadProfile(cfg, "History", k.key);
  user.address = AddressFromStored(ReadProfile(cfg, "History", "Address"));
  return user;
}

// The note quotes s->report_file, so that has to be set before the call. The file is closed
// whether or not the write succeeded.
bool AppendFtpNote(Session* s, const std::string& ftp_destination) {
  platform::TextFile f;
  std::string name = s->work_dir + "problem.dat";
  if (!f.open(name.c_str(), platform::TextFile::kAppend)) return false;
  bool ok = f.write("\nAdditional data sent by FTP :\n File    : " + s->report_file + "\n Address : " + ftp_destination);
  return f.close() && ok;
}

}  // namespace qvsupp

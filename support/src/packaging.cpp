// Packaging a report: the chosen files copied into the work directory, sup_file.lst, the
// archive through DZIP, and the names a report file gets when it is saved or sent.
#include "supp_internal.h"

#include <dzip.h>
#include <platform/ascii.h>
#include <platform/textfile.h>
#include <qvhelpers.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qvsupp {

// Turns the selected entries of the session's list into a zip archive. CopyChosenFiles has to run
// first: it resets and fills source_names, archive_items and notes, and BuildArchive writes the
// names and notes into sup_file.lst and passes the items to DZIP. Items form one string separated
// by blanks, which is why names with blanks or quotes are quoted here. The two name functions at
// the end only choose names and create no file.
std::string ArchiveItem(const std::string& name) {
  if (name.find_first_of(" \t\r\n\"") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    // A quote inside the name is doubled: a"b c becomes "a""b c".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Returns true only when at least one value was emptied and the file was written back. A file that
// cannot be read, or whose first real line does not begin with "[", is left untouched.
bool EmptyPasswordValues(const std::string& file) {
  std::string text;
  if (!platform::read_text_file(file.c_str(), text)) return false;
  // INI format: the first line that is not blank or a comment opens a section.
  size_t first = text.find_first_not_of(" \t\n");
  // Each pass skips one comment line and the blanks after it; a comment without a line end
  // finishes the search with npos.
  while (first != std::string::npos && text[first] == ';') {
    size_t eol = text.find('\n', first);
    first = eol == std::string::npos ? eol : text.find_first_not_of(" \t\n", eol);
  }
  if (first == std::string::npos || text[first] != '[') return false;
  std::string out;
  bool emptied = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    size_t eq = line.find('=');
    // The first non-blank must come before the "=", so a line without a key is passed through, as
    // is a comment that contains "=".
    if (eq != std::string::npos && line.find_first_not_of(" \t") < eq && line[line.find_first_not_of(" \t")] != ';') {
      std::string key = platform::ascii::lower(line.substr(0, eq));
      std::string value = line.substr(eq + 1);
      if ((key.find("password") != std::string::npos || key.find("pwd") != std::string::npos) &&
          value.find_first_not_of(" \t") != std::string::npos) {
        // Keeps everything up to and including the "=": "DbPwd=abc" becomes "DbPwd=", with the
        // key's own spelling.
        line = line.substr(0, eq + 1);
        emptied = true;
      }
    }
    out += line;
    // The last line gets a line end only if it had one, so unaffected text stays as it was.
    if (eol != std::string::npos) out += '\n';
  }
  return emptied && platform::write_text_file(file.c_str(), out);
}

namespace {
void copy_one(Session* s, const std::string& source, const std::string& target) {
  // An entry that already lies in the work directory is its own target and goes into the archive
  // without a copy.
  if (source != target) {
    if (!QV_COPYFILE(source.c_str(), target.c_str())) {
      // The report says what it lacks instead of losing the file silently.
      s->notes += source + " (not copied)\n";
      return;
    }
    // Only our copy is changed, never the user's file.
    if (EmptyPasswordValues(target)) s->notes += source + " (password values emptied)\n";
  }
  // The list shows where the file came from, while the archive takes the copy.
  s->source_names += source + "\n";
  s->archive_items += ArchiveItem(target) + " ";
}
}  // namespace

DWORD CopyChosenFiles(Session* s) {
  // Cleared on each run, so going through the files again does not list them twice.
  s->source_names.clear();
  s->archive_items.clear();
  s->notes.clear();
  LRESULT count = SendMessage(s->list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Zero means not selected and a negative value an error; both are passed over.
    if (SendMessage(s->list, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
    std::string entry;
    if (!ListItemText(s->list, i, &entry)) continue;
    std::string name(entry.size() + 1, '\0');
    if (!QV_GETFILENAME(entry.c_str(), name.data())) continue;
    name.resize(std::strlen(name.c_str()));
    // For "C:\LOG\*.LOG" the directory part "C:\LOG\" is put before each match, because the search
    // returns bare names.
    if (QV_HASWILDCARD(name.c_str())) {
      size_t sep = entry.find_last_of("\\/");
      std::string dir = sep == std::string::npos ? std::string() : entry.substr(0, sep + 1);
      find_t rec;
      for (unsigned rc = _dos_findfirst(entry.c_str(), _A_NORMAL, &rec); rc == 0; rc = _dos_findnext(&rec))
        copy_one(s, dir + rec.name, s->work_dir + rec.name);
    } else {
      copy_one(s, entry, s->work_dir + name);
    }
  }
  return QVSUPP_OK;
}

DWORD BuildArchive(Session* s) {
  std::string zip = s->work_dir + "support.zip";
  // Removes the archive of an earlier run, so that its contents do not carry over into this one.
  QV_DELETEFILE(zip.c_str());
  std::string list = s->work_dir + "sup_file.lst";
  platform::TextFile f;
  if (f.open(list.c_str(), platform::TextFile::kWrite)) {
    bool ok = f.write("Original File List\n-------------------------------\n" + s->source_names + s->notes);
    // close() stands first so that it runs even after a failed write; the list joins the archive
    // only if both succeeded.
    if (f.close() && ok) s->archive_items += " " + ArchiveItem(list);
  }
  std::string items = Trim(s->archive_items);
  if (items.empty()) return QVSUPP_OK;
  DZIPBLOCK block{};
  block.wSize = sizeof(DZIPBLOCK);
  block.wAction = DZIP_ACTION_ADD;
  // The block holds bare pointers, so zip, items and the session's summary must stay unchanged
  // until DZIP returns.
  block.lpszZipFile = zip.c_str();
  block.lpszItems = items.c_str();
  block.wLevel = 9;
  block.wJunkPaths = 1;
  block.wQuiet = 1;
  block.wComment = 1;
  block.lpszComment = s->summary.c_str();
  block.wNoRecurse = 1;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  int rc = DZIP(&block);
  SetCursor(old);
  return rc == DZIP_OK ? QVSUPP_OK : QVSUPP_ZIPFAIL;
}

std::string SavedReportName(const std::string& directory) {
  std::string dir = directory;
  // A directory containing any "/" is continued with "/", all others with "\".
  if (dir.find('/') != std::string::npos) {
    if (dir.empty() || dir.back() != '/') dir += '/';
  } else if (dir.empty() || dir.back() != '\\') {
    dir += '\\';
  }
  for (int n = 0; n <= 4094; ++n) {
    char name[16];
    // The number is hexadecimal: 26 gives QVTS_1A.ZIP. The limit 4094 is FFE, which keeps the name
    // to eight characters before the extension.
    std::snprintf(name, sizeof name, "QVTS_%X.ZIP", n);
    char full[256] = "";
    if (!QV_BUILDFILENAME(full, dir.c_str(), name, 255)) return std::string();
    if (!FileExists(full)) return full;
  }
  return std::string();
}

std::string DatedReportName(const std::string& email, const struct tm& utc) {
  std::string lead;
  for (size_t i = 0; i < email.size() && i < 6; ++i) {
    unsigned char c = static_cast<unsigned char>(email[i]);
    // Stops at the first character that is no letter or digit, so "ab.c@x" gives "ab"; at most six
    // are taken.
    if (c < 33 || !IsCharAlphaNumeric(static_cast<char>(c))) break;
    lead += static_cast<char>(c);
  }
  char stamp[32];
  // tm_yday counts from 0, so 1 February at 09:05 gives "031_09_05".
  std::snprintf(stamp, sizeof stamp, "%3.3d_%2.2d_%2.2d", utc.tm_yday, utc.tm_hour, utc.tm_min);
  return lead + stamp + ".zip";
}

}  // namespace qvsupp

// Running the cc:Mail export tool and converting a folder's messages.
#include "conversion.h"

#include "converter_frame.h"

#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/tasks.h>
#include <win/user.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace qvconv::ccmail {

namespace {

constexpr const char kToolWindow[] = "myexport";
constexpr UINT kPollMs = 100;

bool needs_quotes(const std::string& word) {
  return word.empty() || word.find_first_of(" \t") != std::string::npos;
}

std::string quoted(const std::string& word) { return needs_quotes(word) ? "\"" + word + "\"" : word; }

bool file_readable(const std::string& dos_path) {
  std::string host = host_path(dos_path);
  std::FILE* f = host.empty() ? nullptr : std::fopen(host.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void delete_if_there(const std::string& path) {
  char name[QV_MAXPATH];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  if (QV_FILEEXISTS(name, 0)) QV_DELETEFILE(path.c_str());
}

enum class Run { kFolders, kHeadings, kContents };

struct RunTexts {
  const char* not_found;
  const char* failed_start;
};

RunTexts texts_of(Run run) {
  switch (run) {
    case Run::kFolders:
      return {" - GetCCmailFolderList - \"export.exe\" not found \n", "\tGetCCmailFolderList - failed to run export\n"};
    case Run::kHeadings:
      return {" - ExportCCmailInbox - \"export.exe\" not found \n", "\tExportCCmailInbox - failed to run export\n"};
    default:
      return {" - ExportCCmailMessageBody - \"export.exe\" not found \n", "\tExportCCmailInbox - failed to run export\n"};
  }
}

enum class WaitEnd { kDone, kAborted, kTimedOut };

// Until the tool's window is gone and its file can be read, dispatching the caller's messages
// one at a time and sleeping between them; an abort or the time-out ends it early.
WaitEnd wait_for_tool(CcMailSession& s, const std::string& output) {
  int seconds = static_cast<int>(GetProfileInt(kSettingsSection, kTimeoutKey, kDefaultTimeoutSeconds));
  if (seconds <= 0) seconds = kDefaultTimeoutSeconds;
  DWORD start = GetTickCount();
  UINT timer = SetTimer(nullptr, 0, kPollMs, nullptr);
  WaitEnd end = WaitEnd::kDone;
  for (;;) {
    if (!FindWindow(nullptr, kToolWindow) && file_readable(output)) break;
    if (s.abort) {
      end = WaitEnd::kAborted;
      break;
    }
    if (GetTickCount() - start >= static_cast<DWORD>(seconds) * 1000u) {
      end = WaitEnd::kTimedOut;
      break;
    }
    MSG msg;
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    } else {
      WaitMessage();
    }
  }
  if (timer) KillTimer(nullptr, timer);
  return end;
}

bool run_export(CcMailSession& s, Run run, const std::string& folder, const std::string& output) {
  RunTexts texts = texts_of(run);
  char exe[QV_MAXPATH] = "export.exe";
  if (!QV_FILEEXISTS(exe, 1)) {
    s.log(texts.not_found);
    s.set_error("CCmail export file \"export.exe\" could not be found.\nThe file should be on path.");
    if (run == Run::kFolders)
      MessageBox(GetActiveWindow(), "Missing or corrupt EXPORT.EXE. Please install Lotus VIM", "", MB_OK);
    return false;
  }
  if (folder.find('"') != std::string::npos) {
    s.set_error("The folder name " + folder + " cannot be given to the export tool.");
    s.log("\tExport - folder name with a double quote refused\n");
    return false;
  }
  std::string tail;
  std::string folder_option = folder == "Inbox" ? std::string() : " FOLDER/\"" + folder + "\"";
  switch (run) {
    case Run::kFolders: tail = " HEADINGS/ALL BATCH FOLDER"; break;
    case Run::kHeadings: tail = " itemsize HEADINGS/ALL" + folder_option; break;
    case Run::kContents: tail = " itemsize BATCH" + folder_option + " MSGS/ALL"; break;
  }
  std::string command, shown;
  if (!export_command(s, output, tail, true, command) || !export_command(s, output, tail, false, shown)) {
    s.set_error("The cc:Mail login cannot be given to the export tool.");
    s.log("\tExport - login with a double quote refused\n");
    return false;
  }
  if (run == Run::kContents) s.logf("\tExportCCmailMessageBody - %s\n", shown.c_str());
  // A file of an earlier run must not pass for this run's output.
  delete_if_there(output);
  if (WinExec(command.c_str(), SW_HIDE) < 32) {
    s.log(texts.failed_start);
    // The listing's text, and one of its own for the other runs (never an older failure's).
    s.set_error(run == Run::kFolders ? "failed to export folder list" : "failed to export messages");
    return false;
  }
  switch (wait_for_tool(s, output)) {
    case WaitEnd::kAborted:
      s.log("\tExport - stopped by the user\n");
      s.set_error("The cc:Mail export was stopped.");
      return false;
    case WaitEnd::kTimedOut:
      s.log("\tExport - the export tool did not finish in time\n");
      s.set_error("The cc:Mail export tool did not finish in time.");
      return false;
    case WaitEnd::kDone:
      break;
  }
  if (run == Run::kContents) s.log("\tExportCCmailMessageBody - export ended\n");
  return true;
}

bool read_whole(const std::string& dos_path, std::string& data) {
  std::string host = host_path(dos_path);
  std::ifstream in(host, std::ios::binary);
  if (host.empty() || !in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Each list text cut at its line feeds, every piece an address.
void add_recipients(const std::string& list, std::vector<AddressEntry>& out) {
  size_t start = 0;
  while (start < list.size()) {
    size_t lf = list.find('\n', start);
    std::string piece = list.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    // An empty heading names nobody: it would become an address of no one.
    if (!piece.empty()) out.push_back({std::string(), convert_address(piece)});
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
}

std::string item_name(const ExportItem& item) {
  if (item.kind == "forward") return "History";
  if (item.kind == "text") return item.name.empty() ? "TxtItem" : item.name;
  std::string name = item.name.substr(0, item.name.find(' '));
  return name.empty() ? "Untitled" : name;
}

bool write_pieces(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    size_t piece = std::min<size_t>(text.size() - done, 65535);
    ssize_t n = ::write(fd, text.data() + done, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates dir\cc<n>.<ext> exclusively; a taken name draws again. -1 when none can be made.
int create_message_file(const std::string& dir, const char* ext, std::string& host) {
  // The draws are seeded once per process: seeding from the clock for every file would give
  // the files of one millisecond the same draws, each walking the names the ones before took.
  static const bool seeded = (std::srand(static_cast<unsigned>(GetTickCount())), true);
  (void)seeded;
  // Random draws first; then the numbers in turn, so a full range still ends.
  constexpr int kDraws = 64;
  for (int i = 0; i < kDraws + 32768; ++i) {
    int n = i < kDraws ? (std::rand() & 0x7FFF) : i - kDraws;
    char name[32];
    std::snprintf(name, sizeof name, "cc%d.%s", n, ext);
    char path[QV_MAXPATH];
    if (!QV_BUILDFILENAME(path, dir.c_str(), name, QV_MAXPATH)) return -1;
    host = host_path(path);
    if (host.empty()) return -1;
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

struct FreeMessage {
  void operator()(MessageRecord* m) const { mail_free_message(m); }
};

}  // namespace

std::string temp_root_file(const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "%c:\\%s", static_cast<char>(GetTempDrive(0)), name);
  return path;
}

bool export_command(const CcMailSession& s, const std::string& output, const std::string& tail, bool with_password,
                    std::string& command) {
  for (const std::string* word : {&s.user(), &s.password(), &s.post_office()})
    if (word->find('"') != std::string::npos) return false;
  command = "myexport.pif " + quoted(s.user()) + " ";
  if (with_password) command += quoted(s.password()) + " ";
  command += quoted(s.post_office()) + " @" + output + tail;
  return true;
}

bool GetCCmailFolderList(CcMailSession& s) {
  s.folders.clear();
  s.abort = false;
  std::string path = temp_root_file(kFolderFile);
  if (!run_export(s, Run::kFolders, std::string(), path)) return false;
  std::string data;
  if (!read_whole(path, data)) {
    s.log("\tGetCCmailFolderList :  can't pars export fld file\n");
    s.set_error("failed to read folders");
    return false;
  }
  s.folders = parse_folder_list(data);
  if (!QV_DELETEFILE(path.c_str())) s.log("\tGetCCmailFolderList :  can't delete export fld file\n");
  return true;
}

bool ExportCCmailInbox(const std::string& folder, CcMailSession& s) {
  s.log(" - ExportCCmailInbox - \n");
  return run_export(s, Run::kHeadings, folder, s.header_reader.path()) && file_readable(s.header_reader.path());
}

bool ExportCCmailMessageBody(const std::string& folder, CcMailSession& s) {
  s.log("- ExportCCmailMessageBody - \n");
  return run_export(s, Run::kContents, folder, s.body_reader.path()) && file_readable(s.body_reader.path());
}

bool GetExportMessageBody(CcMessage& message, long sequence, CcMailSession& s) {
  BodyFileReader& body = s.body_reader;
  s.log("- GetExportMsgBody -\n");
  s.logf("\t\texpccm.bdy file length is: %ld\n", static_cast<long>(body.remaining()));
  s.log("\tGetExportMessageBody - bodyParser.ResetPosition succeeded\n");
  for (;;) {
    ExportItem item;
    bool more = true;
    bool ok = body.ReadNextItemData(item, more);
    // Contents belong to the heading of the same message number, never to a neighbour's.
    if (ok && body.sequence() != sequence) {
      s.logf("\tGetExportMessageBody - contents of message %ld found for message %ld\n", body.sequence(),
                    sequence);
      ok = false;
    }
    if (!ok) {
      s.log("\tGetExportMessageBody - ReadNextItemData failed\n");
      return false;
    }
    if (!more) break;
    s.log("\tGetExportMessageBody - ReadNextItemData succeeded\n");
    std::string data(static_cast<size_t>(item.size) + 1, '\0');
    uint32_t read = 0;
    if (!body.ReadNextItem(data.data(), item.size + 1, read)) {
      s.log("   GetExportMessageBody - ReadNextItem failed\n");
      return false;
    }
    data.resize(read);
    s.log("\tGetExportMessageBody - ReadNextItem succeeded\n");
    if (message.body.empty() && item.kind == "text") {
      message.body = data.substr(0, data.find('\0'));
    } else if (item.kind == "text" || item.kind == "file" || item.kind == "forward") {
      // A forwarded message's history is kept, as a text attachment.
      message.attachments.push_back({item_name(item), std::move(data)});
    }
  }
  s.log("\tGetExportMessageBody - SetBody succeeded\n");
  return true;
}

bool GetNextMsg(CcMessage& message, bool& more, CcMailSession& s) {
  s.log("\n--------------------\n");
  s.logf("\n- GetNextMsg -  #%d\n", ++s.message_counter);
  ExportHeader h;
  if (!s.header_reader.ReadNextMessageHeader(h, more)) {
    s.log("   GetNextMsg:: ReadNextMessageHeader failed\n");
    s.set_error("Failed to read message header");
    return false;
  }
  if (!more) return true;
  message.sender = {std::string(), convert_address(h.from)};
  s.log("\tfrom address : OK\n");
  message.subject = h.subject;
  s.log("\tsubject : OK\n");
  if (!h.date.empty()) message.date = ConstructDateFromVimDate(h.date);
  s.logf("\tcompoused date : %s\n", message.date.c_str());
  message.priority = priority_of(h.priority);
  s.logf("\tpriority : %d\n", message.priority);
  message.unread = h.status == "New" || h.status == "new";
  add_recipients(h.to, message.to);
  s.log("\tGetNextMsg : to recipients - OK\n");
  add_recipients(h.cc, message.cc);
  s.log("\tGetNextMsg : cc recipients - OK\n");
  add_recipients(h.bcc, message.bcc);
  s.log("\tGetNextMsg : bcc recipients - OK\n");
  if (!GetExportMessageBody(message, h.sequence, s)) {
    s.log("   GetNextMsg :  GetExportMessageBody failed\n");
    s.set_error("Failed to read cc:mail message.");
    return false;
  }
  return true;
}

bool SaveMsgToFile(const CcMessage& message, CcMailSession& s) {
  s.log("- SaveMsgToFile -\n");
  std::unique_ptr<MessageRecord, FreeMessage> record(MakeRFCMessage(message, s.user()));
  std::string header, body, host;
  bool ok = record && render_texts(record.get(), header, body);
  int fd = ok ? create_message_file(s.destination, extension_for(message), host) : -1;
  if (fd >= 0) {
    ok = write_pieces(fd, header) && write_pieces(fd, body);
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(host.c_str());
  } else {
    ok = false;
  }
  if (!ok) {
    s.log("   SaveMsgToFile:: Can't create file or save to file\n");
    s.set_error("Can't create file or save to file");
  }
  return ok;
}

bool RetrieveAllContainerMessages(const std::string& folder, const std::string& destination, CcMailSession& s) {
  s.log("- RetrieveAllContainerMessages -\n");
  s.logf("\tDest dir: %s\n", destination.c_str());
  s.abort = false;
  s.destination = destination;
  bool ok = ExportCCmailInbox(folder, s);
  if (ok) {
    s.header_reader.ResetPosition();
    LPARAM total = static_cast<LPARAM>(s.header_reader.remaining());
    Progress progress{s.progress_window, s.progress_message};
    progress.start(total);
    if (!s.abort) {
      ExportCCmailMessageBody(folder, s);
      s.body_reader.ResetPosition();
    }
    bool more = true;
    while (more && !s.abort) {
      CcMessage message;
      if (!GetNextMsg(message, more, s)) {
        ok = false;
        break;
      }
      if (!more) break;
      if (!SaveMsgToFile(message, s)) {
        ok = false;
        break;
      }
      progress.done(total - static_cast<LPARAM>(s.header_reader.remaining()));
      s.log("\tRetrieveAllContainerMessages::save msg to file - OK\n");
    }
  } else if (s.abort) {
    // Stopped while the headings were exported: nothing to convert, and no failure.
    ok = true;
  }
  s.header_reader.close();
  s.body_reader.close();
  bool deleted = QV_DELETEFILE(s.header_reader.path().c_str());
  deleted = QV_DELETEFILE(s.body_reader.path().c_str()) && deleted;
  if (!deleted) s.log("   RetrieveAllContainerMessages :  can't delete export heders file\n");
  if (ok) s.log("   RetrieveAllContainerMessages :  - OK\n");
  return ok;
}

}  // namespace qvconv::ccmail

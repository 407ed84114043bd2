// Corvell folders: each message copied up to the next separator, its priority line
// translated, marked read by "Status: OR", and the folder index message left out. Corvell's
// own header lines count only in the header, so a body line never changes a message.
#include "corvell_reader.h"

#include <qvheaders.h>

#include <platform/ascii.h>
#include <platform/textfile.h>
#include <win/kernel.h>

#include <cstring>

namespace qvconv {

namespace {
bool separator(const LineReader& in) { return in.at_line_start() && is_mailbox_separator(in.c_str()); }

std::string second_word(const std::string& line) {
  size_t a = line.find_first_of(" \t");
  if (a == std::string::npos) return std::string();
  a = line.find_first_not_of(" \t\r\n", a);
  if (a == std::string::npos) return std::string();
  size_t b = line.find_first_of(" \t\r\n", a);
  return line.substr(a, b == std::string::npos ? std::string::npos : b - a);
}
}  // namespace

std::string translate_priority(const std::string& line, const std::string& key) {
  if (!begins_with(line.c_str(), key.c_str())) return line;
  std::string w = second_word(line);
  using platform::ascii::istarts_with;
  if (istarts_with(w, "Low")) return "X-Priority: 4 (Low)\n";
  if (istarts_with(w, "Medium") || istarts_with(w, "Normal")) return "X-Priority: 3 (Normal)\n";
  if (istarts_with(w, "High")) return "X-Priority: 2 (High)\n";
  return line;
}

int16_t read_corvell_folder(ConversionContext& context, const CorvellTexts& texts, const std::string& source,
                            const std::string& destination) {
  LineReader in;
  if (!in.open(source)) {
    context.error = replace_path(texts.read_error, source);
    return kSourceFailed;
  }
  if (in.size() == 0) return kOk;
  bool found = false;
  while (!found && in.next()) found = separator(in);
  if (!found) {
    context.error = replace_path(texts.not_mail_folder, source);
    return kSourceFailed;
  }
  context.progress.start(static_cast<LPARAM>(in.size()));
  std::string text, file_text;
  while (in.present() && !context.abort) {
    bool read = false, folder_index = false, in_header = true;
    text.clear();
    while (in.next() && !separator(in)) {
      if (in_header && is_blank_line(in.c_str())) in_header = false;
      if (in_header) {
        if (begins_with(in.c_str(), "X-Cv-Folder-Index:")) folder_index = true;
        if (begins_with(in.c_str(), texts.status_read.c_str())) read = true;
        text += translate_priority(in.line(), texts.priority);
      } else {
        text += in.line();
      }
    }
    if (!folder_index) {
      file_text.clear();
      append_crlf(file_text, text);
      bool attachments = false;
      MessageRecord* m = mail_newmessage();
      if (m && (m->raw = QVCopyText(file_text.c_str())) && QVParseMessage(m, QV_PARSE_FULL))
        attachments = QVFirstAttachment(m) != nullptr;
      mail_free_message(m);
      std::string name;
      std::FILE* out = create_unique_file(destination, texts.tag, texts.ext[(read ? 0 : 2) + (attachments ? 1 : 0)], name);
      bool ok = out && write_all(out, file_text);
      if (out) ok = std::fclose(out) == 0 && ok;
      if (!ok) {
        context.error = replace_path(texts.write_error, destination);
        return kDestinationFailed;
      }
    }
    context.progress.done(static_cast<LPARAM>(in.bytes_read()));
  }
  return kOk;
}

void read_corvell_aliases(const std::string& text, AliasBook& book) {
  size_t i = 0, n = text.size();
  bool line_start = true;
  while (i < n) {
    if (line_start && text.compare(i, 6, "alias ") == 0) {
      i += 6;
      size_t name_end = text.find_first_of(" \n", i);
      if (name_end == std::string::npos) name_end = n;
      std::string name = text.substr(i, name_end - i);
      i = name_end;
      while (i < n && text[i] == ' ') ++i;
      // Members up to a quote that closes the list or the line's end.
      bool quoted_open = i < n && text[i] == '\'';
      if (quoted_open) ++i;
      while (i < n && text[i] != '\n') {
        if (text[i] == '\'') {
          ++i;
          break;
        }
        size_t end = text.find_first_of(",' \n", i);
        if (end == std::string::npos) end = n;
        if (end > i) book.link(name, text.substr(i, end - i));
        i = end;
        if (i < n && (text[i] == ',' || text[i] == ' ')) ++i;
      }
      line_start = false;
      continue;
    }
    line_start = text[i] == '\n';
    ++i;
  }
}

void convert_corvell_aliases(const std::string& settings_file) {
  if (settings_file.empty()) return;
  char home[260] = "";
  GetPrivateProfileString("Environment", "HOME", "", home, sizeof home, settings_file.c_str());
  if (!*home) return;
  std::string text;
  if (!platform::read_text_file((std::string(home) + "\\corvell.rc").c_str(), text)) return;
  AliasBook book("Corvell", "corvell.adb", false);
  if (!book.set_destination_from_mailinfo()) return;
  read_corvell_aliases(text, book);
  book.write();
}

}  // namespace qvconv

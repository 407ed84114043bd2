// The exports of the frame converters, forwarded to the library's one frame object, and the
// frame's handling of the contract: start, folder walk, conversion, errors and progress.
#include "converter_exports.h"

#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/module.h>
#include <win/user.h>

#include <exception>

namespace qvconv {

std::string ConverterFrame::text(UINT id) const {
  char buf[1024] = "";
  LoadString(instance_, id, buf, sizeof buf);
  return buf;
}

std::string ConverterFrame::text_with(UINT id, const std::string& path) const {
  return replace_path(text(id), path);
}

int16_t ConverterFrame::init(LPCSTR kind, LPCSTR options) {
  last_error_.clear();
  kind_ = kind ? kind : "";
  folders_ = FolderSource();
  read_messages_ = false;
  if (options) {
    OptionParser parser;
    for (const std::string& key : option_keys()) parser.add(key);
    parser.parse(options, '-', false);
    return start_from_options(parser);
  }
  int result = run_dialog();
  if (result == IDOK) return kOk;
  if (result == IDCANCEL) {
    last_error_ = text(IDS_CANCELLED);
    return kCancelled;
  }
  last_error_ = text(IDS_INTERNAL_ERROR);
  return kFailed;
}

int16_t ConverterFrame::first_folder(LPSTR buffer, int16_t size) {
  std::string name;
  if (!folders_.first(name)) {
    last_error_ = text(IDS_NO_FOLDERS);
    return kNoFolder;
  }
  if (!copy_folder_name(name, buffer, size)) {
    last_error_ = text(IDS_NAME_TOO_LONG);
    return kFailed;
  }
  return kOk;
}

int16_t ConverterFrame::next_folder(LPSTR buffer, int16_t size) {
  std::string name;
  if (!folders_.next(name)) {
    last_error_ = text(IDS_LAST_FOLDER);
    return kNoMoreFolders;
  }
  if (!copy_folder_name(name, buffer, size)) {
    last_error_ = text(IDS_NAME_TOO_LONG);
    return kFailed;
  }
  return kOk;
}

int16_t ConverterFrame::convert(LPCSTR folder, LPCSTR destination) {
  if (!folder || !destination) {
    last_error_ = text_with(IDS_READ_ERROR, folder ? folder : "");
    return kSourceFailed;
  }
  ConversionContext context;
  context.progress = progress_;
  context.read_messages = read_messages_;
  running_ = &context;
  int16_t code;
  try {
    code = read_folder(context, folders_.source_path(folder), destination);
  } catch (const std::exception&) {
    context.error = text_with(IDS_WRITE_ERROR, destination);
    code = kDestinationFailed;
  }
  running_ = nullptr;
  if (code != kOk) last_error_ = context.error;
  return code;
}

LPSTR ConverterFrame::last_error(LPSTR buffer, int16_t size) const {
  return copy_error_text(last_error_, buffer, size);
}

int16_t ConverterFrame::abort_conversion() {
  if (running_) running_->abort = true;
  return kOk;
}

WORD ConverterFrame::progress(HWND window, WORD message) {
  progress_.window = window;
  progress_.message = message;
  return message;
}

}  // namespace qvconv

using qvconv::frame;

int16_t INITSOURCEMAILSYSTEM(LPCSTR source, LPCSTR options) {
  try {
    return frame().init(source, options);
  } catch (const std::exception&) {
    return qvconv::kFailed;
  }
}
int16_t GETFIRSTFOLDER(LPSTR buffer, int16_t size) {
  try {
    return frame().first_folder(buffer, size);
  } catch (const std::exception&) {
    return qvconv::kFailed;
  }
}
int16_t GETNEXTFOLDER(LPSTR buffer, int16_t size) {
  try {
    return frame().next_folder(buffer, size);
  } catch (const std::exception&) {
    return qvconv::kFailed;
  }
}
int16_t CONVERT(LPCSTR folder, LPCSTR destination) { return frame().convert(folder, destination); }
LPSTR GETLASTCONVERTERROR(LPSTR buffer, int16_t size) { return frame().last_error(buffer, size); }
void ENDCONVERSION(void) {}
int16_t ABORTCONVERSION(void) { return frame().abort_conversion(); }
WORD PROGRESSCONVERSION(HWND window, WORD message) { return frame().progress(window, message); }

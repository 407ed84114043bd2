// The exports of a frame converter library (Brisand, Corvell, Unix and Eudora) and the frame
// object that keeps the library-wide state behind them. A converter derives from
// ConverterFrame, gives its option keys, its option and dialog start and its reader, and
// forwards its exports to the one frame object of the library.
#pragma once

#include "converter_frame.h"

#include <win/types.h>

extern "C" {
QV_EXPORT int16_t INITSOURCEMAILSYSTEM(LPCSTR source, LPCSTR options);
QV_EXPORT int16_t GETFIRSTFOLDER(LPSTR buffer, int16_t size);
QV_EXPORT int16_t GETNEXTFOLDER(LPSTR buffer, int16_t size);
QV_EXPORT int16_t CONVERT(LPCSTR folder, LPCSTR destination);
QV_EXPORT LPSTR GETLASTCONVERTERROR(LPSTR buffer, int16_t size);
QV_EXPORT void ENDCONVERSION(void);
QV_EXPORT int16_t ABORTCONVERSION(void);
QV_EXPORT WORD PROGRESSCONVERSION(HWND window, WORD message);
}

namespace qvconv {

class ConverterFrame {
 public:
  virtual ~ConverterFrame() = default;
  void set_instance(HINSTANCE instance) { instance_ = instance; }
  HINSTANCE instance() const { return instance_; }
  // A string of the library's table; text_with puts path in place of "%1".
  std::string text(UINT id) const;
  std::string text_with(UINT id, const std::string& path) const;

  int16_t init(LPCSTR kind, LPCSTR options);
  int16_t first_folder(LPSTR buffer, int16_t size);
  int16_t next_folder(LPSTR buffer, int16_t size);
  int16_t convert(LPCSTR folder, LPCSTR destination);
  LPSTR last_error(LPSTR buffer, int16_t size) const;
  int16_t abort_conversion();
  WORD progress(HWND window, WORD message);
  void set_read_messages(bool on) { read_messages_ = on; }
  const std::string& kind() const { return kind_; }
  FolderSource& folders() { return folders_; }

 protected:
  virtual std::vector<std::string> option_keys() const = 0;
  // Prepares the folder source from a parsed option string; returns the code.
  virtual int16_t start_from_options(const OptionParser& options) = 0;
  // Runs dialog 101; IDOK once the folder source is set, IDCANCEL, or anything else.
  virtual int run_dialog() = 0;
  // Converts one source folder into destination; the context's error holds a failure's text.
  virtual int16_t read_folder(ConversionContext& context, const std::string& source,
                              const std::string& destination) = 0;
  std::string last_error_;

 private:
  HINSTANCE instance_ = nullptr;
  std::string kind_;
  FolderSource folders_;
  bool read_messages_ = false;
  ConversionContext* running_ = nullptr;
  Progress progress_;
};

// The library's frame object, defined by each converter library.
ConverterFrame& frame();

}  // namespace qvconv

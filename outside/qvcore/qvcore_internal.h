// Shared pieces of the QVCORE sources.
#pragma once

#include "qvcore.h"

#include <string>

namespace qvcore::detail {

// Copies text with its NUL when it fits in size bytes; otherwise leaves an empty buffer (when
// there is room for one) and returns false. A cut path or name would name something else.
bool put_text(LPSTR buffer, size_t size, const std::string& text);
// Settings of WIN.INI [QVSuite].
std::string suite_setting(const char* key, const char* default_value);
// A DOS directory name from a setting: absolute, normalised, no trailing backslash; the
// default when the setting is not a usable absolute name.
std::string directory_setting(const char* key, const char* default_value);
// Creates a DOS directory and its parents; true when it exists afterwards.
bool make_dos_directories(const std::string& dos_dir);
// The module instance of QVCORE (for window classes).
HINSTANCE module_instance();
// Registers and unregisters the window classes (library start-up and exit).
bool register_window_classes(HINSTANCE instance);
void unregister_window_classes(HINSTANCE instance);
bool register_number_box(HINSTANCE instance);
void unregister_number_box(HINSTANCE instance);

}  // namespace qvcore::detail

// Between the SHELL module's own source files.
#pragma once

#include <string>

namespace platform::shell {

// The value of HKEY_CLASSES_ROOT\sub_key; false when the key is missing.
bool query_class_value(const std::string& sub_key, std::string* value);

}  // namespace platform::shell

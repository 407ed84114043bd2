// A file name taken from outside text (a uuencoded block's "begin" line) reduced to a plain
// name for a save dialog: no drive, directory, device name or control characters.
#pragma once

#include <string>

// "" when nothing usable is left.
std::string PlainFileName(const char* name);

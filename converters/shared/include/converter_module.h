// What the frame converter libraries' modules share: the export table, the common strings,
// dialog 101's frame, centring, and the library start and exit.
#pragma once

#include "converter_exports.h"

#include <afxext.h>

#include <platform/dialog_template.h>
#include <platform/module.h>

#include <initializer_list>
#include <vector>

namespace qvconv {

// The exports of the contract; extra ones follow.
std::vector<platform::ExportEntry> frame_exports(std::initializer_list<platform::ExportEntry> extra = {});
// The strings 201-208 and 250-253 with the message file tag (254), followed by extra.
std::vector<platform::StringEntry> frame_strings(const char* tag, std::initializer_list<platform::StringEntry> extra);
// Dialog 101 "Mailbox Converter" with its items.
std::vector<uint8_t> converter_dialog(int16_t cx, int16_t cy, std::vector<platform::dialog_template::Item> items);
void center_dialog(HWND dialog);
BOOL start_frame_library(AFX_EXTENSION_MODULE& extension, ConverterFrame& frame, HINSTANCE instance);
int end_frame_library(AFX_EXTENSION_MODULE& extension, ConverterFrame& frame);

}  // namespace qvconv

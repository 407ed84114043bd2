// The module descriptor of QVCONTROLS: its start-up and exit entries, its function exports
// and its resources (the classes leave the library through their export marks).
#include <platform/module.h>
#include <qvcontrols/qvcontrols.h>

#include <cstdint>
#include <vector>

#include "cursor_art.h"
#include "library_art.h"

namespace {

// Bitmap 102, the 8 x 8 checkerboard the focus frame is inverted through, as a packed 1-bit
// DIB: white and black alternate along a row and each row starts with the other colour than
// the row above (row 0, at the top, starts white; rows are stored bottom-up).
const uint8_t kCheckerboard[] = {
    40, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0,  // size, width, height, planes, bits
    0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // compression, image size, resolution
    2, 0, 0, 0, 0, 0, 0, 0,                           // colours used, important
    0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00,   // index 0 black, index 1 white
    0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0,
    0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0,
};

// The splitter's cursors, drawn before the table below takes their addresses.
const std::vector<uint8_t> kHorSplit = qvcontrols_cursor_image(VCursorArt::HorSplit);
const std::vector<uint8_t> kVerSplit = qvcontrols_cursor_image(VCursorArt::VerSplit);
const std::vector<uint8_t> kCross = qvcontrols_cursor_image(VCursorArt::Cross);
const std::vector<uint8_t> kCrossUp = qvcontrols_cursor_image(VCursorArt::CrossUp);
const std::vector<uint8_t> kCrossRight = qvcontrols_cursor_image(VCursorArt::CrossRight);
const std::vector<uint8_t> kCrossDown = qvcontrols_cursor_image(VCursorArt::CrossDown);
const std::vector<uint8_t> kCrossLeft = qvcontrols_cursor_image(VCursorArt::CrossLeft);
// The item bar's move cursor ("HorSplit", its resize cursor, is "HORSPLIT": names are
// compared in upper case) and the tree's box strip.
const std::vector<uint8_t> kMoveHead = qvcontrols_cursor_image(VCursorArt::MoveHead);
const std::vector<uint8_t> kBoxStrip = qvcontrols_box_strip();

const platform::ResourceEntry kResources[] = {
    {RT_BITMAP, MAKEINTRESOURCE(102), kCheckerboard, sizeof kCheckerboard},
    {RT_CURSOR, "HORSPLIT", kHorSplit.data(), kHorSplit.size()},
    {RT_CURSOR, "VERSPLIT", kVerSplit.data(), kVerSplit.size()},
    {RT_CURSOR, "CROSS", kCross.data(), kCross.size()},
    {RT_CURSOR, "HCROSS_UP", kCrossUp.data(), kCrossUp.size()},
    {RT_CURSOR, "HCROSS_RIGHT", kCrossRight.data(), kCrossRight.size()},
    {RT_CURSOR, "HCROSS_DOWN", kCrossDown.data(), kCrossDown.size()},
    {RT_CURSOR, "HCROSS_LEFT", kCrossLeft.data(), kCrossLeft.size()},
    {RT_CURSOR, "MoveHead", kMoveHead.data(), kMoveHead.size()},
    {RT_BITMAP, MAKEINTRESOURCE(101), kBoxStrip.data(), kBoxStrip.size()},
};

const platform::ExportEntry kExports[] = {
    {0, "LIBMAIN", reinterpret_cast<void*>(&LIBMAIN)},
    {0, "WEP", reinterpret_cast<void*>(&WEP)},
    {0, "WNDPROC", reinterpret_cast<void*>(WINDOW::PROC())},
    {0, "VDLGPROC", reinterpret_cast<void*>(&VDLGPROC)},
    {0, "VPOSTDLGPROC", reinterpret_cast<void*>(&VPOSTDLGPROC)},
    {0, "VPOSTTABDLGPROC", reinterpret_cast<void*>(&VPOSTTABDLGPROC)},
    {0, "MAINARTIST", reinterpret_cast<void*>(&MAINARTIST)},
    {0, "CREATESPLITBAR", reinterpret_cast<void*>(&CREATESPLITBAR)},
    {0, "CREATEBUBBLE", reinterpret_cast<void*>(&CREATEBUBBLE)},
    {0, "RELEASEIMAGELIST", reinterpret_cast<void*>(&RELEASEIMAGELIST)},
    {0, "_QVAB_CREATEANIBMP", reinterpret_cast<void*>(&_QVAB_CREATEANIBMP)},
    {0, "_QVAB_ADDIMAGE", reinterpret_cast<void*>(&_QVAB_ADDIMAGE)},
    {0, "_QVAB_STARTANIMATE", reinterpret_cast<void*>(&_QVAB_STARTANIMATE)},
    {0, "_QVAB_STOPANIMATE", reinterpret_cast<void*>(&_QVAB_STOPANIMATE)},
    {0, "_QVAB_ONESTEPANIMATE", reinterpret_cast<void*>(&_QVAB_ONESTEPANIMATE)},
    {0, "_QVAB_DESTROYANIBMP", reinterpret_cast<void*>(&_QVAB_DESTROYANIBMP)},
    {0, "TIMERCALLBACK", reinterpret_cast<void*>(&TIMERCALLBACK)},
    {0, "CREATEDIB", reinterpret_cast<void*>(&CREATEDIB)},
    {0, "CREATEBITMAPLINE", reinterpret_cast<void*>(&CREATEBITMAPLINE)},
    {0, "DLGPROCNULL", reinterpret_cast<void*>(&DLGPROCNULL)},
    {0, "CREATERECORDSENGINE", reinterpret_cast<void*>(&CREATERECORDSENGINE)},
    {0, "RELEASERECORDSENGINE", reinterpret_cast<void*>(&RELEASERECORDSENGINE)},
    {0, "CREATEHIERRECSENGINE", reinterpret_cast<void*>(&CREATEHIERRECSENGINE)},
    {0, "RELEASEHIERRECSENGINE", reinterpret_cast<void*>(&RELEASEHIERRECSENGINE)},
    {0, "CREATELISTVIEW", reinterpret_cast<void*>(&CREATELISTVIEW)},
    {0, "RELEASELISTVIEW", reinterpret_cast<void*>(&RELEASELISTVIEW)},
};

const platform::ModuleInfo kModule = {
    "QVCONTROLS", &LIBMAIN, &WEP, nullptr, kExports, QV_ARRAY_LEN(kExports),
    kResources, QV_ARRAY_LEN(kResources), nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The library's cursors, drawn at start-up as RT_CURSOR images (hot spot, then a 32 x 32
// monochrome DIB with its XOR and AND masks).
#pragma once

#include <cstdint>
#include <vector>

enum class VCursorArt { HorSplit, VerSplit, Cross, CrossUp, CrossRight, CrossDown, CrossLeft, MoveHead };

std::vector<uint8_t> qvcontrols_cursor_image(VCursorArt art);

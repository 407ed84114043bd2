// The library's bitmap 101, drawn at start-up: the tree view's four 16 x 16 images on the blue
// that counts as transparent (0 a plus box, 1 a minus box, 2 and 3 a document), as a packed
// 24-bit DIB.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> qvcontrols_box_strip();

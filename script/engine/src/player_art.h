// The player's pictures as resource bodies: the toolbar buttons' bitmaps (17 x 17, by bitmap id)
// and the Watch dialog's icon.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <vector>

namespace qvbasic {

struct ButtonPicture {
  WORD id;
  std::vector<uint8_t> dib;
};
std::vector<ButtonPicture> button_pictures();

// Icon 3: one 32 x 32 image (the RT_ICON body) and its directory (the RT_GROUP_ICON body).
std::vector<uint8_t> watch_icon_image();
std::vector<uint8_t> icon_group(WORD image_id, size_t image_size);

}  // namespace qvbasic

// What the dialog tests share: the template of a visible owner dialog in the dialog font, with
// the controls a test gives it.
#pragma once

#include <platform/dialog_template.h>

#include <utility>
#include <vector>

namespace dlgtest {

inline platform::dialog_template::Dialog owner_template(const char* caption, int cx, int cy,
                                                        std::vector<platform::dialog_template::Item> items) {
  platform::dialog_template::Dialog d;
  d.style = WS_POPUP | WS_VISIBLE | DS_SETFONT | (caption ? WS_CAPTION : 0);
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption ? caption : "";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = std::move(items);
  return d;
}

}  // namespace dlgtest

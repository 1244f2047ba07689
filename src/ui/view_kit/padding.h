#pragma once

namespace korvel::ui::view_kit {

// Top, right, bottom, left in pixels.
struct Padding {
  int top = 5, right = 10, bottom = 5, left = 10;
};

}  // namespace korvel::ui::view_kit

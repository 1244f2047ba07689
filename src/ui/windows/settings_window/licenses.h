#pragma once

// The licence notice the Licenses tab shows: every library and font the
// program carries, each with its licence text, as one Markdown document
// compiled into the program (generated at build time from
// assets/licenses/licenses.txt).

#include <string_view>

namespace korvel::ui::settings_window {

[[nodiscard]] std::string_view licence_notice();

}  // namespace korvel::ui::settings_window

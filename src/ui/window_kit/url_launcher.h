#pragma once

// The process's one way to open a web address with the desktop's launcher:
// the program sets it at start and clears it before it ends; the download
// page and the links of every session open through it.

#include <functional>
#include <string>

#include "base/error.h"

namespace korvel::ui::window_kit {

// May be called from any thread; it may block on the desktop's handler.
using UrlLauncher = std::function<Status(const std::string& url)>;

void set_url_launcher(UrlLauncher launcher);
// The launcher set now; empty when the program has set none.
[[nodiscard]] UrlLauncher url_launcher();

}  // namespace korvel::ui::window_kit

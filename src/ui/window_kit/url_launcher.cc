/*
 * Holds the launcher in a function-local static, with one mutex around both the write and the
 * read.
 */
#include "ui/window_kit/url_launcher.h"

#include <mutex>

namespace korvel::ui::window_kit {
namespace {

std::mutex& launcher_mutex() {
  static std::mutex m;
  return m;
}
UrlLauncher& launcher_slot() {
  static UrlLauncher l;
  return l;
}

}  // namespace

void set_url_launcher(UrlLauncher launcher) {
  std::lock_guard lock(launcher_mutex());
  launcher_slot() = std::move(launcher);
}

// Returns a copy, so a launcher that blocks runs after the lock is released.
UrlLauncher url_launcher() {
  std::lock_guard lock(launcher_mutex());
  return launcher_slot();
}

}  // namespace korvel::ui::window_kit

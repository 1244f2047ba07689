#include "ui/prefs/terminal_prefs.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace korvel::ui::prefs {
namespace {

std::shared_ptr<const TerminalPrefs> initial() {
  auto prefs = std::make_shared<TerminalPrefs>();
  prefs->font.family = intern_family("Geist Mono");
  prefs->palette = std::make_shared<const theme::TerminalPalette>(theme::palettes::korvel());
  return prefs;
}

std::atomic<std::shared_ptr<const TerminalPrefs>>& global() {
  static std::atomic<std::shared_ptr<const TerminalPrefs>> prefs{initial()};
  return prefs;
}

}  // namespace

std::string_view intern_family(std::string_view name) {
  // std::set nodes never move, so views into them stay valid.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return *it;
}

std::shared_ptr<const TerminalPrefs> current() { return global().load(); }

namespace detail {
void publish(std::shared_ptr<const TerminalPrefs> prefs) { global().store(std::move(prefs)); }
}  // namespace detail

}  // namespace korvel::ui::prefs

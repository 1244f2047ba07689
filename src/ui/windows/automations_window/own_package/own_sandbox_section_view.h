#pragma once

// The own package scene's sandbox section: whether the package runs
// against its manifest or, while its author develops it, unsandboxed on
// the main isolate, and the way between the two.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/windows/automations_window/view/scenes.h"

class QWidget;

namespace korvel::ui::automations_window::own_package {

// The local package's lock entry has its sandbox removed.
[[nodiscard]] bool developing_unsandboxed(const State& window);
// Everything the section shows, for rebuilding it only when it changes:
// developing unsandboxed, advanced, the question open, and each stored
// permission line's text and detail.
using SandboxKey = std::tuple<bool, bool, bool, std::vector<std::pair<std::string, std::string>>>;
[[nodiscard]] SandboxKey section_key(const State& window);
QWidget* sandbox_section(const State& window, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::own_package

#pragma once

// The README and Source tabs of the installed package scene: the README
// drawn from Markdown, the package's files beside a source box that shows
// the chosen file's text (with every control and hidden character made
// visible) or why it is not shown.

#include <optional>
#include <string>
#include <tuple>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/state.h"
#include "ui/windows/automations_window/view/scenes.h"

class QVBoxLayout;

namespace korvel::ui::automations_window::installed {

class InstalledFiles : public QWidget {
 public:
  explicit InstalledFiles(view::Sink sink, QWidget* parent = nullptr);
  void sync(const State& window);

 private:
  QWidget* build(const State& window);
  view::Sink sink_;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  // Source shown, the resolution, the file picked and its preview.
  view_kit::Region<std::tuple<bool, const void*, std::optional<std::string>, const void*>> region_;
};

}  // namespace korvel::ui::automations_window::installed

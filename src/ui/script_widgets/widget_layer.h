#pragma once

// The script widgets of one pane: the enabled entries of the session's
// registry for that pane, stacked in key order (later ones on top), laid
// over the pane's terminal or filling a widgets-only pane. Presses reach
// the widgets where they are drawn and the terminal everywhere else.

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "core/widgets/widget_root.h"
#include "ui/script_widgets/element_view.h"

namespace korvel::ui::script_widgets {

class StackWidget;

class WidgetLayer : public QWidget {
 public:
  explicit WidgetLayer(QWidget* parent = nullptr);

  // Brings the layer in line with `snapshot` for the pane of name id
  // `pane` (the main pane is 0): built again when the snapshot is another
  // one, otherwise only bound props are read again.
  void sync(const std::shared_ptr<const widgets::WidgetRoot::Registry>& snapshot, std::uint32_t pane,
            const theme::Theme& theme, TextEditorStore* editors,
            std::function<void(widgets::WidgetMessage)> report, MapViewStore* maps = nullptr);
  // Whether any widget is shown.
  [[nodiscard]] bool holds_widgets() const { return shown_ > 0; }
  // Builds of the tree so far, for tests of what a change redraws.
  [[nodiscard]] std::uint64_t builds() const { return builds_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(const theme::Theme& theme);
  void update_mask();

  std::shared_ptr<const widgets::WidgetRoot::Registry> snapshot_;
  std::uint32_t pane_ = 0;
  ViewContext ctx_;
  StackWidget* stack_ = nullptr;
  int shown_ = 0;
  std::uint64_t builds_ = 0;
};

}  // namespace korvel::ui::script_widgets

#pragma once

// The script widgets of one pane: the enabled entries of the session's
// registry for that pane, stacked in key order (later ones on top). On a
// pane with a terminal they take a band of their own above it, on the
// theme's background, so they never cover its text; a modal among them
// lies over the whole terminal instead, and presses then reach the widgets
// where they are drawn and the terminal everywhere else. A widgets-only
// pane is filled.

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
  // Whether a shown widget is a modal, which lies over the whole terminal.
  [[nodiscard]] bool covers_terminal() const { return modal_shown_; }
  // The height the widgets ask for at `width`, at most `limit`: the limit
  // when one fills the height.
  [[nodiscard]] int band_height(int width, int limit) const;
  // In a band the layer is drawn on the theme's background and takes every
  // press on it; over a terminal it is drawn only where its widgets are.
  void set_band(bool band);
  // Called after the widgets asked for another size, so the band can follow.
  void set_on_resized(std::function<void()> resized) { on_resized_ = std::move(resized); }
  // Builds of the tree so far, for tests of what a change redraws.
  [[nodiscard]] std::uint64_t builds() const { return builds_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild(const theme::Theme& theme);
  void update_mask();
  [[nodiscard]] QRect stack_area() const;
  void apply_text_palette();

  std::shared_ptr<const widgets::WidgetRoot::Registry> snapshot_;
  std::uint32_t pane_ = 0;
  ViewContext ctx_;
  StackWidget* stack_ = nullptr;
  int shown_ = 0;
  bool modal_shown_ = false;
  bool band_ = false;
  std::function<void()> on_resized_;
  QPalette text_palette_;
  QColor background_;
  QColor divider_;
  std::uint64_t builds_ = 0;
};

}  // namespace korvel::ui::script_widgets

#pragma once

// The command palette over the window: a scrim that closes it, and the
// panel with its input and the filtered list.

#include <functional>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/state.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvel::ui::automations_window::palette {

// The rows drawn at once around the highlight: a list of thousands is
// still filtered whole, but only this many become widgets.
inline constexpr std::size_t kPaletteRowsDrawn = 80;

class PaletteOverlay : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  PaletteOverlay(Sink sink, QWidget* parent);

  void sync(const State& window);

 protected:
  void paintEvent(class QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  bool eventFilter(QObject* watched, class QEvent* event) override;

 private:
  Sink sink_;
  QWidget* panel_ = nullptr;
  QLineEdit* input_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QWidget* rows_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  // The active row, the first and last drawn, the count, the labels drawn.
  using RowsKey = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, std::vector<std::string>>;
  view_kit::Region<RowsKey> rows_region_;
};

}  // namespace korvel::ui::automations_window::palette

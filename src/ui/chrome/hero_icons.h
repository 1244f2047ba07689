#pragma once

#include <memory>
#include <string_view>

#include <QColor>
#include <QPixmap>
#include <QSize>

class QSvgRenderer;

// The few icons of the window chrome: SVG documents with a 16 by 16 view
// box, filled with the current colour, carried in the program as text.
namespace korvel::ui::chrome::hero_icons {

struct Icon {
  std::string_view name;
  std::string_view svg;
};

extern const Icon BARS_3;          // menu
extern const Icon MINUS;           // minimise
extern const Icon STOP;            // maximise
extern const Icon SQUARE_2_STACK;  // restore
extern const Icon X_MARK;          // close
extern const Icon EYE;
extern const Icon EYE_SLASH;

// The icon's parsed document, built on first use and shared by every later
// use in the process (user-interface thread only).
[[nodiscard]] std::shared_ptr<QSvgRenderer> handle(const Icon& icon);

// The icon drawn in one colour at a logical size and device pixel ratio.
[[nodiscard]] QPixmap render(const Icon& icon, QSize size, const QColor& color, qreal device_pixel_ratio = 1.0);

}  // namespace korvel::ui::chrome::hero_icons

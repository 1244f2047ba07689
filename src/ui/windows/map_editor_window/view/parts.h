#pragma once

// The small parts the map editor window's views share: glyph and text
// buttons in the toolbar look, rows of widgets, dimmed texts.

#include <functional>

#include <QString>

#include "theme/theme.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/map_editor_window/model.h"

class QLabel;
class QPushButton;

namespace korvel::ui::map_editor_window::view {

using Send = std::function<void(Message)>;

// Glyphs of the embedded icon font.
namespace glyph {
constexpr char16_t kPlus = 0xF64D;
constexpr char16_t kFolderPlus = 0xF3D3;
constexpr char16_t kPencil = 0xF4CB;
constexpr char16_t kTrash = 0xF78B;
constexpr char16_t kToggleOn = 0xF5D6;
constexpr char16_t kToggleOff = 0xF5D5;
constexpr char16_t kLock = 0xF47A;
constexpr char16_t kCursor = 0xF2E3;
constexpr char16_t kPlusSquare = 0xF4FD;
constexpr char16_t kFonts = 0xF3DA;
constexpr char16_t kBoundingBox = 0xF1B6;
constexpr char16_t kChevronDown = 0xF282;
constexpr char16_t kChevronUp = 0xF286;
constexpr char16_t kUndo = 0xF117;
constexpr char16_t kRedo = 0xF116;
constexpr char16_t kCloudUpload = 0xF2C0;
constexpr char16_t kWarning = 0xF33B;
constexpr char16_t kCloudCheck = 0xF299;
}  // namespace glyph

// The theme the editor's parts are drawn in.
const theme::Theme& look();

// A text in the theme's text colour at `opacity`.
QLabel* dim_text(const QString& text, int size, float opacity);
// The same on one line, cut with "…" where it does not fit.
QLabel* dim_line(const QString& text, int size, float opacity);
// A glyph button (one glyph at `size`), in the toolbar look unless
// `selected`; disabled when `pressed` is empty.
QPushButton* glyph_button(char16_t code, int size, const QString& tooltip, std::function<void()> pressed,
                          bool selected = false);
// A text button in the toolbar look.
QPushButton* text_button(const QString& label, int size, std::function<void()> pressed);
// A flat, full-width button whose content is laid out by the returned row.
QPushButton* flat_row_button(std::function<void()> pressed, bool selected, QHBoxLayout*& content);

using view_kit::hbox;
using view_kit::hlayout;
using view_kit::vbox;
using view_kit::vlayout;

}  // namespace korvel::ui::map_editor_window::view

#pragma once

// The small parts every scene of the Automations window draws with: its
// text colours, the status dot, the enable pill, captions, badges, the
// error bar, labelled field rows and a clickable row.

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "theme/builtins.h"
#include "theme/theme.h"
#include "ui/view_kit/text.h"
#include "ui/windows/automations_window/model/node_status.h"

class QHBoxLayout;

namespace korvel::ui::automations_window::view {

// The kit's text tones, in which every scene writes.
using view_kit::TextStyle;

[[nodiscard]] QColor tone_color(TextStyle tone);
[[nodiscard]] QColor status_color(const theme::Theme& look, model::NodeStatus status);
[[nodiscard]] QString rgba(const QColor& c);

// A label of `size` px in a tone; `family` empty keeps the default font.
QLabel* label(const QString& text, int size, TextStyle tone = TextStyle::Default, const QString& family = {});
void set_tone(QLabel* label, TextStyle tone);
// A glyph of the icon font.
QLabel* glyph(char16_t code_point, int size, TextStyle tone = TextStyle::Default);

// An 8 × 8 round dot in the status's colour; `set_status` recolours it.
QWidget* status_dot(model::NodeStatus status);
void set_status(QWidget* dot, model::NodeStatus status);

// The caption in upper case, 11 px, faint.
QLabel* section_label(const QString& text);
QLabel* badge(const QString& text);

// "Enabled"/"Disabled" and the track with its knob; a press calls `toggle`
// unless locked.
class PillSwitch : public QWidget {
 public:
  PillSwitch(bool on, bool locked, std::function<void()> toggle);
  void set_on(bool on);
  // Locked, it shows its state and takes no click.
  void set_locked(bool locked);

 protected:
  void mousePressEvent(class QMouseEvent* event) override;

 private:
  QLabel* caption_;
  QWidget* track_;
  QWidget* knob_;
  QHBoxLayout* track_row_;
  std::function<void()> toggle_;
  bool on_;
  bool locked_;
};

// The error bar: a glyph and the message on a tinted box; hidden without a
// message.
class ErrorBar : public QWidget {
 public:
  ErrorBar();
  void set_message(const std::optional<std::string>& message);
  [[nodiscard]] QString text() const;

 private:
  QLabel* text_;
};

// The label in a 92 × 34 box, then the field.
QWidget* field_row(const QString& caption, QWidget* field);

// A full-width row that calls `pressed` when clicked; drawn like a list
// item, or selected.
class ClickRow : public QWidget {
 public:
  explicit ClickRow(std::function<void()> pressed, QWidget* parent = nullptr);
  void set_selected(bool selected);

 protected:
  void mousePressEvent(class QMouseEvent* event) override;
  void enterEvent(class QEnterEvent* event) override;
  void leaveEvent(class QEvent* event) override;
  void paintEvent(class QPaintEvent* event) override;

 private:
  std::function<void()> pressed_;
  bool selected_ = false;
  bool hovered_ = false;
};

// The danger button look (the theme has none of its own).
[[nodiscard]] theme::builtins::ButtonStyle danger_button(const theme::Theme& look, theme::builtins::ButtonStatus status);

// A style sheet with the window's background: the faint glow along the top.
[[nodiscard]] QString top_gradient(const theme::Color& glow, const theme::Color& base);

}  // namespace korvel::ui::automations_window::view

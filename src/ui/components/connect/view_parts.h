#pragma once

// Small widgets the connect dialog's view is built from: texts in the
// dialog's three styles, themed buttons that send one message, text inputs
// named by their identifier, and the error lines of the forms.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "theme/builtins.h"
#include "theme/theme.h"
#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::view_parts {

using Send = std::function<void(Message)>;

enum class TextStyle { Default, Muted, Danger };

// The widgets of the page on show whose content follows the state without a
// rebuild, so that typing keeps its focus and cursor. Null when the page has
// no such widget.
struct Live {
  QPointer<QLineEdit> server_name, server_host, server_port;
  QPointer<QLabel> server_error;
  QPointer<QLineEdit> profile_name, profile_description, password;
  QPointer<QPlainTextEdit> on_connect;
  QPointer<QLabel> notice;
  QPointer<QWidget> password_line, password_saved_row, password_input;
  QPointer<QLabel> profile_error;
};

// Top, right, bottom, left in pixels.
struct Padding {
  int top = 5, right = 10, bottom = 5, left = 10;
};

// The padding of a form's main buttons.
inline constexpr Padding kFormButton{8, 18, 8, 18};

using ButtonLook = theme::builtins::ButtonStyle (*)(const theme::Theme&, theme::builtins::ButtonStatus);

// The dialog's theme, made once.
const theme::Theme& dialog_theme();

// The looks every part of the dialog takes from the theme, whatever the
// window around it sets: text colours, text inputs, clear scroll areas.
QString dialog_style_sheet();

// A text; size 0 keeps the application's size.
QLabel* text(const QString& content, int size = 0, TextStyle style = TextStyle::Default);
// A server or profile whose file does not load: its name and why, in the
// list where it would be, not selectable.
QLabel* unloadable_entry(const config::Unloadable& entry);
// A glyph of the icon font.
QLabel* icon(char16_t code_point, int size);
// A button in one of the theme's looks that sends `message` when pressed.
QPushButton* button(const QString& label, ButtonLook look, Padding padding, Message message, const Send& send,
                    int text_size = 0);
// Gives an existing button (one with a widget inside) a themed look.
void style_button(QPushButton* button, ButtonLook look, Padding padding);
// A text input named `id`; typing sends `changed(text)`, Enter `submit`.
QLineEdit* text_input(std::string_view id, const QString& placeholder, const std::string& value,
                      std::function<Message(std::string)> changed, std::optional<Message> submit, const Send& send);
// An error line: the text in the danger style, or an empty line of full
// width when there is none.
QLabel* error_line(const std::optional<std::string>& error);
void set_error_line(QLabel* line, const std::optional<std::string>& error);

// A widget laid out by `layout`, its children `spacing` pixels apart and
// without margins.
QWidget* box(QBoxLayout* layout, int spacing);
// Widgets one under another, or side by side (vertically centred and ended
// by a stretch unless `stretch_after` is false), `spacing` pixels apart and
// without margins.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing);
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool stretch_after = true);

QString qt(std::string_view text);

}  // namespace korvel::ui::connect::view_parts

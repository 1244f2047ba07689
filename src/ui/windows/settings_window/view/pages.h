#pragma once

// The settings window's pages, each built from the window's state by one
// function, and the live parts of each that the view sets in place between
// rebuilds (texts typed, status lines, toggles, sliders, the preview).

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "ui/window_kit/cloud_handles.h"
#include "ui/windows/settings_window/preferences/text_rules.h"
#include "ui/windows/settings_window/settings_window.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace korvel::ui::view_kit {
class ColorPickerView;
}

namespace korvel::ui::settings_window::view {

using Send = std::function<void(Message)>;
using window_kit::AccountSnapshot;

// Input identifiers, for focus requests and tests.
inline constexpr std::string_view kEmailInput = "settings-email";
inline constexpr std::string_view kCodeInput = "settings-code";
inline constexpr std::string_view kNicknameInput = "settings-nickname";
inline constexpr std::string_view kFontSizeInput = "settings-font-size";
inline constexpr std::string_view kLineLengthInput = "settings-line-length";
inline constexpr std::string_view kScrollbackInput = "settings-scrollback";
inline constexpr std::string_view kSeparatorInput = "settings-command-separator";
inline constexpr std::string_view kRawPrefixInput = "settings-raw-line-prefix";

// The dimmed text of labels and help lines: the text colour at 0.6 alpha.
QLabel* dim(const QString& text, int size);
// A label in the success or danger colour; `size` in pixels.
QLabel* coloured(const QString& text, int size, bool success);
// A box in the platform's panel frame, 10 px inside; `inner` lays out what
// it holds.
QFrame* framed_box(const char* name, QVBoxLayout*& inner);

struct AccountLive {
  QLineEdit* email = nullptr;
  QLineEdit* code = nullptr;
  QLineEdit* nickname = nullptr;
  QLabel* busy = nullptr;
  QLabel* error = nullptr;
  QLabel* notice = nullptr;
  QLineEdit* opens_on = nullptr;  // the field a new step puts the keyboard in
};
QWidget* account_page(const SettingsWindow& w, const AccountSnapshot& account, const Send& send, AccountLive& live);
void sync_account(const SettingsWindow& w, AccountLive& live);

// Signed out, the page says to sign in; nothing is asked of the service.
QWidget* security_page(const SettingsWindow& w, const AccountSnapshot& account, const Send& send);
// The primary "Go to Account" button of a page that needs sign-in first.
QWidget* go_to_account(const Send& send);

struct PreferencesLive {
  QLineEdit* font_size = nullptr;
  QLineEdit* line_length = nullptr;
  QLineEdit* scrollback = nullptr;
  QLineEdit* separator = nullptr;
  QLineEdit* raw_prefix = nullptr;
  QLabel* font_size_invalid = nullptr;
  QLabel* line_length_invalid = nullptr;
  QLabel* scrollback_invalid = nullptr;
  QComboBox* font = nullptr;
  QComboBox* theme = nullptr;
  QComboBox* input_behavior = nullptr;
  QCheckBox* hide_headers = nullptr;
  QCheckBox* session_logs = nullptr;
  QCheckBox* raw_logs = nullptr;
  QCheckBox* advanced = nullptr;
  QCheckBox* auto_update = nullptr;
  QLabel* save_error = nullptr;
  std::array<QSlider*, 4> sliders{};
  std::array<QLabel*, 4> slider_values{};
  std::vector<std::pair<std::string, QPushButton*>> swatches;
  view_kit::ColorPickerView* picker = nullptr;
  QWidget* preview = nullptr;
  std::array<QWidget*, 16> preview_squares{};
  QLabel* preview_text = nullptr;
};
QWidget* preferences_page(const SettingsWindow& w, const Send& send, PreferencesLive& live);
void sync_preferences(const SettingsWindow& w, PreferencesLive& live);

// "+0.35" / "-1.00": the stored value with its sign and two decimals.
[[nodiscard]] QString signed_value(float value);

}  // namespace korvel::ui::settings_window::view

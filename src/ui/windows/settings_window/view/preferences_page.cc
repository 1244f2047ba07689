// The Preferences tab and its theme tweak editor. Every control shows the
// window's buffers and working copy; the view sets them in place, so a
// field being typed into keeps its focus and cursor and a refused text
// stays as typed under its "invalid value" line.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "theme/palette_tweaks.h"
#include "theme/qt_style.h"
#include "ui/view_kit/boxes.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/color_picker.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/swatch.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/settings_window/preferences/text_rules.h"
#include "ui/windows/settings_window/view/pages.h"

namespace korvel::ui::settings_window::view {
namespace {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;

// The colours' entries on the Colors page, row by row, with their labels.
struct Slot {
  // The slot's key, as used by theme::slot_color, the overrides map and the open slot. Both
  // members are borrowed pointers, so their text must outlive the Slot.
  const char* name;
  const char* label;
};
constexpr Slot kNamedSlots[] = {{"background", "bg"}, {"foreground", "fg"}, {"input_background", "input"},
                                {"selection", "sel"}, {"echo", "echo"},     {"warn", "warn"},
                                {"output", "out"}};
// The position here is the slider's number. The switch on TweakSliderMoved and the values array in
// sync_preferences keep the same order, so a change here must be made in all three.
constexpr const char* kSliderLabels[] = {"Background", "Brightness", "Contrast", "Saturation"};

// Appends the page's parts to one layout in the order of the calls. It borrows the layout and is
// needed just while the page is built.
class Column {
 public:
  explicit Column(QVBoxLayout* layout) : layout_(layout) {}
  void add(QWidget* w) { layout_->addWidget(w); }
  // A rule separates a section from the one before it, so the first section passes true to go
  // without.
  void section(const char* heading, bool first = false) {
    if (!first) add(view_kit::rule());
    add(view_kit::text(heading, 15));
  }
  // A field: its label over its control, the invalid line, the help line.
  void field(const char* label, QWidget* control, QLabel* invalid = nullptr, const char* help = nullptr) {
    QVBoxLayout* column = nullptr;
    QWidget* box = view_kit::column_box(column, 2);
    column->addWidget(dim(label, 11));
    // Left alignment keeps the control at its own width instead of spreading it over the column.
    column->addWidget(control, 0, Qt::AlignLeft);
    // The line is hidden while the text is valid, and a hidden widget takes no room in the layout.
    if (invalid != nullptr) column->addWidget(invalid);
    if (help != nullptr) column->addWidget(dim(help, 11));
    add(box);
  }
  void check(QCheckBox* box, const char* help = nullptr) {
    // Without help the box goes straight into the page; with help the two share a holder, so they
    // sit 2 px apart rather than at the page's spacing of 12.
    if (help == nullptr) return add(box);
    QVBoxLayout* column = nullptr;
    QWidget* w = view_kit::column_box(column, 2);
    column->addWidget(box);
    column->addWidget(dim(help, 11));
    add(w);
  }

 private:
  QVBoxLayout* layout_;
};

// Despite its name it checks no number: the separator and the raw prefix use it too. Whether a
// text is valid is decided in sync_preferences.
QLineEdit* number_input(std::string_view id, const char* placeholder, const std::string& value, int width,
                        std::function<void(std::string)> changed, std::function<void()> submit) {
  QLineEdit* input = view_kit::text_input(id, placeholder, value, std::move(changed), std::move(submit));
  input->setFixedWidth(width);
  // QWidget::font() can't be changed in place, so a copy is altered and set back. The size is in
  // pixels, not points.
  QFont font = input->font();
  font.setPixelSize(14);
  input->setFont(font);
  return input;
}

// Starts hidden; sync_preferences shows it while the window's text for that field can't be parsed.
QLabel* invalid_line() {
  QLabel* line = coloured(qt(kInvalidValue), 11, false);
  line->setVisible(false);
  return line;
}

// Builds a list whose callback gets the chosen row's index. The caller keeps the same choices in
// the same order to turn that index back into a value.
QComboBox* pick_list(const std::vector<std::string>& choices, int width, std::function<void(int)> chosen) {
  auto* combo = new view_kit::PickList;
  for (const std::string& c : choices) combo->addItem(qt(c));
  combo->setFixedWidth(width);
  QFont font = combo->font();
  font.setPixelSize(13);
  combo->setFont(font);
  // activated fires for a choice made by the user, not for setCurrentIndex, so setting the list
  // from the state doesn't come back as a message.
  QObject::connect(combo, &QComboBox::activated, combo, std::move(chosen));
  return combo;
}

QCheckBox* check_box(const char* label, std::function<void(bool)> toggled) {
  auto* box = new QCheckBox(label);
  // clicked, unlike toggled, doesn't fire on setChecked, so just the user's own clicks send a
  // message.
  QObject::connect(box, &QCheckBox::clicked, box, std::move(toggled));
  return box;
}

// Builds one tweak slider with its label and value text. Both the position and the value are left
// unset here; sync_preferences fills them through live at the same index.
QWidget* slider_row(int index, PreferencesLive& live, const Send& send) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 2);
  auto* heading = new QWidget;
  auto* heading_row = new QHBoxLayout(heading);
  heading_row->setContentsMargins(0, 0, 0, 0);
  heading_row->addWidget(dim(kSliderLabels[index], 11));
  heading_row->addStretch(1);
  live.slider_values[index] = view_kit::text({}, 11);
  heading_row->addWidget(live.slider_values[index]);
  column->addWidget(heading);
  auto* slider = new view_kit::Slider(Qt::Horizontal);
  slider->setObjectName(QString("settings-tweak-slider-%1").arg(index));
  slider->setRange(-100, 100);  // hundredths: the step of 0.01
  slider->setFixedHeight(16);
  // The slider works in whole steps and the message in fractions: position 35 sends 0.35. During a
  // drag the slider is down, so just Moved goes out; a key step from 35 to 36 sends Moved with
  // 0.36 and then Released, which saves.
  QObject::connect(slider, &QSlider::valueChanged, slider, [send, index, slider](int v) {
    send(TweakSliderMoved{static_cast<float>(v) / 100.0F, index});
    // A step by keyboard or a click beside the handle ends there.
    if (!slider->isSliderDown()) send(TweakSliderReleased{});
  });
  // The end of a drag, and the point where its last value gets saved.
  QObject::connect(slider, &QSlider::sliderReleased, slider, [send] { send(TweakSliderReleased{}); });
  live.sliders[index] = slider;
  column->addWidget(slider);
  return box;
}

// Builds a colour button with its caption. It has no colour yet: sync_preferences paints it, found
// through the key and button pair stored in live.swatches.
QWidget* swatch(const Slot& slot, PreferencesLive& live, const Send& send) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 1);
  auto* button = new QPushButton;
  button->setObjectName(QString("settings-swatch-%1").arg(slot.name));
  button->setFixedSize(24, 24);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QPushButton::clicked, button, sends(send, ColorSlotToggled{slot.name}));
  // Appended, not assigned, so live.swatches has to be empty when a new page is begun, or
  // sync_preferences would go on painting buttons of the old one.
  live.swatches.emplace_back(slot.name, button);
  column->addWidget(button, 0, Qt::AlignHCenter);
  auto* label = view_kit::text(slot.label, 9);
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label, 0, Qt::AlignHCenter);
  return box;
}

QWidget* swatch_row(const std::vector<Slot>& entries, PreferencesLive& live, const Send& send) {
  QHBoxLayout* line = nullptr;
  QWidget* row = view_kit::row_box(line, 4);
  for (const Slot& s : entries) line->addWidget(swatch(s, live, send));
  // The stretch takes up the spare width, so the swatches stay together at the left.
  line->addStretch(1);
  return row;
}

// Builds the tab buttons, the selected page and the preview strip. Just the selected page's
// widgets exist: on Adjust there are no swatches and no picker, on Colors the slider pointers stay
// null. Changing the tab or the open slot therefore needs a rebuild.
QWidget* tweak_editor(const SettingsWindow& w, const Send& send, PreferencesLive& live) {
  QVBoxLayout* column = nullptr;
  QWidget* content = view_kit::column_box(column, 10);
  // 10 px inside its 1 px border.
  QWidget* panel = view_kit::card(content, 11, 11, "settings-tweak-editor", true);
  panel->setFixedWidth(320);
  // Capturing by reference is fine here, as the lambda is used just within this function; the
  // message sent on a press is built now, with the page number in it.
  auto page_button = [&](const char* label, int page) {
    return view_kit::button(label, w.tweak_tab == page ? bb::list_item_selected : bb::list_item, Padding{4, 10, 4, 10},
                            sends(send, TweakTabSelected{page}), 12, QString("settings-tweak-page-%1").arg(page));
  };
  column->addWidget(view_kit::row({page_button("Adjust", 0), page_button("Colors", 1)}, 4));
  if (w.tweak_tab == 0) {
    QVBoxLayout* inner = nullptr;
    QWidget* adjust = view_kit::column_box(inner, 8);
    for (int i = 0; i < 4; ++i) inner->addWidget(slider_row(i, live, send));
    inner->addWidget(dim("Background moves surfaces only; Contrast expands text away from the background.", 11));
    auto* reset = view_kit::button("Reset adjustments", bb::secondary, Padding{4, 10, 4, 10},
                                   sends(send, TweakSlidersReset{}), 12, "settings-reset-adjustments");
    reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    inner->addWidget(reset, 0, Qt::AlignLeft);
    column->addWidget(adjust);
  } else {
    QVBoxLayout* inner = nullptr;
    QWidget* colours = view_kit::column_box(inner, 6);
    inner->addWidget(swatch_row(std::vector<Slot>(std::begin(kNamedSlots), std::end(kNamedSlots)), live, send));
    // Slot holds bare pointers, so the generated names need storage that stays put. These static
    // lists are filled once, on first use, and never changed afterwards, which keeps every c_str()
    // valid.
    static const std::vector<std::string> kAnsiNames = [] {
      std::vector<std::string> names;
      for (int i = 0; i < 16; ++i) names.push_back("ansi" + std::to_string(i));
      return names;
    }();
    static const std::vector<std::string> kAnsiLabels = [] {
      std::vector<std::string> labels;
      for (int i = 0; i < 16; ++i) labels.push_back(std::to_string(i));
      return labels;
    }();
    // Two rows of eight: row 0 covers ansi0 to ansi7, row 1 starts at 1 * 8 and covers ansi8 to
    // ansi15.
    for (int row = 0; row < 2; ++row) {
      std::vector<Slot> entries;
      for (int i = row * 8; i < row * 8 + 8; ++i) entries.push_back({kAnsiNames[i].c_str(), kAnsiLabels[i].c_str()});
      inner->addWidget(swatch_row(entries, live, send));
    }
    // The picker exists just while a slot is open. Its colour isn't set here; sync_preferences
    // hands it the state of the open slot's picker.
    if (w.open_color_slot) {
      QVBoxLayout* editor_column = nullptr;
      QWidget* editor = view_kit::column_box(editor_column, 4);
      editor_column->addWidget(view_kit::row(
          {dim(qt("Override: " + w.open_color_slot->slot), 11),
           view_kit::button("Clear override", bb::secondary, Padding{2, 8, 2, 8}, sends(send, ColorSlotReset{}), 11,
                            "settings-clear-override")},
          8));
      live.picker = new view_kit::ColorPickerView;
      // The view's messages go out as ColorPickerChanged, whose handler updates the state that
      // sync_preferences then gives back to this view.
      live.picker->set_on_message([send](const view_kit::ColorPickerMessage& m) { send(ColorPickerChanged{m}); });
      editor_column->addWidget(live.picker);
      inner->addWidget(editor);
    }
    auto* reset = view_kit::button("Reset all colors", bb::secondary, Padding{4, 10, 4, 10},
                                   sends(send, TweakColorsReset{}), 12, "settings-reset-colors");
    reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    inner->addWidget(reset, 0, Qt::AlignLeft);
    column->addWidget(colours);
  }
  // The preview strip: the palette's sixteen colours and its text colour on
  // its background, as the working copy has them.
  live.preview = new QFrame;
  // The preview's style sheet selects by this name, so its border applies to the frame alone and
  // not to the squares and the text inside it.
  live.preview->setObjectName("settings-preview");
  auto* preview_column = new QVBoxLayout(live.preview);
  preview_column->setContentsMargins(10, 10, 10, 10);
  preview_column->setSpacing(6);
  QHBoxLayout* squares_row = nullptr;
  QWidget* squares = view_kit::row_box(squares_row, 2);
  // Taken by reference, since the loop fills live's array; the index of a square is the number of
  // the ANSI colour it later shows.
  for (auto& square : live.preview_squares) {
    square = new QWidget;
    square->setFixedSize(12, 12);
    // A plain QWidget paints a style sheet's background just with this attribute; without it the
    // squares would stay blank.
    square->setAttribute(Qt::WA_StyledBackground);
    squares_row->addWidget(square);
  }
  squares_row->addStretch(1);
  preview_column->addWidget(squares);
  live.preview_text = view_kit::text("The quick brown fox", 13);
  live.preview_text->setObjectName("settings-preview-text");
  preview_column->addWidget(live.preview_text);
  column->addWidget(live.preview);
  return panel;
}

// Skips a sheet that is already set, because setStyleSheet makes Qt work out the widget's style
// again and this runs on every sync. A null widget is ignored.
void set_style(QWidget* w, const QString& sheet) {
  if (w != nullptr && w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

QString hex(const theme::Color& c) { return qt(theme::to_hex(c)); }

// Selects the row whose text is exactly the value, case included. If there is none, findText gives
// -1 and the list shows no choice rather than a wrong one.
void set_combo(QComboBox* combo, const QString& value) {
  if (combo == nullptr) return;
  const int index = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (combo->currentIndex() != index) {
    // Keeps the list's change signals from going out while the state is being shown; the blocker
    // ends with this scope.
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index);
  }
}

// Leaves a box that already agrees alone and changes another with its signals blocked, so showing
// the state sends no message.
void set_check(QCheckBox* box, bool on) {
  if (box != nullptr && box->isChecked() != on) {
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  }
}

}  // namespace

// The plus flag gives zero and positive values a sign too: 0 reads "+0.00".
QString signed_value(float value) { return qt(fmt::format("{:+.2f}", value)); }

// Builds the whole page and leaves its changing contents to sync_preferences at the end. live
// should come in empty, because tweak_editor fills in just the widgets of the selected tab and
// appends to the swatches.
QWidget* preferences_page(const SettingsWindow& w, const Send& send, PreferencesLive& live) {
  const config::Settings& s = w.working_settings;
  QVBoxLayout* layout = nullptr;
  QWidget* page = view_kit::column_box(layout, 12);
  Column c(layout);
  c.add(view_kit::text("Preferences", 20));
  live.save_error = coloured({}, 13, false);
  live.save_error->setObjectName("settings-save-error");
  c.add(live.save_error);

  c.section("Appearance", true);
  const std::vector<std::string> fonts = font_choices(w.system_fonts, s.terminal_font_family);
  // The handler owns a copy of the choices, so the index it receives still fits the rows on show
  // even if the system's fonts or the setting change later. at() throws on an index outside the
  // list.
  live.font = pick_list(fonts, 280, [send, fonts](int i) { send(TerminalFontSelected{fonts.at(i)}); });
  live.font->setObjectName("settings-font");
  c.field("Terminal font", live.font);
  live.font_size = number_input(kFontSizeInput, "16", w.font_size_text, 120,
                                [send](std::string t) { send(FontSizeInput{std::move(t)}); },
                                sends(send, FontSizeSubmitted{}));
  live.font_size_invalid = invalid_line();
  c.field("Font size", live.font_size, live.font_size_invalid, "Press Enter to apply.");
  live.line_length = number_input(kLineLengthInput, "wrap to window", w.line_length_text, 120,
                                  [send](std::string t) { send(LineLengthInput{std::move(t)}); },
                                  sends(send, LineLengthSubmitted{}));
  live.line_length_invalid = invalid_line();
  c.field("Line length", live.line_length, live.line_length_invalid,
          "Maximum characters per line before wrapping; empty wraps to the window width. Press Enter to apply.");
  const std::vector<std::string> themes = theme_choices(s.theme);
  // Works from its own copy of the names, like the font list above.
  live.theme = pick_list(themes, 280, [send, themes](int i) { send(ThemeSelected{themes.at(i)}); });
  live.theme->setObjectName("settings-theme");
  // The tweak editor sits under the theme list inside the same field, as its changes belong to the
  // palette chosen there.
  auto* theme_box = view_kit::column({live.theme, tweak_editor(w, send, live)}, 8);
  c.field("Theme", theme_box);
  live.scrollback = number_input(kScrollbackInput, "100000", w.scrollback_text, 140,
                                 [send](std::string t) { send(ScrollbackInput{std::move(t)}); },
                                 sends(send, ScrollbackSubmitted{}));
  live.scrollback_invalid = invalid_line();
  c.field("Scrollback", live.scrollback, live.scrollback_invalid, "Lines kept per session. Press Enter to apply.");
  live.hide_headers = check_box("Hide panel headers unless the main menu is active",
                                [send](bool on) { send(HidePaneHeadersToggled{on}); });
  c.check(live.hide_headers,
          "Session and pane title bars show only while a window's toolbar is expanded (headers are also the drag "
          "handles for rearranging panes; dividers still resize either way). Scripts can pin a pane's header on.");

  c.section("Input");
  // No invalid line is passed for this field or the raw prefix, so sync_preferences has none to
  // show for them.
  live.separator = number_input(kSeparatorInput, ";", w.separator_text, 80,
                                [send](std::string t) { send(CommandSeparatorInput{std::move(t)}); },
                                sends(send, CommandSeparatorSubmitted{}));
  c.field("Command separator", live.separator, nullptr, "Splits one input line into multiple commands.");
  live.raw_prefix = number_input(kRawPrefixInput, "\\", w.raw_prefix_text, 80,
                                 [send](std::string t) { send(RawLinePrefixInput{std::move(t)}); },
                                 sends(send, RawLinePrefixSubmitted{}));
  c.field("Raw line prefix", live.raw_prefix, nullptr,
          "Lines starting with this are sent exactly as typed, minus the prefix. Bypasses aliases and the command "
          "separator above.");
  std::vector<std::string> behaviours;
  // Labels are added in the order of kAllCommandInputBehaviors, which lets the handler below use
  // the row's index to pick the value from that array.
  for (const auto b : config::kAllCommandInputBehaviors) behaviours.emplace_back(config::label(b));
  live.input_behavior = pick_list(behaviours, 320, [send](int i) {
    send(CommandInputBehaviorSelected{config::kAllCommandInputBehaviors[static_cast<std::size_t>(i)]});
  });
  live.input_behavior->setObjectName("settings-input-behavior");
  c.field("Command input", live.input_behavior, nullptr,
          "What happens to the input box and its text after you press Enter");

  c.section("Logging");
  live.session_logs = check_box("Write session logs (plain text)", [send](bool on) { send(SessionLogsToggled{on}); });
  c.check(live.session_logs);
  live.raw_logs =
      check_box("Also write raw logs (includes ANSI color codes)", [send](bool on) { send(RawLogsToggled{on}); });
  c.check(live.raw_logs, "Raw logs start with the next connection.");

  c.section("Advanced");
  live.advanced =
      check_box("Enable advanced scripting features", [send](bool on) { send(AdvancedScriptingToggled{on}); });
  c.check(live.advanced,
          "Unlocks “Remove sandbox” (run an installed package with full access, as if you wrote it) and the script "
          "inspector in the Automations window. Reopen Automations after changing this.");

  c.section("Updates");
  live.auto_update =
      check_box("Automatically check for updates", [send](bool on) { send(AutoUpdateCheckToggled{on}); });
  live.auto_update->setObjectName("settings-auto-update");
  c.check(live.auto_update);
  layout->addStretch(1);
  // Has to follow all the building: it uses the invalid lines and the error label without a null
  // check, and shows them just after they have a parent, so none opens as a window of its own.
  sync_preferences(w, live);
  return page;
}

// Brings the widgets in line with the window's state without rebuilding them. It can run after any
// change, because equal values are skipped for lists, boxes, sliders and style sheets, and their
// signals are blocked when a value is set.
void sync_preferences(const SettingsWindow& w, PreferencesLive& live) {
  const config::Settings& s = w.working_settings;
  view_kit::set_live_text(live.font_size, qt(w.font_size_text));
  view_kit::set_live_text(live.line_length, qt(w.line_length_text));
  view_kit::set_live_text(live.scrollback, qt(w.scrollback_text));
  view_kit::set_live_text(live.separator, qt(w.separator_text));
  view_kit::set_live_text(live.raw_prefix, qt(w.raw_prefix_text));
  // The check reads the window's text buffer, not the stored setting, so the line can appear while
  // a text is still being typed and before Enter applies it.
  live.font_size_invalid->setVisible(!parse_font_size(w.font_size_text));
  live.line_length_invalid->setVisible(!parse_line_length(w.line_length_text));
  live.scrollback_invalid->setVisible(!parse_scrollback(w.scrollback_text));
  view_kit::set_live_text(live.save_error, w.save_error ? qt(*w.save_error) : QString());
  live.save_error->setVisible(w.save_error.has_value());
  set_combo(live.font, qt(s.terminal_font_family));
  set_combo(live.theme, qt(s.theme));
  set_combo(live.input_behavior, qt(config::label(s.command_input_behavior)));
  set_check(live.hide_headers, s.hide_pane_headers);
  set_check(live.session_logs, s.logging.enabled);
  set_check(live.raw_logs, s.logging.log_raw);
  set_check(live.advanced, s.advanced_scripting_features);
  set_check(live.auto_update, s.auto_check_for_updates);

  // Resolved through the palette, as the tweak handlers do, so that the lookup below finds the
  // entry they write.
  const std::string palette_name(theme::palette_by_name(s.theme).name);
  const auto entry = s.theme_tweaks.find(palette_name);
  // A palette without an entry is shown with default tweaks; nothing is added to the settings by
  // merely drawing the page.
  const config::ThemeTweaks tweaks = entry == s.theme_tweaks.end() ? config::ThemeTweaks{} : entry->second;
  // In the order of the slider numbers, the same as in kSliderLabels.
  const float values[] = {tweaks.background, tweaks.brightness, tweaks.contrast, tweaks.saturation};
  for (int i = 0; i < 4; ++i) {
    // Null while the Colors tab is shown, where no sliders were built; the value labels are
    // missing then too.
    if (live.sliders[i] == nullptr) continue;
    // The label shows the stored value as it is, while the slider's position below is held within
    // its range.
    view_kit::set_live_text(live.slider_values[i], signed_value(values[i]));
    // Turns the fraction into the slider's hundredths: -0.35 gives -35, and a stored 1.4 is
    // clamped to 1 and gives 100. Rounding keeps a float that falls just short of a whole step
    // from being cut to the step below.
    const int position = static_cast<int>(std::lround(std::clamp(values[i], -1.0F, 1.0F) * 100.0F));
    // A slider held by the user is left alone, so the handle doesn't jump under the pointer during
    // a drag.
    if (live.sliders[i]->value() != position && !live.sliders[i]->isSliderDown()) {
      // Without the blocker setValue would fire valueChanged, and as the slider isn't down, its
      // handler would send both a move and a release and so cause a save.
      const QSignalBlocker quiet(live.sliders[i]);
      live.sliders[i]->setValue(position);
    }
  }

  // Taken from the window, so swatches and preview show the palette with the working copy's
  // tweaks, saved or not.
  const theme::TerminalPalette palette = w.effective_palette();
  const auto& t = view_kit::dialog_theme();
  for (auto& [slot, button] : live.swatches) {
    // Falls back to opaque white, the same colour the picker starts from when the slot has none.
    const theme::Color fill = theme::slot_color(palette, slot).value_or(theme::Color{1.0F, 1.0F, 1.0F, 1.0F});
    const bool open = w.open_color_slot && w.open_color_slot->slot == slot;
    // Looked up in the palette's own entry. A slot that is both open and overridden gets the ring
    // of the open one, as that is tested first.
    const bool overridden = tweaks.overrides.contains(slot);
    // The open slot's ring, an overridden slot's, or the plain border.
    const view_kit::SwatchLook look = open         ? view_kit::SwatchLook{2, t.text, 3, {}}
                                      : overridden ? view_kit::SwatchLook{2, t.accent, 3, {}}
                                                   : view_kit::SwatchLook{1, t.border, 3, {}};
    // Drawn opaque, as the palette's colours are.
    view_kit::set_swatch(button, fill.with_alpha(1.0F), look);
  }
  // Both are checked because the picker belongs to the last build and the slot to the present
  // state: after a slot is closed, the old view can still be there until the rebuild.
  if (live.picker != nullptr && w.open_color_slot) live.picker->set_picker(w.open_color_slot->picker);
  set_style(live.preview, QString("#settings-preview { background: %1; border: 1px solid %2; border-radius: 0; }")
                              .arg(hex(palette.background), qt(view_kit::css(t.border))));
  for (std::size_t i = 0; i < live.preview_squares.size(); ++i) {
    // Each square shows the ANSI colour of its own index, so the palette's array must hold at
    // least as many colours as there are squares.
    set_style(live.preview_squares[i], QString("background: %1;").arg(hex(palette.ansi[i])));
  }
  // The transparent background lets the preview's own background show behind the text, so the two
  // colours are seen together.
  set_style(live.preview_text, QString("color: %1; background: transparent;").arg(hex(palette.foreground)));
}

}  // namespace korvel::ui::settings_window::view

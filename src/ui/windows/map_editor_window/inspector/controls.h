#pragma once

// The inspector's small controls: each builds one part and registers how
// it follows the state in place, so a part the user works in is never
// rebuilt while typing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QSignalBlocker>
#include <QSize>
#include <QString>

#include "cloud/map/variants.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/refreshers.h"
#include "ui/view_kit/rule.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/map_editor_window/inspector/pane.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace korvel::ui::map_editor_window::inspector {

using view_kit::hbox;
using view_kit::hlayout;
using view_kit::qt;
using view_kit::rule;
using view_kit::TextStyle;
using view_kit::vbox;
using view_kit::vlayout;

// Inputs and lists give way first when the pane is narrow.
constexpr int kInputMinimum = 36;

constexpr char16_t kLockGlyph = 0xF47A;
constexpr char16_t kUnlockGlyph = 0xF600;
constexpr char16_t kTrashGlyph = 0xF78B;
constexpr char16_t kNoColorGlyph = 0xF567;
constexpr char16_t kActiveGlyph = 0xF5D6;
constexpr char16_t kInactiveGlyph = 0xF5D5;

// The compass order of the direction lists.
constexpr map::ExitDirection kDirections[] = {
    map::ExitDirection::North,     map::ExitDirection::Northeast, map::ExitDirection::East,
    map::ExitDirection::Southeast, map::ExitDirection::South,     map::ExitDirection::Southwest,
    map::ExitDirection::West,      map::ExitDirection::Northwest, map::ExitDirection::Up,
    map::ExitDirection::Down,      map::ExitDirection::In,        map::ExitDirection::Out,
    map::ExitDirection::Special,   map::ExitDirection::Other,
};


struct Ctx {
  const Model& model;
  const InspectorPane::Send& send;
  view_kit::Refreshers<Model>& refresh;
  bool offered = false;  // secret marks
  // The model last shown, for what a press reads when it comes.
  const Model* const* latest = nullptr;

  const Model& now() const { return **latest; }

  void post(Message m) const { send(map_editor_window::Message{message::Inspector{std::move(m)}}); }
};


// On a button that adds a row: the name of the input that takes the focus
// after the pane is rebuilt with the new row.
inline constexpr char kFocusNext[] = "korvel-focus-next";

QLabel* caption(const QString& text);
QLabel* note();

using Getter = std::function<std::string(const State&)>;
using Check = std::function<bool(const std::string&)>;
using Make = std::function<Message(std::string)>;

// An input that follows its buffer, with the note when `check` fails.
QWidget* field(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
               Check check = {}, std::function<void()> submit = {});
QPushButton* swatch(Ctx& c, const ColorField& f);
// The picker under its field, while it is open there.
void picker_for(Ctx& c, QVBoxLayout* into, const ColorField& f);
QWidget* color_input(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
                     const ColorField& f, bool empty_valid);
QCheckBox* checkbox(Ctx& c, const QString& label, int size, std::function<bool(const Model&)> get,
                    std::function<Message(bool)> make);
// A toolbar button holding one glyph (given back in `glyph`), at least
// `minimum` large.
QPushButton* glyph_button(QLabel*& glyph, char16_t code_point, int size, QSize minimum, std::function<void()> pressed,
                          const QString& object_name);
QPushButton* trash(Ctx& c, Message m);
QPushButton* secondary(const QString& text, int size, std::function<void()> pressed);
// The heading with the lock mark while the entity is secret.
QWidget* heading(Ctx& c, const QString& text);
// The last secrecy outcome: the error hides a stored notice.
QLabel* secrecy_status(Ctx& c);

struct PropertyMessages {
  std::function<Message(std::size_t, std::string)> value;
  std::function<Message(std::size_t)> deleted;
  Make new_name;
  Make new_value;
  Message add;
  std::function<Message(std::size_t, bool)> secret;  // none: no lock buttons
  std::function<const std::vector<PropertyRow>&(const State&)> rows;
  Getter name_text;
  Getter value_text;
};
QWidget* properties_section(Ctx& c, const PropertyMessages& pm);
QWidget* bounds_fields(Ctx& c, std::function<std::string(const State&, std::size_t)> get,
                       std::function<Message(std::string, std::size_t)> make);

template <class E, std::size_t N>
QComboBox* pick_list(Ctx& c, const E (&values)[N], std::function<std::optional<E>(const State&)> get,
                     std::function<Message(E)> make, const QString& placeholder = {}) {
  auto* combo = new view_kit::PickList;
  combo->setMinimumContentsLength(3);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  for (const E v : values) combo->addItem(qt(map::variant_name(v)));
  if (!placeholder.isEmpty()) combo->setPlaceholderText(placeholder);
  QFont font = combo->font();
  font.setPixelSize(12);
  combo->setFont(font);
  QObject::connect(combo, &QComboBox::activated, combo, [c, make, &values](int i) {
    if (i >= 0 && static_cast<std::size_t>(i) < N) c.post(make(values[i]));
  });
  c.refresh.push_back([combo, get, &values](const Model& m) {
    const QSignalBlocker quiet(combo);
    const auto v = get(m.inspector);
    int at = -1;
    for (std::size_t i = 0; v && i < N; ++i) {
      if (values[i] == *v) at = static_cast<int>(i);
    }
    combo->setCurrentIndex(at);
  });
  return combo;
}


// The editors of one room, label or shape, and of a multiple selection.
QWidget* room_view(Ctx& c, map::RoomNumber number);
QWidget* label_view(Ctx& c);
QWidget* shape_view(Ctx& c);
QWidget* multi_view(Ctx& c);

}  // namespace korvel::ui::map_editor_window::inspector

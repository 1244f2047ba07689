/*
 * Builds the inspector's widget trees for one selected room, label or shape, or for a larger
 * selection. A view is built from the model as it stands; after that its controls post messages
 * through the context, and getters or closures in c.refresh bring later state back into the same
 * widgets. Whatever is decided while building, such as the number of exit rows and tag chips or
 * the controls that depend on c.offered, stays as it is until the view is built again. Exit rows
 * are known by index and not by pointer, so their getters look the row up on every call.
 */
#include "ui/windows/map_editor_window/inspector/controls.h"

#include <algorithm>
#include <cmath>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "cloud/map/color/css_color.h"
#include "cloud/map/variants.h"
#include "cloud/mapper/atlas_cache.h"
#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/color_picker.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::inspector {


namespace {

// Destinations: the areas of the snapshot that outlive the session, by
// name without regard to case.
std::vector<AreaChoice> area_choices(const Model& m) {
  // Collected afresh from the current atlas on each call. An area whose slot has no cache is left
  // out, since its name is read from that cache.
  std::vector<AreaChoice> out;
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  for (const auto& [id, slot] : atlas->areas()) {
    if (slot.cache && !m.mapper.is_ephemeral(id)) out.push_back({slot.cache->name(), id});
  }
  // The lower-cased copy serves the comparison only; the names shown keep their case. Taking each
  // byte as unsigned char matters because std::tolower is undefined for negative values, which
  // bytes above 127 become where char is signed.
  const auto lower = [](std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
  };
  // Stable, so names that differ only in case, such as "Cave" and "cave", compare equal and keep
  // the order in which the atlas lists them.
  std::ranges::stable_sort(out, [&](const AreaChoice& a, const AreaChoice& b) { return lower(a.name) < lower(b.name); });
  return out;
}

// Adds the controls of exit row i to the given layout: direction and destination first, then
// flags, drawing, and command with path. Messages carry i and nothing else that identifies the
// exit, so a control means whichever exit is at that position when its message is handled. The
// view has to be rebuilt when rows are added, removed or reordered.
void exit_lines(Ctx& c, QVBoxLayout* into, std::size_t i, const std::vector<AreaChoice>& choices) {
  // Read only while building, to pick one of the two destination layouts. The closures below go
  // through the index instead, because a reference into the exits vector would not survive a
  // change to that vector.
  const ExitRow& row = c.model.inspector.exits[i];
  // Null when the state now has fewer exits than when the controls were built. With three rows
  // built and one exit deleted since, the getters of row 2 find a size of 2 and give an empty
  // value instead of reading past the end.
  const auto at = [i](const State& s) -> const ExitRow* { return i < s.exits.size() ? &s.exits[i] : nullptr; };
  QWidget* dest = hbox(4);
  QComboBox* from = pick_list<map::ExitDirection>(
      c, kDirections,
      [at](const State& s) -> std::optional<map::ExitDirection> {
        return at(s) ? std::optional(at(s)->from_direction) : std::nullopt;
      },
      [i](map::ExitDirection d) { return Message{msg::ExitFromChanged{{i, d}}}; });
  // The add-exit button in room_view puts this same name in its kFocusNext property, so the two
  // strings have to change together. Each exit row uses the name, so it does not single out one
  // row.
  from->setObjectName(QStringLiteral("exit-direction"));
  hlayout(dest)->addWidget(from);
  hlayout(dest)->addWidget(view_kit::text(QStringLiteral("→"), 13));
  // An exit into an unshared map gets a read-only box and no trash button, room number or return
  // direction. The ExitDeleted handler refuses such rows as well, so the panel offers nothing that
  // would be ignored there.
  if (row.to_unknown) {
    auto* fixed = new QLineEdit;
    fixed->setReadOnly(true);
    fixed->setPlaceholderText(QStringLiteral("Unknown map"));
    hlayout(dest)->addWidget(fixed, 1);
    into->addWidget(dest);
    into->addWidget(view_kit::text(QStringLiteral("Leads to a map that wasn't shared with you."), 11, TextStyle::Muted));
  } else {
    // Filled by hand and not through pick_list, because the areas are known only at run time and
    // the message needs the whole AreaChoice. Items are added in the order of choices, so an
    // item's index is also its index in that vector.
    auto* area = new view_kit::PickList;
    // With this size policy the width hint comes from the minimum length and not from the longest
    // item, so one long area name cannot widen the whole panel.
    area->setMinimumContentsLength(3);
    area->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    area->setPlaceholderText(QStringLiteral("area"));
    for (const AreaChoice& a : choices) area->addItem(qt(a.name));
    // QComboBox emits activated only when the user picks an item, not when the index is set from
    // code, so the refresh below posts no edit. The choices are captured by value because the
    // caller's vector is gone by the time someone picks.
    QObject::connect(area, &QComboBox::activated, area, [c, i, choices](int k) {
      if (k >= 0 && static_cast<std::size_t>(k) < choices.size()) c.post(msg::ExitToAreaChanged{i, choices[k]});
    });
    c.refresh.push_back([area, at, choices](const Model& m) {
      const QSignalBlocker quiet(area);
      // Index -1 selects nothing and lets the placeholder show. It stays -1 when the row is gone,
      // when the exit has no destination area, and when that area is not among the choices, as
      // with an ephemeral one. If the destination is the third choice, k becomes 2.
      int k = -1;
      const ExitRow* r = at(m.inspector);
      for (std::size_t n = 0; r && r->to_area && n < choices.size(); ++n) {
        if (choices[n].id == *r->to_area) k = static_cast<int>(n);
      }
      area->setCurrentIndex(k);
    });
    hlayout(dest)->addWidget(area, 1);
    hlayout(dest)->addWidget(trash(c, msg::ExitDeleted{{i}}));
    into->addWidget(dest);
    // The room number and return direction go on a line of their own, with a third of the width
    // for the number and two thirds for the direction (stretch 1 to 2).
    QWidget* second = hbox(4);
    hlayout(second)->addWidget(
        field(
            c, "exit-to-room", {}, QStringLiteral("room #"),
            [at](const State& s) { return at(s) ? at(s)->to_room : std::string(); },
            [i](std::string t) { return Message{msg::ExitToRoomChanged{{i, std::move(t)}}}; }),
        1);
    hlayout(second)->addWidget(
        pick_list<map::ExitDirection>(
            c, kDirections, [at](const State& s) { return at(s) ? at(s)->to_direction : std::nullopt; },
            [i](map::ExitDirection d) { return Message{msg::ExitToDirectionChanged{{i, d}}}; },
            QStringLiteral("return dir")),
        2);
    into->addWidget(second);
  }
  QWidget* flags = hbox(8);
  // Makes one checkbox from a label, a pointer to the bool in ExitRow and a function that wraps
  // the new value in its message. The helper itself may capture by reference, as it is used only
  // within this call, but the getter copies at and member because it has to outlive this stack
  // frame.
  const auto flag = [&](const char* label, bool ExitRow::*member, auto make) {
    hlayout(flags)->addWidget(checkbox(
        c, QString::fromLatin1(label), 12,
        [at, member](const Model& m) { return at(m.inspector) && at(m.inspector)->*member; }, make));
  };
  flag("hidden", &ExitRow::hidden, [i](bool on) { return Message{msg::ExitHiddenToggled{{i, on}}}; });
  flag("closed", &ExitRow::closed, [i](bool on) { return Message{msg::ExitClosedToggled{{i, on}}}; });
  flag("locked", &ExitRow::locked, [i](bool on) { return Message{msg::ExitLockedToggled{{i, on}}}; });
  // Tested once, while building: a later change of c.offered shows or hides this box only after a
  // rebuild. The room, label, shape and multiple views treat their secrecy controls the same way.
  if (c.offered) flag("secret", &ExitRow::secret, [i](bool on) { return Message{msg::ExitSecretToggled{{i, on}}}; });
  hlayout(flags)->addStretch(1);
  into->addWidget(flags);

  // Static storage keeps the array valid after this function returns, so nothing in the list can
  // be left referring to a dead local.
  static const map::ExitStyle kStyles[] = {map::ExitStyle::Normal, map::ExitStyle::Dashed, map::ExitStyle::Dotted,
                                           map::ExitStyle::Meandering, map::ExitStyle::Stub};
  QWidget* drawing = hbox(4);
  hlayout(drawing)->addWidget(
      pick_list<map::ExitStyle>(
          c, kStyles,
          [at](const State& s) -> std::optional<map::ExitStyle> {
            return at(s) ? std::optional(at(s)->style) : std::nullopt;
          },
          [i](map::ExitStyle st) { return Message{msg::ExitStyleChanged{i, st}}; }),
      1);
  hlayout(drawing)->addWidget(
      field(
          c, "exit-weight", {}, QStringLiteral("weight"),
          [at](const State& s) { return at(s) ? at(s)->weight : std::string(); },
          [i](std::string t) { return Message{msg::ExitWeightChanged{{i, std::move(t)}}}; }),
      1);
  hlayout(drawing)->addWidget(
      field(
          c, "exit-color", {}, QStringLiteral("(default)"),
          [at](const State& s) { return at(s) ? at(s)->color : std::string(); },
          [i](std::string t) { return Message{msg::ExitColorChanged{{i, std::move(t)}}}; }),
      1);
  // The swatch sits in the row while its picker goes into the outer column below, where it has the
  // full width. Both are given color_field::Exit{i}, and that shared value is what ties them to
  // each other and to this exit.
  hlayout(drawing)->addWidget(swatch(c, color_field::Exit{i}));
  into->addWidget(drawing);
  picker_for(c, into, color_field::Exit{i});

  QWidget* command = hbox(4);
  hlayout(command)->addWidget(
      field(
          c, "exit-command", {}, QStringLiteral("command"),
          [at](const State& s) { return at(s) ? at(s)->command : std::string(); },
          [i](std::string t) { return Message{msg::ExitCommandChanged{{i, std::move(t)}}}; }),
      1);
  hlayout(command)->addWidget(
      field(
          c, "exit-path", {}, QStringLiteral("path"), [at](const State& s) { return at(s) ? at(s)->path : std::string(); },
          [i](std::string t) { return Message{msg::ExitPathChanged{{i, std::move(t)}}}; }),
      1);
  into->addWidget(command);
}

// A wrapping row would be the toolkit's; chips go in rows of four here.
QWidget* chip_rows(std::vector<QPushButton*> chips) {
  QWidget* col = vbox(6);
  // Null only until the first chip: k = 0 always starts a row, so the pointer is set before it is
  // used. With no chips the loop does not run and the result is an empty column.
  QWidget* r = nullptr;
  for (std::size_t k = 0; k < chips.size(); ++k) {
    if (k % 4 == 0) {
      r = hbox(6);
      vlayout(col)->addWidget(r);
    }
    hlayout(r)->addWidget(chips[k]);
    // Each row ends in a stretch, so its chips stay at the left and are not spread out. Six chips
    // give a row of four and a row of two, with stretches after k = 3 and k = 5; the second test
    // covers a last row that is not full.
    if (k % 4 == 3 || k + 1 == chips.size()) hlayout(r)->addStretch(1);
  }
  return col;
}

struct Counts {
  std::size_t rooms = 0, labels = 0, shapes = 0;
};
Counts count(const map_widget::Selection& s) {
  Counts n;
  // The parenthesised conditional yields the chosen counter itself, which is then incremented.
  // Whatever is neither a room nor a label counts as a shape, so a new entity kind would need its
  // own branch here.
  for (const auto& e : s.entities()) {
    (e.kind == map_widget::MapEntity::Kind::Room    ? n.rooms
     : e.kind == map_widget::MapEntity::Kind::Label ? n.labels
                                                    : n.shapes)++;
  }
  return n;
}

}  // namespace

// Builds the panel for one room. Text, numbers and flags follow the state through getters, but the
// tag chips, tag offers and exit rows are laid out from the state as it is now, so a change in
// their number needs a new build.
QWidget* room_view(Ctx& c, map::RoomNumber number) {
  const State& s = c.model.inspector;
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(heading(c, qt(fmt::format("Room #{}", number))));
  l->addWidget(field(c, "title", QStringLiteral("Title"), QStringLiteral("room title"),
                     [](const State& st) { return st.title; },
                     [](std::string t) { return Message{msg::TitleChanged{{std::move(t)}}}; }));
  QWidget* desc = vbox(2);
  vlayout(desc)->addWidget(caption(QStringLiteral("Description")));
  auto* editor = new QPlainTextEdit;
  editor->setObjectName(QStringLiteral("description"));
  editor->setPlaceholderText(QStringLiteral("room description"));
  // A fixed height keeps a long description from pushing the other fields down; the editor scrolls
  // inside its own box instead.
  editor->setFixedHeight(80);
  // textChanged reports changes made from code as well as typing. With the editor as context
  // object the connection ends when the widget does, so the captured pointer is not used after
  // that.
  QObject::connect(editor, &QPlainTextEdit::textChanged, editor,
                   [c, editor] { c.post(msg::DescriptionAction{editor->toPlainText().toStdString()}); });
  // The closure holds a bare widget pointer, as the other refresh entries do. The entries
  // therefore have to be dropped with the view and must not run once its widgets are destroyed.
  c.refresh.push_back([editor](const Model& m) { view_kit::set_live_text(editor, qt(m.inspector.description)); });
  vlayout(desc)->addWidget(editor);
  l->addWidget(desc);
  l->addWidget(field(
      c, "level", QStringLiteral("Level"), QStringLiteral("0"), [](const State& st) { return st.level; },
      [](std::string t) { return Message{msg::LevelChanged{{std::move(t)}}}; },
      [](const std::string& t) { return parse_int32(t).has_value(); }));
  QWidget* pos = hbox(8);
  // One check serves both coordinates. Level has its own, built on parse_int32, because it must be
  // a whole number that fits in 32 bits.
  const Check number_check = [](const std::string& t) { return parse_number(t).has_value(); };
  // Top alignment, here and for Y, keeps the two inputs level with each other even if one field
  // grows taller than its neighbour.
  hlayout(pos)->addWidget(field(
                              c, "x", QStringLiteral("X"), QStringLiteral("0"), [](const State& st) { return st.x; },
                              [](std::string t) { return Message{msg::XChanged{{std::move(t)}}}; }, number_check),
                          1, Qt::AlignTop);
  hlayout(pos)->addWidget(field(
                              c, "y", QStringLiteral("Y"), QStringLiteral("0"), [](const State& st) { return st.y; },
                              [](std::string t) { return Message{msg::YChanged{{std::move(t)}}}; }, number_check),
                          1, Qt::AlignTop);
  l->addWidget(pos);
  l->addWidget(color_input(
      c, "color", QStringLiteral("Color"), QStringLiteral("(default)"), [](const State& st) { return st.color; },
      [](std::string t) { return Message{msg::ColorChanged{{std::move(t)}}}; }, color_field::Room{}, true));
  if (c.offered) {
    l->addWidget(checkbox(
        c, QStringLiteral("Secret room"), 13, [](const Model& m) { return m.inspector.secret; },
        [](bool on) { return Message{msg::RoomSecretToggled{{on}}}; }));
    l->addWidget(secrecy_status(c));
  }

  QWidget* tags = vbox(4);
  vlayout(tags)->addWidget(caption(QStringLiteral("Tags")));
  if (!s.tags.empty()) {
    std::vector<QPushButton*> chips;
    for (const std::string& t : s.tags) {
      // The tag is captured by value: t refers to an element of the model's tag list, and removing
      // a tag changes that very list.
      chips.push_back(secondary(qt(fmt::format("{}  ×", t)), 12, [c, t] { c.post(msg::RemoveTag{{t}}); }));
    }
    vlayout(tags)->addWidget(chip_rows(std::move(chips)));
  }
  QWidget* add = hbox(4);
  // Enter and the Add button post the same message. Both read new_tag through c.now() at the
  // moment of the action, so they send the text that NewTagChanged has stored by then and not the
  // text from when the view was built.
  hlayout(add)->addWidget(field(
                              c, "new-tag", {}, QStringLiteral("add a tag"), [](const State& st) { return st.new_tag; },
                              [](std::string t) { return Message{msg::NewTagChanged{{std::move(t)}}}; }, {},
                              [c] { c.post(msg::AddTag{{c.now().inspector.new_tag}}); }),
                          1);
  QPushButton* add_tag = secondary(QStringLiteral("Add"), 13, [c] { c.post(msg::AddTag{{c.now().inspector.new_tag}}); });
  add_tag->setObjectName(QStringLiteral("add-tag"));
  // Names the input built just above, so a rename there has to be repeated here.
  add_tag->setProperty(kFocusNext, QStringLiteral("new-tag"));
  hlayout(add)->addWidget(add_tag);
  vlayout(tags)->addWidget(add);
  std::vector<QPushButton*> offers;
  for (const std::string& t : s.area_tags) {
    // Offers only tags that the room lacks, compared exactly and with regard to case. If the room
    // has "shop" and the area has "inn" and "shop", one chip, "+ inn", remains.
    if (std::ranges::find(s.tags, t) != s.tags.end()) continue;
    offers.push_back(secondary(qt(fmt::format("+ {}", t)), 11, [c, t] { c.post(msg::AddTag{{t}}); }));
  }
  // The caption goes in only together with at least one offer, so a room that has all the area's
  // tags shows no empty heading.
  if (!offers.empty()) {
    vlayout(tags)->addWidget(caption(QStringLiteral("In this area:")));
    vlayout(tags)->addWidget(chip_rows(std::move(offers)));
  }
  l->addWidget(tags);

  // The initialisers go by position, so their order must follow the members of PropertyMessages.
  // The two messages for the new name and new value have the same signature, and so do the two
  // getters for them; swapping either pair would still compile and would cross the two inputs.
  PropertyMessages pm{
      [](std::size_t i, std::string t) { return Message{msg::PropertyValueChanged{{i, std::move(t)}}}; },
      [](std::size_t i) { return Message{msg::PropertyDeleted{{i}}}; },
      [](std::string t) { return Message{msg::NewPropertyNameChanged{{std::move(t)}}}; },
      [](std::string t) { return Message{msg::NewPropertyValueChanged{{std::move(t)}}}; },
      msg::AddProperty{},
      {},
      [](const State& st) -> const std::vector<PropertyRow>& { return st.properties; },
      [](const State& st) { return st.new_property_name; },
      [](const State& st) { return st.new_property_value; },
  };
  // Set only when c.offered holds; otherwise the member keeps what the initialiser above gave it.
  if (c.offered) pm.secret = [](std::size_t i, bool on) { return Message{msg::RoomPropertySecretToggled{{i, on}}}; };
  l->addWidget(properties_section(c, pm));

  QWidget* exits = vbox(8);
  vlayout(exits)->addWidget(caption(QStringLiteral("Exits")));
  // Computed once and shared by the exit rows, so the atlas is walked and sorted once per build
  // and not once per exit.
  const std::vector<AreaChoice> choices = area_choices(c.model);
  for (std::size_t i = 0; i < s.exits.size(); ++i) {
    // A rule goes between exits and not before the first: three exits get two rules.
    if (i > 0) vlayout(exits)->addWidget(rule());
    exit_lines(c, vlayout(exits), i, choices);
  }
  QPushButton* add_exit = secondary(QStringLiteral("Add exit"), 13, [c] { c.post(msg::AddExit{}); });
  add_exit->setObjectName(QStringLiteral("add-exit"));
  add_exit->setProperty(kFocusNext, QStringLiteral("exit-direction"));
  vlayout(exits)->addWidget(add_exit);
  l->addWidget(exits);
  // Takes up the spare height, so the controls stay packed at the top when the panel is taller
  // than its contents.
  l->addStretch(1);
  return col;
}

// Builds the panel for one label. Its set of controls depends on c.offered alone; all values come
// from the label part of the state through getters.
QWidget* label_view(Ctx& c) {
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(heading(c, QStringLiteral("Label")));
  if (c.offered) {
    l->addWidget(checkbox(
        c, QStringLiteral("Secret"), 13, [](const Model& m) { return m.inspector.secret; },
        [](bool on) { return Message{msg::LabelSecretToggled{{on}}}; }));
    l->addWidget(secrecy_status(c));
  }
  l->addWidget(field(c, "label-text", QStringLiteral("Text"), QStringLiteral("label text"),
                     [](const State& s) { return s.label.text; },
                     [](std::string t) { return Message{msg::LabelTextChanged{{std::move(t)}}}; }));
  l->addWidget(color_input(
      c, "label-color", QStringLiteral("Color"), QStringLiteral("(default)"),
      [](const State& s) { return s.label.color; },
      [](std::string t) { return Message{msg::LabelColorChanged{{std::move(t)}}}; }, color_field::LabelText{}, false));
  l->addWidget(color_input(
      c, "label-background", QStringLiteral("Background"), QStringLiteral("(none)"),
      [](const State& s) { return s.label.background; },
      [](std::string t) { return Message{msg::LabelBackgroundChanged{{std::move(t)}}}; },
      color_field::LabelBackground{}, true));
  QWidget* font = hbox(8);
  // Shared by font size and font weight. The check judges the typed text, while the state keeps
  // both values as strings.
  const Check positive = [](const std::string& t) { return parse_positive_int(t).has_value(); };
  hlayout(font)->addWidget(field(
                               c, "font-size", QStringLiteral("Font size"), QStringLiteral("16"),
                               [](const State& s) { return s.label.font_size; },
                               [](std::string t) { return Message{msg::LabelFontSizeChanged{{std::move(t)}}}; },
                               positive),
                           1, Qt::AlignTop);
  hlayout(font)->addWidget(field(
                               c, "font-weight", QStringLiteral("Font weight"), QStringLiteral("400"),
                               [](const State& s) { return s.label.font_weight; },
                               [](std::string t) { return Message{msg::LabelFontWeightChanged{{std::move(t)}}}; },
                               positive),
                           1, Qt::AlignTop);
  l->addWidget(font);
  static const map::HorizontalAlignment kH[] = {map::HorizontalAlignment::Left, map::HorizontalAlignment::Center,
                                                map::HorizontalAlignment::Right};
  static const map::VerticalAlignment kV[] = {map::VerticalAlignment::Top, map::VerticalAlignment::Center,
                                              map::VerticalAlignment::Bottom};
  QWidget* align = vbox(2);
  vlayout(align)->addWidget(caption(QStringLiteral("Alignment")));
  QWidget* lists = hbox(8);
  // A label has a value for each alignment, so these getters always fill the optional; the exit
  // lists above need the empty case for a row that is gone.
  hlayout(lists)->addWidget(
      pick_list<map::HorizontalAlignment>(
          c, kH, [](const State& s) { return std::optional(s.label.horizontal_alignment); },
          [](map::HorizontalAlignment a) { return Message{msg::LabelHorizontalAlignmentChanged{a}}; }),
      1);
  hlayout(lists)->addWidget(pick_list<map::VerticalAlignment>(
                                c, kV, [](const State& s) { return std::optional(s.label.vertical_alignment); },
                                [](map::VerticalAlignment a) { return Message{msg::LabelVerticalAlignmentChanged{a}}; }),
                            1);
  vlayout(align)->addWidget(lists);
  l->addWidget(align);
  l->addWidget(bounds_fields(
      c,
      [](const State& s, std::size_t k) {
        // Index k stands for x, y, width and height, in that order, and the same k travels back in
        // LabelBoundsChanged, so both directions must agree on it. It has to be below 4. The array
        // holds pointers, so only the string asked for is copied.
        const std::string* b[] = {&s.label.x, &s.label.y, &s.label.width, &s.label.height};
        return *b[k];
      },
      [](std::string t, std::size_t k) { return Message{msg::LabelBoundsChanged{{std::move(t), k}}}; }));
  l->addStretch(1);
  return col;
}

// Builds the panel for one shape along the lines of label_view, with shape type, fill, stroke and
// the two widths in place of text and font.
QWidget* shape_view(Ctx& c) {
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(heading(c, QStringLiteral("Shape")));
  if (c.offered) {
    l->addWidget(checkbox(
        c, QStringLiteral("Secret"), 13, [](const Model& m) { return m.inspector.secret; },
        [](bool on) { return Message{msg::ShapeSecretToggled{{on}}}; }));
    l->addWidget(secrecy_status(c));
  }
  static const map::ShapeType kTypes[] = {map::ShapeType::Rectangle, map::ShapeType::RoundedRectangle};
  QWidget* type = vbox(2);
  vlayout(type)->addWidget(caption(QStringLiteral("Shape")));
  vlayout(type)->addWidget(pick_list<map::ShapeType>(
      c, kTypes, [](const State& s) { return std::optional(s.shape.shape_type); },
      [](map::ShapeType t) { return Message{msg::ShapeTypeChanged{t}}; }));
  l->addWidget(type);
  l->addWidget(color_input(
      c, "shape-fill", QStringLiteral("Fill"), QStringLiteral("(none)"), [](const State& s) { return s.shape.fill; },
      [](std::string t) { return Message{msg::ShapeFillChanged{{std::move(t)}}}; }, color_field::ShapeFill{}, true));
  l->addWidget(color_input(
      c, "shape-stroke", QStringLiteral("Stroke"), QStringLiteral("(none)"),
      [](const State& s) { return s.shape.stroke; },
      [](std::string t) { return Message{msg::ShapeStrokeChanged{{std::move(t)}}}; }, color_field::ShapeStroke{},
      true));
  QWidget* widths = hbox(8);
  // Zero is a usable value for these fields, as the corner radius placeholder shows, so the check
  // is not the positive one that the font fields use.
  const Check non_negative = [](const std::string& t) { return parse_non_negative(t).has_value(); };
  hlayout(widths)->addWidget(field(
                                 c, "stroke-width", QStringLiteral("Stroke width"), QStringLiteral("1"),
                                 [](const State& s) { return s.shape.stroke_width; },
                                 [](std::string t) { return Message{msg::ShapeStrokeWidthChanged{{std::move(t)}}}; },
                                 non_negative),
                             1, Qt::AlignTop);
  hlayout(widths)->addWidget(field(
                                 c, "corner-radius", QStringLiteral("Corner radius"), QStringLiteral("0"),
                                 [](const State& s) { return s.shape.border_radius; },
                                 [](std::string t) { return Message{msg::ShapeBorderRadiusChanged{{std::move(t)}}}; },
                                 non_negative),
                             1, Qt::AlignTop);
  l->addWidget(widths);
  l->addWidget(bounds_fields(
      c,
      [](const State& s, std::size_t k) {
        // The same index order as in label_view: 0 is x, 1 is y, 2 is width and 3 is height.
        const std::string* b[] = {&s.shape.x, &s.shape.y, &s.shape.width, &s.shape.height};
        return *b[k];
      },
      [](std::string t, std::size_t k) { return Message{msg::ShapeBoundsChanged{{std::move(t), k}}}; }));
  l->addStretch(1);
  return col;
}

// Builds the panel for a selection of several entities. Unlike the single views, its color and
// level inputs only collect text; a separate message on Enter asks for it to be applied.
QWidget* multi_view(Ctx& c) {
  const Counts n = count(c.model.editor.selection);
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(view_kit::text(qt(fmt::format("{} selected", c.model.editor.selection.size())), 16));
  // Each noun gets its own plural, and zero counts as plural: one room and two shapes read "1
  // room, 0 labels, 2 shapes".
  l->addWidget(view_kit::text(qt(fmt::format("{} room{}, {} label{}, {} shape{}", n.rooms, n.rooms == 1 ? "" : "s", n.labels,
                                                       n.labels == 1 ? "" : "s", n.shapes, n.shapes == 1 ? "" : "s")), 13));
  // Color and level are offered only if the selection contains a room. A selection of labels and
  // shapes alone gets neither the inputs nor their refresh closure.
  if (n.rooms > 0) {
    QWidget* color = vbox(2);
    vlayout(color)->addWidget(caption(QStringLiteral("Set color (Enter to apply)")));
    QWidget* r = hbox(8);
    // ApplyMultiColor carries no text, so the typed value has to reach the state through
    // MultiColorChanged first. The level input below works in the same way.
    QLineEdit* input = view_kit::text_input(
        "multi-color", {}, c.model.inspector.multi_color,
        [c](std::string t) { c.post(msg::MultiColorChanged{{std::move(t)}}); },
        [c] { c.post(msg::ApplyMultiColor{}); });
    input->setMinimumWidth(kInputMinimum);
    hlayout(r)->addWidget(input, 1);
    hlayout(r)->addWidget(swatch(c, color_field::Multi{}));
    vlayout(color)->addWidget(r);
    l->addWidget(color);
    picker_for(c, l, color_field::Multi{});
    QWidget* level = vbox(2);
    vlayout(level)->addWidget(caption(QStringLiteral("Set level (Enter to apply)")));
    QLineEdit* level_input = view_kit::text_input(
        "multi-level", {}, c.model.inspector.multi_level,
        [c](std::string t) { c.post(msg::MultiLevelChanged{{std::move(t)}}); },
        [c] { c.post(msg::ApplyMultiLevel{}); });
    vlayout(level)->addWidget(level_input);
    l->addWidget(level);
    // One closure serves both inputs and is added inside this branch, because the two pointers
    // exist only here. The placeholders are set on every refresh, since an edit can turn mixed
    // values into equal ones; Qt shows them only while the input is empty.
    c.refresh.push_back([input, level_input](const Model& m) {
      view_kit::set_live_text(input, qt(m.inspector.multi_color));
      input->setPlaceholderText(m.inspector.multi_color_mixed ? QStringLiteral("(mixed)") : QStringLiteral("(default)"));
      view_kit::set_live_text(level_input, qt(m.inspector.multi_level));
      level_input->setPlaceholderText(m.inspector.multi_level_mixed ? QStringLiteral("(mixed)") : QStringLiteral("0"));
    });
  }
  if (c.offered) {
    QWidget* secrecy = vbox(2);
    vlayout(secrecy)->addWidget(caption(QStringLiteral("Secrecy")));
    QWidget* buttons = hbox(8);
    // Each button sends the wanted state, true or false, and not a toggle, so its message means
    // the same whatever mix of entities is selected.
    hlayout(buttons)->addWidget(
        secondary(QStringLiteral("Mark secret"), 13, [c] { c.post(msg::MarkSelectionSecret{{true}}); }));
    hlayout(buttons)->addWidget(
        secondary(QStringLiteral("Unmark secret"), 13, [c] { c.post(msg::MarkSelectionSecret{{false}}); }));
    hlayout(buttons)->addStretch(1);
    vlayout(secrecy)->addWidget(buttons);
    l->addWidget(secrecy);
    l->addWidget(secrecy_status(c));
  }
  l->addStretch(1);
  return col;
}


}  // namespace korvel::ui::map_editor_window::inspector

#include "ui/windows/map_editor_window/inspector/pane.h"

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
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::inspector {

namespace {

using view_kit::qt;
using view_kit::TextStyle;
using Refresh = std::function<void(const Model&)>;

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
  std::vector<Refresh>& refresh;
  bool offered = false;  // secret marks
  // The model last shown, for what a press reads when it comes.
  const Model* const* latest = nullptr;

  const Model& now() const { return **latest; }

  void post(Message m) const { send(map_editor_window::Message{message::Inspector{std::move(m)}}); }
};

QWidget* vbox(int spacing, int padding = 0) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setSpacing(spacing);
  l->setContentsMargins(padding, padding, padding, padding);
  return w;
}
QVBoxLayout* vlayout(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }
QWidget* hbox(int spacing) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setSpacing(spacing);
  l->setContentsMargins(0, 0, 0, 0);
  return w;
}
QHBoxLayout* hlayout(QWidget* w) { return static_cast<QHBoxLayout*>(w->layout()); }

QLabel* caption(const QString& t) { return view_kit::text(t, 11, TextStyle::Muted); }

QLabel* note() {
  QLabel* n = view_kit::text(QStringLiteral("invalid value"), 11, TextStyle::Danger);
  n->setObjectName(QStringLiteral("invalid-note"));
  return n;
}

QFrame* rule() {
  auto* r = new QFrame;
  r->setFrameShape(QFrame::HLine);
  r->setFixedHeight(1);
  r->setStyleSheet(qt(fmt::format("background: {}; border: none;", view_kit::css(view_kit::dialog_theme().divider))));
  return r;
}

using Getter = std::function<std::string(const State&)>;
using Check = std::function<bool(const std::string&)>;
using Make = std::function<Message(std::string)>;

// An input that follows its buffer, with the note when `check` fails.
QWidget* field(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
               Check check = {}, std::function<void()> submit = {}) {
  QWidget* col = vbox(2);
  if (!cap.isEmpty()) vlayout(col)->addWidget(caption(cap));
  QLineEdit* input = view_kit::text_input(
      id, placeholder, get(c.model.inspector), [c, make](std::string t) { c.post(make(std::move(t))); },
      std::move(submit));
  input->setMinimumWidth(kInputMinimum);
  vlayout(col)->addWidget(input);
  QLabel* n = nullptr;
  if (check) {
    n = note();
    vlayout(col)->addWidget(n);
  }
  c.refresh.push_back([input, n, get, check](const Model& m) {
    const std::string v = get(m.inspector);
    view_kit::set_live_text(input, qt(v));
    if (n != nullptr) n->setVisible(!check(v));
  });
  return col;
}

QColor swatch_color(const State& s, const ColorField& f, const std::string& text, bool* has) {
  *has = true;
  if (s.picker && *s.picker == f) {
    const view_kit::Color c = s.color_picker.color();
    return QColor::fromRgbF(c.r, c.g, c.b, 1.0F);
  }
  if (const auto c = map::color::parse_css_color(text)) return QColor::fromRgbF(c->r, c->g, c->b, c->a);
  *has = false;
  return {};
}

QPushButton* swatch(Ctx& c, const ColorField& f) {
  auto* b = new QPushButton;
  view_kit::style_button(b, theme::builtins::button::toolbar, {2, 2, 2, 2});
  b->setObjectName(QStringLiteral("swatch"));
  auto* box = new QLabel(b);
  box->setFixedSize(18, 18);
  box->setAlignment(Qt::AlignCenter);
  QFont font("bootstrap-icons");
  font.setPixelSize(14);
  box->setFont(font);
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(2, 2, 2, 2);
  l->addWidget(box);
  b->setFixedSize(26, 26);
  QObject::connect(b, &QPushButton::clicked, b, [c, f] { c.post(msg::TogglePicker{f}); });
  const std::string border = view_kit::css(view_kit::dialog_theme().border);
  const std::string dim = view_kit::css(view_kit::dialog_theme().text.scale_alpha(0.4F));
  c.refresh.push_back([box, f, border, dim](const Model& m) {
    bool has = false;
    const QColor col = swatch_color(m.inspector, f, m.inspector.color_buffer(f), &has);
    if (has) {
      box->setText({});
      box->setStyleSheet(qt(fmt::format("border: 1px solid {}; background: rgba({}, {}, {}, {});", border, col.red(),
                                        col.green(), col.blue(), col.alphaF())));
    } else {
      box->setText(QString(QChar(kNoColorGlyph)));
      box->setStyleSheet(qt(fmt::format("border: 1px solid {}; background: transparent; color: {};", border, dim)));
    }
  });
  return b;
}

// The picker under its field, while it is open there.
void picker_for(Ctx& c, QVBoxLayout* into, const ColorField& f) {
  if (!c.model.inspector.picker || !(*c.model.inspector.picker == f)) return;
  auto* p = new view_kit::ColorPickerView;
  p->setObjectName(QStringLiteral("color-picker"));
  p->set_on_message([c](const view_kit::ColorPickerMessage& pm) { c.post(msg::Picker{pm}); });
  c.refresh.push_back([p](const Model& m) { p->set_picker(m.inspector.color_picker); });
  into->addWidget(p);
}

QWidget* color_field(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
                     const ColorField& f, bool empty_valid) {
  QWidget* col = vbox(10);
  QWidget* r = hbox(8);
  Check check = empty_valid ? Check(is_color_or_empty) : Check(is_color);
  hlayout(r)->addWidget(field(c, id, cap, placeholder, std::move(get), std::move(make), check), 1);
  hlayout(r)->addWidget(swatch(c, f), 0, Qt::AlignBottom);
  vlayout(col)->addWidget(r);
  picker_for(c, vlayout(col), f);
  return col;
}

QCheckBox* checkbox(Ctx& c, const QString& label, int size, std::function<bool(const Model&)> get,
                    std::function<Message(bool)> make) {
  auto* box = new QCheckBox(label);
  QFont font = box->font();
  font.setPixelSize(size);
  box->setFont(font);
  box->setStyleSheet(qt(fmt::format("QCheckBox {{ color: {}; spacing: 8px; }} QCheckBox::indicator {{ width: 14px; "
                                    "height: 14px; }}",
                                    view_kit::css(view_kit::dialog_theme().text))));
  QObject::connect(box, &QCheckBox::clicked, box, [c, make](bool on) { c.post(make(on)); });
  c.refresh.push_back([box, get](const Model& m) {
    const QSignalBlocker quiet(box);
    box->setChecked(get(m));
  });
  return box;
}

template <class E, std::size_t N>
QComboBox* pick_list(Ctx& c, const E (&values)[N], std::function<std::optional<E>(const State&)> get,
                     std::function<Message(E)> make, const QString& placeholder = {}) {
  auto* combo = new QComboBox;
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

QPushButton* trash(Ctx& c, Message m) {
  QPushButton* b = view_kit::button({}, theme::builtins::button::toolbar, {}, [c, m] { c.post(m); });
  b->setObjectName(QStringLiteral("trash"));
  auto* glyph = view_kit::icon(kTrashGlyph, 14);
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(10, 5, 10, 5);
  l->addWidget(glyph);
  b->setMinimumSize(36, 28);
  return b;
}

QPushButton* secondary(const QString& text, int size, std::function<void()> pressed) {
  return view_kit::button(text, theme::builtins::button::secondary, {}, std::move(pressed), size);
}

// The heading with the lock mark while the entity is secret.
QWidget* heading(Ctx& c, const QString& text) {
  QWidget* r = hbox(6);
  hlayout(r)->addWidget(view_kit::text(text, 16));
  QLabel* lock = view_kit::icon(kLockGlyph, 13);
  lock->setObjectName(QStringLiteral("lock-mark"));
  hlayout(r)->addWidget(lock);
  hlayout(r)->addStretch(1);
  c.refresh.push_back([lock](const Model& m) { lock->setVisible(m.inspector.secret); });
  return r;
}

// The last secrecy outcome: the error hides a stored notice.
QLabel* secrecy_status(Ctx& c) {
  QLabel* line = view_kit::text({}, 12);
  line->setObjectName(QStringLiteral("secrecy-status"));
  const std::string danger = view_kit::css(view_kit::dialog_theme().danger);
  const std::string dim = view_kit::css(view_kit::dialog_theme().text.scale_alpha(0.7F));
  c.refresh.push_back([line, danger, dim](const Model& m) {
    const auto& s = m.inspector;
    const std::optional<std::string>& shown = s.secret_error ? s.secret_error : s.secret_notice;
    line->setVisible(shown.has_value());
    line->setText(qt(shown.value_or("")));
    line->setStyleSheet(qt(fmt::format("color: {};", s.secret_error ? danger : dim)));
  });
  return line;
}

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

QWidget* properties_section(Ctx& c, const PropertyMessages& pm) {
  QWidget* col = vbox(4);
  vlayout(col)->addWidget(caption(QStringLiteral("Properties")));
  const auto& rows = pm.rows(c.model.inspector);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QWidget* r = hbox(4);
    hlayout(r)->addWidget(view_kit::text(qt(rows[i].name), 13), 2);
    auto rows_of = pm.rows;
    hlayout(r)->addWidget(
        field(
            c, "property-value", {}, QStringLiteral("value"),
            [rows_of, i](const State& s) { return i < rows_of(s).size() ? rows_of(s)[i].value : std::string(); },
            [pm, i](std::string t) { return pm.value(i, std::move(t)); }),
        3);
    if (pm.secret) {
      QPushButton* lock = view_kit::button({}, theme::builtins::button::toolbar, {}, [c, pm, rows_of, i] {
        const auto& rows = rows_of(c.now().inspector);
        if (i < rows.size()) c.post(pm.secret(i, !rows[i].secret));
      });
      lock->setObjectName(QStringLiteral("lock-toggle"));
      QLabel* glyph = view_kit::icon(kUnlockGlyph, 14);
      glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* l = new QHBoxLayout(lock);
      l->setContentsMargins(10, 5, 10, 5);
      l->addWidget(glyph);
      lock->setMinimumSize(36, 28);
      const std::string text = view_kit::css(view_kit::dialog_theme().text);
      const std::string faint = view_kit::css(view_kit::dialog_theme().text.scale_alpha(0.35F));
      c.refresh.push_back([lock, glyph, rows_of, i, text, faint](const Model& m) {
        const bool secret = i < rows_of(m.inspector).size() && rows_of(m.inspector)[i].secret;
        glyph->setText(QString(QChar(secret ? kLockGlyph : kUnlockGlyph)));
        glyph->setStyleSheet(qt(fmt::format("color: {};", secret ? text : faint)));
        lock->setToolTip(secret ? QStringLiteral("Unmark secret") : QStringLiteral("Mark secret"));
      });
      hlayout(r)->addWidget(lock);
    }
    hlayout(r)->addWidget(trash(c, pm.deleted(i)));
    vlayout(col)->addWidget(r);
  }
  QWidget* add = hbox(4);
  hlayout(add)->addWidget(field(c, "new-property-name", {}, QStringLiteral("name"), pm.name_text, pm.new_name), 2);
  hlayout(add)->addWidget(field(c, "new-property-value", {}, QStringLiteral("value"), pm.value_text, pm.new_value, {},
                                [c, m = pm.add] { c.post(m); }),
                          3);
  hlayout(add)->addWidget(secondary(QStringLiteral("Add"), 13, [c, m = pm.add] { c.post(m); }));
  vlayout(col)->addWidget(add);
  return col;
}

QWidget* bounds_fields(Ctx& c, std::function<std::string(const State&, std::size_t)> get,
                       std::function<Message(std::string, std::size_t)> make) {
  static const char* const kNames[] = {"X", "Y", "Width", "Height"};
  QWidget* col = vbox(10);
  for (std::size_t pair = 0; pair < 2; ++pair) {
    QWidget* r = hbox(8);
    for (std::size_t k = pair * 2; k < pair * 2 + 2; ++k) {
      hlayout(r)->addWidget(field(
                                c, "bound", QString::fromLatin1(kNames[k]), QStringLiteral("0"),
                                [get, k](const State& s) { return get(s, k); },
                                [make, k](std::string t) { return make(std::move(t), k); },
                                [](const std::string& t) { return parse_number(t).has_value(); }),
                            1);
    }
    vlayout(col)->addWidget(r);
  }
  return col;
}

// Destinations: the areas of the snapshot that outlive the session, by
// name without regard to case.
std::vector<AreaChoice> area_choices(const Model& m) {
  std::vector<AreaChoice> out;
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  for (const auto& [id, slot] : atlas->areas()) {
    if (slot.cache && !m.mapper.is_ephemeral(id)) out.push_back({slot.cache->name(), id});
  }
  const auto lower = [](std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
  };
  std::ranges::stable_sort(out, [&](const AreaChoice& a, const AreaChoice& b) { return lower(a.name) < lower(b.name); });
  return out;
}

void exit_lines(Ctx& c, QVBoxLayout* into, std::size_t i, const std::vector<AreaChoice>& choices) {
  const ExitRow& row = c.model.inspector.exits[i];
  const auto at = [i](const State& s) -> const ExitRow* { return i < s.exits.size() ? &s.exits[i] : nullptr; };
  QWidget* dest = hbox(4);
  hlayout(dest)->addWidget(pick_list<map::ExitDirection>(
      c, kDirections,
      [at](const State& s) -> std::optional<map::ExitDirection> {
        return at(s) ? std::optional(at(s)->from_direction) : std::nullopt;
      },
      [i](map::ExitDirection d) { return Message{msg::ExitFromChanged{{i, d}}}; }));
  hlayout(dest)->addWidget(view_kit::text(QStringLiteral("→"), 13));
  if (row.to_unknown) {
    auto* fixed = new QLineEdit;
    fixed->setReadOnly(true);
    fixed->setPlaceholderText(QStringLiteral("Unknown map"));
    hlayout(dest)->addWidget(fixed, 1);
    into->addWidget(dest);
    into->addWidget(view_kit::text(QStringLiteral("Leads to a map that wasn't shared with you."), 11, TextStyle::Muted));
  } else {
    auto* area = new QComboBox;
    area->setMinimumContentsLength(3);
    area->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    area->setPlaceholderText(QStringLiteral("area"));
    for (const AreaChoice& a : choices) area->addItem(qt(a.name));
    QObject::connect(area, &QComboBox::activated, area, [c, i, choices](int k) {
      if (k >= 0 && static_cast<std::size_t>(k) < choices.size()) c.post(msg::ExitToAreaChanged{i, choices[k]});
    });
    c.refresh.push_back([area, at, choices](const Model& m) {
      const QSignalBlocker quiet(area);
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
  const auto flag = [&](const char* label, bool ExitRow::*member, auto make) {
    hlayout(flags)->addWidget(checkbox(
        c, QString::fromLatin1(label), 12,
        [at, member](const Model& m) { return at(m.inspector) && at(m.inspector)->*member; }, make));
  };
  flag("hidden", &ExitRow::hidden, [i](bool on) { return Message{msg::ExitHiddenToggled{{i, on}}}; });
  flag("closed", &ExitRow::closed, [i](bool on) { return Message{msg::ExitClosedToggled{{i, on}}}; });
  flag("locked", &ExitRow::locked, [i](bool on) { return Message{msg::ExitLockedToggled{{i, on}}}; });
  if (c.offered) flag("secret", &ExitRow::secret, [i](bool on) { return Message{msg::ExitSecretToggled{{i, on}}}; });
  hlayout(flags)->addStretch(1);
  into->addWidget(flags);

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
  QWidget* r = nullptr;
  for (std::size_t k = 0; k < chips.size(); ++k) {
    if (k % 4 == 0) {
      r = hbox(6);
      vlayout(col)->addWidget(r);
    }
    hlayout(r)->addWidget(chips[k]);
    if (k % 4 == 3 || k + 1 == chips.size()) hlayout(r)->addStretch(1);
  }
  return col;
}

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
  editor->setFixedHeight(80);
  QObject::connect(editor, &QPlainTextEdit::textChanged, editor,
                   [c, editor] { c.post(msg::DescriptionAction{editor->toPlainText().toStdString()}); });
  c.refresh.push_back([editor](const Model& m) { view_kit::set_live_text(editor, qt(m.inspector.description)); });
  vlayout(desc)->addWidget(editor);
  l->addWidget(desc);
  l->addWidget(field(
      c, "level", QStringLiteral("Level"), QStringLiteral("0"), [](const State& st) { return st.level; },
      [](std::string t) { return Message{msg::LevelChanged{{std::move(t)}}}; },
      [](const std::string& t) { return parse_int32(t).has_value(); }));
  QWidget* pos = hbox(8);
  const Check number_check = [](const std::string& t) { return parse_number(t).has_value(); };
  hlayout(pos)->addWidget(field(
                              c, "x", QStringLiteral("X"), QStringLiteral("0"), [](const State& st) { return st.x; },
                              [](std::string t) { return Message{msg::XChanged{{std::move(t)}}}; }, number_check),
                          1, Qt::AlignTop);
  hlayout(pos)->addWidget(field(
                              c, "y", QStringLiteral("Y"), QStringLiteral("0"), [](const State& st) { return st.y; },
                              [](std::string t) { return Message{msg::YChanged{{std::move(t)}}}; }, number_check),
                          1, Qt::AlignTop);
  l->addWidget(pos);
  l->addWidget(color_field(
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
      chips.push_back(secondary(qt(fmt::format("{}  ×", t)), 12, [c, t] { c.post(msg::RemoveTag{{t}}); }));
    }
    vlayout(tags)->addWidget(chip_rows(std::move(chips)));
  }
  QWidget* add = hbox(4);
  hlayout(add)->addWidget(field(
                              c, "new-tag", {}, QStringLiteral("add a tag"), [](const State& st) { return st.new_tag; },
                              [](std::string t) { return Message{msg::NewTagChanged{{std::move(t)}}}; }, {},
                              [c] { c.post(msg::AddTag{{c.now().inspector.new_tag}}); }),
                          1);
  hlayout(add)->addWidget(
      secondary(QStringLiteral("Add"), 13, [c] { c.post(msg::AddTag{{c.now().inspector.new_tag}}); }));
  vlayout(tags)->addWidget(add);
  std::vector<QPushButton*> offers;
  for (const std::string& t : s.area_tags) {
    if (std::ranges::find(s.tags, t) != s.tags.end()) continue;
    offers.push_back(secondary(qt(fmt::format("+ {}", t)), 11, [c, t] { c.post(msg::AddTag{{t}}); }));
  }
  if (!offers.empty()) {
    vlayout(tags)->addWidget(caption(QStringLiteral("In this area:")));
    vlayout(tags)->addWidget(chip_rows(std::move(offers)));
  }
  l->addWidget(tags);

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
  if (c.offered) pm.secret = [](std::size_t i, bool on) { return Message{msg::RoomPropertySecretToggled{{i, on}}}; };
  l->addWidget(properties_section(c, pm));

  QWidget* exits = vbox(8);
  vlayout(exits)->addWidget(caption(QStringLiteral("Exits")));
  const std::vector<AreaChoice> choices = area_choices(c.model);
  for (std::size_t i = 0; i < s.exits.size(); ++i) {
    if (i > 0) vlayout(exits)->addWidget(rule());
    exit_lines(c, vlayout(exits), i, choices);
  }
  vlayout(exits)->addWidget(secondary(QStringLiteral("Add exit"), 13, [c] { c.post(msg::AddExit{}); }));
  l->addWidget(exits);
  l->addStretch(1);
  return col;
}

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
  l->addWidget(color_field(
      c, "label-color", QStringLiteral("Color"), QStringLiteral("(default)"),
      [](const State& s) { return s.label.color; },
      [](std::string t) { return Message{msg::LabelColorChanged{{std::move(t)}}}; }, color_field::LabelText{}, false));
  l->addWidget(color_field(
      c, "label-background", QStringLiteral("Background"), QStringLiteral("(none)"),
      [](const State& s) { return s.label.background; },
      [](std::string t) { return Message{msg::LabelBackgroundChanged{{std::move(t)}}}; },
      color_field::LabelBackground{}, true));
  QWidget* font = hbox(8);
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
        const std::string* b[] = {&s.label.x, &s.label.y, &s.label.width, &s.label.height};
        return *b[k];
      },
      [](std::string t, std::size_t k) { return Message{msg::LabelBoundsChanged{{std::move(t), k}}}; }));
  l->addStretch(1);
  return col;
}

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
  l->addWidget(color_field(
      c, "shape-fill", QStringLiteral("Fill"), QStringLiteral("(none)"), [](const State& s) { return s.shape.fill; },
      [](std::string t) { return Message{msg::ShapeFillChanged{{std::move(t)}}}; }, color_field::ShapeFill{}, true));
  l->addWidget(color_field(
      c, "shape-stroke", QStringLiteral("Stroke"), QStringLiteral("(none)"),
      [](const State& s) { return s.shape.stroke; },
      [](std::string t) { return Message{msg::ShapeStrokeChanged{{std::move(t)}}}; }, color_field::ShapeStroke{},
      true));
  QWidget* widths = hbox(8);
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
        const std::string* b[] = {&s.shape.x, &s.shape.y, &s.shape.width, &s.shape.height};
        return *b[k];
      },
      [](std::string t, std::size_t k) { return Message{msg::ShapeBoundsChanged{{std::move(t), k}}}; }));
  l->addStretch(1);
  return col;
}

struct Counts {
  std::size_t rooms = 0, labels = 0, shapes = 0;
};
Counts count(const map_widget::Selection& s) {
  Counts n;
  for (const auto& e : s.entities()) {
    (e.kind == map_widget::MapEntity::Kind::Room    ? n.rooms
     : e.kind == map_widget::MapEntity::Kind::Label ? n.labels
                                                    : n.shapes)++;
  }
  return n;
}

QWidget* multi_view(Ctx& c) {
  const Counts n = count(c.model.editor.selection);
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(view_kit::text(qt(fmt::format("{} selected", c.model.editor.selection.size())), 16));
  l->addWidget(view_kit::text(qt(fmt::format("{} rooms, {} labels, {} shapes", n.rooms, n.labels, n.shapes)), 13));
  if (n.rooms > 0) {
    QWidget* color = vbox(2);
    vlayout(color)->addWidget(caption(QStringLiteral("Set color (Enter to apply)")));
    QWidget* r = hbox(8);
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

std::string date_of(const map::UtcTime& t) {
  return fmt::format("{:%Y-%m-%d}", std::chrono::floor<std::chrono::days>(t));
}

std::string provenance(const Model& m, const mapper::AtlasCache& atlas, const mapper::AreaCache& area) {
  const auto& meta = area.meta();
  if (meta.access && !meta.access->is_owner) return sharer_attribution(m, area.id());
  if (!meta.copied_from_area_id) return {};
  const mapper::AreaPtr source = atlas.get_area(*meta.copied_from_area_id);
  std::string line = fmt::format("Copied from {}", source ? fmt::format("“{}”", source->name()) : "a shared map");
  if (meta.copied_from_rev) line += fmt::format(" at rev {}", *meta.copied_from_rev);
  if (meta.copied_at) line += fmt::format(" on {}", date_of(*meta.copied_at));
  if (source && meta.copied_from_rev && source->rev() != *meta.copied_from_rev) line += " (source has changed since)";
  return line;
}

void hovered_block(const Model& m, const mapper::AreaCache& area, QVBoxLayout* into) {
  if (!m.hovered_room || m.hovered_room->area_id != area.id()) return;
  const mapper::RoomPtr room = area.get_room(m.hovered_room->room_number);
  if (!room) return;
  into->addWidget(view_kit::text(qt(fmt::format("Room #{}", room->room_number)), 16));
  into->addWidget(view_kit::text(qt(room->title), 13));
  into->addWidget(view_kit::text(qt(room->description), 12));
}

QWidget* area_view(Ctx& c, const mapper::AtlasCache& atlas, const mapper::AreaCache& area) {
  const Model& m = c.model;
  QWidget* col = vbox(10, 12);
  QVBoxLayout* l = vlayout(col);
  l->addWidget(view_kit::text(qt(area.name()), 16));
  l->addWidget(view_kit::text(qt(fmt::format("{} rooms · level {}", area.rooms().size(), m.editor.level)), 13));
  if (const std::string line = provenance(m, atlas, area); !line.empty()) {
    l->addWidget(view_kit::text(qt(line), 12, TextStyle::Muted));
  }
  const map::AreaId id = area.id();
  const bool active = m.mapper.is_area_enabled(id);
  QWidget* activity = vbox(2);
  QWidget* status = hbox(6);
  hlayout(status)->addWidget(view_kit::text(QStringLiteral("This map:"), 12, TextStyle::Muted));
  QLabel* word = view_kit::text(active ? QStringLiteral("Active") : QStringLiteral("Inactive"), 12,
                                active ? TextStyle::Default : TextStyle::Muted);
  if (active) word->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(view_kit::dialog_theme().success))));
  hlayout(status)->addWidget(word);
  hlayout(status)->addStretch(1);
  QPushButton* toggle = view_kit::button({}, theme::builtins::button::toolbar, {},
                                         [send = c.send, id] { send(message::ToggleAreaActive{id}); });
  toggle->setObjectName(QStringLiteral("activity-toggle"));
  QLabel* glyph = view_kit::icon(active ? kActiveGlyph : kInactiveGlyph, 16);
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* tl = new QHBoxLayout(toggle);
  tl->setContentsMargins(10, 5, 10, 5);
  tl->addWidget(glyph);
  toggle->setMinimumSize(38, 30);
  toggle->setToolTip(active ? QStringLiteral("Active — click to deactivate")
                            : QStringLiteral("Inactive — click to activate"));
  hlayout(status)->addWidget(toggle);
  vlayout(activity)->addWidget(status);
  vlayout(activity)->addWidget(
      view_kit::text(QStringLiteral("Active maps are used to find your location as you play."), 11, TextStyle::Muted));
  l->addWidget(activity);

  const std::vector<map::AreaId> family = copy_family(atlas, m.family_tokens, id);
  if (family.size() >= 2) {
    QWidget* copies = vbox(4);
    vlayout(copies)->addWidget(caption(QStringLiteral("Copies of this map")));
    const auto active_count = std::ranges::count_if(family, [&](const auto& a) { return m.mapper.is_area_enabled(a); });
    const mapper::AtlasPtr now = m.mapper.get_current_atlas();
    for (const map::AreaId& member : family) {
      const mapper::AreaPtr cached = now->get_area(member);
      if (!cached) continue;
      const bool on = m.mapper.is_area_enabled(member);
      QWidget* r = hbox(6);
      const std::string name = member == id ? fmt::format("{} (this map)", cached->name()) : cached->name();
      hlayout(r)->addWidget(view_kit::text(qt(name), 13, on ? TextStyle::Default : TextStyle::Muted));
      QLabel* w = view_kit::text(on ? QStringLiteral("Active") : QStringLiteral("Inactive"), 11,
                                 on ? TextStyle::Default : TextStyle::Muted);
      if (on) w->setStyleSheet(qt(fmt::format("color: {};", view_kit::css(view_kit::dialog_theme().success))));
      hlayout(r)->addWidget(w);
      hlayout(r)->addStretch(1);
      if (!(on && active_count == 1)) {
        hlayout(r)->addWidget(secondary(QStringLiteral("Use only this copy"), 11,
                                        [send = c.send, member] { send(message::UseOnlyThisCopy{member}); }));
      }
      vlayout(copies)->addWidget(r);
    }
    vlayout(copies)->addWidget(view_kit::text(
        QStringLiteral("You may have multiple copies active at a time. When visiting rooms with copies in multiple "
                       "active maps, the mapper may place you unpredictably."),
        11, TextStyle::Muted));
    l->addWidget(copies);
  }

  PropertyMessages pm{
      [](std::size_t i, std::string t) { return Message{msg::AreaPropertyValueChanged{{i, std::move(t)}}}; },
      [](std::size_t i) { return Message{msg::AreaPropertyDeleted{{i}}}; },
      [](std::string t) { return Message{msg::NewAreaPropertyNameChanged{{std::move(t)}}}; },
      [](std::string t) { return Message{msg::NewAreaPropertyValueChanged{{std::move(t)}}}; },
      msg::AddAreaProperty{},
      {},
      [](const State& st) -> const std::vector<PropertyRow>& { return st.area_properties; },
      [](const State& st) { return st.new_area_property_name; },
      [](const State& st) { return st.new_area_property_value; },
  };
  if (c.offered) pm.secret = [](std::size_t i, bool on) { return Message{msg::AreaPropertySecretToggled{{i, on}}}; };
  l->addWidget(properties_section(c, pm));
  if (c.offered) l->addWidget(secrecy_status(c));
  hovered_block(m, area, l);
  l->addStretch(1);
  return col;
}

QWidget* summary_view(const std::vector<SummaryLine>& lines) {
  QWidget* col = vbox(8, 12);
  for (const SummaryLine& line : lines) {
    vlayout(col)->addWidget(line.rule ? static_cast<QWidget*>(rule())
                                      : view_kit::text(qt(line.text), line.size,
                                                       line.muted ? TextStyle::Muted : TextStyle::Default));
  }
  vlayout(col)->addStretch(1);
  return col;
}

QWidget* nothing_view() {
  QWidget* col = vbox(0, 12);
  vlayout(col)->addWidget(view_kit::text(QStringLiteral("No area selected")));
  vlayout(col)->addStretch(1);
  return col;
}

std::string exit_target(const mapper::AtlasCache& atlas, const map::AreaId& shown, const mapper::ExitCache& e) {
  if (e.to_unknown) return "Unknown map";
  if (e.to_area_id && *e.to_area_id != shown) {
    const mapper::AreaPtr other = atlas.get_area(*e.to_area_id);
    const std::string name = other ? other->name() : "another area";
    return e.to_room_number ? fmt::format("{}, room {}", name, *e.to_room_number) : name;
  }
  if (e.to_room_number) return fmt::format("room {}", *e.to_room_number);
  return "nowhere";
}

// What gives the content its shape: a change rebuilds it.
std::string content_key(const Model& m, bool offered) {
  const State& s = m.inspector;
  std::string key = fmt::format("{}|{}|", offered, s.picker ? static_cast<int>(s.picker->index()) : -1);
  if (s.picker) {
    if (const auto* e = std::get_if<color_field::Exit>(&*s.picker)) key += fmt::format("{}|", e->row);
  }
  for (const auto& e : m.editor.selection.entities()) {
    key += fmt::format("{}:{}:{}|", static_cast<int>(e.kind), e.room, boost::uuids::to_string(e.id));
  }
  for (const ExitRow& r : s.exits) key += fmt::format("x{}{}|", boost::uuids::to_string(r.id), r.to_unknown);
  for (const PropertyRow& r : s.properties) key += "p" + r.name + "|";
  for (const PropertyRow& r : s.area_properties) key += "a" + r.name + "|";
  for (const std::string& t : s.tags) key += "t" + t + "|";
  for (const std::string& t : s.area_tags) key += "T" + t + "|";
  return key;
}

}  // namespace

std::string sharer_attribution(const Model& m, const map::AreaId& id) {
  const mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(id);
  if (!area) return "Shared by a friend";
  return fmt::format("Shared by {}", area->meta().owner_nickname.value_or("a friend"));
}

std::vector<SummaryLine> view_only_summary(const Model& m) {
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  const mapper::AreaPtr area = m.editor.area ? atlas->get_area(*m.editor.area) : nullptr;
  if (!area) return {{"No area selected", 0, false, false}};
  std::vector<SummaryLine> out;
  out.push_back({fmt::format("{} — view only.", sharer_attribution(m, area->id())), 12, true, false});
  out.push_back({{}, 0, false, true});
  const auto props = [&](const mapper::PropertyMap& map, const char* cap) {
    if (map.empty()) return;
    out.push_back({cap, 11, true, false});
    for (const auto& [name, entry] : map) out.push_back({fmt::format("{}: {}", name, entry.value), 12, false, false});
  };
  const auto& selection = m.editor.selection;
  if (selection.empty()) {
    out.push_back({area->name(), 16, false, false});
    out.push_back({fmt::format("{} rooms", area->rooms().size()), 12, true, false});
    props(area->properties(), "Area properties");
  } else if (const auto one = selection.single()) {
    if (one->kind == map_widget::MapEntity::Kind::Room) {
      if (const mapper::RoomPtr room = area->get_room(one->room)) {
        out.push_back({fmt::format("Room #{}", room->room_number), 16, false, false});
        if (!room->title.empty()) out.push_back({room->title, 13, false, false});
        if (!room->description.empty()) out.push_back({room->description, 12, false, false});
        out.push_back({fmt::format("Level {} · ({:.1f}, {:.1f})", room->level, room->x, room->y), 12, true, false});
        props(room->properties, "Properties");
        if (!room->exits.empty()) {
          out.push_back({"Exits", 11, true, false});
          for (const mapper::ExitCache& e : room->exits) {
            out.push_back({fmt::format("{} → {}", map::variant_name(e.from_direction), exit_target(*atlas, area->id(), e)),
                           12, false, false});
          }
        }
      }
    } else if (one->kind == map_widget::MapEntity::Kind::Label) {
      for (const map::Label& l : area->labels()) {
        if (l.id != one->id) continue;
        out.push_back({"Label", 16, false, false});
        out.push_back({l.text, 13, false, false});
      }
    } else {
      for (const map::Shape& s : area->shapes()) {
        if (s.id != one->id) continue;
        out.push_back({"Shape", 16, false, false});
        out.push_back({fmt::format("{:.0f}×{:.0f} at ({:.1f}, {:.1f})", s.width, s.height, s.x, s.y), 12, true, false});
      }
    }
  } else {
    out.push_back({fmt::format("{} entities selected", selection.size()), 13, false, false});
  }
  if (m.hovered_room && m.hovered_room->area_id == area->id()) {
    if (const mapper::RoomPtr room = area->get_room(m.hovered_room->room_number)) {
      out.push_back({fmt::format("Room #{}", room->room_number), 16, false, false});
      out.push_back({room->title, 13, false, false});
      out.push_back({room->description, 12, false, false});
    }
  }
  return out;
}

InspectorPane::InspectorPane(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setObjectName(QStringLiteral("inspector-pane"));
  setMinimumWidth(kPaneMinimumWidth);
  setStyleSheet(view_kit::dialog_style_sheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget;
  inner->setObjectName(QStringLiteral("inspector-content"));
  holder_ = new QVBoxLayout(inner);
  holder_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, theme::to_qcolor(view_kit::dialog_theme().surface));
  setPalette(p);
}

void InspectorPane::show_model(const Model& m) {
  latest_ = &m;
  const mapper::AtlasPtr atlas = m.mapper.get_current_atlas();
  const mapper::AreaPtr area = m.editor.area ? atlas->get_area(*m.editor.area) : nullptr;
  if (!area) {
    region_.update(std::string("none"), [&] {
      refresh_.clear();
      view_kit::replace_widget(holder_, shown_, nothing_view());
    });
    return;
  }
  const auto access = area->meta().access;
  if (access && !access->can_edit) {
    const std::vector<SummaryLine> lines = view_only_summary(m);
    std::string key = "view-only|";
    for (const SummaryLine& line : lines) key += fmt::format("{}{}{}{}\n", line.text, line.size, line.muted, line.rule);
    region_.update(std::move(key), [&] {
      refresh_.clear();
      view_kit::replace_widget(holder_, shown_, summary_view(lines));
    });
    return;
  }
  const bool offered = secret_marks_offered(m);
  std::string key = content_key(m, offered);
  const auto& selection = m.editor.selection;
  if (selection.empty()) {
    key += fmt::format("area|{}|{}|{}|{}|{}", area->name(), area->rooms().size(), m.editor.level,
                       m.mapper.is_area_enabled(area->id()), provenance(m, *atlas, *area));
    for (const auto& member : copy_family(*atlas, m.family_tokens, area->id())) {
      key += fmt::format("|{}{}", boost::uuids::to_string(member.value), m.mapper.is_area_enabled(member));
    }
    if (m.hovered_room) {
      if (const mapper::RoomPtr r = area->get_room(m.hovered_room->room_number)) {
        key += fmt::format("|h{}{}{}", r->room_number, r->title, r->description);
      }
    }
  }
  region_.update(std::move(key), [&] {
    refresh_.clear();
    Ctx c{m, send_, refresh_, offered, &latest_};
    QWidget* content = nullptr;
    if (selection.empty()) {
      content = area_view(c, *atlas, *area);
    } else if (const auto one = selection.single()) {
      content = one->kind == map_widget::MapEntity::Kind::Room    ? room_view(c, one->room)
                : one->kind == map_widget::MapEntity::Kind::Label ? label_view(c)
                                                                  : shape_view(c);
    } else {
      content = multi_view(c);
    }
    view_kit::replace_widget(holder_, shown_, content);
  });
  for (const Refresh& r : refresh_) r(m);
}

}  // namespace korvel::ui::map_editor_window::inspector

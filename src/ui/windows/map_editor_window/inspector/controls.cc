/*
 * Builds the inspector's Qt controls once and afterwards updates them in place. A builder lays out
 * its widgets, turns user actions into messages sent through Ctx::post, and, where the part shows
 * changing state, adds a closure to c.refresh that writes the model's values into the widgets. An
 * edit therefore goes out as a message and comes back through the next refresh. The closures hold
 * plain widget pointers, so they must not run once the widgets are deleted. Whatever is read from
 * c.model while building, such as the number of property rows, changes only when the part is built
 * again.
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
#include "ui/view_kit/swatch.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/map_editor_window/access.h"

namespace korvel::ui::map_editor_window::inspector {


QLabel* caption(const QString& t) { return view_kit::text(t, 11, TextStyle::Muted); }

QLabel* note() {
  QLabel* n = view_kit::text(QStringLiteral("invalid value"), 11, TextStyle::Danger);
  n->setObjectName(QStringLiteral("invalid-note"));
  return n;
}

// An input that follows its buffer, with the note when `check` fails.
QWidget* field(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
               Check check, std::function<void()> submit) {
  QWidget* col = vbox(2);
  if (!cap.isEmpty()) vlayout(col)->addWidget(caption(cap));
  // The lambda copies c, but a copied Ctx still refers to the same send function, which must
  // therefore outlive the input.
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
  // The note is judged by the text in the state, not by what the input shows. Without a check n
  // stays null, and testing it also avoids calling an empty std::function, which would throw.
  c.refresh.push_back([input, n, get, check](const Model& m) {
    const std::string v = get(m.inspector);
    view_kit::set_live_text(input, qt(v));
    if (n != nullptr) n->setVisible(!check(v));
  });
  return col;
}

namespace {

// The colour a swatch shows: the picker's while it is open on the field,
// else the field's text read as a colour.
std::optional<theme::Color> swatch_color(const State& s, const ColorField& f) {
  // One color_picker serves the colour fields, and picker names the field it is open on. Swatches
  // of other fields go on to read their own text.
  if (s.picker && *s.picker == f) {
    const view_kit::Color c = s.color_picker.color();
    // The alpha is fixed at 1, so the swatch is opaque while the picker is open on its field.
    return theme::Color{c.r, c.g, c.b, 1.0F};
  }
  if (const auto c = map::color::parse_css_color(s.color_buffer(f))) return theme::Color{c->r, c->g, c->b, c->a};
  return std::nullopt;
}

}  // namespace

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
  // The theme's colours are read once here, so a later theme change reaches the swatch only when
  // it is built again.
  const view_kit::SwatchLook look{1, view_kit::dialog_theme().border, 0, view_kit::dialog_theme().text.scale_alpha(0.4F)};
  c.refresh.push_back([box, f, look](const Model& m) {
    const std::optional<theme::Color> color = swatch_color(m.inspector, f);
    // A fully transparent colour is still a colour: the glyph appears only when swatch_color()
    // finds none.
    box->setText(color ? QString() : QString(QChar(kNoColorGlyph)));
    view_kit::set_swatch(box, color, look);
  });
  return b;
}

// The picker under its field, while it is open there.
void picker_for(Ctx& c, QVBoxLayout* into, const ColorField& f) {
  // Decided while building: opening, closing or moving the picker takes a rebuild, and the refresh
  // below only keeps its colour current.
  if (!c.model.inspector.picker || !(*c.model.inspector.picker == f)) return;
  auto* p = new view_kit::ColorPickerView;
  p->setObjectName(QStringLiteral("color-picker"));
  p->set_on_message([c](const view_kit::ColorPickerMessage& pm) { c.post(msg::Picker{pm}); });
  c.refresh.push_back([p](const Model& m) { p->set_picker(m.inspector.color_picker); });
  into->addWidget(p);
}

QWidget* color_input(Ctx& c, const char* id, const QString& cap, const QString& placeholder, Getter get, Make make,
                     const ColorField& f, bool empty_valid) {
  QWidget* col = vbox(10);
  QWidget* r = hbox(8);
  // With empty_valid an empty field shows no note; otherwise the text has to be a colour.
  Check check = empty_valid ? Check(is_color_or_empty) : Check(is_color);
  hlayout(r)->addWidget(field(c, id, cap, placeholder, std::move(get), std::move(make), check), 1);
  // The field has its caption above the input, so bottom alignment puts the swatch beside the
  // input while the note is hidden.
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
  // Uses clicked, not toggled: setChecked() in the refresh would emit toggled, but it does not
  // emit clicked, so a refresh posts no message.
  QObject::connect(box, &QCheckBox::clicked, box, [c, make](bool on) { c.post(make(on)); });
  c.refresh.push_back([box, get](const Model& m) {
    // Qt flips the box on the click itself; the refresh then sets it to the model's value, even if
    // the model did not take the change.
    const QSignalBlocker quiet(box);
    box->setChecked(get(m));
  });
  return box;
}

QPushButton* glyph_button(QLabel*& glyph, char16_t code_point, int size, QSize minimum, std::function<void()> pressed,
                          const QString& object_name) {
  QPushButton* b = view_kit::button({}, theme::builtins::button::toolbar, {}, std::move(pressed));
  b->setObjectName(object_name);
  glyph = view_kit::icon(code_point, size);
  // Lets clicks on the glyph reach the button beneath it.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* l = new QHBoxLayout(b);
  l->setContentsMargins(10, 5, 10, 5);
  l->addWidget(glyph);
  // A QPushButton takes its size hint from its own text and icon, not from a layout inside it, so
  // the minimum makes room for the glyph. In trash(), a 14 pixel glyph with margins of 10 and 5
  // needs about 34 by 24, within 36 by 28.
  b->setMinimumSize(minimum);
  return b;
}

// The message is fixed when the button is built, and each press posts a copy of it.
QPushButton* trash(Ctx& c, Message m) {
  QLabel* glyph = nullptr;
  return glyph_button(glyph, kTrashGlyph, 14, {36, 28}, [c, m] { c.post(m); }, QStringLiteral("trash"));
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
    // Both branches are optionals in the state, so this binds to one of them without a copy. With
    // neither set, the line is hidden and its text emptied.
    const std::optional<std::string>& shown = s.secret_error ? s.secret_error : s.secret_notice;
    line->setVisible(shown.has_value());
    line->setText(qt(shown.value_or("")));
    // Restyled only on a change: each restyle parses the sheet and polishes
    // the label again, on every key typed in the inspector.
    const QString sheet = qt(fmt::format("color: {};", s.secret_error ? danger : dim));
    if (line->styleSheet() != sheet) line->setStyleSheet(sheet);
  });
  return line;
}


// Builds one line per property and then the line for adding one. Names, row count and indexes are
// fixed here; the refresh follows only values and secret marks, so adding or deleting a property
// needs a rebuild.
QWidget* properties_section(Ctx& c, const PropertyMessages& pm) {
  QWidget* col = vbox(4);
  vlayout(col)->addWidget(caption(QStringLiteral("Properties")));
  const auto& rows = pm.rows(c.model.inspector);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QWidget* r = hbox(4);
    hlayout(r)->addWidget(view_kit::text(qt(rows[i].name), 13), 2);
    // A copy for the closures, which can outlive the caller's pm.
    auto rows_of = pm.rows;
    hlayout(r)->addWidget(
        field(
            c, "property-value", {}, QStringLiteral("value"),
            [rows_of, i](const State& s) { return i < rows_of(s).size() ? rows_of(s)[i].value : std::string(); },
            [pm, i](std::string t) { return pm.value(i, std::move(t)); }),
        3);
    if (pm.secret) {
      QLabel* glyph = nullptr;
      QPushButton* lock = glyph_button(
          glyph, kUnlockGlyph, 14, {36, 28},
          [c, pm, rows_of, i] {
            // Read at the press through now(), because the mark may have changed since the button
            // was built. An unmarked row posts true and a marked one false; a row that is gone
            // posts nothing.
            const auto& rows = rows_of(c.now().inspector);
            if (i < rows.size()) c.post(pm.secret(i, !rows[i].secret));
          },
          QStringLiteral("lock-toggle"));
      const std::string text = view_kit::css(view_kit::dialog_theme().text);
      const std::string faint = view_kit::css(view_kit::dialog_theme().text.scale_alpha(0.35F));
      c.refresh.push_back([lock, glyph, rows_of, i, text, faint](const Model& m) {
        const bool secret = i < rows_of(m.inspector).size() && rows_of(m.inspector)[i].secret;
        glyph->setText(QString(QChar(secret ? kLockGlyph : kUnlockGlyph)));
        // A row that no longer exists counts as not secret. As in secrecy_status(), the sheet is
        // set only when it differs.
        const QString sheet = qt(fmt::format("color: {};", secret ? text : faint));
        if (glyph->styleSheet() != sheet) glyph->setStyleSheet(sheet);
        lock->setToolTip(secret ? QStringLiteral("Unmark secret") : QStringLiteral("Mark secret"));
      });
      hlayout(r)->addWidget(lock);
    }
    hlayout(r)->addWidget(trash(c, pm.deleted(i)));
    vlayout(col)->addWidget(r);
  }
  QWidget* add = hbox(4);
  hlayout(add)->addWidget(field(c, "new-property-name", {}, QStringLiteral("name"), pm.name_text, pm.new_name), 2);
  // Submitting the value posts the same message as the Add button. The braces before it stand for
  // no check, so this field gets no note.
  hlayout(add)->addWidget(field(c, "new-property-value", {}, QStringLiteral("value"), pm.value_text, pm.new_value, {},
                                [c, m = pm.add] { c.post(m); }),
                          3);
  QPushButton* add_button = secondary(QStringLiteral("Add"), 13, [c, m = pm.add] { c.post(m); });
  add_button->setObjectName(QStringLiteral("add-property"));
  // Must stay equal to the id given to the name field above, which is to take the focus after the
  // rebuild.
  add_button->setProperty(kFocusNext, QStringLiteral("new-property-name"));
  hlayout(add)->addWidget(add_button);
  vlayout(col)->addWidget(add);
  return col;
}

// The index passed to get and make follows kNames: 0 is X, 1 Y, 2 Width and 3 Height. Both
// callbacks must use this order.
QWidget* bounds_fields(Ctx& c, std::function<std::string(const State&, std::size_t)> get,
                       std::function<Message(std::string, std::size_t)> make) {
  static const char* const kNames[] = {"X", "Y", "Width", "Height"};
  QWidget* col = vbox(10);
  for (std::size_t pair = 0; pair < 2; ++pair) {
    QWidget* r = hbox(8);
    // Two fields to a line: pair 0 covers k = 0 and 1, pair 1 covers k = 2 and 3, which puts Width
    // and Height on the second line.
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


}  // namespace korvel::ui::map_editor_window::inspector

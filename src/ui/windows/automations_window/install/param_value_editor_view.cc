/*
 * Turns one parameter and its state into Qt controls, and control changes into edits.
 * param_value_editor picks a list, a table or a single captioned row; all three get their inputs
 * from scalar_control, which tags each edit with a Path so that the receiver knows which value
 * changed. The refresh functions run the other way: they take the whole parameter's state, pick
 * out their own item or cell by index and set the control without sending an edit. They fit only a
 * state of the shape the editor was built from, which editor_shape describes for comparison.
 */
#include "ui/windows/automations_window/install/param_value_editor_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "base/overloaded.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/refreshers.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/automations_window/install/install_look_view.h"

namespace korvel::ui::automations_window::install {
namespace {

namespace pv = package_plan::param_values;
using script::package::ParamKind;
using view_kit::qt;

// Narrower, a value no longer shows beside its 140 px caption.
constexpr int kInputMinimumWidth = 120;

// Where a control's value lives.
struct Path {
  // Scalar uses neither index, Item uses `a` as the item's index, and Cell uses `a` for the row
  // and `b` for the column: {Cell, 2, 1} is the second cell of the third row.
  enum Kind { Scalar, Item, Cell } kind = Scalar;
  std::size_t a = 0, b = 0;
};

// Puts the new value into the edit type that matches the path, so the controls themselves needn't
// know whether they sit in a list, a table or alone.
ParamValueEdit wrap(const Path& path, pv::ScalarEdit value) {
  switch (path.kind) {
    case Path::Item: return pv::edit::Item{path.a, std::move(value)};
    case Path::Cell: return pv::edit::Cell{path.a, path.b, std::move(value)};
    case Path::Scalar: break;
  }
  return pv::edit::Scalar{std::move(value)};
}

// The key stands in for a missing label: a required parameter with key "port" and no label reads
// "port *".
QString caption(const Param& param) {
  return qt(param.label.value_or(param.key) + (param.required ? " *" : ""));
}

QWidget* caption_box(const Param& param) {
  auto* l = label(caption(param), 13);
  l->setFixedWidth(140);
  return l;
}

// Makes the control for one value, wherever it lives. The checkbox and the pick list need both the
// declared kind and a matching state; any other pair, such as a Bool parameter whose state is
// Text, gets the text input. The refresh it returns expects the state of this one value, not of
// the whole list or table.
Editor scalar_control(const Param& param, const ParamValueState& state, const Path& path, const SendEdit& send) {
  if (param.kind == ParamKind::Bool && std::holds_alternative<pv::state::Bool>(state)) {
    auto* box = new QCheckBox;
    box->setStyleSheet("QCheckBox::indicator { width: 18px; height: 18px; }");
    // Set before the signal is connected, so building the editor sends no edit.
    box->setChecked(std::get<pv::state::Bool>(state).on);
    QObject::connect(box, &QCheckBox::toggled, box, [send, path](bool on) { send(wrap(path, pv::scalar::Bool{on})); });
    return {box, [box](const ParamValueState& s) {
              if (const auto* b = std::get_if<pv::state::Bool>(&s); b && box->isChecked() != b->on) {
                // `toggled` fires for changes made by code too; unblocked, a refresh would send
                // the new state back as a user's edit.
                QSignalBlocker quiet(box);
                box->setChecked(b->on);
              }
            }};
  }
  if (param.kind == ParamKind::Dropdown && std::holds_alternative<pv::state::Pick>(state)) {
    auto* pick = new view_kit::PickList;
    QFont font = pick->font();
    font.setPixelSize(13);
    pick->setFont(font);
    // A required scalar has no "(none)" entry. List items and table cells get one even if their
    // field is required.
    if (path.kind != Path::Scalar || !param.required) pick->addItem(QStringLiteral("(none)"), QString());
    for (const auto& option : param.options) {
      const std::string shown = option.label && !option.label->empty() ? *option.label : option.value;
      pick->addItem(qt(shown), qt(option.value));
    }
    auto select = [pick](const ParamValueState& s) {
      const auto* p = std::get_if<pv::state::Pick>(&s);
      const QString value = p && p->value ? qt(*p->value) : QString();
      int at = pick->findData(value);
      // A value that is not among the options falls back to "(none)". Where that entry is absent,
      // findData gives -1 and the list shows no selection, rather than an option nobody picked.
      if (at < 0) at = pick->findData(QString());
      if (pick->currentIndex() != at) {
        QSignalBlocker quiet(pick);
        pick->setCurrentIndex(at);
      }
    };
    select(state);
    // `activated` fires only when the user chooses an entry, so the selection made just above
    // sends nothing.
    QObject::connect(pick, &QComboBox::activated, pick, [pick, send, path](int index) {
      send(wrap(path, pv::scalar::Pick{pick->itemData(index).toString().toStdString()}));
    });
    return {pick, select};
  }
  const auto* text = std::get_if<pv::state::Text>(&state);
  std::string placeholder = param.kind == ParamKind::Number ? "number" : "value";
  // The default is shown only as a hint, and only for a scalar; the input stays empty until there
  // is a text. Items and cells keep the plain "number" or "value".
  if (path.kind == Path::Scalar && param.default_value && !param.default_value->is_null()) {
    placeholder = "default: " + pv::scalar_text(*param.default_value);
  }
  auto* input = view_kit::text_input(param.key, qt(placeholder), text ? text->text : std::string(),
                                     [send, path](std::string t) { send(wrap(path, pv::scalar::Text{std::move(t)})); });
  QFont font = input->font();
  font.setPixelSize(14);
  input->setFont(font);
  input->setMinimumWidth(kInputMinimumWidth);
  return {input, [input](const ParamValueState& s) {
            const auto* t = std::get_if<pv::state::Text>(&s);
            view_kit::set_live_text(input, t ? qt(t->text) : QString());
          }};
}

QPushButton* icon_button(char16_t glyph, std::function<void()> pressed) {
  auto* b = view_kit::button(QString(QChar(glyph)), &theme::builtins::button::secondary, {6, 8, 6, 8}, std::move(pressed), 13);
  QFont font("bootstrap-icons");
  font.setPixelSize(13);
  b->setFont(font);
  return b;
}

QPushButton* add_button(const QString& text, std::function<void()> pressed) {
  return view_kit::button(QString(QChar(0xF64D)) + "  " + text, &theme::builtins::button::secondary, {5, 10, 5, 10},
                          std::move(pressed), 12);
}

}  // namespace

// Records which variant alternative each state holds, not its content. Changing a text from "a" to
// "ab" gives an equal shape; removing one of two items shortens `items` from two entries to one,
// so the shapes differ. `secret` and `stored` keep their default of false.
EditorShape editor_shape(const Param& param, const ParamValueState& state) {
  EditorShape shape{param.key, state.index()};
  if (const auto* list = std::get_if<pv::state::List>(&state)) {
    for (const auto& item : list->items) shape.items.push_back(item.index());
  }
  if (const auto* table = std::get_if<pv::state::Table>(&state)) {
    for (const auto& row : table->rows) {
      auto& cells = shape.rows.emplace_back();
      for (const auto& cell : row) cells.push_back(cell.index());
    }
  }
  return shape;
}

// The list and table branches need a state that matches the declared kind; otherwise the parameter
// falls through to the single row at the end. Each control and button keeps its own copy of
// `send`, since they outlive this call.
Editor param_value_editor(const Param& param, const ParamValueState& state, SendEdit send) {
  const auto* list = std::get_if<pv::state::List>(&state);
  const auto* table = std::get_if<pv::state::Table>(&state);
  if (param.kind == ParamKind::List && list) {
    QVBoxLayout* layout = nullptr;
    QWidget* column = view_kit::column_box(layout, 6);
    layout->addWidget(label(caption(param), 13));
    view_kit::Refreshers<ParamValueState> refresh;
    // Only the first field describes the items. Without one, rows show a note in place of a
    // control but keep their buttons.
    const Param* item_field = param.fields.empty() ? nullptr : &param.fields.front();
    if (list->items.empty()) layout->addWidget(label(QStringLiteral("No entries."), 12, TextStyle::Faint));
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      QHBoxLayout* h = nullptr;
      auto* row = view_kit::row_box(h, 6);
      if (item_field) {
        Editor control = scalar_control(*item_field, list->items[i], {Path::Item, i}, send);
        h->addWidget(control.widget, 1);
        refresh.push_back([i, r = std::move(control.refresh)](const ParamValueState& s) {
          // The index is checked on each refresh, because the state passed in may hold fewer items
          // than the one this row was built from.
          if (const auto* l = std::get_if<pv::state::List>(&s); l && i < l->items.size()) r(l->items[i]);
        });
      } else {
        h->addWidget(label(QStringLiteral("(no element type declared)"), 12, TextStyle::Faint), 1);
      }
      h->addWidget(icon_button(0xF286, [send, i] { send(pv::edit::InsertItem{i}); }));
      h->addWidget(icon_button(0xF78B, [send, i] { send(pv::edit::RemoveItem{i}); }));
      layout->addWidget(row);
    }
    layout->addWidget(add_button(QStringLiteral("Add entry"), [send] { send(pv::edit::AddItem{}); }), 0, Qt::AlignLeft);
    return {card(column, 12), std::move(refresh).combined()};
  }
  if (param.kind == ParamKind::Table && table) {
    QVBoxLayout* layout = nullptr;
    QWidget* column = view_kit::column_box(layout, 6);
    layout->addWidget(label(caption(param), 13));
    view_kit::Refreshers<ParamValueState> refresh;
    if (param.fields.empty()) {
      layout->addWidget(label(QStringLiteral("No columns declared."), 12, TextStyle::Faint));
      // With no columns there is nothing to update, so the refresh is empty; calling an empty
      // std::function throws, so a caller must test it first.
      return {card(column, 12), {}};
    }
    QHBoxLayout* hh = nullptr;
    auto* header = view_kit::row_box(hh, 8);
    for (const auto& field : param.fields) hh->addWidget(label(qt(field.label.value_or(field.key)), 11, TextStyle::Secondary), 1);
    // Leaves space at the right end, where the rows below have their two buttons and the header
    // has none.
    hh->addSpacing(72);
    layout->addWidget(header);
    if (table->rows.empty()) layout->addWidget(label(QStringLiteral("No rows."), 12, TextStyle::Faint));
    for (std::size_t r = 0; r < table->rows.size(); ++r) {
      QHBoxLayout* h = nullptr;
      auto* row = view_kit::row_box(h, 8);
      for (std::size_t c = 0; c < param.fields.size(); ++c) {
        // A row may hold fewer cells than there are columns. An empty label takes the same
        // stretch, so the remaining cells stay under their captions.
        if (c >= table->rows[r].size()) {
          h->addWidget(new QLabel, 1);
          continue;
        }
        Editor control = scalar_control(param.fields[c], table->rows[r][c], {Path::Cell, r, c}, send);
        h->addWidget(control.widget, 1);
        refresh.push_back([r, c, f = std::move(control.refresh)](const ParamValueState& s) {
          if (const auto* t = std::get_if<pv::state::Table>(&s); t && r < t->rows.size() && c < t->rows[r].size()) {
            f(t->rows[r][c]);
          }
        });
      }
      h->addWidget(icon_button(0xF286, [send, r] { send(pv::edit::InsertRow{r}); }));
      h->addWidget(icon_button(0xF78B, [send, r] { send(pv::edit::RemoveRow{r}); }));
      layout->addWidget(row);
    }
    layout->addWidget(add_button(QStringLiteral("Add row"), [send] { send(pv::edit::AddRow{}); }), 0, Qt::AlignLeft);
    return {card(column, 12), std::move(refresh).combined()};
  }
  QHBoxLayout* h = nullptr;
  auto* row = view_kit::row_box(h, 8);
  h->addWidget(caption_box(param), 0, Qt::AlignVCenter);
  // The default Path is Scalar, so edits address the parameter as a whole.
  Editor control = scalar_control(param, state, {}, send);
  h->addWidget(control.widget, 1, Qt::AlignVCenter);
  return {row, std::move(control.refresh)};
}

// Serves a secret with or without a state: a null `state`, or one that isn't Text, starts with an
// empty input. Edits go out as plain scalar text, and only the display is masked.
Editor secret_field_row(const Param& param, const ParamValueState* state, const QString& placeholder, SendEdit send,
                        std::function<void()> clear) {
  QHBoxLayout* h = nullptr;
  auto* row = view_kit::row_box(h, 8);
  h->addWidget(caption_box(param), 0, Qt::AlignVCenter);
  const auto* text = state ? std::get_if<pv::state::Text>(state) : nullptr;
  auto* input = view_kit::text_input(param.key, placeholder, text ? text->text : std::string(),
                                     [send](std::string t) { send(pv::edit::Scalar{pv::scalar::Text{std::move(t)}}); });
  input->setEchoMode(QLineEdit::Password);
  input->setMinimumWidth(kInputMinimumWidth);
  h->addWidget(input, 1, Qt::AlignVCenter);
  if (clear) {
    h->addWidget(view_kit::button(QStringLiteral("Clear"), &theme::builtins::button::secondary, {5, 10, 5, 10}, std::move(clear), 11),
                 0, Qt::AlignVCenter);
  }
  return {row, [input](const ParamValueState& s) {
            const auto* t = std::get_if<pv::state::Text>(&s);
            view_kit::set_live_text(input, t ? qt(t->text) : QString());
          }};
}

}  // namespace korvel::ui::automations_window::install

/*
 * Builds the widgets of one editor tab from a manifest draft and keeps them in step with later
 * drafts. Data runs in a loop: a control is filled from the draft, a user's change leaves through
 * `send` as a ManifestEdit, and the closures pushed to `refresh` copy a newer draft back into the
 * same widgets. Nothing here changes a draft. Controls address parameters, fields and options by
 * index, so each closure looks its entry up again and skips one that is gone. The closures for
 * parameters only set values, so another number of cards or another kind of parameter shows in
 * full only once the tab is built again.
 */
#include "ui/windows/automations_window/own_package/manifest_settings_view.h"

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/package_plan/version_floor.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/automations_window/own_package/manifest_editor_model.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;
namespace {

using package_plan::OptionDraft;
using package_plan::ParamDraft;
using package_plan::ParamKind;
using package_plan::SubParamDraft;

// In the order of ParamKind; list elements and table columns take the
// first four only.
constexpr std::array<const char*, 6> kKinds = {"Text", "Boolean", "Number", "Dropdown", "List", "Table"};
constexpr int kFieldKinds = 4;

// Null for an index past the end. The refresh closures keep indexes and come through here, because
// the draft they are given may be another object with fewer parameters. The pointer is good only
// while that draft stays unchanged.
const ParamDraft* param_at(const ManifestDraft& d, std::size_t i) { return i < d.params.size() ? &d.params[i] : nullptr; }
// Checks the parameter before the field, so `s` is compared only with a list that exists. With two
// fields in parameter 1, `s` = 2 gives null, as does any `s` when parameter 1 itself is gone.
const SubParamDraft* sub_at(const ManifestDraft& d, std::size_t i, std::size_t s) {
  const ParamDraft* p = param_at(d, i);
  return p != nullptr && s < p->fields.size() ? &p->fields[s] : nullptr;
}
// Null means that the parameter or field owning the list is gone, which differs from an owner
// whose list is empty.
const std::vector<OptionDraft>* options_of(const ManifestDraft& d, const OptionsOwner& owner) {
  if (const auto* p = std::get_if<ParamOptions>(&owner)) {
    const ParamDraft* param = param_at(d, p->param);
    return param != nullptr ? &param->options : nullptr;
  }
  // ParamOptions was ruled out above, so SubOptions is the one alternative left. A third
  // alternative in the variant would make this get throw.
  const auto& s = std::get<SubOptions>(owner);
  const SubParamDraft* field = sub_at(d, s.param, s.sub);
  return field != nullptr ? &field->options : nullptr;
}

// The prefix carries the position and ends in a dash: "manifest-param-2-" with "key" gives
// "manifest-param-2-key".
QString id_of(const QString& prefix, const char* part) { return prefix + QString::fromUtf8(part); }

// A text input of the tab (14 px) that sends `edit` with the typed text and
// is set again from `value` of the draft.
QLineEdit* text_field(const QString& id, const QString& placeholder, const std::string& shown, const SendEdit& send,
                      ManifestEdit edit, Refreshers& refresh,
                      std::function<const std::string*(const ManifestDraft&)> value) {
  QLineEdit* field = input(id.toStdString(), placeholder, 14, [send, edit](std::string t) {
    // The captured edit serves as a template. Each call fills in a copy, so the operation and its
    // indexes are still there for the next change of text.
    ManifestEdit e = edit;
    e.text = std::move(t);
    send(std::move(e));
  });
  set_text(field, shown);
  refresh.push_back([field, value = std::move(value)](const ManifestDraft& d) {
    // `value` gives null when the entry is gone from the draft, and the field then keeps its last
    // text. The pointer leads into `d`, so it is read here at once and not kept.
    if (const std::string* v = value(d)) set_text(field, *v);
  });
  return field;
}

QCheckBox* check(const QString& text, const QString& id, bool checked, std::function<void(bool)> toggled) {
  auto* box = new QCheckBox(text);
  box->setObjectName(id);
  QFont font = box->font();
  font.setPixelSize(13);
  box->setFont(font);
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 8px; color: %1; } "
                                    "QCheckBox::indicator { width: 14px; height: 14px; }")
                         .arg(rgba(tone_color(TextStyle::Default))));
  box->setChecked(checked);
  // `clicked` comes from the user and not from setChecked, so a refresh that sets the box sends no
  // edit back. A switch to `toggled` would turn each such refresh into a new edit.
  QObject::connect(box, &QCheckBox::clicked, box, std::move(toggled));
  return box;
}

QComboBox* pick_list(const QString& id) {
  auto* pick = new view_kit::PickList;
  pick->setObjectName(id);
  QFont font = pick->font();
  font.setPixelSize(13);
  pick->setFont(font);
  return pick;
}

// The item index doubles as the ParamKind value, so kKinds must keep the order of the enum and
// `choices` may not exceed its six entries. A `kind` at or above `choices`, such as Table (5)
// among four choices, leaves the pick with nothing selected.
QComboBox* kind_pick(const QString& id, ParamKind kind, int choices, std::function<void(ParamKind)> chosen) {
  QComboBox* pick = pick_list(id);
  for (int k = 0; k < choices; ++k) pick->addItem(QString::fromUtf8(kKinds[static_cast<std::size_t>(k)]));
  pick->setCurrentIndex(static_cast<int>(kind));
  // `activated` is emitted for a choice by the user, not for setCurrentIndex, so set_pick can
  // follow a new draft without sending an edit.
  QObject::connect(pick, &QComboBox::activated, pick,
                   [chosen = std::move(chosen)](int index) { chosen(static_cast<ParamKind>(index)); });
  return pick;
}

// An index outside the items, -1 included, ends with nothing selected.
void set_pick(QComboBox* pick, int index) {
  if (pick->currentIndex() != index) pick->setCurrentIndex(index);
}

// The name ties two functions together: dependencies() gives it to the pick, and
// show_dependency_choices() finds the pick by it later.
constexpr const char* kDependencyPick = "manifest-dependency-pick";

// Rebuilds the items only when the count or a text differs, so a call with the same candidates
// leaves the pick's items and selection alone. Order counts: going from {a, b} to {b, a} passes
// the count check, fails at the first text and rebuilds.
void set_choices(QComboBox* pick, const std::vector<std::string>& candidates) {
  bool same = pick->count() == static_cast<int>(candidates.size());
  for (int k = 0; same && k < pick->count(); ++k) same = pick->itemText(k) == q(candidates[static_cast<std::size_t>(k)]);
  if (!same) {
    pick->clear();
    for (const auto& c : candidates) pick->addItem(q(c));
    // With nothing selected the placeholder text shows, instead of a package that looks as if it
    // had been chosen.
    pick->setCurrentIndex(-1);
  }
  pick->setVisible(!candidates.empty());
}

QWidget* min_version(const ManifestDraft& d, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 4);
  // The closure returns the address of a member and so never null, which means that this field is
  // set again on every refresh.
  QLineEdit* field = text_field(QStringLiteral("manifest-min-version"), QStringLiteral("any version"), d.min_korvel_version,
                                send, {.op = Op::SetMinVersion}, refresh,
                                [](const ManifestDraft& draft) { return &draft.min_korvel_version; });
  col->addWidget(field_row(QStringLiteral("Requires korvel"), field));
  col->addWidget(muted(QStringLiteral("The minimum korvel version this package runs on. Generally used to prevent users "
                                      "of this package on older korvel versions from auto-updating to a new package "
                                      "version that won't run. Leave empty to allow any korvel version."),
                       12));
  auto* warning = label({}, 11);
  warning->setObjectName(QStringLiteral("manifest-min-version-warning"));
  warning->setWordWrap(true);
  // The editor's amber: a warning that does not stop the save.
  warning->setStyleSheet(QStringLiteral("color: rgb(224, 138, 30); background: transparent;"));
  col->addWidget(warning);
  // One closure serves the first build and each refresh. Typing does not reach the warning
  // directly: the text goes out as SetMinVersion, and the warning changes when a draft holding it
  // comes back. Without a warning the label is emptied and hidden.
  const auto show = [warning](const ManifestDraft& draft) {
    const auto text = min_version_warning(draft.min_korvel_version, package_plan::running_korvel_release());
    set_label(warning, text.value_or(std::string()));
    warning->setVisible(text.has_value());
  };
  // Runs after the label has joined the layout, since setVisible(true) on a widget without a
  // parent opens it as a window of its own.
  show(d);
  refresh.push_back(show);
  return box;
}

QWidget* dependencies(const ManifestDraft& d, const std::vector<std::string>& candidates, const SendEdit& send,
                      Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 8);
  col->addWidget(list_editor(
      QStringLiteral("Dependencies"),
      QStringLiteral("Other korvel packages this one imports: korvel://owner/name@^1.2. Currently this only supports "
                     "korvel:// packages. Version management for jsr and npm packages is handled by the module loaders "
                     "backing `import` and `require`, and any jsr or npm package may be imported by a package with "
                     "permission to access those registries."),
      ListField::Dependencies, d.dependencies, QStringLiteral("korvel://owner/name@^1.0"), QStringLiteral("dependency"),
      send, refresh));
  QComboBox* pick = pick_list(QString::fromLatin1(kDependencyPick));
  pick->setPlaceholderText(QString::fromUtf8("Add one of your installed or local packages…"));
  QObject::connect(pick, &QComboBox::activated, pick, [send, pick](int index) {
    // itemText of a negative index is an empty string, which would otherwise go out as a blank
    // dependency.
    if (index < 0) return;
    // The text of the item is itself the new entry. The list editor above is not touched from
    // here; the two meet only in ListField::Dependencies, the list that both of them edit.
    send({.op = Op::AddListEntry, .text = pick->itemText(index).toStdString(), .field = ListField::Dependencies});
  });
  col->addWidget(pick);
  // Called after addWidget, because it may make the pick visible and that needs a parent first. No
  // closure goes to `refresh` for it: the candidates are not part of the draft and arrive later
  // through show_dependency_choices().
  set_choices(pick, candidates);
  col->addWidget(card(muted(QStringLiteral("Publishing locks the exact version of every dependency at PUBLISH time. "
                                           "Users of your package will only realize newer versions of your dependencies "
                                           "if you release a new version of your package that updates them."),
                            11),
                      8, 12));
  return box;
}

QWidget* importable(const ManifestDraft& d, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 4);
  QCheckBox* allow = check(QStringLiteral("Allow others to import this package"), QStringLiteral("manifest-importable"),
                           d.importable, [send](bool on) { send({.op = Op::SetImportable, .flag = on}); });
  refresh.push_back([allow](const ManifestDraft& draft) {
    if (allow->isChecked() != draft.importable) allow->setChecked(draft.importable);
  });
  col->addWidget(allow);
  col->addWidget(muted(QStringLiteral("Off: only your packages may import this one's modules. Other packages may still "
                                      "import it but will only receive its types. Note: This is subject to change and it "
                                      "is likely in the future that even your own packages will only receive types as "
                                      "well."),
                       12));
  return box;
}

// Each item shows a choice's label and carries its value as item data. A choice with label "North"
// and value "n" therefore reads North but sends "n" as the default.
QWidget* dropdown_default_picker(std::size_t i, const ManifestDraft& draft, const SendEdit& send, Refreshers& refresh) {
  QHBoxLayout* line = nullptr;
  QWidget* row = row_box(line, 8);
  auto* caption = label(QStringLiteral("Default"), 13, TextStyle::Secondary);
  caption->setFixedWidth(72);
  line->addWidget(caption);
  QComboBox* pick = pick_list(QStringLiteral("manifest-param-%1-default-pick").arg(i));
  QObject::connect(pick, &QComboBox::activated, pick, [send, pick, i](int index) {
    if (index < 0) return;
    send({.op = Op::SetParamDefault, .text = pick->itemData(index).toString().toStdString(), .param = i});
  });
  // Captures the index and the pick, not the draft, as it runs once now and again for each later
  // draft. When the parameter is gone it leaves the pick as it was.
  const auto show = [pick, i](const ManifestDraft& d) {
    const ParamDraft* param = param_at(d, i);
    if (param == nullptr) return;
    const auto choices = default_choices(param->options);
    // Values are compared as well as labels. If an option's value changed under the same label and
    // the items stayed, the next choice would send the old value.
    bool same = pick->count() == static_cast<int>(choices.size());
    for (int k = 0; same && k < pick->count(); ++k) {
      same = pick->itemData(k).toString() == q(choices[static_cast<std::size_t>(k)].value) &&
             pick->itemText(k) == q(choices[static_cast<std::size_t>(k)].label);
    }
    if (!same) {
      pick->clear();
      for (const auto& c : choices) pick->addItem(q(c.label), q(c.value));
    }
    // Needed on both paths: the default can change while the choices stay the same, and after a
    // rebuild clear() has dropped the former selection.
    set_pick(pick, static_cast<int>(selected_default(choices, param->default_text)));
  };
  show(draft);
  refresh.push_back(show);
  line->addWidget(pick, 1);
  return row;
}

// What follows the key and label: the default for a text, flag or number,
// the options and default of a dropdown, the element type of a list, the
// columns of a table.
QWidget* kind_part(std::size_t i, const ManifestDraft& draft, const SendEdit& send, Refreshers& refresh) {
  // Not checked, so `i` must be a valid index of `draft`. The reference serves only while the
  // widgets are being built; closures that outlive this call take `i` instead, since `p` may be
  // gone by then.
  const ParamDraft& p = draft.params[i];
  const QString prefix = QStringLiteral("manifest-param-%1-").arg(i);
  // Capturing everything by reference is sound here because the lambda is called before kind_part
  // returns. The inner closure handed to text_field lives on and so copies `i`.
  const auto default_text = [&](const char* placeholder) {
    return text_field(id_of(prefix, "default"), QString::fromUtf8(placeholder), p.default_text, send,
                      {.op = Op::SetParamDefault, .param = i}, refresh, [i](const ManifestDraft& d) {
                        const ParamDraft* x = param_at(d, i);
                        return x != nullptr ? &x->default_text : nullptr;
                      });
  };
  // The part is picked once, from the kind at build time. No refresh closure swaps it, so after a
  // change from Text to Table the columns appear only when the card is built again.
  switch (p.kind) {
    case ParamKind::String: return default_text("default text (optional)");
    case ParamKind::Bool: return default_text("default: true or false");
    case ParamKind::Number: return default_text("default number (optional)");
    case ParamKind::Dropdown: {
      QVBoxLayout* part = nullptr;
      QWidget* box = column_box(part, 8);
      part->addWidget(section_label(QStringLiteral("Options")));
      part->addWidget(options_editor(ParamOptions{i}, p.options, send, refresh));
      part->addWidget(dropdown_default_picker(i, draft, send, refresh));
      return box;
    }
    case ParamKind::List: {
      QVBoxLayout* part = nullptr;
      QWidget* box = column_box(part, 8);
      part->addWidget(section_label(QStringLiteral("Each entry is")));
      // A list has one element type; further fields are kept, not shown.
      if (!p.fields.empty()) part->addWidget(sub_param_editor(i, 0, p.fields[0], false, send, refresh));
      return box;
    }
    case ParamKind::Table: {
      QVBoxLayout* part = nullptr;
      QWidget* box = column_box(part, 8);
      part->addWidget(section_label(QStringLiteral("Columns")));
      part->addWidget(muted(QStringLiteral("Each row stores one value per column, keyed by the column key."), 11));
      for (std::size_t s = 0; s < p.fields.size(); ++s) part->addWidget(sub_param_editor(i, s, p.fields[s], true, send, refresh));
      QHBoxLayout* end = nullptr;
      QWidget* add = row_box(end, 0);
      end->addWidget(add_button(QStringLiteral("Add column"), [send, i] { send({.op = Op::AddSubParam, .param = i}); },
                                id_of(prefix, "add-column")));
      end->addStretch(1);
      part->addWidget(add);
      return box;
    }
  }
  // Each of the six cases returns, so only a value outside them gets here. A Qt box layout ignores
  // a null widget with a warning, and the card would merely lack this part.
  return nullptr;
}

// "Required", and "Secret" for a text only.
QWidget* param_toggles(std::size_t i, const ParamDraft& p, const SendEdit& send, Refreshers& refresh) {
  const QString prefix = QStringLiteral("manifest-param-%1-").arg(i);
  QHBoxLayout* toggles = nullptr;
  QWidget* toggle_row = row_box(toggles, 20);
  QCheckBox* required = check(QStringLiteral("Required"), id_of(prefix, "required"), p.required,
                              [send, i](bool on) { send({.op = Op::SetParamRequired, .flag = on, .param = i}); });
  toggles->addWidget(required);
  // Stays null for all kinds but a text. The refresh closure below captures the pointer as it is
  // at build time and has to test it before use.
  QCheckBox* secret = nullptr;
  if (p.kind == ParamKind::String) {
    secret = check(QStringLiteral("Secret"), id_of(prefix, "secret"), p.secret,
                   [send, i](bool on) { send({.op = Op::SetParamSecret, .flag = on, .param = i}); });
    toggles->addWidget(secret);
  }
  toggles->addStretch(1);
  refresh.push_back([required, secret, i](const ManifestDraft& d) {
    const ParamDraft* x = param_at(d, i);
    if (x == nullptr) return;
    if (required->isChecked() != x->required) required->setChecked(x->required);
    if (secret != nullptr && secret->isChecked() != x->secret) secret->setChecked(x->secret);
  });
  return toggle_row;
}

// `i` must be a valid index of `draft`. The card is bound to that position and not to a particular
// parameter: if three parameters become two by dropping the first, card 0 refreshes to the former
// parameter 1, while card 2 finds nothing and keeps its old text. That is why adding or removing a
// parameter takes a new build of the tab and not just a refresh.
QWidget* param_card(std::size_t i, const ManifestDraft& draft, const SendEdit& send, Refreshers& refresh) {
  const ParamDraft& p = draft.params[i];
  const QString prefix = QStringLiteral("manifest-param-%1-").arg(i);
  QVBoxLayout* col = nullptr;
  QWidget* body = column_box(col, 8);

  QHBoxLayout* head = nullptr;
  QWidget* head_row = row_box(head, 8);
  head->addWidget(text_field(id_of(prefix, "key"), QStringLiteral("key (e.g. apiToken)"), p.key, send,
                             {.op = Op::SetParamKey, .param = i}, refresh,
                             [i](const ManifestDraft& d) {
                               const ParamDraft* x = param_at(d, i);
                               return x != nullptr ? &x->key : nullptr;
                             }),
                  1);
  // Offers all the kinds, List and Table included, unlike the pick of a nested field. The choice
  // only sends an edit; the rest of the card keeps the shape it was built with.
  QComboBox* kind = kind_pick(id_of(prefix, "kind"), p.kind, static_cast<int>(kKinds.size()), [send, i](ParamKind k) {
    send({.op = Op::SetParamKind, .param = i, .kind = k});
  });
  refresh.push_back([kind, i](const ManifestDraft& d) {
    if (const ParamDraft* x = param_at(d, i)) set_pick(kind, static_cast<int>(x->kind));
  });
  head->addWidget(kind);
  head->addWidget(view_kit::icon_button(kRemoveGlyph, 14, {8, 8, 8, 8}, [send, i] { send({.op = Op::RemoveParam, .param = i}); },
                              id_of(prefix, "remove")));
  col->addWidget(head_row);

  col->addWidget(text_field(id_of(prefix, "label"), QStringLiteral("label shown to users (optional)"), p.label, send,
                            {.op = Op::SetParamLabel, .param = i}, refresh, [i](const ManifestDraft& d) {
                              const ParamDraft* x = param_at(d, i);
                              return x != nullptr ? &x->label : nullptr;
                            }));

  col->addWidget(kind_part(i, draft, send, refresh));
  col->addWidget(param_toggles(i, p, send, refresh));
  return card(body, 12, 12);
}

}  // namespace

// Serves both owners with the same rows; whether `sub` is set decides the names and the family of
// operations. For SubOptions{2, 1} the value field of the first option is named
// "manifest-param-2-sub-1-option-0-value" and sends SetSubOptionValue. For a parameter's own
// options `s` stays 0 and the operations without "Sub" are sent.
QWidget* options_editor(const OptionsOwner& owner, const std::vector<OptionDraft>& options, const SendEdit& send,
                        Refreshers& refresh) {
  const auto* sub = std::get_if<SubOptions>(&owner);
  const std::size_t i = sub != nullptr ? sub->param : std::get<ParamOptions>(owner).param;
  const std::size_t s = sub != nullptr ? sub->sub : 0;
  const QString prefix = sub != nullptr ? QStringLiteral("manifest-param-%1-sub-%2-").arg(i).arg(s)
                                        : QStringLiteral("manifest-param-%1-").arg(i);
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 6);
  for (std::size_t o = 0; o < options.size(); ++o) {
    const QString id = prefix + QStringLiteral("option-%1-").arg(o);
    // Works in two stages: the outer call settles at build time whether the value or the label is
    // meant, and the closure it returns does the lookup at each refresh. `owner` is copied because
    // that closure outlives this call.
    const auto option_text = [owner, o](bool value) {
      return [owner, o, value](const ManifestDraft& d) -> const std::string* {
        const auto* list = options_of(d, owner);
        // The first test covers an owner that is gone, the second a list that has become shorter
        // than this row's position. In both cases the row keeps its last text.
        if (list == nullptr || o >= list->size()) return nullptr;
        return value ? &(*list)[o].value : &(*list)[o].label;
      };
    };
    QHBoxLayout* line = nullptr;
    QWidget* row = row_box(line, 8);
    line->addWidget(text_field(id + QStringLiteral("value"), QStringLiteral("value (stored)"), options[o].value, send,
                               {.op = sub ? Op::SetSubOptionValue : Op::SetOptionValue, .param = i, .sub = s, .index = o},
                               refresh, option_text(true)),
                    1);
    line->addWidget(text_field(id + QStringLiteral("label"), QStringLiteral("label (optional)"), options[o].label, send,
                               {.op = sub ? Op::SetSubOptionLabel : Op::SetOptionLabel, .param = i, .sub = s, .index = o},
                               refresh, option_text(false)),
                    1);
    // The index is the row's position at build time. Once an earlier option is removed, the rows
    // after it stand for other options, so they have to be built again to match the list.
    const ManifestEdit remove{.op = sub ? Op::RemoveSubOption : Op::RemoveOption, .param = i, .sub = s, .index = o};
    line->addWidget(view_kit::icon_button(kRemoveGlyph, 13, {6, 6, 6, 6}, [send, remove] { send(remove); }, id + QStringLiteral("remove")));
    col->addWidget(row);
  }
  if (options.empty()) col->addWidget(faint(QStringLiteral("No options yet."), 12));
  const ManifestEdit add{.op = sub ? Op::AddSubOption : Op::AddOption, .param = i, .sub = s};
  QHBoxLayout* end = nullptr;
  QWidget* add_row = row_box(end, 0);
  end->addWidget(add_button(QStringLiteral("Add option"), [send, add] { send(add); }, prefix + QStringLiteral("add-option")));
  end->addStretch(1);
  col->addWidget(add_row);
  return box;
}

// Table columns and the single element type of a list share this editor. A column gets a key field
// and a remove button; an element type gets a fixed caption instead. Label, kind and, for a
// dropdown, the options are common to both.
QWidget* sub_param_editor(std::size_t i, std::size_t s, const SubParamDraft& field, bool column, const SendEdit& send,
                          Refreshers& refresh) {
  const QString prefix = QStringLiteral("manifest-param-%1-sub-%2-").arg(i).arg(s);
  const auto text_of = [i, s](bool key) {
    // The return type is spelled out because `nullptr` and a string pointer are different types,
    // and the lambda could not deduce one from both.
    return [i, s, key](const ManifestDraft& d) -> const std::string* {
      const SubParamDraft* f = sub_at(d, i, s);
      if (f == nullptr) return nullptr;
      return key ? &f->key : &f->label;
    };
  };
  QVBoxLayout* col = nullptr;
  QWidget* body = column_box(col, 6);
  QHBoxLayout* head = nullptr;
  QWidget* head_row = row_box(head, 8);
  if (column) {
    head->addWidget(text_field(id_of(prefix, "key"), QStringLiteral("column key"), field.key, send,
                               {.op = Op::SetSubKey, .param = i, .sub = s}, refresh, text_of(true)),
                    1);
  } else {
    head->addWidget(label(QStringLiteral("a value of type"), 13, TextStyle::Secondary));
  }
  // Offers the first four kinds only, so a nested field cannot hold fields of its own and the
  // nesting ends at this level.
  QComboBox* kind = kind_pick(id_of(prefix, "kind"), field.kind, kFieldKinds, [send, i, s](ParamKind k) {
    send({.op = Op::SetSubKind, .param = i, .sub = s, .kind = k});
  });
  refresh.push_back([kind, i, s](const ManifestDraft& d) {
    if (const SubParamDraft* f = sub_at(d, i, s)) set_pick(kind, static_cast<int>(f->kind));
  });
  head->addWidget(kind);
  if (column) {
    head->addWidget(view_kit::icon_button(kRemoveGlyph, 13, {6, 6, 6, 6}, [send, i, s] { send({.op = Op::RemoveSubParam, .param = i, .sub = s}); },
                                id_of(prefix, "remove")));
  } else {
    head->addStretch(1);
  }
  col->addWidget(head_row);
  col->addWidget(text_field(id_of(prefix, "label"), QStringLiteral("label (optional)"), field.label, send,
                            {.op = Op::SetSubLabel, .param = i, .sub = s}, refresh, text_of(false)));
  // Decided from the kind at build time. The closure above moves the kind pick when the draft
  // changes, but it does not add or remove this options part.
  if (field.kind == ParamKind::Dropdown) {
    col->addWidget(section_label(QStringLiteral("Options")));
    col->addWidget(options_editor(SubOptions{i, s}, field.options, send, refresh));
  }
  return card(body, 8, 8, true);
}

// Searches the whole widget tree below `tab` by object name, so the pick is found however deeply
// the layouts nest it. A null tab, or one without the pick, is left as it is.
void show_dependency_choices(QWidget* tab, const std::vector<std::string>& candidates) {
  if (tab == nullptr) return;
  if (auto* pick = tab->findChild<QComboBox*>(QString::fromLatin1(kDependencyPick))) set_choices(pick, candidates);
}

// The closures added to `refresh` hold plain pointers to widgets of this tab. Once the tab is
// deleted they must not run again, so the list has to be emptied before another tab is built into
// it.
QWidget* manifest_tab_settings(const ManifestDraft& d, const std::vector<std::string>& candidates, const SendEdit& send,
                               Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 16);
  col->addWidget(list_editor(QStringLiteral("Aligned MUD hosts"),
                             QStringLiteral("Hosts this package targets in Discover, applied when you publish. Leave empty "
                                            "for host-agnostic."),
                             ListField::Hosts, d.hosts, QStringLiteral("e.g. mud.example.com"), QStringLiteral("host"), send,
                             refresh));
  col->addWidget(min_version(d, send, refresh));
  col->addWidget(dependencies(d, candidates, send, refresh));
  col->addWidget(list_editor(QStringLiteral("Required packages"),
                             QStringLiteral("Packages that will be automatically installed alongside this one, but will "
                                            "run in their own separate sandbox. korvel://owner/name[@^1.2]."),
                             ListField::Requires, d.requires_, QStringLiteral("korvel://owner/arctic-prompt"),
                             QStringLiteral("required package"), send, refresh));
  col->addWidget(importable(d, send, refresh));

  QVBoxLayout* params = nullptr;
  QWidget* section = column_box(params, 8);
  params->addWidget(section_label(QStringLiteral("Parameters")));
  params->addWidget(muted(QStringLiteral("Values configured at install time. Required ones gate loading until set; "
                                         "secrets go to the OS keychain."),
                          11));
  // This loop is what keeps `i` in range for param_card and kind_part, which index the parameters
  // without a check.
  for (std::size_t i = 0; i < d.params.size(); ++i) params->addWidget(param_card(i, d, send, refresh));
  if (d.params.empty()) params->addWidget(faint(QStringLiteral("No parameters."), 12));
  QHBoxLayout* end = nullptr;
  QWidget* add = row_box(end, 0);
  end->addWidget(add_button(QStringLiteral("Add parameter"), [send] { send({.op = Op::AddParam}); },
                            QStringLiteral("manifest-add-param")));
  end->addStretch(1);
  params->addWidget(add);
  col->addWidget(section);
  return tab;
}

}  // namespace korvel::ui::automations_window::own_package

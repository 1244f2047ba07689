/*
 * Turns a package manifest into a column of read-only widgets, one captioned row for each field
 * and permission. The wording comes from plain functions that return strings, and the widget
 * builders only lay those strings out. manifest_readonly_body puts the rows together and passes
 * each value to a helper that picks either the value or a faint fallback. Nothing here keeps state
 * or follows later changes: for another manifest the caller builds the body again. The sole way
 * back to the window is the sink, to which the "Edit" button sends its message.
 */
#include "ui/windows/automations_window/own_package/own_manifest_readonly_view.h"

#include <array>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/unicode_space.h"
#include "core/package_plan/manifest_draft.h"
#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;

namespace {

using script::package::ImportPolicy;
using script::package::KorvelCapabilities;
using script::package::PackageParameter;
using script::package::ParamKind;

const QString kMono = QStringLiteral("Geist Mono");

// Text made only of Unicode spaces counts as absent, just like empty text.
bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// The switch has no default, so a compiler can warn when a new kind lacks a word; the return after
// it covers a value outside the enum.
std::string_view kind_word(ParamKind kind) {
  switch (kind) {
    case ParamKind::String: return "text";
    case ParamKind::Bool: return "boolean";
    case ParamKind::Number: return "number";
    case ParamKind::Dropdown: return "dropdown";
    case ParamKind::List: return "list";
    case ParamKind::Table: return "table";
  }
  return "text";
}

// Installs the layout on the owner at once, so the owner must not have a layout yet.
QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  return c;
}

// The button's own text is empty; its glyph and word are labels in a layout placed on it.
QPushButton* edit_button(const Sink& sink) {
  auto* b = view_kit::button({}, theme::builtins::button::secondary, {5, 10, 5, 10},
                             [sink] { sink(message::BeginManifestEdit{}); }, 0,
                             QStringLiteral("automations-edit-manifest"));
  auto* row = new QHBoxLayout(b);
  row->setContentsMargins(10, 5, 10, 5);
  row->setSpacing(6);
  row->addWidget(glyph(0xF4CB, 12));
  row->addWidget(label(QStringLiteral("Edit"), 13));
  // QPushButton works out its size from its text and icon, not from a layout inside it. Without
  // this minimum it could shrink below its content.
  b->setMinimumSize(row->sizeHint());
  return b;
}

// One line per parameter: key, label, kind and default, where an empty label or default takes no
// place. The words come from param_line.
QWidget* parameters(const std::vector<PackageParameter>& params) {
  if (params.empty()) return label(QStringLiteral("None"), 13, TextStyle::Faint);
  auto* box = new QWidget;
  auto* rows = column(box, 4);
  for (const auto& p : params) {
    const ParamLine line = param_line(p);
    auto* r = new QHBoxLayout;
    r->setSpacing(8);
    r->addWidget(label(q(line.key), 13, TextStyle::Default, kMono));
    if (!line.label.empty()) r->addWidget(label(q(line.label), 12, TextStyle::Secondary));
    r->addWidget(label(q(line.kind), 12, TextStyle::Faint));
    if (!line.default_text.empty()) r->addWidget(label(q(line.default_text), 12, TextStyle::Faint));
    r->addStretch(1);
    rows->addLayout(r);
  }
  return box;
}

// No flag set is stated in words, so a sandboxed package doesn't look like a row that failed to
// fill.
QWidget* capabilities(const KorvelCapabilities& flags) {
  const auto lines = capability_lines(flags);
  if (lines.empty()) return label(QStringLiteral("Fully sandboxed — no special abilities."), 13, TextStyle::Faint);
  auto* box = new QWidget;
  auto* rows = column(box, 2);
  for (const auto& l : lines) {
    auto* text = label(q(l), 13);
    // The lines are whole sentences and would otherwise force the column to their full width.
    text->setWordWrap(true);
    rows->addWidget(text);
  }
  return box;
}

}  // namespace

// The table's size is the model's capability count, so a row too many does not compile. A row too
// few leaves an unset pair, which the loop skips without a word: a new capability needs its row
// added here.
std::vector<std::string> capability_lines(const KorvelCapabilities& c) {
  // Reading shared state is listed after publishing it, as the editor groups them.
  const std::array<std::pair<bool, std::string_view>, package_plan::kCapabilityCount> rows = {{
      {c.automations_aliases, "createAlias — define input aliases"},
      {c.automations_triggers, "createTrigger / createTriggers — act on game output"},
      {c.session_send, "send — send commands as if typed (runs through your aliases)"},
      {c.session_send_direct, "sendRaw — send straight to the game (bypasses your aliases)"},
      {c.session_echo, "echo — print text to your screen"},
      {c.session_reach_others, "getSessions / byName — reach your other connected sessions"},
      {c.display_change, "line / buffer — gag, highlight, insert, or replace text"},
      {c.mapper_read, "mapper — read your maps"},
      {c.mapper_write, "mapper — change your maps"},
      {c.widgets_create, "widgets — create and change on-screen widgets"},
      {c.interop_write, "emit / set — broadcast events and publish shared state"},
      {c.interop_read, "on / get / watch — listen for events and read shared state"},
      {c.panes_create, "pane — create or interact with split panes"},
      {c.gmcp_send, "gmcp.send — send GMCP messages to the game and manage GMCP modules"},
  }};
  std::vector<std::string> out;
  for (const auto& [set, text] : rows) {
    if (set) out.emplace_back(text);
  }
  return out;
}

// Gives empty text for None, which ro_text_or then shows as the caller's fallback.
std::string import_policy_text(ImportPolicy policy) {
  switch (policy) {
    case ImportPolicy::None: return {};
    case ImportPolicy::Registries: return "Public registries (npm, jsr)";
    case ImportPolicy::Any: return "Anywhere on the web";
  }
  return {};
}

// Builds the kind first and adds the marks after it. A required table with fields "name" and
// "level" reads "table [name, level] · required".
ParamLine param_line(const PackageParameter& p) {
  ParamLine line;
  line.key = p.key;
  if (p.label) line.label = *p.label;
  std::string kind;
  switch (p.kind) {
    case ParamKind::Dropdown: kind = fmt::format("dropdown ({} options)", p.options.size()); break;
    // A list is described by its first field alone, and one that declares no fields counts as a
    // list of text.
    case ParamKind::List: kind = fmt::format("list of {}", p.fields.empty() ? "text" : kind_word(p.fields.front().kind)); break;
    case ParamKind::Table: {
      std::vector<std::string> keys;
      for (const auto& f : p.fields) keys.push_back(f.key);
      kind = fmt::format("table [{}]", fmt::join(keys, ", "));
      break;
    }
    default: kind = std::string(kind_word(p.kind));
  }
  if (p.required) kind += " · required";
  if (p.secret) kind += " · secret";
  line.kind = std::move(kind);
  // A secret's default is left out altogether, so it never gets on screen through this view.
  if (!p.secret) {
    const std::string value = package_plan::default_to_text(p.default_value);
    if (!value.empty()) line.default_text = "default " + value;
  }
  return line;
}

// Puts a caption beside a value. The fixed caption width makes the values of successive blocks
// start at the same place, and the top alignment keeps the caption at the first line of a tall
// value.
QWidget* ro_block(const QString& caption, QWidget* value) {
  QHBoxLayout* r = nullptr;
  QWidget* block = view_kit::row_box(r, 12);
  auto* cell = label(caption, 13, TextStyle::Secondary);
  cell->setFixedWidth(104);
  r->addWidget(cell, 0, Qt::AlignTop);
  r->addWidget(value, 1);
  return block;
}

QWidget* ro_text_or(std::string_view text, const QString& fallback) {
  // Every absent value reads the same, whatever kind of value is missing.
  if (blank(text)) return label(fallback, 13, TextStyle::Faint);
  auto* l = label(q(text), 14);
  l->setWordWrap(true);
  return l;
}

QWidget* ro_value_list(const std::vector<std::string>& items, const QString& fallback) {
  // Holds pointers into the caller's list, which is fine because they are used only before this
  // returns. Blank items are passed over: "", "a.org" and " " give one row, and a list of nothing
  // but blanks gives the fallback.
  std::vector<const std::string*> shown;
  for (const auto& item : items) {
    if (!blank(item)) shown.push_back(&item);
  }
  if (shown.empty()) return label(fallback, 13, TextStyle::Faint);
  auto* box = new QWidget;
  auto* rows = column(box, 2);
  for (const auto* item : shown) {
    auto* l = label(q(*item), 13, TextStyle::Default, kMono);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(l);
  }
  return box;
}

// The caller gets a widget without a parent and has to place it in a layout or otherwise own it.
QWidget* manifest_readonly_body(const script::package::PackageManifest& m, const Sink& sink) {
  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("manifest-readonly"));
  auto* c = column(body, 10);
  auto* head = new QHBoxLayout;
  head->addWidget(section_label(QStringLiteral("Manifest")));
  head->addStretch(1);
  head->addWidget(edit_button(sink));
  c->addLayout(head);

  const auto none = QStringLiteral("None");
  // The version has no fallback: a blank one leaves its value empty.
  c->addWidget(ro_block(QStringLiteral("Version"), label(q(trim_unicode_space(m.version)), 14)));
  c->addWidget(ro_block(QStringLiteral("Description"),
                        ro_text_or(trim_unicode_space(m.description), QStringLiteral("No description"))));
  // An entry of only blanks is still an entry the resolver is told to use.
  c->addWidget(ro_block(QStringLiteral("Entry"), m.entry && !m.entry->empty()
                                                     ? label(q(*m.entry), 14)
                                                     : label(QStringLiteral("index.* (resolved automatically)"), 14,
                                                             TextStyle::Faint)));
  // The temporary string made here lives until the end of the statement, long enough for a helper
  // that takes only a view of it.
  c->addWidget(ro_block(QStringLiteral("Requires korvel"),
                        ro_text_or(m.min_korvel_version.value_or(""), QStringLiteral("Any version"))));
  c->addWidget(ro_block(QStringLiteral("Aligned hosts"), ro_value_list(m.hosts, QStringLiteral("Any host"))));
  c->addWidget(ro_block(QStringLiteral("Dependencies"), ro_value_list(m.dependencies, none)));
  c->addWidget(ro_block(QStringLiteral("Parameters"), parameters(m.params)));

  const auto& p = m.permissions;
  c->addWidget(section_label(QStringLiteral("Permissions")));
  c->addWidget(ro_block(QStringLiteral("Connections"), ro_value_list(p.net, none)));
  c->addWidget(ro_block(QStringLiteral("Code imports"), ro_text_or(import_policy_text(p.import_policy), none)));
  c->addWidget(ro_block(QStringLiteral("Read files"), ro_value_list(p.read, none)));
  c->addWidget(ro_block(QStringLiteral("Write files"), ro_value_list(p.write, none)));
  c->addWidget(ro_block(QStringLiteral("Environment"), ro_value_list(p.env, none)));
  c->addWidget(ro_block(QStringLiteral("Capabilities"), capabilities(p.korvel)));
  return body;
}

}  // namespace korvel::ui::automations_window::own_package

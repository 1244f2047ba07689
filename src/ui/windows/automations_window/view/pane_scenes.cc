/*
 * Builds two read-only scenes from the pane stored in the window's state: a list of load errors,
 * and the details of an alias or trigger that a module or package created. Both draw everything in
 * their constructor and ignore sync, so a change shows only in a newly built scene. For the second
 * one, creator_automation_key gathers the values the scene draws, and both use find_automation so
 * that they agree on whether the item still exists. Something drawn in that scene but left out of
 * the key could go stale unnoticed.
 */
#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::view {

namespace {

using model::NodeStatus;
namespace button = theme::builtins::button;

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Shows one selectable, wrapping line for each error, in the list's order. The trailing stretch
// keeps the lines at the top.
class LoadErrorsScene : public Scene {
 public:
  explicit LoadErrorsScene(const model::LoadErrors& errors) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(8);
    // There may be no list at all, in which case the pane stays empty.
    if (errors) {
      for (const auto& error : *errors) {
        auto* line = label(text_of(error), 13, TextStyle::Danger);
        line->setObjectName(QStringLiteral("load-error"));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
      }
    }
    column->addStretch(1);
  }
  void sync(const State&) override {}
};

QWidget* code_block(const std::string& text) {
  auto* block = label(text_of(text), 12, TextStyle::Default, QStringLiteral("Geist Mono"));
  block->setObjectName(QStringLiteral("code-block"));
  block->setWordWrap(true);
  block->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const auto& look = view_kit::dialog_theme();
  // The label's sheet is a bare list of declarations that ends in a semicolon, so more can be
  // appended. The later background overrides the transparent one, while the text colour stays.
  block->setStyleSheet(block->styleSheet() + QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; "
                                                            "padding: 8px 10px;")
                                                 .arg(rgba(theme::to_qcolor(look.surface)),
                                                      rgba(theme::to_qcolor(look.border))));
  return block;
}

QWidget* titled(const QString& caption, QWidget* body) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 6);
  column->addWidget(section_label(caption));
  column->addWidget(body);
  return box;
}

// Resolves a creator key by its prefix: "module:" is 7 characters and "package:" is 8, so
// "module:a/b" looks up "a/b". An unknown prefix or a specifier that doesn't parse gives null,
// which the callers treat like a creator that is gone.
const model::CreatorAutomations* creator_automations(const State& w, std::string_view key) {
  if (key.starts_with("module:")) return w.live.module(key.substr(7));
  if (key.starts_with("package:")) {
    if (const auto parsed = model::parse_specifier(key.substr(8))) return w.live.package(parsed->first, parsed->second);
  }
  return nullptr;
}

// The result points into the creator's own map, so use it at once and don't store it beyond the
// current state. Null covers a missing creator, a missing name and a kind without run-time items.
const model::LiveAutomation* find_automation(const State& w, const pane::CreatorAutomation& p) {
  // Hotkeys are never made at run time, so only aliases and triggers are looked for.
  const auto* c = creator_automations(w, p.creator);
  if (!c || p.kind > 1) return nullptr;
  // Kind 0 is an alias and kind 1 a trigger. The check above has ruled out anything higher.
  const auto& items = p.kind == 0 ? c->aliases : c->triggers;
  const auto it = items.find(p.name);
  return it == items.end() ? nullptr : &it->second;
}

class CreatorAutomationScene : public Scene {
 public:
  CreatorAutomationScene(const pane::CreatorAutomation& p, const State& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    const auto* found = find_automation(w, p);
    if (!found) {
      auto* gone = label(text_of(fmt::format("{} is no longer available.", p.name)), 13, TextStyle::Secondary);
      gone->setObjectName(QStringLiteral("creator-gone"));
      gone->setWordWrap(true);
      column->addWidget(gone);
      column->addStretch(1);
      // Nothing below may run without a found item. The scene is then just this notice, which
      // matches the "gone" key.
      return;
    }
    // Starts as the raw key and becomes readable text such as "module a/b". That text is used in
    // the subtitle and on the Open button.
    std::string creator = p.creator;
    std::optional<Message> open;
    if (p.creator.starts_with("module:")) {
      const auto path = p.creator.substr(7);
      creator = "module " + path;
      open = message::OpenModule{path};
    } else if (p.creator.starts_with("package:")) {
      const auto spec = p.creator.substr(8);
      creator = fmt::format("package {}", model::package_display_name(spec));
      open = message::OpenInstalledPackage{spec};
    }
    // The guard is tested before enabled, so an item it stopped never reads as "Enabled". The dot
    // below uses the same order, and the two have to stay in step.
    auto* state = badge(found->guard_stopped ? QStringLiteral("Stopped by the echo guard")
                        : found->enabled     ? QStringLiteral("Enabled")
                                             : QStringLiteral("Disabled"));
    state->setObjectName(QStringLiteral("creator-badge"));
    Header header = scene_header(state, nullptr);
    set_status(header.dot, found->guard_stopped ? NodeStatus::Error
                           : found->enabled     ? NodeStatus::Enabled
                                                : NodeStatus::Disabled);
    set_label(header.title, p.name);
    set_label(header.subtitle, fmt::format("Read-only {} · created by {}", p.kind == 0 ? "alias" : "trigger", creator));
    column->addWidget(header.widget);
    auto* note = label(QStringLiteral("Created and managed by its package or module — it can't be edited or toggled here."),
                       13, TextStyle::Secondary);
    note->setWordWrap(true);
    column->addWidget(note);
    if (found->guard_stopped) {
      auto* stopped = label(QStringLiteral("The session stopped it: it caused commands faster than any player's "
                                           "trigger does, most likely answering its own echo. It stays off in this "
                                           "session until its script switches it on again."),
                            13, TextStyle::Secondary);
      stopped->setObjectName(QStringLiteral("creator-guard-stopped"));
      stopped->setWordWrap(true);
      column->addWidget(stopped);
    }
    if (open) {
      auto* row = new QHBoxLayout;
      row->addWidget(view_kit::button(text_of(fmt::format("Open {}", creator)), button::secondary, {5, 10, 5, 10},
                                      [sink, m = *open] { sink(m); }, 13, QStringLiteral("creator-open")));
      row->addStretch(1);
      column->addLayout(row);
    }
    // A missing pattern and an empty one look the same here, so the block is never blank.
    const std::string pattern = found->pattern && !found->pattern->empty() ? *found->pattern : "(none)";
    column->addWidget(titled(QStringLiteral("Pattern"), code_block(pattern)));
    std::visit(
        [&]<class B>(const B& body) {
          if constexpr (std::is_same_v<B, session::AutomationBody::Text>) {
            // A text body without text gives an empty block.
            column->addWidget(titled(QStringLiteral("Sends"), code_block(body.text ? *body.text : "")));
          } else if constexpr (std::is_same_v<B, session::AutomationBody::Code>) {
            column->addWidget(titled(QStringLiteral("Script"),
                                     code_block(body.source && *body.source
                                                    ? **body.source
                                                    : "(JavaScript handler — source not available)")));
          } else {
            // Stands for every body kind other than text and code, including one added later.
            column->addWidget(titled(QStringLiteral("Does"), code_block("(nothing)")));
          }
        },
        found->body.value);
    column->addStretch(1);
  }
  void sync(const State&) override {}
};

}  // namespace

// Lists what the scene shows, so that two states with equal keys would draw the same scene. Add a
// field here whenever the constructor starts to read another value.
SceneKey creator_automation_key(const State& w, const pane::CreatorAutomation& p) {
  const auto* found = find_automation(w, p);
  // The trailing "gone" sets a missing item apart from one that exists, so losing it or getting it
  // back changes the key.
  if (!found) return scene_fields("creator", p.creator, p.name, p.kind, "gone");
  // Uses the address of the shared text or source instead of its content, which avoids copying a
  // long script into the key. A new object changes the key even if its text is equal, but an edit
  // in place behind the same pointer would not.
  const auto* body = std::visit([](const auto& b) -> const void* {
    // Picks the branch by member name: a body with text, one with source, or neither. All three
    // return a const void pointer so that the visitor has a single return type.
    if constexpr (requires { b.text; }) {
      return b.text.get();
    } else if constexpr (requires { b.source; }) {
      return b.source ? b.source->get() : nullptr;
    } else {
      return nullptr;
    }
  }, found->body.value);
  return scene_fields("creator", p.creator, p.name, p.kind, found->enabled, found->guard_stopped,
                      found->pattern ? *found->pattern : "",
                      found->body.value.index(), body);
}

Scene* make_load_errors_scene(const State& w, const Sink&) {
  // The pane must hold LoadErrors at this point, as std::get throws std::bad_variant_access
  // otherwise. The sink goes unused because this scene sends no messages.
  return new LoadErrorsScene(std::get<pane::LoadErrors>(w.pane).errors);
}

Scene* make_creator_automation_scene(const State& w, const Sink& sink) {
  // Has the same precondition for its own pane type. The state is only read during construction,
  // but the sink is copied into the Open button.
  return new CreatorAutomationScene(std::get<pane::CreatorAutomation>(w.pane), w, sink);
}

}  // namespace korvel::ui::automations_window::view

// The guard's answers, the navigation update does itself and the plain
// state changes.

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/log.h"
#include "core/keys/keymap.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/own_package/own_records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

void toggle(std::set<std::string>& set, const std::string& key) {
  if (!set.erase(key)) set.insert(key);
}

}  // namespace

Update handle(W& w, m::ShowDashboard&) {
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  return Update::none();
}

Update handle(W& w, m::OpenStore&) {
  // The scene shows what the session sends while it is open: a snapshot
  // kept from an earlier visit would show a stale store as live.
  if (!std::holds_alternative<pane::Store>(w.pane)) w.catalogue.reset();
  clear_selection(w);
  w.selection = selection::Store{};
  w.pane = pane::Store{};
  return Update::none();
}

Update handle(W& w, m::CloseEditor&) {
  w.editor_dirty = false;
  w.parked.reset();
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  return Update::none();
}

Update handle(W& w, m::DiscardChanges&) {
  w.editor_dirty = w.manifest_dirty = false;
  auto parked = std::exchange(w.parked, nullptr);
  if (!parked) return Update::none();
  return Task::deliver(std::move(*parked));
}

Update handle(W& w, m::KeepEditing&) {
  w.parked.reset();
  return Update::none();
}

Update handle(W& w, m::OpenScript& m) {
  const auto* found = model::find_script(w.scripts, m.key);
  if (!found) return Update::none();
  const model::Script script = *found;
  clear_selection(w);
  ScriptDraft draft;
  draft.original = m.key;
  draft.base = script;
  draft.name = m.key.name;
  draft.folder = *script.package();
  std::optional<std::string> body;
  std::visit(
      [&]<class D>(const D& def) {
        if constexpr (!std::is_same_v<D, model::Folder>) {
          draft.language = def.language;
          draft.enabled = def.enabled;
          body = def.script;
        }
        if constexpr (std::is_same_v<D, config::AliasDefinition>) {
          draft.kind = AliasDraft{def.pattern};
        } else if constexpr (std::is_same_v<D, config::TriggerDefinition>) {
          TriggerDraft t;
          t.prompt = def.prompt;
          const std::pair<std::uint8_t, const std::optional<std::vector<std::string>>*> lists[] = {
              {pattern_kind::kMatch, &def.patterns},
              {pattern_kind::kAntiMatch, &def.anti_patterns},
              {pattern_kind::kRaw, &def.raw_patterns}};
          for (const auto& [kind, list] : lists) {
            if (*list) {
              for (const auto& text : **list) t.rows.push_back({kind, text});
            }
          }
          if (t.rows.empty()) t.rows.push_back({pattern_kind::kMatch, {}});
          draft.kind = std::move(t);
        } else if constexpr (std::is_same_v<D, config::HotkeyDefinition>) {
          draft.kind = HotkeyDraft{def.key, def.modifiers};
          // The recorder shows the stored combination; a save without a new
          // recording writes it back as it was.
          w.hotkey_keys.clear();
          for (const auto& modifier : def.modifiers) {
            if (modifier == "ALT") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Alt));
            if (modifier == "CTRL") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Control));
            if (modifier == "SHIFT") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Shift));
            if (modifier == "SUPER") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Super));
          }
          w.hotkey_keys.push_back(keys::hotkey_to_maybe_physical_key(def.key));
        }
      },
      script.value);
  w.code.set_text(body.value_or(""));
  w.tester_input.clear();
  w.selection = selection::Script{m.key};
  w.pane = pane::ScriptEditor{std::move(draft)};
  return Update::none();
}

Update handle(W& w, m::OpenDependency& m) {
  return open_installed_package(w, std::move(m.specifier), std::move(m.parent));
}

Update handle(W& w, m::OpenCreatorAutomation& m) {
  clear_selection(w);
  w.selection = selection::CreatorAutomation{m.creator, m.name, m.kind};
  w.pane = pane::CreatorAutomation{m.creator, m.name, m.kind};
  return Update::none();
}

Update handle(W& w, m::ToggleFolderCollapsed& m) {
  toggle(w.collapsed_folders, m.path);
  return Update::none();
}
Update handle(W& w, m::ToggleCreatorGroup& m) {
  toggle(w.expanded_creators, m.key);
  return Update::none();
}
Update handle(W& w, m::ShowAllCreatorRows& m) {
  toggle(w.creators_showing_all, m.key);
  return Update::none();
}
Update handle(W& w, m::ToggleStoreNode& m) {
  toggle(w.expanded_store_nodes, m.path);
  return Update::none();
}
Update handle(W& w, m::ToggleCreateMenu&) {
  w.create_menu_open = !w.create_menu_open;
  return Update::none();
}
Update handle(W& w, m::SearchChanged& m) {
  w.search = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::ClearSearch&) {
  w.search.clear();
  return Update::none();
}
Update handle(W& w, m::SetSidebarFilter& m) {
  w.sidebar_filter = m.filter;
  return Update::none();
}
Update handle(W& w, m::TesterInputChanged& m) {
  w.tester_input = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::SelectOwnedTab& m) {
  w.owned_tab = m.tab;
  return Update::none();
}
Update handle(W& w, m::AskDeleteFolder&) {
  w.confirm_delete = true;
  return Update::none();
}
Update handle(W& w, m::CancelDelete&) {
  w.confirm_delete = false;
  return Update::none();
}
Update handle(W& w, m::AskDeletePackage&) {
  w.confirm_delete_package = true;
  return Update::none();
}
Update handle(W& w, m::CancelDeletePackage&) {
  w.confirm_delete_package = false;
  return Update::none();
}
Update handle(W& w, m::AskUnsandboxed&) {
  w.confirm_unsandboxed = true;
  return Update::none();
}
Update handle(W& w, m::CancelUnsandboxed&) {
  w.confirm_unsandboxed = false;
  return Update::none();
}
Update handle(W& w, m::RenameChanged& m) {
  w.rename = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::CancelRename&) {
  w.rename.reset();
  return Update::none();
}
Update handle(W& w, m::KeepCurrentVersion&) {
  w.update_delta.reset();
  return Update::none();
}
Update handle(W& w, m::UninstallPlanLoaded& m) {
  if (!w.uninstall_prompt) return Update::none();
  w.uninstall_dependents = std::move(m.dependents);
  w.uninstall_removable = std::move(m.removable);
  w.uninstall_secret_keys = std::move(m.secret_keys);
  w.uninstall_plan_ready = true;
  return Update::none();
}
Update handle(W& w, m::KeepDependencies&) {
  w.uninstall_removable.clear();
  return Update::none();
}
Update handle(W& w, m::CancelUninstall&) {
  w.uninstall_prompt = w.uninstall_plan_ready = false;
  w.uninstall_removable.clear();
  w.uninstall_dependents.clear();
  w.uninstall_secret_keys.clear();
  return Update::none();
}
Update handle(W& w, m::DiscoverQueryChanged& m) {
  w.discover_query = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::CommentDraftChanged& m) {
  w.comment_draft = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::FeaturedDiscoverLoaded& m) {
  if (m.result) w.featured = std::move(*m.result);
  return Update::none();
}

Update handle(W& w, m::OpenPalette&) {
  w.palette_open = true;
  w.palette_query.clear();
  w.palette_active = 0;
  w.create_menu_open = false;
  return Task::window(window_kit::window_command::FocusInput{w.window, std::string(kPaletteInput)});
}
Update handle(W& w, m::ClosePalette&) {
  w.palette_open = false;
  return Update::none();
}
Update handle(W& w, m::PaletteQueryChanged& m) {
  w.palette_query = std::move(m.text);
  w.palette_active = 0;
  return Update::none();
}
Update handle(W& w, m::PaletteRunAt& m) {
  w.palette_active = m.index;
  m::PaletteRunActive run;
  return handle(w, run);
}

Update handle(W& w, m::ClearToast& m) {
  if (m.id == w.toast_id) w.toast.reset();
  return Update::none();
}

// Links come from package texts written by others: only web and mail
// addresses open, and only after the user said yes.
Update handle(W& w, m::OpenUrl& m) {
  std::string lower = m.url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool allowed = lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
  if (!allowed) return show_toast(w, std::string(kLinkRefusedToast));
  w.url_question = std::move(m.url);
  return Update::none();
}

Update handle(W& w, m::ConfirmOpenUrl&) {
  auto url = std::exchange(w.url_question, std::nullopt);
  if (!url) return Update::none();
  // The desktop's handler may block; a failure is only logged.
  return Task::spawn([url = std::move(*url)]() -> std::optional<Message> {
    const window_kit::UrlLauncher launcher = window_kit::url_launcher();
    const auto opened = launcher ? launcher(url) : make_error("no launcher");
    if (!opened) logger("korvel_ui::automations")->warn("Failed to open {}: {}", url, opened.error().full());
    return std::nullopt;
  });
}

Update handle(W& w, m::CancelOpenUrl&) {
  w.url_question.reset();
  return Update::none();
}

Update handle(W& w, m::DiscoverCategorySelected& m) {
  w.discover_category = m.category;
  m::DiscoverSearch search;
  return handle(w, search);
}

Update handle(W& w, m::PublishFinished& m) {
  w.publishing = false;
  if (const auto* error = std::get_if<std::string>(&m.result)) {
    w.owned_status = "Publish failed: " + *error;
    w.own.publish_failure = w.owned_status;
    // The refusal may come from a version list older than the registry's
    // (a version taken from elsewhere): the scene's list comes afresh.
    if (!signed_in_nickname(w)) return Update::none();
    w.owned_busy = true;
    return load_owned_share(w);
  }
  const auto& summary = std::get<records::Shared<records::PublishSummary>>(m.result);
  w.owned_status = package_plan::publish_status_text(*summary);
  Update out = show_toast(w, "Published v" + summary->version);
  // The new version and, for a first publish, the package itself exist in
  // the registry now: the scene's versions and sharing come afresh.
  if (signed_in_nickname(w)) {
    w.owned_busy = true;
    out.task.append(load_owned_share(w));
  }
  return out;
}

}  // namespace korvel::ui::automations_window

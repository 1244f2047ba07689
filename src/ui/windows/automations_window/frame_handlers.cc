// The window frame's own messages: the unsaved-edits guard's answers, the
// dashboard, the toast and the question before a link opens.

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/log.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

}  // namespace

Update handle(W& w, m::ShowDashboard&) {
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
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

// The saves clear `parked`: what waited is held aside while the item is
// written. A module is written in the step; a script on the pool, and its
// ScriptsSaved goes on or puts it back.
Update handle(W& w, m::SaveAndGoOn&) {
  if (!w.parked || !can_save_and_go_on(w)) return Update::none();
  if (w.save_in_flight) return show_toast(w, std::string(kSaveRunning));
  auto waiting = std::exchange(w.parked, nullptr);
  if (std::holds_alternative<pane::ModuleEditor>(w.pane)) {
    m::SaveModule save;
    Update out = handle(w, save);
    if (w.editor_dirty) {
      w.parked = std::move(waiting);
    } else {
      out.task.append(Task::deliver(std::move(*waiting)));
    }
    return out;
  }
  m::SaveOpen save;
  Update out = handle(w, save);
  // Refused before anything was written (a name in use, no pattern): the
  // error shows in the editor and the question stays.
  if (!w.save_in_flight) {
    w.parked = std::move(waiting);
  } else {
    w.go_on_after_save = std::move(waiting);
  }
  return out;
}

// Reached only with nothing unsaved (the guard parks it otherwise).
Update handle(W& w, m::CloseWindow&) { return Task::window(window_kit::window_command::Close{w.window}); }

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

}  // namespace korvel::ui::automations_window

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

/*
 * Derives the list of event sources from the current state, so a source appears or disappears with
 * the session, window or setting behind it. Helpers tell which window a source belongs to and
 * which message a timer sends.
 */
#include "ui/app/subscription.h"

#include "ui/sessions/managed_session.h"
#include "ui/windows/automations_window/subscription.h"

namespace korvel::ui::app {

std::vector<Source> subscription(const Korvel& state) {
  std::vector<Source> out;
  for (const auto& [id, session] : state.sessions.sessions()) out.emplace_back(source::SessionEvents{id});
  for (const auto& [id, session] : state.sessions.sessions()) out.emplace_back(source::SessionWidgets{id});
  for (const auto& [id, window] : state.main_windows) {
    // The modal flag is part of the source, so opening or closing a modal changes the source's
    // value; the pane drag flag below works the same way.
    out.emplace_back(source::MainWindowEvents{id, window.modal.has_value()});
  }
  for (const auto& [id, window] : state.map_editor_windows) out.emplace_back(source::MapEditorEvents{id});
  for (const auto& [id, window] : state.automations_windows) out.emplace_back(source::AutomationsEvents{id});
  out.emplace_back(source::WindowCloses{});
  out.emplace_back(source::WindowTracking{state.pane_drag.has_value()});
  // Signing out removes both timers from the next list, with nothing to cancel by hand.
  if (state.account.snapshot()->signed_in) {
    out.emplace_back(source::Timer{source::TimerKind::ReconcileAreaPrefs, kReconcileAreaPrefsPeriod});
    out.emplace_back(source::Timer{source::TimerKind::RefreshSession, kRefreshSessionPeriod});
  }
  if (state.account.auto_check_for_updates()) {
    out.emplace_back(source::Timer{source::TimerKind::CheckForUpdates, kCheckForUpdatesPeriod});
  }
  for (const auto& [id, window] : state.automations_windows) {
    // A window without a model has no streams, though its events are still listened to above.
    if (!window.model) continue;
    for (const auto& own : automations_window::subscription(*window.model)) {
      if (const auto* a = std::get_if<automations_window::source::AutomationStream>(&own)) {
        // The last field tells the two streams of a session apart: false for automations, true for
        // the catalogue.
        out.emplace_back(source::AutomationsStream{id, a->session, false});
      } else if (const auto* c = std::get_if<automations_window::source::CatalogueStream>(&own)) {
        out.emplace_back(source::AutomationsStream{id, c->session, true});
      }
    }
  }
  return out;
}

std::optional<WindowId> window_of(const Source& source) {
  return std::visit(
      [](const auto& s) -> std::optional<WindowId> {
        // Decided at compile time for each kind of source, so a new kind with a `window` member is
        // covered without a change here.
        if constexpr (requires { s.window; }) {
          return s.window;
        } else {
          return std::nullopt;
        }
      },
      source);
}

Message timer_message(source::TimerKind kind) {
  switch (kind) {
    case source::TimerKind::ReconcileAreaPrefs:
      return message::ReconcileAreaPrefs{};
    case source::TimerKind::RefreshSession:
      return message::RefreshSession{};
    case source::TimerKind::CheckForUpdates:
      break;
  }
  // Placed after the switch so that every path returns a message.
  return message::CheckForUpdates{};
}

}  // namespace korvel::ui::app

// The settings window in the application: opening it (a second request
// only focuses the one window), routing its messages, and carrying out its
// events on the cloud account, the settings file, the display preferences
// and every open session.

#include <fmt/format.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "ui/app/account_actions.h"
#include "ui/app/area_prefs.h"
#include "ui/app/routes.h"
#include "ui/app/settings_messages.h"
#include "ui/app/update.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {

namespace window_command = window_kit::window_command;
using settings_window::SettingsChange;

namespace {

// How long typing may pause before what it changed is written.
constexpr std::chrono::milliseconds kTypingWriteDelay{400};

// The settings as they stand after the change: the file as read with the
// changed keys and the application's area tables on it (the window's copy
// of the tables is as old as the window), or, when the file cannot be read,
// the window's copy (applied in memory, never written over the unreadable
// file).
struct Merged {
  config::Settings settings;
  std::optional<std::string> unreadable;  // why the file could not be read
};

Merged merge_onto(const Korvel& state, const config::SettingsLoad& file, const SettingsChange& change) {
  Merged out;
  if (file.problem) {
    out.settings = change.settings;
    out.unreadable = file.problem->message();
  } else {
    out.settings = file.settings;
    settings_window::take_changes(out.settings, change);
  }
  take_area_tables(state, out.settings);
  return out;
}

void show_save_result(Korvel& state, const std::optional<std::string>& failure) {
  for (auto& [id, window] : state.settings_windows) window.save_error = failure;
}

// Writes the merged settings, or says in the open window why they were not
// written.
void write_settings(Korvel& state, const Merged& merged) {
  if (merged.unreadable) {
    update_log()->warn("failed to save settings: {}", *merged.unreadable);
    show_save_result(state, fmt::format("Settings were not saved: settings.json could not be read ({}).",
                                        *merged.unreadable));
    return;
  }
  if (auto saved = config::save_settings(state.home, merged.settings); !saved) {
    update_log()->warn("failed to save settings: {}", saved.error().message());
    show_save_result(state, fmt::format("Settings were not saved: {}", saved.error().message()));
    return;
  }
  show_save_result(state, std::nullopt);
}

// The new settings take effect: the update checks, the display
// preferences, then every session in identifier order.
AppTask apply_settings(Korvel& state, const config::Settings& settings) {
  state.account.set_auto_check_for_updates(settings.auto_check_for_updates);
  state.account.recompute_upgrade_prompt();
  prefs::apply(settings);
  AppTask task;
  for (const auto& [id, session] : state.sessions.sessions()) {
    task.append(AppTask::deliver(message::Session{id, sessions::SettingsChanged{settings}}));
  }
  return task;
}

AppTask settings_changed(Korvel& state, SettingsChange change) {
  if (state.pending_settings_write) {
    settings_window::fold(*state.pending_settings_write, std::move(change));
  } else {
    state.pending_settings_write = std::move(change);
  }
  // Typing reads the file once, when its first change comes; the write
  // reads it afresh, so what was written elsewhere meanwhile survives.
  const bool read_now = !state.pending_settings_file;
  if (read_now) state.pending_settings_file = config::load_settings_reporting(state.home);
  const SettingsChange& pending = *state.pending_settings_write;
  Merged merged = merge_onto(state, *state.pending_settings_file, pending);
  AppTask task = apply_settings(state, merged.settings);
  if (pending.typing) {
    task.append(AppTask::after(kTypingWriteDelay, message::SettingsWriteDue{++state.settings_write_generation}));
  } else if (read_now) {
    state.pending_settings_write.reset();
    state.pending_settings_file.reset();
    write_settings(state, merged);
  } else {
    flush_settings_write(state);
  }
  return task;
}

AppTask carry_out(Korvel& state, settings_window::Event event) {
  namespace ev = settings_window::event;
  return std::visit(Overloaded{
                        [&](ev::EstablishSession& e) { return establish_session(state, e.session); },
                        [&](ev::SignOut& e) { return sign_out(state, e.everywhere); },
                        [&](ev::ProfileUpdated& e) {
                          state.account.absorb_profile(e.profile);
                          return AppTask::none();
                        },
                        [&](ev::PokeAccount&) { return poke_account(state); },
                        [&](ev::SettingsChanged& e) { return settings_changed(state, std::move(e.change)); },
                    },
                    event);
}

}  // namespace

window_kit::WindowSettings settings_window_settings() {
  return {{1024.0F, 768.0F}, {640.0F, 480.0F}, true, std::nullopt};
}

AppTask route_settings(Korvel& state, message::Settings m) {
  auto it = state.settings_windows.find(m.window);
  if (it == state.settings_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  if (!m.message) return AppTask::none();
  settings_window::Update update = it->second.update(m.message->message);
  AppTask task = std::move(update.task).map([id = m.window](settings_window::Message message) {
    return settings_message(id, std::move(message));
  });
  if (update.event) task.append(carry_out(state, std::move(*update.event)));
  return task;
}

AppTask settings_opened(Korvel& state, message::SettingsOpened m) {
  state.settings_windows.insert_or_assign(m.window,
                                          SettingsWindow::opening(m.window, state.home, state.account.handles()));
  return AppTask::none();
}

AppTask open_settings(const Korvel& state) {
  if (!state.settings_windows.empty()) {
    return AppTask::window(window_command::Focus{state.settings_windows.begin()->first});
  }
  return open_window(settings_window_settings(), [](WindowId id) { return message::SettingsOpened{id}; });
}

AppTask settings_write_due(Korvel& state, message::SettingsWriteDue m) {
  if (m.generation == state.settings_write_generation) flush_settings_write(state);
  return AppTask::none();
}

void flush_settings_write(Korvel& state) {
  if (!state.pending_settings_write) return;
  const SettingsChange change = std::move(*state.pending_settings_write);
  state.pending_settings_write.reset();
  state.pending_settings_file.reset();
  write_settings(state, merge_onto(state, config::load_settings_reporting(state.home), change));
}

}  // namespace korvel::ui::app

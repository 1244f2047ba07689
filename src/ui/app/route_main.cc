/*
 * Runs the main windows from opening to closing: registers them in `state.main_windows`, passes
 * messages to each window's update, and carries out the action an update hands back. A torn-off
 * pane takes a separate opening path, which also closes its source window if that was left empty.
 * Closing a window sorts its panes into sessions that end with it and panes that move elsewhere,
 * and the last close ends the application.
 */
#include "ui/app/routes.h"

#include <algorithm>
#include <thread>

#include "base/log.h"
#include "base/overloaded.h"
#include "ui/app/pane_moves.h"
#include "ui/app/update.h"
#include "ui/window_kit/url_launcher.h"

namespace korvel::ui::app {

using window_kit::UrlLauncher;
using window_kit::url_launcher;
using window_kit::WindowRawId;
using window_kit::WindowReply;
using window_kit::WindowSettings;
namespace window_command = window_kit::window_command;
namespace {

AppTask open_download_page() {
  const std::string url(korvel_window::kDownloadPageUrl);
  update_log()->info("opening the download page ({})", url);
  UrlLauncher launcher = url_launcher();
  // The launcher may block on the desktop's handler; nothing waits for it.
  std::thread([url, launcher = std::move(launcher)] {
    // A null launcher becomes a logged error instead of being called. The thread holds its own
    // copy of the address and owns the launcher, since the enclosing function returns without
    // waiting for it.
    Status opened = launcher ? launcher(url) : Status(make_error("no URL launcher"));
    if (!opened) update_log()->warn("failed to open the download page ({}): {}", url, opened.error().message());
  }).detach();
  return AppTask::none();
}

// A torn-off pane's window exists: the pane becomes its only cluster with
// the menu as the user last chose it, and the window it came from closes when that left it
// empty (the new window counts, so the last pane's window can go too).
AppTask torn_off_window_opened(Korvel& state, WindowId id, layout::PaneRef pane, std::optional<WindowId> source) {
  KorvelWindow window(id, state.account.handles(), state.home);
  AppTask task;
  // The session may have ended while the window was opening; the window is then registered without
  // a cluster.
  if (state.sessions.contains(pane.session)) {
    window.layout.push_cluster(pane);
    window.remembered = state.remembered;
    window.menu_open = state.remembered->menu_open;
    window.rebuild_grid();
    task.append(AppTask::deliver(message::Main{id, korvel_window::FocusSession{pane.session}}));
  }
  // Must come before the emptied source is closed, because the closing counts the windows that are
  // registered.
  state.main_windows.insert_or_assign(id, std::move(window));
  if (source) {
    auto it = state.main_windows.find(*source);
    if (it != state.main_windows.end() && !it->second.pane_grid) task.append(close_emptied_windows(state, {*source}));
  }
  return task;
}

AppTask measure_window(WindowId id) {
  return AppTask::window(window_command::QueryGeometry{id}, [id](const WindowReply& reply) {
    return Message(message::WindowTracking{id, std::get<window::TrackingEvent>(reply)});
  });
}

// Work that belongs to another route is delivered as a message, while changes to sessions, the
// drag, the account or the warnings are made directly on `state`.
AppTask carry_out(Korvel& state, WindowId window, korvel_window::Action action) {
  return std::visit(
      Overloaded{
          [](korvel_window::action::OpenAutomations a) {
            return AppTask::deliver(message::OpenAutomations{std::move(a.server), a.session});
          },
          [](korvel_window::action::OpenMapEditor a) {
            return AppTask::deliver(message::OpenMapEditor{std::move(a.mapper), std::move(a.server)});
          },
          [](korvel_window::action::BroadcastLocation a) {
            return AppTask::deliver(message::BroadcastLocation{a.area, a.room});
          },
          [&](korvel_window::action::CloseSession a) { return close_session(state, a.session); },
          [&](korvel_window::action::PaneDragStarted a) {
            state.pane_drag = PaneDrag{window, a.pane, a.pane_ref, std::nullopt};
            // Where the pane is released decides which window takes it, so
            // every main window's place on the screen must be current.
            AppTask task;
            // The measurements are only requested here; the positions come back later as
            // `WindowTracking` messages, one for each window.
            for (const auto& [id, main] : state.main_windows) task.append(measure_window(id));
            return task;
          },
          [&](korvel_window::action::PaneDragEnded) {
            state.pane_drag.reset();
            return AppTask::none();
          },
          [&](korvel_window::action::PaneDragCanceled a) { return finish_drag_canceled(state, window, a.pane); },
          [](korvel_window::action::OpenSettings) { return AppTask::deliver(message::OpenSettings{}); },
          [](korvel_window::action::OpenDownloadPage) { return open_download_page(); },
          [&](korvel_window::action::RemindUpgradeLater) {
            state.account.remind_upgrade_later();
            return AppTask::none();
          },
          [&](korvel_window::action::SkipUpgradeVersion) {
            state.account.dismiss_upgrade_for_version();
            return AppTask::none();
          },
          [&](korvel_window::action::DismissWarnings) {
            state.startup_warnings.clear();
            return AppTask::none();
          },
      },
      std::move(action));
}

}  // namespace

WindowSettings main_window_settings() { return {{1024.0F, 768.0F}, {640.0F, 400.0F}, false, std::nullopt}; }

AppTask route_main(Korvel& state, message::Main m) {
  auto it = state.main_windows.find(m.window);
  if (it == state.main_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  korvel_window::Update result = it->second.update(std::move(m.message), state.sessions);
  const WindowId id = m.window;
  // The inner task yields window messages without an address, so each is wrapped with the id,
  // captured by value because the task outlives this call.
  AppTask task = std::move(result.task).map([id](korvel_window::Message inner) -> Message {
    return message::Main{id, std::move(inner)};
  });
  if (result.event) task.append(carry_out(state, id, std::move(*result.event)));
  return task;
}

AppTask main_window_opened(Korvel& state, message::MainWindowOpened m) {
  AppTask task;
  if (m.torn_off) {
    task.append(torn_off_window_opened(state, m.window, *m.torn_off, m.emptied_source));
  } else if (!state.main_windows.contains(m.window)) {
    update_log()->debug("main window {} opened", m.window);
    KorvelWindow window(m.window, state.account.handles(), state.home);
    window.remembered = state.remembered;
    window.menu_open = state.remembered->menu_open;
    // Reached only for an id not yet registered, so a repeated opening message keeps the existing
    // window and its layout. The queries below are sent in either case.
    state.main_windows.emplace(m.window, std::move(window));
  }
  const WindowId id = m.window;
  task.append(AppTask::window(window_command::QueryGeometry{id}, [id](const WindowReply& reply) {
    return Message(message::WindowTracking{id, std::get<window::TrackingEvent>(reply)});
  }));
  // The raw id exists only once the window does, so the shutdown hook is requested from here.
  // `std::get` requires that the reply hold the kind asked for.
  task.append(AppTask::window(window_command::QueryRawId{id}, [](const WindowReply& reply) {
    return Message(message::HookWindowForShutdown{std::get<WindowRawId>(reply).raw});
  }));
  return task;
}

AppTask open_main_window() {
  return open_window(main_window_settings(),
                     [](WindowId id) { return message::MainWindowOpened{id, std::nullopt, std::nullopt}; });
}

AppTask main_window_closed(Korvel& state, WindowId id) {
  auto it = state.main_windows.find(id);
  if (it == state.main_windows.end()) return AppTask::none();
  // The window is moved out and erased first, so that the purge and the placing of orphans below
  // work only on the windows that remain, while its layout can still be read from `closed`.
  KorvelWindow closed = std::move(it->second);
  state.main_windows.erase(it);
  std::vector<layout::PaneRef> leaves;
  for (const auto& cluster : closed.layout.clusters) cluster.node.collect_into(leaves);
  std::vector<session::SessionId> closing;
  for (const auto& pane : leaves) {
    // Pane 0 is a session's main pane, and showing it here is what ends the session with the
    // window.
    if (pane.pane == 0) closing.push_back(pane.session);
  }
  // Sorted so that `unique` can remove repeats and `binary_search` below gives correct answers.
  std::ranges::sort(closing);
  closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
  std::vector<layout::PaneRef> orphans;
  for (const auto& pane : leaves) {
    // A pane is an orphan only if its session survives. With session 5 panes 0 and 2 and session 8
    // pane 3 in the window, session 5 closes, its pane 2 goes with it, and session 8 pane 3 is
    // moved.
    if (pane.pane != 0 && !std::ranges::binary_search(closing, pane.session)) orphans.push_back(pane);
  }
  for (session::SessionId s : closing) state.sessions.shutdown_and_remove(s);
  AppTask purge = purge_sessions_from_windows(state, closing);
  for (const auto& pane : orphans) {
    // Checked again after the shutdowns, because a pane can only be placed for a session that is
    // still present. The empty placement gives no size, reference or direction of its own.
    if (state.sessions.contains(pane.session)) place_pane_in_windows(state, pane.session, pane.pane, {});
  }
  if (state.main_windows.empty()) {
    // Typed settings may still be waiting for their delayed write, and exiting would lose them, so
    // they are written before the exit is queued.
    flush_settings_write(state);
    purge.append(AppTask::window(window_command::Exit{}));
  }
  return purge;
}

}  // namespace korvel::ui::app

// The connect dialog over a main window: its messages travel as the
// window's, its tasks become the window's, and its choice opens a session.

#include "base/log.h"
#include "ui/windows/korvel_window/korvel_window_handlers.h"

namespace korvel::ui::korvel_window {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

Update on_connect_event(KorvelWindow& w, connect::Event event, Sessions& sessions) {
  if (std::holds_alternative<connect::event::Closed>(event)) {
    w.modal.reset();
    return {};
  }
  OpenSessionRequest request;
  if (auto* c = std::get_if<connect::event::Connect>(&event)) {
    log()->info("Connect requested for {} on {}", c->profile, c->server);
    request = {std::move(c->server), std::move(c->profile), true};
  } else {
    auto& offline = std::get<connect::event::OpenOffline>(event);
    log()->info("Open offline requested for {} on {}", offline.profile, offline.server);
    request = {std::move(offline.server), std::move(offline.profile), false};
  }
  // The dialog has done its part once a session is asked for; it opens on
  // this server next time.
  w.modal.reset();
  w.remembered->last_server = request.server;
  Update opened = w.session_opener->open_session(w, request, sessions);
  opened.task.append(remember(w));
  return opened;
}

}  // namespace

Update handle(KorvelWindow& w, ModalMessage& m, Sessions& sessions) {
  if (!w.modal) return {};
  connect::Update dialog = connect::update(w.modal->connect, std::move(std::get<modal::Connect>(m.message).message));
  // With an event the dialog's own task of this call is dropped.
  if (dialog.event) return on_connect_event(w, std::move(*dialog.event), sessions);
  return std::move(dialog.task)
      .map([](connect::Message inner) -> Message { return ModalMessage{modal::Connect{std::move(inner)}}; })
      .for_window(w.id);
}

Update handle(KorvelWindow& w, ConnectEvent& m, Sessions& sessions) {
  return on_connect_event(w, std::move(m.event), sessions);
}

Update handle(KorvelWindow& w, CloseModal&, Sessions&) {
  w.modal.reset();
  return {};
}

Update handle(KorvelWindow& w, EscapePressed& m, Sessions&) {
  if (m.window == w.id) w.modal.reset();
  return {};
}

}  // namespace korvel::ui::korvel_window

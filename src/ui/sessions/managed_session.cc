/*
 * Runs one open session on the interface side: messages from views, background tasks and the
 * runtime enter through update, which changes the session's state and may return a Task whose
 * result comes back as another message. Runtime events go on to SessionEvents, which fills the
 * text buffers, panes and hotkeys, while commands travel the other way as actions posted through
 * action_tx. That sender is absent until on_runtime_files has handed the runtime its automations
 * and settings, and is dropped again when the runtime stops responding. File reads and writes run
 * in spawned tasks that capture values rather than the session, so their handlers check that the
 * answer still applies. Links sent by the server are parsed, possibly held in pending_link for the
 * user's consent, and then followed by perform.
 */
#include "ui/sessions/managed_session.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

#include <boost/url/parse.hpp>

#include "base/ascii.h"
#include "base/every_alternative.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "core/runtime/server_link.h"
#include "core/session/isolate_id.h"
#include "theme/palette_tweaks.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/sessions/session_files.h"
#include "ui/sessions/update_release.h"

namespace korvel::ui::sessions {
namespace {

using session::RuntimeAction;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::session_store");
  return l;
}

// Builds the one action that carries settings to a runtime; on_runtime_files uses it for a runtime
// that has just become ready, apply_settings for a change made while the session is open.
RuntimeAction settings_action(const config::Settings& settings) {
  // The palette is the theme's to work out, so it joins the script's view
  // of the settings here rather than in the core.
  auto script_settings = std::make_shared<config::ScriptSettings>(config::ScriptSettings::from(settings));
  script_settings->palette = theme::script_palette(settings);
  return RuntimeAction::SettingsChanged{session::share_text(settings.command_separator),
                                        session::share_text(settings.raw_line_prefix), std::move(script_settings),
                                        settings.logging.enabled};
}

// Adds the grants a confirmed link asked for to a server's configuration.
void grant(config::ServerConfig& config, const PendingLinkConfirm& pending) {
  // Grants are only ever added, so a box left unticked does not withdraw an earlier grant.
  // Applying the same pending link twice has no further effect, which matters because confirm_link
  // applies it to the configuration in memory and again to the one being saved.
  if (pending.trust_server) config.trust_all_links = true;
  if (pending.trust_host && pending.host) {
    // Hosts compare without regard to ASCII case, so Example.com is not added beside example.com.
    const bool listed = std::ranges::any_of(config.trusted_link_hosts, [&](const std::string& h) {
      return ascii_iequals(h, *pending.host);
    });
    if (!listed) config.trusted_link_hosts.push_back(*pending.host);
  }
}

}  // namespace

// A stored length of 0 means no choice was made and selects the buffer's default; 5000 stays 5000.
// Settings pass through here before reaching set_max_lines, so a buffer is not given a limit of 0.
std::uint64_t line_limit(std::uint64_t scrollback_length) {
  return scrollback_length == 0 ? TerminalBuffer::kDefaultMaxLines : scrollback_length;
}

// Has three outcomes: a refusal with its reason, a lower-case host, or neither, when the address
// is http or https but names no host. The reasons are sentence fragments, because click_link sets
// them after "was not opened because" in its notice.
ParsedLink parse_server_link(std::string_view url) {
  for (const char c : url) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and count as below
    // 0x20. The cast keeps bytes above 0x7f out of the control character test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') return {std::nullopt, "it holds a backslash"};
    if (byte <= 0x20 || byte == 0x7f) return {std::nullopt, "it holds white space or control characters"};
  }
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {std::nullopt, "it is not a well-formed web address"};
  // A port that is not a number makes the address one a browser refuses.
  std::string_view host_port = url;
  if (const auto start = host_port.find("://"); start != std::string_view::npos) host_port.remove_prefix(start + 3);
  host_port = host_port.substr(0, host_port.find_first_of("/?#"));
  if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
  // The colons inside an IPv6 address must go before the search for the port's colon, or [::1]
  // would seem to have a port. The bracket itself may stay, as it holds no colon.
  if (const auto bracket = host_port.rfind(']'); bracket != std::string_view::npos) host_port.remove_prefix(bracket);
  const auto colon = host_port.find(':');
  const std::string_view port = colon == std::string_view::npos ? std::string_view() : host_port.substr(colon + 1);
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
    return {std::nullopt, "it is not a well-formed web address"};
  }
  const std::string scheme = ascii_lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return {std::nullopt, "it is not a web address"};
  // No host and no refusal: the link may still be offered to the user, but grant then has no host
  // to add to the trusted list.
  if (!parsed->has_authority()) return {};
  std::string host = ascii_lower(parsed->host_address());
  if (host.empty()) return {};
  return {std::move(host), std::nullopt};
}

std::string command_line_input_name(SessionId session) { return "session-input-" + std::to_string(session); }

// The input is built over main_buffer, so main_buffer has to be declared before input in the
// class: members are initialised in declaration order, whatever the order of this list.
ManagedSession::ManagedSession(SessionId id, std::shared_ptr<const std::string> server,
                               std::shared_ptr<window_kit::MapperLink> map, std::optional<session::ActionSender> actions)
    : session_id(id),
      server_name(std::move(server)),
      mapper(std::move(map)),
      action_tx(std::move(actions)),
      main_buffer(std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines))),
      input(main_buffer),
      server_config(std::make_shared<config::ServerConfig>()),
      pending_link(std::make_shared<std::optional<PendingLinkConfirm>>()) {
  // Later code dereferences server_name without a check, so a null name becomes an empty string
  // here.
  if (!server_name) server_name = std::make_shared<const std::string>();
}

// Failures are logged and not reported to the caller. A dropped action is not queued for later
// either, so code that needs it repeated must keep its own state, as connecting does with
// want_connected and connect_sent.
void ManagedSession::send_runtime_action(RuntimeAction action) const {
  if (!action_tx) {
    log()->warn("Session {}: dropping runtime action: session runtime not ready", session_id);
    return;
  }
  if (!session::post_action(*action_tx, std::move(action))) {
    log()->error("Session {}: failed to send action to session runtime: {}", session_id, "channel closed");
  }
}

// Writes text as a line of its own in the main buffer. The first close_line ends a line the server
// may have left open, so the notice is not glued to it; the last keeps later output from joining
// the notice.
void ManagedSession::notice(std::string_view text) {
  main_buffer->close_line();
  main_buffer->extend_line(lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_warn())));
  main_buffer->close_line();
}

// Takes the message by value so that handlers can move its contents out. Results of spawned tasks
// arrive here as ordinary messages, possibly after other messages have changed the session.
Task ManagedSession::update(Message message) {
  return std::visit(
      Overloaded{
          [](None) { return Task::none(); },
          [](Close) { return Task::none(); },
          [&](Input m) { return on_input(m.message); },
          [&](Event m) { return on_event(std::move(m.event)); },
          [&](MapLocation m) {
            maps->player_moved(m.area, m.room);
            return Task::none();
          },
          [](MapView) { return Task::none(); },
          [&](Reload) {
            // Cleared before the reload is posted: hotkeys registered afterwards arrive as later
            // events and must not be wiped by this call.
            input.clear_hotkeys();
            if (action_tx) (void)session::post_action(*action_tx, RuntimeAction::Reload{});
            return Task::none();
          },
          [&](Connect) { return connect(); },
          [&](Disconnect) {
            log()->info("Disconnecting from server");
            // Withdraws the wish to be online before anything else, so a connection request still
            // being read is discarded and a runtime that becomes ready later does not connect by
            // itself. The connected flag changes only when the Disconnected event arrives.
            want_connected = false;
            send_runtime_action(RuntimeAction::Disconnect{});
            return Task::none();
          },
          [&](PaneClicked m) {
            // A click that leaves text selected does not pull the focus to the command line.
            if (m.selection_empty) {
              focus_requested = true;
              ++command_line_request;
            }
            return Task::none();
          },
          [&](SettingsChanged m) {
            apply_settings(m.settings);
            return Task::none();
          },
          [&](TrustHostToggled m) {
            // pending_link points to an optional, so the first dereference asks whether a question
            // is open and the second reaches it. A toggle that arrives after the question has
            // closed changes nothing.
            if (*pending_link) (*pending_link)->trust_host = m.on;
            return Task::none();
          },
          [&](TrustServerToggled m) {
            if (*pending_link) (*pending_link)->trust_server = m.on;
            return Task::none();
          },
          [&](ConfirmLink) { return confirm_link(); },
          [&](CancelLink) {
            pending_link->reset();
            return Task::none();
          },
          [&](ToastExpired m) {
            // Each toast has its own timer. If toast 2 replaced toast 1, the timer of toast 1
            // brings generation 1, which no longer matches 2, and the newer toast stays.
            if (m.generation == toast_generation) toast.reset();
            return Task::none();
          },
          [&](ToastAction) {
            toast.reset();
            return Task::none();
          },
          [&](const LinkClicked& m) { return click_link(m); },
          [&](CommandLineServed m) {
            // Acknowledges one numbered request of the command line. If request 4 is served after
            // request 5 was raised, the numbers differ and the pending operation and focus wish
            // are kept for 5.
            if (m.request == command_line_request) {
              input_operation.reset();
              focus_requested = false;
            }
            return Task::none();
          },
          [&](RuntimeFilesRead m) { return on_runtime_files(std::move(m)); },
          [&](ConnectRequestRead m) {
            on_connect_request(std::move(m));
            return Task::none();
          },
          [&](LinkPromptRead m) {
            *pending_link = std::move(m.prompt);
            return Task::none();
          },
          [&](LinkGrantsSaved m) {
            on_grants_saved(std::move(m));
            return Task::none();
          },
          [&](PaneLimitRead m) {
            // The pane may have closed while the settings were being read, so it is looked up
            // again by key.
            if (auto it = panes.find(m.pane); it != panes.end() && it->second.buffer) {
              it->second.buffer->set_max_lines(m.max_lines);
            }
            return Task::none();
          },
          [&](const Widget& m) {
            widget_stack(m.message);
            return Task::none();
          },
      },
      std::move(message));
}

void ManagedSession::widget_stack(const widgets::WidgetMessage& message) {
  std::visit(Overloaded{
                 [&](const widgets::WidgetMessage::Callback& m) {
                   send_runtime_action(widgets::callback_action(m.token, m.function, m.args));
                 },
                 [](const widgets::WidgetMessage::Ignored&) {},
                 [&](const widgets::WidgetMessage::EditorAction& m) {
                   // The edit is applied in any case; the script hears of it only when perform
                   // yields text and the widget has an on_change callback.
                   auto text = editors->perform(m.key, m.edit);
                   if (text && m.on_change) {
                     send_runtime_action(widgets::callback_action(m.token, m.on_change, {std::move(*text)}));
                   }
                 },
                 [](const widgets::WidgetMessage::Map&) {},
             },
             message.value);
}

// One handler per session event. A new event without its handler fails to
// compile below, instead of being dropped.
struct SessionEvents {
  using E = session::SessionEvent;

  static Task handle(ManagedSession& s, E::RuntimeReady& e) { return s.on_ready(std::move(e.actions)); }
  static Task handle(ManagedSession& s, E::Connected& e) {
    // The input holds the server's echo flag only while connected; the Disconnected handler takes
    // it away again with a null pointer.
    s.input.set_server_echoes_flag(std::move(e.server_echoes));
    s.connected = true;
    s.connect_sent = false;
    s.ever_connected = true;
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::Disconnected&) {
    s.input.set_server_echoes_flag(nullptr);
    s.connected = false;
    // Clearing this lets on_runtime_files ask for a new connection if a runtime becomes ready
    // while the session still wants to be online.
    s.connect_sent = false;
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::BufferUpdates& e) {
    if (e.updates) s.replay(*e.updates);
    // The buffers hold copies: the lines go back from another thread.
    release_updates(std::move(e.updates));
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::ClearHotkeys&) {
    s.input.clear_hotkeys();
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::RegisterHotkey& e) {
    if (e.definition) s.input.register_hotkey(e.hotkey, *e.definition);
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::UnregisterHotkey& e) {
    s.input.unregister_hotkey(e.hotkey);
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::LineOperation& e) {
    if (e.operation) s.main_buffer->perform_line_operation(e.line_number, *e.operation);
    return Task::none();
  }
  // Goes back through update as a message rather than being applied here, so a location takes the
  // same path whoever reports it.
  static Task handle(ManagedSession&, E::MapLocation& e) { return Task::deliver(MapLocation{e.area, e.room}); }
  // The map notices are the map binding's, which reads them before the
  // session does (the application's route_session.cc).
  static Task handle(ManagedSession&, E::MapNotice1&) { return Task::none(); }
  static Task handle(ManagedSession&, E::MapNotice2&) { return Task::none(); }
  static Task handle(ManagedSession&, E::MapNotice3&) { return Task::none(); }
  static Task handle(ManagedSession& s, E::PaneOpened& e) { return s.open_pane(e.notice.pane); }
  static Task handle(ManagedSession& s, E::PaneClosed& e) {
    s.panes.erase(e.pane);
    return Task::none();
  }
  static Task handle(ManagedSession& s, E::PaneNotice& e) {
    const session::PaneDef& def = e.notice.pane;
    // The main pane has no entry in panes, so only its title bar policy is kept. A notice for a
    // pane that is not open is ignored.
    if (def.is_main) {
      s.main_title_bar_pinned = def.title_bar == session::TitleBarPolicy::AlwaysShow;
    } else if (auto it = s.panes.find(def.key); it != s.panes.end()) {
      it->second.def = def;
    }
    return Task::none();
  }
  // Only wakes the interface: widgets bound to the session store read
  // their cells whenever the view is drawn.
  static Task handle(ManagedSession&, E::StoreBindingsWake&) { return Task::none(); }
  static Task handle(ManagedSession& s, E::Unresponsive& e) {
    // Its thread is stuck: commands would only queue behind it.
    s.notice(e.notice);
    // From here send_runtime_action drops actions with a warning and click_link ignores clicks. A
    // later RuntimeReady can supply a new sender.
    s.action_tx.reset();
    return Task::none();
  }
};

namespace {
// True when SessionEvents::handle accepts a mutable reference to the event and returns exactly
// Task, which is how on_event calls it.
template <class A>
struct HasEventHandler : std::bool_constant<requires(ManagedSession& s, A& a) {
  { SessionEvents::handle(s, a) } -> std::same_as<Task>;
}> {};
}  // namespace
static_assert(kEveryAlternative<HasEventHandler, session::SessionEvent::Variant>,
              "every session event needs a SessionEvents::handle");

Task ManagedSession::on_event(session::SessionEvent event) {
  return std::visit([&](auto& e) { return SessionEvents::handle(*this, e); }, event.value);
}

// A runtime is given the server's automations and then the settings before
// the session sends it anything: a new runtime's sender is kept only once
// they are posted (a reloaded one keeps its channel).
Task ManagedSession::on_ready(session::ActionSender sender) {
  log()->info("Loading automations for server: {}", *server_name);
  // Captures the shared pointers and the sender but not this, so the reads do not depend on the
  // session object. The home pointer may be null and is passed on as such.
  return Task::spawn([home = home, server = server_name, sender = std::move(sender)]() -> std::optional<Message> {
    RuntimeFiles files = read_runtime_files(home.get(), *server);
    return RuntimeFilesRead{sender, std::move(files.automations), std::move(files.settings)};
  });
}

Task ManagedSession::on_runtime_files(RuntimeFilesRead files) {
  // A failed post is logged and the remaining ones are still tried.
  for (RuntimeAction& action : files.automations) {
    if (!session::post_action(files.sender, std::move(action))) {
      log()->error("Failed to send automation to runtime: {}", "channel closed");
    }
  }
  if (!session::post_action(files.sender, settings_action(files.settings))) {
    log()->error("Failed to send settings to runtime: {}", "channel closed");
  }
  // Must be read before the assignment below, after which action_tx is always set. It separates a
  // new runtime from a reloaded one, which should not repeat the offline message.
  const bool first = !action_tx.has_value();
  action_tx = std::move(files.sender);
  // Covers a Connect pressed before the runtime was ready: its request was dropped, so the whole
  // connect step runs again and reads its files anew.
  if (want_connected && !connected && !connect_sent) return Task::deliver(Connect{});
  if (first && !want_connected) {
    send_runtime_action(RuntimeAction::Echo{session::share_text("Opened offline. Press Connect to go online.")});
  }
  return Task::none();
}

Task ManagedSession::connect() {
  log()->info("Connecting to server");
  // Set before the check for a home directory and before the files are read, so the wish is on
  // record even if this attempt gets no further.
  want_connected = true;
  if (!home) {
    log()->error("Failed to load connection config: {}", "no home directory");
    return Task::none();
  }
  // Numbers the attempts: if Connect is pressed twice, the counter stands at 2 and the files read
  // for attempt 1 are discarded when they arrive.
  const std::uint64_t attempt = ++connect_attempts;
  return Task::spawn([home = home, server = server_name, profile = profile_name, attempt]() -> std::optional<Message> {
    return ConnectRequestRead{attempt, read_connect_request(*home, *server, profile)};
  });
}

// Only the newest Connect's files connect, and only while the session still
// wants to be online: a Disconnect pressed while they were read wins.
void ManagedSession::on_connect_request(ConnectRequestRead read) {
  if (!read.request) {
    log()->error("Failed to load connection config: {}", read.request.error().full());
    return;
  }
  if (read.attempt != connect_attempts || !want_connected) return;
  // Stays false when there is no runtime yet. The send below then only logs a warning, and
  // on_runtime_files sees the false flag and delivers Connect again.
  connect_sent = action_tx.has_value();
  send_runtime_action(std::move(*read.request));
}

// Applies a batch strictly in order, since Append, EndLine and RetractOpenLine act on whatever
// line is open at that moment.
void ManagedSession::replay(const std::vector<session::BufferUpdate>& updates) {
  using U = session::BufferUpdate;
  // How many updates ahead a line is fetched before its buffer copies it,
  // and how many the updates themselves are: the runtime's thread wrote
  // both, and reading the pointer to a line that is not here yet would
  // wait as long as the line.
  constexpr std::size_t kAhead = 6;
  constexpr std::size_t kUpdatesAhead = 24;
  const std::size_t count = updates.size();
  // These two loops fetch the start of the batch, which the look-ahead in the main loop never
  // reaches: at index 0 that already fetches update 24 and the line of update 6.
  for (std::size_t i = 0; i < std::min(kUpdatesAhead, count); i += 64 / sizeof(U)) prefetch_cache_line(&updates[i]);
  for (std::size_t i = 0; i < std::min(kAhead, count); ++i) prefetch_for_hold(updates[i].line.get());
  for (std::size_t at = 0; at < count; ++at) {
    const U& u = updates[at];
    if (at + kUpdatesAhead < count) prefetch_cache_line(&updates[at + kUpdatesAhead]);
    if (at + kAhead < count) prefetch_for_hold(updates[at + kAhead].line.get());
    switch (u.kind) {
      case U::Append:
        if (u.line) main_buffer->extend_line(u.line);
        break;
      case U::EndLine:
        main_buffer->close_line();
        break;
      // Unlike Append, which leaves the line open until EndLine, this finishes a whole line in the
      // pane; without a line it still closes the open one.
      case U::AppendTo: {
        auto it = panes.find(u.pane);
        if (it == panes.end() || !it->second.buffer) {
          log()->warn("Dropping AppendTo for unknown or bufferless pane#{}", u.pane);
          break;
        }
        if (u.line) it->second.buffer->extend_line(u.line);
        it->second.buffer->close_line();
        break;
      }
      case U::RetractOpenLine:
        main_buffer->retract_open_line();
        break;
      case U::Clear: {
        if (u.pane == session::kMainPaneKey) {
          main_buffer->clear_lines();
          break;
        }
        auto it = panes.find(u.pane);
        if (it == panes.end() || !it->second.buffer) {
          log()->warn("Dropping Clear for unknown pane#{}", u.pane);
          break;
        }
        it->second.buffer->clear_lines();
        break;
      }
      default:
        break;
    }
  }
}

// Gives the main buffer and all pane buffers the new limit and styles, then passes the settings to
// the runtime. Without a runtime that last step is dropped, and on_runtime_files later sends the
// settings it has read from file.
void ManagedSession::apply_settings(const config::Settings& settings) {
  const std::uint64_t limit = line_limit(settings.scrollback_length);
  main_buffer->set_max_lines(limit);
  main_buffer->refresh_styles();
  for (auto& [key, pane] : panes) {
    if (!pane.buffer) continue;
    pane.buffer->set_max_lines(limit);
    pane.buffer->refresh_styles();
  }
  send_runtime_action(settings_action(settings));
}

// The pane exists at once, since its output may follow in the same batch;
// its buffer keeps the main pane's limit until the settings are read.
Task ManagedSession::open_pane(const session::PaneDef& def) {
  // A repeated opening keeps the existing pane with its text and definition.
  if (panes.contains(def.key)) return Task::none();
  std::shared_ptr<TerminalBuffer> buffer;
  if (def.kind == session::PaneKind::Terminal) {
    buffer = std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(main_buffer->max_lines()));
  }
  // Noted now because the buffer is moved into the map on the next line and would then test as
  // null.
  const bool has_buffer = buffer != nullptr;
  panes.emplace(def.key, PaneDisplay{std::move(buffer), def});
  if (!has_buffer) return Task::none();
  return Task::spawn([home = home, pane = def.key]() -> std::optional<Message> {
    return PaneLimitRead{pane, line_limit(read_settings(home.get()).scrollback_length)};
  });
}

Task ManagedSession::show_bind_toast(std::string text, std::optional<ToastButton> button) {
  // Raised before the timer is made, so that the timer carries the new toast's number and those of
  // earlier toasts no longer match.
  ++toast_generation;
  toast = SessionToast{std::move(text), std::move(button)};
  return Task::after(kToastLifetime, ToastExpired{toast_generation});
}

Task ManagedSession::on_input(const session_input::Message& message) {
  const config::CommandInputBehavior behavior = prefs::current()->command_input_behavior;
  session_input::Effects effects = input.update(message, behavior);
  if (effects.action) send_runtime_action(std::move(*effects.action));
  // Replaces the previous operation even when this message produced none. The request number rises
  // only for a real operation, so the command line is not asked to serve an empty one.
  input_operation = effects.operation;
  if (input_operation) ++command_line_request;
  return Task::none();
}

Task ManagedSession::click_link(const LinkClicked& click) {
  // Without a runtime no link is followed, web addresses included. The check also allows direct to
  // dereference action_tx.
  if (!action_tx) return Task::none();
  const lines::LinkAction& link = click.link;
  auto direct = [&](RuntimeAction action) {
    if (!session::post_action(*action_tx, std::move(action))) {
      log()->error("Failed to send link action to session runtime: {}", "channel closed");
    }
  };
  return std::visit(
      Overloaded{
          [&](const lines::LinkAction::Send& l) {
            direct(RuntimeAction::SubmitLine{l.command});
            return Task::none();
          },
          [&](const lines::LinkAction::ServerUrl& l) {
            ParsedLink parsed = parse_server_link(*l.url);
            if (parsed.refused) {
              log()->warn("Refused a link from the server ({}): {}", *parsed.refused, *l.url);
              notice("The server sent a link that was not opened because " + *parsed.refused + ".");
              return Task::none();
            }
            // An address the configuration already allows opens at once. Otherwise it waits in
            // pending_link with both grants off, replacing any question still open.
            if (server_config->allows_server_link(parsed.host)) {
              open_address(*l.url);
              return Task::none();
            }
            *pending_link = PendingLinkConfirm{*l.url, std::move(parsed.host), link, false, false};
            return Task::none();
          },
          [&](const lines::LinkAction::ServerSend& l) {
            if (server_config->trust_all_links) {
              direct(RuntimeAction::SubmitLine{l.command});
              return Task::none();
            }
            // The question shows the command as the settings split it.
            return Task::spawn([home = home, link, command = l.command]() -> std::optional<Message> {
              // Settings are read in the task, and the question appears only when LinkPromptRead
              // returns.
              const config::Settings settings = read_settings(home.get());
              return LinkPromptRead{PendingLinkConfirm{
                  runtime::server_link_prompt_text(*command, settings.command_separator, settings.raw_line_prefix),
                  std::nullopt, link, false, false}};
            });
          },
          [&](const lines::LinkAction::Callback& l) {
            auto [isolate, instance] = session::IsolateId::from_widget_token(*l.isolate_token);
            RuntimeAction::LinkCallback callback;
            callback.isolate = isolate;
            callback.instance = instance;
            callback.callback = l.callback;
            callback.session = l.session;
            callback.shift = click.shift;
            callback.ctrl = click.ctrl;
            callback.alt = click.alt;
            direct(std::move(callback));
            return Task::none();
          },
      },
      link.value);
}

// Grants take effect for this session at once; the file learns them on the
// blocking pool, and the link is followed once the file has been written.
Task ManagedSession::confirm_link() {
  if (!*pending_link) return Task::none();
  // Moved out before the reset, which would destroy it. With the question gone, a second
  // confirmation finds nothing and cannot follow the link twice.
  PendingLinkConfirm pending = std::move(**pending_link);
  pending_link->reset();
  if (!pending.trust_host && !pending.trust_server) {
    perform(pending.action);
    return Task::none();
  }
  // Must precede the task below, whose held copy of the configuration is meant to include the new
  // grants.
  grant(*server_config, pending);
  return Task::spawn([home = home, server = server_name, held = *server_config,
                      pending = std::move(pending)]() -> std::optional<Message> {
    ServerFileEdit edit =
        edit_server_file(home.get(), *server, held, [&](config::ServerConfig& config) { grant(config, pending); });
    return LinkGrantsSaved{std::move(edit.config), edit.from_file, std::move(edit.save_error), pending.action};
  });
}

// A failed save is reported to the user but does not stop the link, which is followed in all three
// cases.
void ManagedSession::on_grants_saved(LinkGrantsSaved saved) {
  if (!saved.from_file) {
    log()->error("Failed to persist link-trust grants for '{}': {}", *server_name,
                 "the server's settings could not be read");
    notice("This choice holds for this session only: the server's settings could not be read, so it was not saved.");
  } else if (saved.save_error) {
    log()->error("Failed to persist link-trust grants for '{}': {}", *server_name, *saved.save_error);
    notice("This choice holds for this session only: it could not be saved (" + *saved.save_error + ").");
  }
  *server_config = std::move(saved.granted);
  perform(saved.action);
}

// Handles the two kinds of link that click_link puts up for confirmation; the other kinds are sent
// straight away and do nothing here. The command goes through send_runtime_action because the
// runtime may have gone while the question was open.
void ManagedSession::perform(const lines::LinkAction& action) {
  if (const auto* url = std::get_if<lines::LinkAction::ServerUrl>(&action.value)) {
    open_address(*url->url);
  } else if (const auto* send = std::get_if<lines::LinkAction::ServerSend>(&action.value)) {
    send_runtime_action(RuntimeAction::SubmitLine{send->command});
  }
}

// Prefers the session's own open_url when one is set and otherwise uses the window kit's launcher.
// Failures reach only the log.
void ManagedSession::open_address(const std::string& url) {
  bool opened = false;
  if (open_url) {
    opened = open_url(url);
  } else if (const window_kit::UrlLauncher launcher = window_kit::url_launcher()) {
    opened = launcher(url).has_value();
  } else {
    log()->error("Failed to open {} in the browser: {}", url, "no launcher");
    return;
  }
  if (!opened) log()->error("Failed to open {} in the browser: {}", url, "the launcher could not be started");
}

}  // namespace korvel::ui::sessions

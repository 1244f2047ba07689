/*
 * Keeps the UI side of game sessions: their text buffers, panes, input, toasts and link prompts.
 * User actions come in through update and runtime events through on_event, both of which change
 * the session's own fields and hand back a Task for any follow-up message. Work for the runtime
 * leaves as a RuntimeAction over action_tx, which stays empty until on_ready has run, so a session
 * has to cope with being used before then. SessionStore owns the sessions by id, starts their
 * runtimes and shuts them down before it drops them.
 */
#include "ui/session_store/session_store.h"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "base/ascii.h"
#include "base/log.h"
#include "base/overloaded.h"
#include "core/config/profile.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/server_link.h"
#include "core/session/isolate_id.h"
#include "theme/palette_tweaks.h"
#include "ui/app/url_launcher.h"
#include "ui/prefs/terminal_prefs.h"

namespace korvel::ui::session_store {
namespace {

using session::RuntimeAction;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::session_store");
  return l;
}

// Both on_ready and apply_settings build their action here, so a runtime gets the same set of
// values at its start as after a later change.
RuntimeAction settings_action(const config::Settings& settings) {
  // The palette is the theme's to work out, so it joins the script's view
  // of the settings here rather than in the core.
  auto script_settings = std::make_shared<config::ScriptSettings>(config::ScriptSettings::from(settings));
  // The palette has to be set before the object is moved into the action on the next line.
  script_settings->palette = theme::script_palette(settings);
  return RuntimeAction::SettingsChanged{session::share_text(settings.command_separator),
                                        session::share_text(settings.raw_line_prefix), std::move(script_settings),
                                        settings.logging.enabled};
}

}  // namespace

// A length of 0 means the default, not an empty buffer: 0 gives kDefaultMaxLines, 5000 gives 5000.
std::uint64_t line_limit(std::uint64_t scrollback_length) {
  return scrollback_length == 0 ? TerminalBuffer::kDefaultMaxLines : scrollback_length;
}

// Gives one of three answers: a refusal with its reason, a lower-case host, or neither when a web
// address names no host. The reason is worded to follow "because" in the notice that click_link
// prints.
ParsedLink parse_server_link(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Browsers may read a backslash as a slash, and so see another host than the parser does.
    if (c == '\\') return {std::nullopt, "it holds a backslash"};
    // The byte is compared as unsigned, so UTF-8 bytes from 0x80 up are not taken for control
    // characters here. They are left to the parser below.
    if (byte <= 0x20 || byte == 0x7f) return {std::nullopt, "it holds white space or control characters"};
  }
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {std::nullopt, "it is not a well-formed web address"};
  // A port that is not a number makes the address one a browser refuses.
  std::string_view host_port = url;
  if (const auto start = host_port.find("://"); start != std::string_view::npos) host_port.remove_prefix(start + 3);
  host_port = host_port.substr(0, host_port.find_first_of("/?#"));
  // User info may hold a colon of its own, which would otherwise be taken for the start of the
  // port.
  if (const auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
  // An IPv6 host is full of colons, so the search for the port starts at its closing bracket.
  if (const auto bracket = host_port.rfind(']'); bracket != std::string_view::npos) host_port.remove_prefix(bracket);
  const auto colon = host_port.find(':');
  const std::string_view port = colon == std::string_view::npos ? std::string_view() : host_port.substr(colon + 1);
  // An address without a port, or with nothing after the colon, passes, since all_of is true for
  // empty text.
  if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
    return {std::nullopt, "it is not a well-formed web address"};
  }
  const std::string scheme = ascii_lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return {std::nullopt, "it is not a web address"};
  // "http:/path" ends here: no host and no refusal. click_link can still ask about it, but
  // confirm_link then has no host to add to the trusted ones.
  if (!parsed->has_authority()) return {};
  std::string host = ascii_lower(parsed->host_address());
  if (host.empty()) return {};
  return {std::move(host), std::nullopt};
}

// The input is built from main_buffer, so main_buffer must be declared before it in the class:
// members are initialised in order of declaration, not of this list. pending_link points to an
// optional from here on, and the optional inside, not the pointer, tells whether a prompt is
// waiting.
ManagedSession::ManagedSession(SessionId id, std::shared_ptr<const std::string> server,
                               std::shared_ptr<app::MapperLink> map, std::optional<session::ActionSender> actions)
    : session_id(id),
      server_name(std::move(server)),
      mapper(std::move(map)),
      action_tx(std::move(actions)),
      main_buffer(std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines))),
      input(main_buffer),
      server_config(std::make_shared<config::ServerConfig>()),
      pending_link(std::make_shared<std::optional<PendingLinkConfirm>>()) {
  // Later methods dereference the name without a check, so a null one becomes an empty string.
  if (!server_name) server_name = std::make_shared<const std::string>();
}

// Callers need not check for a runtime. An action sent before on_ready is dropped with a warning
// and is not queued for later.
void ManagedSession::send_runtime_action(RuntimeAction action) const {
  if (!action_tx) {
    log()->warn("Session {}: dropping runtime action: session runtime not ready", session_id);
    return;
  }
  if (!session::post_action(*action_tx, std::move(action))) {
    log()->error("Session {}: failed to send action to session runtime: {}", session_id, "channel closed");
  }
}

// Nothing is kept between calls, so callers get the settings as they are now, or the defaults when
// there is no home directory.
config::Settings ManagedSession::load_settings() const {
  return home ? config::load_settings(*home) : config::Settings{};
}

// The first close_line ends a line that is still open, so the notice does not run on from half a
// line of server text. The last one keeps later text from joining the notice.
void ManagedSession::notice(std::string_view text) {
  main_buffer->close_line();
  main_buffer->extend_line(lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_warn())));
  main_buffer->close_line();
}

Task ManagedSession::update(Message message) {
  return std::visit(
      Overloaded{
          [](None) { return Task::none(); },
          [](Close) { return Task::none(); },
          [&](Input m) { return on_input(m.message); },
          [&](Event m) { return on_event(std::move(m.event)); },
          [](MapLocation) { return Task::none(); },
          [](MapView) { return Task::none(); },
          [&](Reload) {
            // The hotkeys go before the reload is posted, so those registered by later
            // RegisterHotkey events are not wiped.
            input.clear_hotkeys();
            if (action_tx) (void)session::post_action(*action_tx, RuntimeAction::Reload{});
            return Task::none();
          },
          [&](Connect) {
            connect();
            return Task::none();
          },
          [&](Disconnect) {
            log()->info("Disconnecting from server");
            // on_ready reads this flag, so a disconnect asked for before the runtime is up also
            // stops it from connecting at its start. The connected flag waits for the Disconnected
            // event.
            want_connected = false;
            send_runtime_action(RuntimeAction::Disconnect{});
            return Task::none();
          },
          [&](PaneClicked m) {
            // A click that leaves text selected does not ask for the focus.
            if (m.selection_empty) focus_requested = true;
            return Task::none();
          },
          [&](SettingsChanged m) {
            apply_settings(m.settings);
            return Task::none();
          },
          [&](TrustHostToggled m) {
            // A toggle that arrives after the prompt was answered or cancelled has nothing to
            // change and is ignored.
            if (*pending_link) (*pending_link)->trust_host = m.on;
            return Task::none();
          },
          [&](TrustServerToggled m) {
            if (*pending_link) (*pending_link)->trust_server = m.on;
            return Task::none();
          },
          [&](ConfirmLink) {
            confirm_link();
            return Task::none();
          },
          [&](CancelLink) {
            pending_link->reset();
            return Task::none();
          },
          [&](ToastExpired m) {
            // Timers are not cancelled. If toast 2 replaces toast 1, the timer of toast 1 still
            // fires with generation 1, which no longer matches 2, so toast 2 stays.
            if (m.generation == toast_generation) toast.reset();
            return Task::none();
          },
          [&](ToastAction) {
            toast.reset();
            return Task::none();
          },
      },
      std::move(message));
}

// The event is visited as an lvalue, so handlers can move parts out of it. The generic handler at
// the end swallows the other kinds, so the compiler does not point out a new kind that has no
// handler.
Task ManagedSession::on_event(session::SessionEvent event) {
  using E = session::SessionEvent;
  return std::visit(
      Overloaded{
          [&](E::RuntimeReady& e) { return on_ready(std::move(e.actions)); },
          [&](E::Connected&) {
            connected = true;
            ever_connected = true;
            return Task::none();
          },
          [&](E::Disconnected&) {
            // want_connected is left as it is: it holds what the user asked for, while connected
            // holds what the runtime reported.
            connected = false;
            return Task::none();
          },
          [&](E::BufferUpdates& e) {
            if (e.updates) replay(*e.updates);
            return Task::none();
          },
          [&](E::ClearHotkeys&) {
            input.clear_hotkeys();
            return Task::none();
          },
          [&](E::RegisterHotkey& e) {
            if (e.definition) input.register_hotkey(e.hotkey, *e.definition);
            return Task::none();
          },
          [&](E::UnregisterHotkey& e) {
            input.unregister_hotkey(e.hotkey);
            return Task::none();
          },
          [&](E::LineOperation& e) {
            if (e.operation) main_buffer->perform_line_operation(e.line_number, *e.operation);
            return Task::none();
          },
          [&](E::MapLocation& e) { return Task::deliver(MapLocation{e.area, e.room}); },
          [&](E::PaneOpened& e) {
            open_pane(e.notice.pane);
            return Task::none();
          },
          [&](E::PaneClosed& e) {
            panes.erase(e.pane);
            return Task::none();
          },
          [&](E::PaneNotice& e) {
            // For the main pane only the title bar policy is kept. Another pane gets the new
            // definition and keeps its buffer, and a notice for an unknown key is ignored.
            const session::PaneDef& def = e.notice.pane;
            if (def.is_main) {
              main_title_bar_pinned = def.title_bar == session::TitleBarPolicy::AlwaysShow;
            } else if (auto it = panes.find(def.key); it != panes.end()) {
              it->second.def = def;
            }
            return Task::none();
          },
          [](auto&) { return Task::none(); },
      },
      event.value);
}

// Everything here is posted straight to the new sender, automations first and settings next.
// action_tx is set only after that, so nothing sent through the session can come ahead of them.
Task ManagedSession::on_ready(session::ActionSender sender) {
  log()->info("Loading automations for server: {}", *server_name);
  if (home) {
    for (RuntimeAction& action : runtime::load_automation_actions(*home, *server_name)) {
      if (!session::post_action(sender, std::move(action))) {
        log()->error("Failed to send automation to runtime: {}", "channel closed");
      }
    }
  }
  if (!session::post_action(sender, settings_action(load_settings()))) {
    log()->error("Failed to send settings to runtime: {}", "channel closed");
  }
  // This has to be read before the assignment below, which would make it false every time.
  const bool first = !action_tx.has_value();
  action_tx = std::move(sender);
  // Covers a connect asked for before the runtime was ready, whose own action was dropped: it is
  // now run again as a message.
  if (want_connected && !connected) return Task::deliver(Connect{});
  if (first && !want_connected) {
    send_runtime_action(RuntimeAction::Echo{session::share_text("Opened offline. Press Connect to go online.")});
  }
  return Task::none();
}

void ManagedSession::connect() {
  log()->info("Connecting to server");
  // Set before anything can return early, so that on_ready knows of the wish even if the action
  // below is dropped.
  want_connected = true;
  if (!home) {
    log()->error("Failed to load connection config: {}", "no home directory");
    return;
  }
  auto profile = config::load_profile(*home, *server_name, profile_name);
  if (!profile) {
    log()->error("Failed to load connection config: {}",
                 profile.error().context("Failed to load profile config").full());
    return;
  }
  auto server = config::load_server(*home, *server_name);
  if (!server) {
    log()->error("Failed to load connection config: {}",
                 server.error().context("Failed to load server config").full());
    return;
  }
  const config::Settings settings = load_settings();
  std::optional<session::SharedText> on_connect;
  std::vector<std::string> secrets;
  const std::string& text = profile->config.send_on_connect;
  // With no text set, on_connect stays empty rather than holding an empty string.
  if (!text.empty()) {
    config::OnConnectText expanded =
        config::expand_send_on_connect(*home, *server_name, profile_name, text, settings.fallback_scramble_phrase);
    on_connect = session::share_text(std::move(expanded.text));
    // The secret is also handed over apart from the text it was expanded into, and an empty one is
    // left out of the list.
    if (expanded.secret && !expanded.secret->empty()) secrets.push_back(std::move(*expanded.secret));
  }
  send_runtime_action(RuntimeAction::Connect{session::share_text(server->config.host),
                                             session::share_texts(std::move(secrets)), std::move(on_connect),
                                             server->config.port});
}

// Updates are applied in the order given, since Append, EndLine and RetractOpenLine all act on
// whatever line of the main buffer is open at that moment.
void ManagedSession::replay(const std::vector<session::BufferUpdate>& updates) {
  using U = session::BufferUpdate;
  for (const U& u : updates) {
    switch (u.kind) {
      case U::Append:
        if (u.line) main_buffer->extend_line(u.line);
        break;
      case U::EndLine:
        main_buffer->close_line();
        break;
      case U::AppendTo: {
        auto it = panes.find(u.pane);
        if (it == panes.end() || !it->second.buffer) {
          log()->warn("Dropping AppendTo for unknown or bufferless pane#{}", u.pane);
          // This leaves only the switch, so the rest of the batch is still applied.
          break;
        }
        if (u.line) it->second.buffer->extend_line(u.line);
        // Unlike Append, which leaves the main line open for more text, AppendTo ends the pane's
        // line at once.
        it->second.buffer->close_line();
        break;
      }
      case U::RetractOpenLine:
        main_buffer->retract_open_line();
        break;
      case U::Clear: {
        // The main buffer is a field of its own and is not looked up in panes, so its key is
        // tested first.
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

void ManagedSession::apply_settings(const config::Settings& settings) {
  const std::uint64_t limit = line_limit(settings.scrollback_length);
  main_buffer->set_max_lines(limit);
  main_buffer->refresh_styles();
  for (auto& [key, pane] : panes) {
    // Only terminal panes have a buffer; for the others it is null.
    if (!pane.buffer) continue;
    pane.buffer->set_max_lines(limit);
    pane.buffer->refresh_styles();
  }
  send_runtime_action(settings_action(settings));
}

void ManagedSession::open_pane(const session::PaneDef& def) {
  // Opening a known key again changes nothing, so the pane keeps its lines. A changed definition
  // comes in through PaneNotice instead.
  if (panes.contains(def.key)) return;
  std::shared_ptr<TerminalBuffer> buffer;
  if (def.kind == session::PaneKind::Terminal) {
    buffer = std::make_shared<TerminalBuffer>(
        TerminalBuffer::new_with_max_lines(line_limit(load_settings().scrollback_length)));
  }
  panes.emplace(def.key, PaneDisplay{std::move(buffer), def});
}

// The number goes up before the timer is made, so the timer carries the number of this very toast.
Task ManagedSession::show_bind_toast(std::string text) {
  ++toast_generation;
  toast = SessionToast{std::move(text)};
  return Task::after(kToastLifetime, ToastExpired{toast_generation});
}

// The behaviour is read afresh for every message, so a changed preference counts from the next
// one. input_operation is overwritten each time, whatever the previous message left there.
Task ManagedSession::on_input(const session_input::Message& message) {
  const config::CommandInputBehavior behavior = prefs::current()->command_input_behavior;
  session_input::Effects effects = input.update(message, behavior);
  if (effects.action) send_runtime_action(std::move(*effects.action));
  input_operation = effects.operation;
  return Task::none();
}

// Links are ignored until the runtime is ready, web addresses included. The modifier keys matter
// only to callbacks.
void ManagedSession::click_link(const lines::LinkAction& link, bool shift, bool ctrl, bool alt) {
  if (!action_tx) return;
  auto direct = [&](RuntimeAction action) {
    if (!session::post_action(*action_tx, std::move(action))) {
      log()->error("Failed to send link action to session runtime: {}", "channel closed");
    }
  };
  std::visit(Overloaded{
                 [&](const lines::LinkAction::Send& l) { direct(RuntimeAction::SubmitLine{l.command}); },
                 [&](const lines::LinkAction::ServerUrl& l) {
                   // The address is checked before trust is considered, so a refused one reaches
                   // neither the prompt nor the browser, even when its host is trusted.
                   ParsedLink parsed = parse_server_link(*l.url);
                   if (parsed.refused) {
                     log()->warn("Refused a link from the server ({}): {}", *parsed.refused, *l.url);
                     notice("The server sent a link that was not opened because " + *parsed.refused + ".");
                     return;
                   }
                   if (server_config->allows_server_link(parsed.host)) {
                     open_address(*l.url);
                     return;
                   }
                   *pending_link = PendingLinkConfirm{*l.url, std::move(parsed.host), link, false, false};
                 },
                 [&](const lines::LinkAction::ServerSend& l) {
                   // Without this grant the command waits in pending_link, and the prompt shows it
                   // as worked out with the current separator and raw prefix. A new prompt takes
                   // the place of one still waiting.
                   if (server_config->trust_all_links) {
                     direct(RuntimeAction::SubmitLine{l.command});
                     return;
                   }
                   const config::Settings settings = load_settings();
                   *pending_link = PendingLinkConfirm{
                       runtime::server_link_prompt_text(*l.command, settings.command_separator,
                                                        settings.raw_line_prefix),
                       std::nullopt, link, false, false};
                 },
                 [&](const lines::LinkAction::Callback& l) {
                   auto [isolate, instance] = session::IsolateId::from_widget_token(*l.isolate_token);
                   RuntimeAction::LinkCallback callback;
                   callback.isolate = isolate;
                   callback.instance = instance;
                   callback.callback = l.callback;
                   callback.session = l.session;
                   callback.shift = shift;
                   callback.ctrl = ctrl;
                   callback.alt = alt;
                   direct(std::move(callback));
                 },
             },
             link.value);
}

void ManagedSession::confirm_link() {
  if (!*pending_link) return;
  // The prompt is taken out and cleared before anything is done, so a second confirm finds nothing
  // and the action runs once.
  PendingLinkConfirm pending = std::move(**pending_link);
  pending_link->reset();
  if (pending.trust_host || pending.trust_server) {
    // Grants are added to what the file holds now, so two sessions of one
    // server do not undo each other's. A file that cannot be read is never
    // written over: the grant then holds for this session only.
    std::optional<config::ServerConfig> on_disk;
    if (home) {
      if (auto loaded = config::load_server(*home, *server_name)) on_disk = loaded->config;
    }
    // If the file was read, its content is the base and the grants held in memory are not merged
    // in. Otherwise the session's own copy is extended.
    config::ServerConfig granted = on_disk ? *on_disk : *server_config;
    if (pending.trust_server) granted.trust_all_links = true;
    if (pending.trust_host && pending.host) {
      // Case is ignored, so "Example.org" in the file already covers "example.org" and no second
      // entry is added.
      const bool listed = std::ranges::any_of(granted.trusted_link_hosts, [&](const std::string& h) {
        return ascii_iequals(h, *pending.host);
      });
      if (!listed) granted.trusted_link_hosts.push_back(*pending.host);
    }
    // Neither failure stops the method: the grant is still taken over for this session and the
    // link is still followed.
    if (!on_disk) {
      log()->error("Failed to persist link-trust grants for '{}': {}", *server_name,
                   "the server's settings could not be read");
      notice("This choice holds for this session only: the server's settings could not be read, so it was not saved.");
    } else if (auto saved = config::update_server(*home, *server_name, granted); !saved) {
      log()->error("Failed to persist link-trust grants for '{}': {}", *server_name, saved.error().message());
      notice("This choice holds for this session only: it could not be saved (" + saved.error().message() + ").");
    }
    *server_config = std::move(granted);
  }
  // Going through click_link again would ask once more whenever no trust was granted.
  perform(pending.action);
}

// Only the two kinds of link that can wait for a prompt are handled; others do nothing.
void ManagedSession::perform(const lines::LinkAction& action) {
  if (const auto* url = std::get_if<lines::LinkAction::ServerUrl>(&action.value)) {
    open_address(*url->url);
  } else if (const auto* send = std::get_if<lines::LinkAction::ServerSend>(&action.value)) {
    send_runtime_action(RuntimeAction::SubmitLine{send->command});
  }
}

void ManagedSession::open_address(const std::string& url) {
  bool opened = false;
  // The session's own open_url, when set, takes the place of the application's launcher.
  if (open_url) {
    opened = open_url(url);
  } else if (const app::UrlLauncher launcher = app::url_launcher()) {
    opened = launcher(url).has_value();
  } else {
    log()->error("Failed to open {} in the browser: {}", url, "no launcher");
    return;
  }
  if (!opened) log()->error("Failed to open {} in the browser: {}", url, "the launcher could not be started");
}

// The pointer leads into the map, so it must not be kept past shutdown_and_remove for the same id.
ManagedSession* SessionStore::get_mut(SessionId id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

void SessionStore::insert(ManagedSession session) {
  // The id is copied first because the next line moves the session away.
  const SessionId id = session.session_id;
  sessions_.insert_or_assign(id, std::move(session));
}

std::optional<session::EventReceiver> SessionStore::start_runtime(SessionId id) {
  auto* session = get_mut(id);
  // The shutdown handle doubles as the mark of a started runtime, so a second call gives nullopt
  // instead of spawning another.
  if (session == nullptr || !session->params || session->shutdown) return std::nullopt;
  runtime::Spawned spawned = runtime::spawn_session(session->params);
  session->shutdown = std::make_shared<runtime::ShutdownHandle>(std::move(spawned.shutdown));
  return std::move(spawned.events);
}

bool SessionStore::shutdown_and_remove(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  ManagedSession& session = it->second;
  // A runtime started by start_runtime is stopped through its handle. A session that has only a
  // sender is sent a Shutdown action instead, and a failure to post it is ignored because the
  // entry goes either way.
  if (session.shutdown) {
    session.shutdown->shut_down();
  } else if (session.action_tx) {
    (void)session::post_action(*session.action_tx, RuntimeAction::Shutdown{});
  }
  // This comes last because session refers to the entry being erased.
  sessions_.erase(it);
  return true;
}

}  // namespace korvel::ui::session_store

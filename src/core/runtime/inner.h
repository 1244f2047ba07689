#pragma once

// The state of one session runtime on its thread: everything the action loop
// and the dispatcher work on. Owned by the runtime thread and handed by
// exclusive reference to the loop; the script engine shares some cells.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/sync/broadcast.h"
#include "cloud/map/map_ids.h"
#include "core/automation/line_fire.h"
#include "core/automation/send_guard.h"
#include "core/config/home.h"
#include "core/runtime/map_loading.h"
#include "core/runtime/map_location.h"
#include "core/runtime/secret_mask.h"
#include "core/runtime/session_log.h"
#include "core/runtime/session_output.h"
#include "core/session/action_sender.h"
#include "core/session/isolate_id.h"
#include "core/session/line_scan.h"
#include "core/session/pending_actions.h"
#include "core/session/runtime_action.h"
#include "core/session/runtime_events.h"
#include "core/session/script_action.h"
#include "core/session/session_event.h"

// The parts are held by pointer and declared here only, so that a file of the
// runtime takes in the headers (and their libraries) of the parts it uses.
namespace korvel::automation {
struct AutomationRegistry;
class Manager;
}  // namespace korvel::automation
namespace korvel::config {
struct Settings;
struct ScriptSettings;
}  // namespace korvel::config
namespace korvel::engine {
class ScriptEngine;
class ScriptTermination;
}  // namespace korvel::engine
namespace korvel::oob {
class GmcpProducer;
class MsdpProducer;
}  // namespace korvel::oob
namespace korvel::store {
class RuntimeCatalogue;
class SessionStore;
}
namespace korvel::telnet {
class Connection;
}
namespace korvel::sync {
class IoThread;
}

namespace korvel::runtime {

class LoginSequence;
class PaneRegistry;

// Who owns a hotkey: a second registration under the same key replaces it.
struct HotkeyKey {
  session::IsolateId isolate;
  session::Origin origin;
  std::string name;
  friend bool operator==(const HotkeyKey&, const HotkeyKey&) = default;
};

struct HotkeyKeyHash {
  std::size_t operator()(const HotkeyKey& k) const {
    std::size_t h = k.isolate.hash();
    h ^= k.origin.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>()(k.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// What a runtime loop ended with.
enum class RunOutcome { Reload, Shutdown };

struct Inner {
  Inner(session::SessionId id, config::Home home, session::SharedText server, session::SharedText character);
  ~Inner();
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;

  session::SessionId id;
  config::Home home;
  session::SharedText server;
  session::SharedText character;

  // Queues.
  std::optional<session::EventSender> ui_events;  // gone once the UI side is gone
  session::ActionSender own_sender;
  session::ActionReceiver actions;
  session::SharedPendingActions pending_actions = std::make_shared<session::PendingActions>();
  // The script calls of the line being handled, run at once (dispatch.cc);
  // kept here so that its room is kept from line to line.
  session::PendingActions line_calls;
  // The script calls the line's trigger pass fired, run as it is handled.
  automation::LineFires line_fires;
  // Scripts' triggers the send guard stopped; each manager a reload builds
  // keeps them stopped.
  automation::SharedStoppedTriggers stopped_triggers = std::make_shared<automation::StoppedTriggers>();

  // Parts.
  // Where the connection task runs, made at the first connect: the socket
  // is read and its bytes become lines there while the runtime handles the
  // lines already posted. Declared before the connection, so that it goes
  // after it: its thread ends once the task has wound down.
  std::unique_ptr<sync::IoThread> network;
  std::unique_ptr<telnet::Connection> connection;
  std::shared_ptr<automation::AutomationRegistry> automation_registry;
  std::unique_ptr<automation::Manager> manager;
  // Whether some trigger wants raw line text. Each connection holds it, so
  // it is the session's, handed to every manager a reload makes.
  std::shared_ptr<std::atomic<bool>> raw_lines_wanted = std::make_shared<std::atomic<bool>>(false);
  // The reads every connection of the session posted and the loop has not
  // finished: a connection stops reading while it is too large.
  std::shared_ptr<session::ReadBacklog> read_backlog = std::make_shared<session::ReadBacklog>();
  // The trigger scanner every manager of the session keeps current and every
  // connection scans its complete lines with.
  std::shared_ptr<session::ScanAhead> scan_ahead = std::make_shared<session::ScanAhead>();
  std::unique_ptr<engine::ScriptEngine> engine;
  // How the session's shutdown ends the engine's JavaScript from another
  // thread; the engine enters each isolate as it makes it. Absent: nothing
  // can end a script from outside.
  std::shared_ptr<engine::ScriptTermination> script_termination;
  // The maps' first load, taken by the first run.
  MapLoader load_maps;
  // Asked at every tick; the problem last warned of, so each is said once.
  MapWriteProblem map_write_problem;
  std::optional<std::string> shown_map_write_problem;
  std::shared_ptr<PaneRegistry> panes;
  std::shared_ptr<LineRouting> line_routing = std::make_shared<LineRouting>();
  std::shared_ptr<std::optional<Location>> location = std::make_shared<std::optional<Location>>();
  std::shared_ptr<store::SessionStore> store;
  std::shared_ptr<store::RuntimeCatalogue> catalogue;
  std::unique_ptr<oob::GmcpProducer> gmcp;
  std::unique_ptr<oob::MsdpProducer> msdp;
  // Where the lines the output is done with are dropped, off the runtime
  // thread (see `SessionOutput::set_line_release`); made at the first
  // batch. Declared before the output, so that it goes after it.
  std::unique_ptr<sync::IoThread> line_release;
  std::shared_ptr<std::atomic<int>> line_releases_waiting = std::make_shared<std::atomic<int>>(0);
  // The network side's hold on the session log, shared with each
  // connection and with the script engine's watchdog.
  std::shared_ptr<session::LogHandover> log_handover = std::make_shared<session::LogHandover>();
  SessionLog log;
  SessionOutput output{&log};

  // The on-connect text still being sent, one line per server prompt, and
  // the lines submitted meanwhile, which go after it.
  std::shared_ptr<LoginSequence> login;
  std::vector<session::RuntimeAction> held_submissions;
  // The secrets the session sent, masked in what the server shows back.
  SecretMask secrets;

  // Settings the runtime keeps.
  session::SharedText command_separator;
  session::SharedText raw_line_prefix;
  std::shared_ptr<config::ScriptSettings> script_settings;
  bool logging_enabled = false;

  // Hotkeys registered with the user interface.
  std::map<std::uint64_t, std::pair<session::IsolateId, session::ScriptAction>> hotkeys;
  std::unordered_map<HotkeyKey, std::uint64_t, HotkeyKeyHash> hotkey_index;
  std::uint64_t next_hotkey_id = 0;

  // When the end-of-turn bookkeeping wants to run again, even if idle.
  std::optional<std::chrono::steady_clock::time_point> wake_deadline;

  // Observers outside the runtime thread (automations windows).
  std::optional<sync::BroadcastSender<session::AutomationEvent>> automation_events;
  std::optional<sync::BroadcastSender<session::CatalogueEvent>> catalogue_events;
  std::uint64_t automation_receivers_seen = 0;
  std::uint64_t catalogue_receivers_seen = 0;
  std::optional<std::chrono::steady_clock::time_point> last_snapshot;
  // The clock of the snapshot throttle; tests replace it.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // Echoes that must reach the user interface now: echo, flush, send.
  boost::asio::awaitable<Status> echo_str(std::string_view text);
  boost::asio::awaitable<Status> echo_warn_str(std::string_view text);
  // Sends the pending buffer updates as one batch, waiting for room, and
  // lets the commands queued through `frame_writer` go to the server. The
  // batch carries `reads` (the reads it ends) to the interface; with
  // nothing pending they are let go at once.
  boost::asio::awaitable<Status> flush_and_deliver(std::shared_ptr<session::ReadTicket> reads = nullptr);
  // Tags and sends one event, waiting for room.
  boost::asio::awaitable<Status> deliver(session::SessionEvent event);

  // End of a turn: commits the store's pending writes, queues watch
  // deliveries and wakes widget bindings.
  void flush_session_store();
  // Whether the store holds writes that the next flush delivers.
  bool session_store_written() const;
  // Before each action taken from the queue and before idling.
  void drain_point_bookkeeping();
  // Notices for the scripts when the connection went down (GMCP and MSDP
  // negotiated off).
  std::vector<session::RuntimeAction> on_disconnected();

  // The connection's frame writer, or null while there is none. Its frames
  // wait for the next `flush_and_deliver`.
  const FrameWriter* frame_writer();
  bool server_echoes() const;
  // Drops `lines` on the line release thread, or here when it is behind.
  void release_lines(std::vector<lines::SharedStyledLine> lines);

 private:
  FrameWriter writer_;
};

// Load the settings-derived parts (separator, prefix, script settings,
// logging flag) from settings.json.
void apply_settings(Inner& inner, const config::Settings& settings);

}  // namespace korvel::runtime

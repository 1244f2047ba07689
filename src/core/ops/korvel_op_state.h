#pragma once

// The op state of the `korvel_ops` extension: what every host operation of
// one isolate reads. Shared values are handles to objects of the session
// (the runtime holds the same handles, so a write by one isolate or by the
// runtime is seen by all); own values belong to the isolate alone. The whole
// record is one value of the runtime's op state, so an op reaches every field
// with one lookup.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <v8.h>

#include "base/json/json_fwd.h"

#include "core/lines/line_operation.h"
#include "core/lines/styled_line.h"
#include "core/oob/gmcp_enabled.h"
#include "core/runtime/map_location.h"
#include "core/runtime/session_output.h"
#include "core/ops/interop_identities.h"
#include "core/ops/korvel_grants.h"
#include "core/session/interop_bus.h"
#include "core/session/isolate_id.h"
#include "core/session/pending_actions.h"
#include "core/session/session_id.h"

namespace korvel::automation {
struct AutomationRegistry;
}
namespace korvel::config {
class Home;
}
namespace korvel::store {
class SessionStore;
class StoreBindings;
}  // namespace korvel::store
namespace korvel::config {
struct ScriptSettings;
}
namespace korvel::runtime {
class PaneRegistry;
struct Inner;
}  // namespace korvel::runtime
namespace korvel::store {
class RuntimeCatalogue;
}  // namespace korvel::store

namespace korvel::ops {

class AutomationSingletons;

using session::IsolateId;
using session::SharedText;

// Global handles of the script functions an isolate registered (aliases,
// triggers, hotkeys, event handlers...); a function's id is its position.
using FunctionHandles = std::vector<v8::Global<v8::Function>>;
using SharedFunctionHandles = std::shared_ptr<FunctionHandles>;

using SharedLineOperations = std::shared_ptr<std::vector<lines::LineOperation>>;
// The line in flight, while the runtime processes it.
using CurrentLineCell = std::shared_ptr<std::weak_ptr<const lines::StyledLine>>;
using RecentLines = std::shared_ptr<std::deque<runtime::EmittedLine>>;
using MapLocationCell = std::shared_ptr<std::optional<runtime::Location>>;
using ScriptSettingsCell = std::shared_ptr<config::ScriptSettings>;

// Where the parameter op reads package parameters, by server folder name,
// package specifier ("korvel://owner/name") and key: a plain value stored
// for the server, else a secret. Either may be absent (nothing stored).
struct ParamSource {
  std::function<std::optional<Json>(std::string_view server, std::string_view specifier, std::string_view key)>
      value;
  std::function<std::optional<std::string>(std::string_view server, std::string_view specifier,
                                           std::string_view key)>
      secret;
};

// The session-wide objects every isolate of a session gets a handle to. The
// session runtime creates them once; an engine rebuild hands the same ones
// to its new isolates.
struct SessionHandles {
  SharedText server_name;
  session::SharedPendingActions own_actions;
  SharedLineOperations line_operations;
  CurrentLineCell current_line;
  // Counts the lines numbered in the main pane; held weakly by the ops.
  std::weak_ptr<std::uint64_t> line_counter;
  RecentLines recent_lines;
  MapLocationCell map_location;
  ScriptSettingsCell script_settings;
  oob::SharedGmcpEnabled gmcp_enabled;
  std::shared_ptr<runtime::PaneRegistry> panes;
  std::shared_ptr<runtime::LineRouting> line_routing;
  std::shared_ptr<automation::AutomationRegistry> automation_registry;
  std::shared_ptr<store::SessionStore> store;
  std::shared_ptr<store::RuntimeCatalogue> catalogue;
  // Null: no parameter is ever found.
  std::shared_ptr<const ParamSource> params;
  // Where each package's home instance runs, filled by the script engine;
  // null: no package has a home here.
  std::shared_ptr<const store::Homes> homes;
  // The engine's event subscriptions and procedures, shared by its isolates.
  session::SharedEventSubscribers event_subscribers;
  session::SharedMessageBus messages;
  // The engine's singleton reservations, shared by its isolates.
  std::shared_ptr<AutomationSingletons> singletons;
  // Where the saved automations live; null: they cannot be read or saved.
  std::shared_ptr<const config::Home> home;

  // Fresh objects for every handle: a session runtime's starting state, and
  // what tests build on.
  static SessionHandles fresh(std::string server_name);
  // The objects of a running session, as its script engine hands them to
  // every isolate it builds: the runtime's own, so what scripts queue and set
  // is what the runtime acts on. The current-line cell is the engine's;
  // parameters are read from the session's home.
  static SessionHandles of(runtime::Inner& inner, CurrentLineCell current_line);
};

// Everything the ops of one isolate read. Made by the extension's state
// initialiser when the runtime is created.
struct KorvelOpState {
  session::SessionId session_id = 0;
  SessionHandles session;
  SharedFunctionHandles function_handles;
  // The isolate token (instance, U+001F, "main" or "pkg" with owner, name and
  // version): the link token shared with the styled-text ops and the same
  // text for the widgets extension.
  SharedText link_token;
  std::string widget_token;
  IsolateId isolate;
  KorvelGrants grants;
  bool widgets = false;  // the widgets flag of the grants, for the widgets extension
  std::shared_ptr<store::StoreBindings> store_bindings;
  std::string data_dir;  // the isolate's data directory
  std::uint64_t instance = 0;
  bool capture = false;  // written by the capture op and the engine
  // The store places this isolate's handles address.
  InteropIdentities interop;
};

// The interop nesting depth of the script call in progress; put by the engine
// around each call, absent (0) otherwise.
struct InteropDepth {
  std::uint32_t value = 0;
};

// The op state of the isolate an op runs in. Present in every runtime built
// with `korvel_ops`.
KorvelOpState& korvel_op_state(v8::Isolate* isolate);

// Appends an action for the own session; the runtime performs it after the
// script call returns, in order.
void queue_own_action(KorvelOpState& state, session::RuntimeAction action);

}  // namespace korvel::ops
